// Copies to a remote machine: the space check before a copy to a remote cache, the copy of
// packages and loose files, and the copy of missing updates followed by a completion notice.
#include <cstring>
#include <new>
#include <string>

#include "platform/base/ReleaseLayout.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/FilePushNames.h"
#include "src/shared/identity/UserLogon.h"
#include "src/shared/records/JobEventIds.h"

using platform::base::IsLegacyRelease;

using namespace upd::server::remote;

namespace {

// The client record behind the remote host name, when there is one.
int ReleaseIdOfRemoteHost(const std::string& remoteHost) {
    // Returns 0 on three paths: the name cannot be split, no client record matches, or the
    // record's release cannot be read. The caller cannot tell them apart.
    std::string host, client;
    if (!DemangleHostName(remoteHost, host, client))
        return 0;
    // The lookup uses the client part of the name when there is one and the host part otherwise.
    // The second argument is true just when the host part is used, so both arguments must follow
    // the same test.
    const QDClient byName(client.empty() ? host.c_str() : client.c_str(), client.empty());
    int releaseId = 0;
    if (!byName.exists() || byName.getReleaseId(releaseId) != 0)
        return 0;
    return releaseId;
}

}  // namespace

// Sends one check-space request and returns true only for a reply with status 0, since
// processMessage turns any other status into a failed exchange. The two unnamed flags have no
// effect. The jobId and clientId parameters serve the logs and the memory reports, while the
// exchange itself reports under the ids in m_jmUpdateData.
bool CQDPatchesUpdateDBServer::CheckSpaceBeforeCopy(const char* path, unsigned long long requiredKB,
                                                    bool, int clientId, unsigned long long jobId,
                                                    bool) {
    const char* function = "CheckSpaceBeforeCopy";
    const long job = static_cast<long>(jobId);
    // This has to come before the request record is filled, because setupSendData zeroes the whole
    // send buffer.
    setupSendData();
    setupReceiveData();
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    // sendMessage sends under this type and processMessage later picks its judgement by it.
    // receiveMessage refuses a reply of any type but the expected one, so both must be set before
    // networkOperations.
    m_sendType = QDSP_MSG_CHECK_SPACE_REQ;
    m_expectedReplyType = QDSP_MSG_CHECK_SPACE_RSP;
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, job, "Failed to allocate memory.");
        m_eventMessage.SetMessageID(upd::events::kEventNoMemory, true);
        fnHVUpdateDBJMStatusNew(static_cast<long long>(jobId), m_eventMessage, clientId, "", "",
                                "");
        return false;
    }
    // The request holds a pointer into this string, so the string must live until
    // networkOperations has returned. A null path is sent as an empty one.
    std::string pathCopy = path != nullptr ? path : "";
    auto* request = m_sendDatabuf.Record<QDSP_CheckSpaceReq>();
    if (request == nullptr) {
        m_log.DebugLvl(function, 2, job, "Failed to allocate memory");
        m_eventMessage.SetMessageID(upd::events::kEventNoMemory, true);
        fnHVUpdateDBJMStatusNew(static_cast<long long>(jobId), m_eventMessage, clientId, "", "",
                                "");
        return false;
    }
    request->path = pathCopy.data();
    request->requiredKB = requiredKB;
    // A false result covers a failed attach, send or receive as well as a reply that says there is
    // not enough space.
    if (!networkOperations(static_cast<int>(m_jmUpdateData.m_jobId),
                           static_cast<int>(m_jmUpdateData.m_clientId))) {
        m_log.DebugLvl(function, 2, job, "The network call is failed for Client id [%d] ",
                       clientId);
        return false;
    }
    const auto* reply = m_receiveDatabuf.Record<QDSP_CheckSpaceRsp>();
    if (reply == nullptr || m_receiveDatabuf.GetValidLength() == 0) {
        m_log.DebugLvl(function, 2, job, "Empty response is received for Client id [%d] ",
                       clientId);
        return false;
    }
    // The status logged here is 0, as other values have already left through the failed exchange
    // above.
    m_log.DebugLvl(function, 2, job, "Client id [%d] got status code [%d]", clientId,
                   static_cast<int>(reply->status));
    return true;
}

// Steps shared by both copies: buffers, attach names, a fresh session without compression, the
// attach, and the local log-on when credentials are given.
static bool PrepareCopySession(CQDPatchesUpdateDBServer& server, EvDebug& log, long job,
                               const char* userName, const char* password, void*& token) {
    // Returns true with the session attached. The order matters: ReplaceOwnedNetwork changes the
    // network object, so compression is switched off after it, and before the attach.
    server.setupSendData();
    server.setupReceiveData();
    server.SetRemoteAttachNames();
    if (!server.ReplaceOwnedNetwork()) {
        log.DebugLvl("PrepareCopySession", 0, job, "Failed to allocate memory.");
        return false;
    }
    server.GetNetwork()->SetDataCompression(false);
    if (!server.messageInitialized())
        return false;
    log.DebugLvl("PrepareCopySession", 1, job, "Connecting to the remote machine");
    if (!server.GetNetwork()->IsConnected() && !server.dllConnect(false))
        return false;
    // Both name and password must be given, otherwise the copy runs under the current identity.
    // The token goes out through the reference, which both callers bind to m_impersonationHandle.
    if (userName != nullptr && password != nullptr)
        doImpersonateUser(userName, password, token);
    return true;
}

// Copies the loose files first and then the package folders one by one over a single session,
// stopping at the first failure. Folders copied before that failure are not removed here, so false
// can mean a partly filled destination.
bool CQDPatchesUpdateDBServer::remoteCopyPkgs(char* localFolder, char* remoteFolder, char* userName,
                                              char* password, std::list<std::string> looseFiles,
                                              std::list<std::string> packageFolders,
                                              char* remoteUserName, char* unusedText,
                                              bool rsyncAllowed) {
    const char* function = "remoteCopyPkgs";
    const long job = static_cast<long>(m_jobId);
    const std::string local = localFolder != nullptr ? localFolder : "";
    const std::string remote = remoteFolder != nullptr ? remoteFolder : "";
    m_log.DebugLvl(function, 2, job, "Local Update Location [%s]", local.c_str());
    m_log.DebugLvl(function, 2, job, "Remote Update Location [%s]", remote.c_str());
    if (remoteUserName != nullptr)
        m_log.DebugLvl(function, 2, job, "Unix Username : %s", remoteUserName);
    m_xdrSubsystem = kXdrSubsystem;
    if (!PrepareCopySession(*this, m_log, job, userName, password, m_impersonationHandle))
        return false;
    // The remote user name goes to the loose-file copy alone; the package copies below pass null
    // in its place.
    if (!CopylooseFiles(local.c_str(), remote.c_str(), looseFiles, remoteUserName, unusedText,
                        rsyncAllowed)) {
        disconnect();
        return false;
    }
    bool result = true;
    for (const std::string& name : packageFolders) {
        std::string source, dest;
        // Both joined paths must fit kMaxPushPath. A name may fit under a short local folder and
        // still be refused because the remote folder is longer, so each side is checked before
        // anything of this package is copied.
        if (!JoinPushPath(local, name, kMaxPushPath, source) ||
            !JoinPushPath(remote, name, kMaxPushPath, dest)) {
            m_errorText = CZuString::Format("The folder name {1} is too long", name);
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            result = false;
            break;
        }
        // Declared inside the loop so that each package starts with false, whatever the copy of
        // the previous one left in it.
        bool insideUpdates = false;
        // A package is copied whole: the update list is empty and the copy-all argument is true.
        // The release argument is 0 here, where performRemoteCopy passes the one it looked up.
        if (!CopyAllPatchFiles(source.data(), dest.data(), nullptr, {}, insideUpdates, nullptr,
                               true, nullptr, nullptr, nullptr, false, nullptr, 0, false,
                               rsyncAllowed)) {
            result = false;
            break;
        }
    }
    disconnect();
    return result;
}

// Copies the updates and then, if asked, tells the remote machine that the copy is done. The
// remote folder comes before the local one here, the reverse of remoteCopyPkgs, and both are char
// pointers, so the compiler will not catch a swap.
bool CQDPatchesUpdateDBServer::performRemoteCopy(char* remoteFolder, char* localFolder,
                                                 char* userName, char* password,
                                                 std::vector<PInfo*> updates, char* osFolder,
                                                 bool copyAll, char* remoteUserName,
                                                 char* remotePassword, char* extraFolder,
                                                 bool sendNotice, bool pushWithCredentials) {
    const char* function = "performRemoteCopy";
    const long job = static_cast<long>(m_jobId);
    // An unknown host gives release 0, and that value then decides about rsync and is handed on to
    // the copy.
    const int releaseId = ReleaseIdOfRemoteHost(m_remoteHostName);
    const bool rsyncAllowed = !IsLegacyRelease(releaseId);
    if (remoteUserName != nullptr)
        m_log.DebugLvl(function, 2, job, "Unix Username : %s", remoteUserName);
    m_xdrSubsystem = kXdrSubsystem;
    if (!PrepareCopySession(*this, m_log, job, userName, password, m_impersonationHandle))
        return false;
    bool insideUpdates = false;
    bool result =
        CopyAllPatchFiles(localFolder, remoteFolder, nullptr, updates, insideUpdates, osFolder,
                          copyAll, remoteUserName, remotePassword, osFolder, false, extraFolder,
                          static_cast<unsigned long>(releaseId), pushWithCredentials, rsyncAllowed);
    // The notice goes out only after a full copy. If sending it fails the method returns false
    // although the files are already in place.
    if (result && sendNotice) {
        // The buffer is cleared again so that the notice starts from zeroed fields.
        setupSendData();
        auto* notice = m_sendDatabuf.Record<QDSP_RemoteCopyReq>();
        // These copies back the pointers in the notice and must stay alive until networkOperations
        // returns.
        std::string destination = remoteFolder != nullptr ? remoteFolder : "";
        std::string user = remoteUserName != nullptr ? remoteUserName : "";
        notice->operation = 1;
        notice->destinationPath = destination.data();
        // A missing user name stays null in the record, whereas a missing folder becomes an empty
        // string.
        notice->unixUserName = remoteUserName != nullptr ? user.data() : nullptr;
        m_sendType = QDSP_MSG_REMOTE_COPY_REQ;
        m_expectedReplyType = QDSP_MSG_REMOTE_COPY_RSP;
        // Zero ids keep networkOperations from sending job-manager reports. It uses the session of
        // the copy if that is still connected and attaches again if not.
        if (!networkOperations(0, 0))
            result = false;
    }
    disconnect();
    return result;
}
