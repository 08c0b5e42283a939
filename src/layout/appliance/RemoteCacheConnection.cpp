/*
 * Prepares the two ends of an exchange with a remote cache and opens the connection between them.
 * The central identity supplies the local host name and the client's facts supply the remote one;
 * both go into the server object that MakeRemoteCacheServer builds. That server starts without a
 * session, so GiveSessionAndAttach has to run on it before it is used over a connection.
 * ConnectToRemoteCache does this for a caller that has only a server and the remote cache's
 * identity.
 */
#include "src/layout/appliance/RemoteCacheConnection.h"

#include "platform/base/ClientIds.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace upd::layout::appliance {

using UpdatePatches::RemClientInfo;

bool BuildCentralIdentity(EvDebug& log, const char* tag, long job, RemClientInfo& central) {
    std::string hostName;
    // The two reads signal success differently: this one with 1, getHavrelPatchDirectory below
    // with 0.
    if (QDPlatformInfo::findHavrelHostNameMangled(hostName) != 1 || hostName.empty()) {
        log.DebugLvl(tag, 0, job, "Failed to get mangled HV hostname.");
        return false;
    }
    std::string patchDirectory;
    if (QDGlobalParam::getHavrelPatchDirectory(patchDirectory) != 0) {
        log.DebugLvl(tag, 0, job, "getHavrelPatchDirectory failed !!!");
        return false;
    }
    // The output is cleared only after both reads have succeeded, so on false the caller's object
    // is unchanged.
    central.clear();
    central.SetInt(RemClientInfo::kClientId, platform::base::kCentralServerClientId);
    central.SetInt(RemClientInfo::kReleaseId, kCentralReleaseId);
    central.SetString(RemClientInfo::kHostName, hostName);
    central.SetString(RemClientInfo::kCachePath, patchDirectory);
    return true;
}

// Has no failure result: a name that cannot be read is logged and the remaining facts are still
// gathered.
RemoteCacheFacts ReadRemoteCacheFacts(EvDebug& log, const char* tag, long job, int clientId) {
    RemoteCacheFacts facts;
    const QDClient client(clientId);
    if (client.getName(facts.clientName) != 0) {
        log.DebugLvl(tag, 1, job, "Unable to get clientName for clientId [%d]", clientId);
        facts.clientName.clear();
    }
    // The network host name goes in first and getName then writes to the same string, so log lines
    // show the client name whenever it can be read.
    client.getNetworkHostName(facts.logName);
    if (client.getName(facts.logName) != 0)
        log.DebugLvl(tag, 1, job, "Unable to get client name for clientId [%d]", clientId);
    client.getNetworkHostnameMangled(facts.mangledHost);
    facts.platformTypes = client.getORdPlatformTypes();
    return facts;
}

std::unique_ptr<CQDPatchesUpdateDBServer> MakeRemoteCacheServer(const RemClientInfo& central,
                                                                const RemoteCacheFacts& facts,
                                                                uint64_t jobId) {
    const std::string local = central.GetStringOr(RemClientInfo::kHostName);
    // The masks pass on the bit's own value, not 0 or 1: platform types 6 give 4 and 2, while 1
    // gives 0 and 0.
    return std::make_unique<CQDPatchesUpdateDBServer>(
        local.c_str(), 1, facts.mangledHost.c_str(), static_cast<int>(facts.platformTypes & 4),
        nullptr, jobId, static_cast<int>(facts.platformTypes & 2), false);
}

// The order matters: the new session must exist before compression can be switched off on it, and
// both come before the connect. On false the server is not attached, but it may already hold the
// new session.
bool GiveSessionAndAttach(CQDPatchesUpdateDBServer& server, const char* tag, int clientId,
                          const std::string& logName, bool announce) {
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(server.GetJobId());
    if (!server.ReplaceOwnedNetwork()) {
        log.DebugLvl(tag, 0, job, "Failed to allocate memory.");
        // A session that cannot be made is reported as the allocation failure it is.
        fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(
            static_cast<long long>(job), upd::events::kEventNoMemory, clientId, "", "", "");
        return false;
    }
    server.GetNetwork()->SetDataCompression(false);
    // This exit writes no log line of its own, unlike the other failures here.
    if (!server.messageInitialized())
        return false;
    if (announce)
        log.DebugLvl(tag, 1, job,
                     "Connecting to remote cache [%s] to send UNIX appliance configuration files",
                     logName.c_str());
    // A session that is already connected is used as it is; dllConnect runs only when there is no
    // connection yet.
    if (!server.GetNetwork()->IsConnected() && !server.dllConnect(false)) {
        log.DebugLvl(tag, 1, job, "Failed to connect to remote cache [%s]", logName.c_str());
        return false;
    }
    return true;
}

// logName is an output, filled before the connection is tried, so the caller can name the remote
// cache in its own messages even after a failure.
bool ConnectToRemoteCache(CQDPatchesUpdateDBServer& server, const char* tag,
                          const RemClientInfo& remote, std::string& logName) {
    const int clientId = static_cast<int>(remote.GetIntOr(RemClientInfo::kClientId, 0));
    // A remote identity without a client id is looked up as client 0. If no name can be read, the
    // host name from the identity takes its place.
    if (QDClient(clientId).getName(logName) != 0)
        logName = remote.GetStringOr(RemClientInfo::kHostName);
    server.setupSendData();
    server.setupReceiveData();
    server.SetRemoteAttachNames();
    return GiveSessionAndAttach(server, tag, clientId, logName, true);
}

}  // namespace upd::layout::appliance
