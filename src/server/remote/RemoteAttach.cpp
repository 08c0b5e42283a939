// Attaching the update server's session to the patch-update library of a client or a remote
// cache: one attempt with a short time-out, a patient attempt with retries, and the reachability
// check built on them.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/settings/QDPI_Base.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/RemoteSettings.h"

using namespace upd::server::remote;

namespace {

// The attach request from the server's two attach names, each cut at the record's 257
// characters (the names are the fixed library and entry names, far shorter).
qdsExecuteRemoteDllType AttachRequest(const std::string& library, const std::string& entry) {
    qdsExecuteRemoteDllType request;
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s", library.c_str());
    std::snprintf(request.entryName, sizeof request.entryName, "%s", entry.c_str());
    request.reserved = 0;
    return request;
}

// This machine's name for the peer: only with a focus; the central server's client name on a
// central server (platform type bit 0) when one is configured, else the physical machine.
std::string AttachMachineName(bool& haveName) {
    // The flag lets callers pass a null machine name instead of an empty string. It stays false
    // without a focus, and on a central server with no client name configured.
    haveName = false;
    if (QDPI_Focus::getFocus().empty())
        return {};
    std::string name;
    if ((QDPI_Base::getPlatformType() & 1u) != 0) {
        char buffer[256] = {};
        if (QDPlatformInfo::findHavrelClientName(buffer, sizeof buffer) != 0) {
            name = buffer;
            haveName = true;
        }
    } else {
        name = QDPlatformInfo::getPhysicalMachine();
        haveName = true;
    }
    return name;
}

// Clamps instead of casting, since a large value could turn negative as an int: 3000000000 seconds
// becomes 2147483647.
int TimeoutArgument(unsigned long secs) {
    return secs > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(secs);
}

}  // namespace

// Has to run before either connect method, because both build their attach request from these two
// members.
void CQDPatchesUpdateDBServer::SetRemoteAttachNames() {
    m_remoteLibraryName = platform::net::kQdsClientLibrary;
    m_remoteEntryName = platform::net::kQdsClientEntry;
}

// After a failed allocation an owned session is already gone, so m_network holds none, while a
// caller's session is still in place. The non-throwing new turns lack of memory into a false
// return.
bool CQDPatchesUpdateDBServer::ReplaceOwnedNetwork() {
    // The server's own session goes; a caller's stays held until a new one is made.
    if (m_network.owns())
        m_network.Reset();
    std::unique_ptr<CQdNetwork> made(new (std::nothrow) CQdNetwork());
    if (!made)
        return false;
    m_network.Own(std::move(made));
    return true;
}

// Both host names must be set before an attach is tried. A failure only sets m_errorText; nothing
// is logged here.
bool CQDPatchesUpdateDBServer::messageInitialized() {
    if (m_remoteHostName.empty() || m_localHostName.empty()) {
        m_errorText = "Null arguments passed";
        return false;
    }
    return true;
}

// One attach of m_network. A client name in the remote host name must be the name the peer's
// certificate carries: a machine that answers at the address under another identity is not the
// client the caller meant, and nothing is exchanged with it.
static CZuError AttachOnce(CQdNetwork& network, const std::string& remoteHost,
                           const qdsExecuteRemoteDllType& request, const char* machine,
                           unsigned long timeoutSecs, bool& timedOut) {
    // Cleared on each call because the retry loop passes the same variable to two attaches in a
    // round.
    timedOut = false;
    CZuError error = network.Attach_RemoteDLL(remoteHost.c_str(), &request, machine,
                                              TimeoutArgument(timeoutSecs), &timedOut);
    if (error.IsError())
        return error;
    std::string host, client;
    unsigned port = 0;
    // The identity check applies only when the host name can be taken apart and contains a client
    // name; otherwise whichever machine answered is accepted. Case is ignored, so "NODE1" matches
    // "node1".
    if (DemangleHostName(remoteHost, host, client, port) && !client.empty() &&
        strcasecmp(client.c_str(), network.GetRemoteClientName().c_str()) != 0) {
        // Copied before the abort so that the error text does not depend on what the session
        // reports afterwards.
        const std::string answered = network.GetRemoteClientName();
        network.AbortConnection(0, 10);
        // A mismatch is returned as an ordinary error, so both connect methods treat it like a
        // failed attach, and the retrying one tries again.
        return CZuError(platform::net::QDS_E_TLS, "the machine at [" + host + "] is client [" +
                                                      answered + "], not [" + client + "]");
    }
    return error;
}

// Makes a single attempt on the session m_network already holds. `quiet` drops only the starting
// line, and even that is logged at debug levels above 7; failures are logged either way.
bool CQDPatchesUpdateDBServer::dllConnect(bool quiet) {
    const char* function = "dllConnect";
    const qdsExecuteRemoteDllType request = AttachRequest(m_remoteLibraryName, m_remoteEntryName);
    if (m_connectWithRetry)
        m_altPlatformType = 4;
    if (!quiet || m_log.GetDebugLevel() > 7)
        m_log.DebugLvl(function, 1, static_cast<long>(m_jobId),
                       "Starting dll connect in DBServer remoteHostName = %s",
                       m_remoteHostName.c_str());
    unsigned long timeoutSecs = kDefaultAttachSecs;
    // Zero minutes keeps the default. A setting of 5 gives 5 * 60 = 300 seconds.
    if (const unsigned long minutes =
            ConfiguredMinutes(platform::settings::kRemClientConnectTimeOutValue)) {
        m_log.DebugLvl(function, 10, static_cast<long>(m_jobId),
                       "Configured remote client connection timeout %lu Min", minutes);
        timeoutSecs = minutes * 60;
    }
    bool haveMachine = false;
    const std::string machine = AttachMachineName(haveMachine);
    // Checked before the attach because AttachOnce takes the session by reference and needs a real
    // object.
    if (m_network == nullptr) {
        m_errorText = "No available session created.";
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId), "%s", m_errorText.c_str());
        return false;
    }
    bool timedOut = false;
    const CZuError error =
        AttachOnce(*m_network, m_remoteHostName, request, haveMachine ? machine.c_str() : nullptr,
                   timeoutSecs, timedOut);
    if (error.IsError()) {
        m_errorText = CZuString::Format("Failed to connect to the remote machine Error {1}:{2}",
                                        error.GetErrorCode(), error.GetErrorText());
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId), "%s", m_errorText.c_str());
        return false;
    }
    return true;
}

// Runs up to kAttachAttempts rounds with a pause between them. A round holds one attach, or two
// when an alternative platform type applies, and each gets the full time-out: with 10 minutes
// configured, a round can wait about 20. It returns on the first success.
bool CQDPatchesUpdateDBServer::dllConnectWithRetry() {
    const char* function = "dllConnectWithRetry";
    const long job = static_cast<long>(m_jobId);
    const qdsExecuteRemoteDllType request = AttachRequest(m_remoteLibraryName, m_remoteEntryName);
    if (m_connectWithRetry)
        m_altPlatformType = 4;
    bool haveMachine = false;
    const std::string machine = AttachMachineName(haveMachine);
    // The patient path has its own default and its own setting, so changing the time-out of
    // dllConnect does not affect it.
    unsigned long timeoutSecs = kDefaultRetryAttachSecs;
    if (const unsigned long minutes =
            ConfiguredMinutes(platform::settings::kConnectRetryTimeOutValue)) {
        m_log.DebugLvl(function, 1, job, "Configured connection retry timeout [%lu] minutes",
                       minutes);
        timeoutSecs = minutes * 60;
    }
    if (m_network == nullptr) {
        m_errorText = "No available session created.";
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        m_log.DebugLvl(function, 1, job, "Connecting to client [%s]...Attempt%d",
                       m_remoteHostName.c_str(), attempt);
        bool timedOut = false;
        // The first attach of a round passes no machine name; the second passes it when there is
        // one.
        CZuError error =
            AttachOnce(*m_network, m_remoteHostName, request, nullptr, timeoutSecs, timedOut);
        if (error.IsSuccess())
            return true;
        // Zero means there is no alternative, and one equal to the current type adds no second
        // attach.
        if (m_altPlatformType != 0 && m_altPlatformType != m_platformType) {
            m_log.DebugLvl(function, 1, job,
                           "Trying to connect again with different platform type [%lu]",
                           static_cast<unsigned long>(m_altPlatformType));
            // Overwrites the first attach's error and time-out flag, so after a failed round the
            // message describes this later attempt.
            error = AttachOnce(*m_network, m_remoteHostName, request,
                               haveMachine ? machine.c_str() : nullptr, timeoutSecs, timedOut);
            if (error.IsSuccess())
                return true;
        }
        // Tested after the attaches and before the pause, so the last failure returns at once.
        // Three attempts would mean two pauses.
        if (attempt == kAttachAttempts) {
            m_errorText = CZuString::Format("Failed to connect to the remote machine {1}:{2}",
                                            error.GetErrorCode(), error.GetErrorText());
            // A time-out changes only the log line; m_errorText is the same in both cases.
            if (timedOut)
                m_log.DebugLvl(function, 0, job, "Connection timed out: [%s]", m_errorText.c_str());
            else
                m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        ZUSLEEP_InTeRnAl(kAttachPauseMs);
    }
}

// On success the attached session stays in m_network for later use. The steps depend on their
// order: a session must exist before it is queried, and the attach names must be set before
// connecting.
bool CQDPatchesUpdateDBServer::isClientReachable(bool useRetry) {
    const char* function = "isClientReachable";
    // Comes before the host name check, so a call that fails on an empty name has still dropped
    // the previous owned session.
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId), "Failed to allocate memory");
        return false;
    }
    if (!messageInitialized())
        return false;
    SetRemoteAttachNames();
    m_log.DebugLvl(function, 10, static_cast<long>(m_jobId), "Connecting to the remote machine");
    if (m_network->IsConnected())
        return true;
    // Either the object's own setting or the caller's argument is enough to choose the patient
    // path.
    if (m_connectWithRetry || useRetry)
        return dllConnectWithRetry();
    return dllConnect(false);
}
