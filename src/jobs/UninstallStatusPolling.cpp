// Following one package of an uninstall to its end: the client's installer reports to the job
// manager and the client's installed-package records lose the package. Each poll reads the job
// status and the records afresh, outside any transaction, so that the client's own writes are
// seen at once and no transaction stays open for the hours a slow uninstall may take.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/jobs/QDManageDBForJM.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "src/jobs/JobPauses.h"
#include "src/jobs/UninstallPackageIds.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace {

constexpr int kMaxPolls = 60;
constexpr int kMaxVerifications = 60;
// A client of version 9.0.0 is followed through its records only.
constexpr int kRelease900 = 14;

enum class InstallState { Installed, Gone, Unreadable };

InstallState ReadInstallState(EvDebug& log, long job, int clientId, int packageId) {
    QDInstalledPackages packages(nullptr);
    bool installed = false;
    int state = 0;
    const int rc = packages.GetPackageInstallState(clientId, packageId, installed, state);
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        log.DebugLvl("CheckStatusForUnInstallJob", 0, job,
                     "Unable to read install state of pacakge [ %d ] for client [ %d ] with DB "
                     "Error [ %d ]",
                     packageId, clientId, rc);
        return InstallState::Unreadable;
    }
    return installed ? InstallState::Installed : InstallState::Gone;
}

// The event that records how the job manager ended the client's part before it completed: a
// failure, a kill (the job's interruption) or a client no longer reachable.
int32_t EndedWithoutCompletionEvent(int32_t clientState) {
    switch (clientState) {
        case QDManageDBForJM::kClientStateKilled:
            return upd::events::kEventJobInterrupted;
        case QDManageDBForJM::kClientStateUnreachable:
            return upd::events::kEventAttachFailed;
        default:
            return upd::events::kEventUninstallEndedOnClient;
    }
}

}  // namespace

bool CQDPatchesUpdateDBServer::CheckStatusForUnInstallJob(int jobId, int clientId, int packageId,
                                                          JMClientStatus& status, bool isUnix) {
    const char* function = "CheckStatusForUnInstallJob";
    const long job = static_cast<long>(jobId);
    const upd::jobs::JobPauseLengths pauses = upd::jobs::CurrentJobPauses();
    const unsigned pollPauseMs = pauses.uninstallPollMs;
    bool present = true;
    std::string name;
    QDSimPackages(nullptr).GetPackageNameFromId(packageId, name, true);
    int releaseId = 0;
    QDClient(clientId).getReleaseId(releaseId);
    const auto raise = [&](int32_t event) { RaiseUninstallEvent(clientId, event); };

    bool lastPackage = false;
    bool polling = true;
    bool goneBeforePolling = false;
    if (isUnix) {
        std::vector<int> installed;
        const int rc = QDInstalledPackages(nullptr).GetListOfInstalledPackages(clientId, installed);
        if (rc != platform::db::DB_SUCCESS) {
            // Unknown is not gone: the package is not taken for uninstalled.
            m_log.DebugLvl(function, 0, job,
                           "Unable to read the installed packages of client [ %d ] with DB Error "
                           "[ %d ]; package [ %d ] is not followed",
                           clientId, rc, packageId);
            raise(upd::events::kEventUninstallRecordsUnreadable);
            return false;
        }
        if (std::find(installed.begin(), installed.end(), packageId) == installed.end()) {
            present = false;
            polling = false;
            goneBeforePolling = true;
        } else {
            lastPackage = upd::jobs::IsUnixBasePackage(packageId);
        }
    } else {
        lastPackage = packageId == upd::jobs::kWindowsBasePackage;
    }
    if (polling && lastPackage)
        m_log.DebugLvl(function, 1, job, "Uninstalling last package [ %s ] ID [ %d ]", name.c_str(),
                       packageId);
    const bool byRecords = lastPackage || releaseId == kRelease900;
    if (polling && releaseId == kRelease900)
        m_log.DebugLvl(function, 1, job,
                       "Uninstalling package [%d] on 9.0.0 client [%d]. Polling "
                       "siminstalledpackages table for uninstall status",
                       packageId, clientId);

    for (int poll = 1; polling; ++poll) {
        if (!m_jmManager.getZulmarinUpdateClientStatus(jobId, clientId, status.m_clientStatus,
                                                       status.m_clientState, nullptr, 0, nullptr)) {
            m_log.DebugLvl(function, 0, job, "Unable to get the status of client for JobId [%llu]",
                           static_cast<unsigned long long>(m_jobId));
            // Whether the client finished cannot be told: the wait ends failed with that reason.
            raise(upd::events::kEventUninstallStateUnreadable);
            break;
        }
        // The job manager ended the client's part: the job's end says how, in place of the
        // state the job last wrote.
        const auto endedWithoutCompletion = [&] {
            if (!JMClientStatus::EndedWithoutCompletion(status.m_clientState))
                return false;
            m_log.DebugLvl(function, 0, job,
                           "The job ended for client [ %d ] in state [ %d ] before package [ %d ] "
                           "was uninstalled",
                           clientId, status.m_clientState, packageId);
            raise(EndedWithoutCompletionEvent(status.m_clientState));
            return true;
        };
        if (byRecords) {
            if (endedWithoutCompletion())
                break;
            const InstallState state = ReadInstallState(m_log, job, clientId, packageId);
            if (state == InstallState::Unreadable) {
                raise(upd::events::kEventUninstallRecordsUnreadable);
                break;
            }
            if (state == InstallState::Gone) {
                if (packageId == upd::jobs::kUnixBasePackage) {
                    // The second base package goes with the first: follow it in the same wait.
                    packageId = upd::jobs::kUnixBasePackage2;
                } else {
                    present = false;
                    ZUSLEEP_InTeRnAl(pollPauseMs);
                    break;
                }
            }
        } else {
            const bool completed = status.m_clientState == JMClientStatus::kStateCompleted ||
                                   status.m_clientStatus == JMClientStatus::kUninstallCompleted ||
                                   status.m_clientStatus == JMClientStatus::kRebootNeeded;
            if (completed) {
                m_log.DebugLvl(function, 1, job,
                               "Uninstall completed on client. Verifying install state of package "
                               "[%d] in DB",
                               packageId);
                for (int attempt = 1; attempt <= kMaxVerifications; ++attempt) {
                    const InstallState state = ReadInstallState(m_log, job, clientId, packageId);
                    // The client said it is done; whether the package really left cannot be
                    // told, so the uninstall fails with that reason rather than stay at what
                    // the client said.
                    if (state == InstallState::Unreadable) {
                        raise(upd::events::kEventUninstallRecordsUnreadable);
                        break;
                    }
                    if (state == InstallState::Gone) {
                        present = false;
                        break;
                    }
                    m_log.DebugLvl(function, 1, job, "Package still exists in DB.....Attempt[%d]",
                                   attempt);
                    if (attempt == kMaxVerifications) {
                        raise(upd::events::kEventUninstallFailed);
                        break;
                    }
                    ZUSLEEP_InTeRnAl(pollPauseMs);
                }
                break;
            }
            if (endedWithoutCompletion())
                break;
        }
        if (poll == kMaxPolls) {
            m_log.DebugLvl(function, 0, job,
                           " Timeout while trying to uninstall package [ %d ] for client [ %d ]. "
                           "Check Install.log on the client ",
                           packageId, clientId);
            raise(upd::events::kEventUninstallTimedOut);
            break;
        }
        ZUSLEEP_InTeRnAl(pollPauseMs);
    }

    if (present)
        return false;
    // The pause between packages gives the client's installer time after an uninstall it was
    // followed through; a package that had already left the client's list needs none, and the
    // job's last package has no next one to wait for.
    if (!lastPackage && !goneBeforePolling && m_uninstallPackageFollows) {
        const unsigned pauseMs = pauses.afterFollowedPackageMs;
        m_log.DebugLvl(function, 10, job, "Pausing [%u] seconds before the next package",
                       pauseMs / 1000);
        ZUSLEEP_InTeRnAl(pauseMs);
    }
    return true;
}
