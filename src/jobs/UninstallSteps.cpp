// The steps that the Windows and Unix uninstall members share: the start event, the job
// manager's stop request, the session to the client's patch library and its release.
#include "platform/net/CQdNetwork.h"
#include "platform/suite/jobs/QDJobCtrlClient.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/suite/packages/QDUpdates.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

// Carries an uninstall from its start event to its end event for both platforms, working on state
// held in the server object: the event message, the attach settings and the network session.
// StartUninstall has to run before ConnectForUninstall, because it sets the attach names, the
// subsystem and the retry flag. Packages are then followed one by one, the session is released,
// and the event that closes the job depends on whether a package asked for a reboot. The steps
// that can fail mostly raise their own event and return false, so a caller just returns. An event
// counts as recorded only when the status call yields 1.
bool CQDPatchesUpdateDBServer::RaiseUninstallEvent(int clientId, int32_t event) {
    m_eventMessage.SetMessageID(event, true);
    return fnHVUpdateDBJMStatusNew(static_cast<long long>(m_jobId), m_eventMessage, clientId, "",
                                   "", "") == 1;
}

// Leaves releaseId untouched on failure, so a caller may use it only after true. The wrappers call
// this first, since the release decides which uninstall path runs.
bool CQDPatchesUpdateDBServer::ReadUninstallRelease(const char* function, int clientId,
                                                    int& releaseId) {
    clientBuildVerInfo info;
    if (QDUpdates().getClientBuildAndVersionInfo(clientId, info) == 1) {
        releaseId = info.releaseId;
        return true;
    }
    m_log.DebugLvl(function, 1, static_cast<long>(m_jobId),
                   "Could not get build and version info for client id [%d]", clientId);
    // Nothing was started: the job's end says so, or it would show no state at all.
    RaiseUninstallEvent(clientId, upd::events::kEventUninstallReleaseUnreadable);
    return false;
}

bool CQDPatchesUpdateDBServer::UninstallAddressed(const char* function, int clientId) {
    if (messageInitialized())
        return true;
    m_log.DebugLvl(function, 0, static_cast<long>(m_jobId),
                   "No address of client [%d] or no name of this server to attach with (%s)",
                   clientId, m_errorText.c_str());
    RaiseUninstallEvent(clientId, upd::events::kEventAttachFailed);
    return false;
}

// The return value says whether the record could be read, and installed carries the answer.
// Callers must keep the two apart: false ends the job, while true with installed false merely
// skips the package.
bool CQDPatchesUpdateDBServer::ReadUninstallSelection(const char* function, int clientId,
                                                      int packageId, const std::string& name,
                                                      bool& installed) {
    if (ReadPackageInstallState(clientId, packageId, installed))
        return true;
    m_log.DebugLvl(function, 0, static_cast<long>(m_jobId),
                   "Cannot read whether package [%s %d] is installed on client [%d]; the "
                   "uninstall fails",
                   name.c_str(), packageId, clientId);
    RaiseUninstallEvent(clientId, upd::events::kEventUninstallRecordsUnreadable);
    return false;
}

// A start event that cannot be recorded makes this return false, and the callers then stop before
// anything is sent to the client.
bool CQDPatchesUpdateDBServer::StartUninstall(int clientId) {
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_connectWithRetry = true;
    return RaiseUninstallEvent(clientId, upd::events::kEventUninstallStarted);
}

// Sets quit only when a stop is requested and never clears it, so the caller must initialise it.
// Without a job control object there is no stop request and the loops run on.
bool CQDPatchesUpdateDBServer::UninstallQuitRequested(bool& quit) {
    if (m_jobControl != nullptr && m_jobControl->checkQuitFlag() == 1) {
        quit = true;
        return true;
    }
    return false;
}

// The two flags affect only the wording of the log lines; the connection itself is made the same
// way for each platform and release.
bool CQDPatchesUpdateDBServer::ConnectForUninstall(int clientId, bool unixSpelling,
                                                   bool olderClient) {
    const char* function = "ConnectForUninstall";
    const long job = static_cast<long>(m_jobId);
    // A network object must be in place before the calls through m_network below, and failing to
    // get one is reported as lack of memory.
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, job, "%s",
                       unixSpelling && olderClient ? "Failed to allocate memory."
                                                   : "Failed to allocate memory");
        RaiseUninstallEvent(clientId, upd::events::kEventNoMemory);
        return false;
    }
    m_network->SetDataCompression(false);
    // The retrying attach runs only when the network object is not connected yet.
    if (!m_network->IsConnected() && !dllConnectWithRetry()) {
        if (unixSpelling)
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach ,check if services are down on client [%d]", clientId);
        else
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach ,check if services are down on client");
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallAttachFailed);
        return false;
    }
    return true;
}

// Resets the network only when this server owns it, so a session that belongs to someone else
// stays open.
void CQDPatchesUpdateDBServer::ReleaseUninstallSession() {
    if (m_network.owns())
        m_network.Reset();
}

bool CQDPatchesUpdateDBServer::FollowUninstalledPackage(const char* function, int clientId,
                                                        int packageId, const std::string& name,
                                                        bool isUnix, bool& reboot,
                                                        bool packageFollows) {
    const long job = static_cast<long>(m_jobId);
    JMClientStatus status;
    SetUninstallPackageFollows(packageFollows);
    const bool gone =
        CheckStatusForUnInstallJob(static_cast<int>(m_jobId), clientId, packageId, status, isUnix);
    // Back to true whatever the outcome, so that a false set for the last package does not carry
    // over into a later check.
    SetUninstallPackageFollows(true);
    if (!gone) {
        m_log.DebugLvl(function, 0, job, "Failed to Uninstall Package [ %s %d ] on client [%d]",
                       name.c_str(), packageId, clientId);
        return false;
    }
    if (status.m_clientStatus == JMClientStatus::kRebootNeeded) {
        m_log.DebugLvl(function, 1, job,
                       isUnix ? "Uninstalled Package [ %s %d ] requires reboot"
                              : "Uninstalled package [ %s %d ] requires reboot",
                       name.c_str(), packageId);
        // The flag is only ever raised here. If the first of three packages needs a reboot and the
        // others do not, the job still ends with the reboot event.
        reboot = true;
    } else {
        m_log.DebugLvl(function, 1, job,
                       isUnix ? "SuccessFully Uninstalled Package [ %s %d ] on client [%d]"
                              : "SuccessFully uninstalled package [ %s %d ] on client [%d]",
                       name.c_str(), packageId, clientId);
    }
    return true;
}

bool CQDPatchesUpdateDBServer::FinishUninstall(const char* function, int clientId,
                                               const std::vector<int>& packages, bool isUnix) {
    bool reboot = false;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const int packageId = packages[i];
        std::string name;
        QDSimPackages(nullptr).GetPackageNameFromId(packageId, name, true);
        // The last argument is true while another package remains: for three packages it is true,
        // true, false. The first package that fails to go ends the job without a done event.
        if (!FollowUninstalledPackage(function, clientId, packageId, name, isUnix, reboot,
                                      i + 1 < packages.size()))
            return false;
    }
    ReleaseUninstallSession();
    // A job whose recorded status already says that the uninstall failed must not get a done event
    // on top of it.
    if (isUninstallJobFail(clientId))
        return false;
    return RaiseUninstallEvent(clientId, reboot ? upd::events::kEventUninstallDoneReboot
                                                : upd::events::kEventUninstallDone);
}
