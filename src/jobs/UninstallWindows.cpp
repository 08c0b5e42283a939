// Uninstall jobs on Windows clients: the client's patch library is asked to launch the uninstaller
// for the selected packages (newer clients all at once, older ones one package at a time), and
// each package is followed until it has left the client's installed packages.
#include <string>

#include "platform/base/ReleaseLayout.h"
#include "platform/clock/Clock.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "src/db/lookups/JobStatusLookups.h"
#include "src/jobs/JobPauses.h"
#include "src/jobs/UninstallPackageIds.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateNaming.h"
#include "src/shared/records/JobEventIds.h"

namespace {

// Passed to Disconnect once the uninstall request has been sent.
constexpr int kDisconnectSecs = 30;

std::string PackageName(int packageId) {
    std::string name;
    QDSimPackages(nullptr).GetPackageNameFromId(packageId, name, true);
    return name;
}

}  // namespace

// Chooses between one request for the whole selection and one request per package. Only a release
// above kLastQDUpdatesRelease gets the single request; the boundary release itself takes the older
// path. When the release cannot be read, neither path starts, and ReadUninstallRelease has already
// raised the event.
bool CQDPatchesUpdateDBServer::RemoveSoftwareWrapper(int clientId, std::list<uint64_t> packageIds,
                                                     bool& quit, bool removeBasePackage) {
    int releaseId = 0;
    if (!ReadUninstallRelease("RemoveSoftwareWrapper", clientId, releaseId))
        return false;
    if (releaseId > platform::base::kLastQDUpdatesRelease)
        return RemoveSoftware(clientId, packageIds, quit, removeBasePackage);
    return RemoveSoftwareV10(clientId, packageIds, quit, removeBasePackage);
}

// Reads the whole selection before connecting, so a stop request or an unreadable record ends the
// job before the client is asked for anything. The ids that remain go out in one request, and
// FinishUninstall follows them in the same order.
bool CQDPatchesUpdateDBServer::RemoveSoftware(int clientId, std::list<uint64_t> packageIds,
                                              bool& quit, bool removeBasePackage) {
    const char* function = "RemoveSoftware";
    const long job = static_cast<long>(m_jobId);
    // Checked ahead of StartUninstall, so a client that cannot be addressed gets the attach
    // failure without a start event before it.
    if (!UninstallAddressed(function, clientId))
        return false;
    if (!StartUninstall(clientId))
        return false;
    std::string packageText;
    std::vector<int> toFollow;
    for (const uint64_t id : packageIds) {
        if (UninstallQuitRequested(quit))
            return false;
        const int packageId = static_cast<int>(id);
        // Third-party packages are left out of both the request and the list to follow, so they
        // neither delay nor fail the job.
        if (IsThirdPartyPackage(packageId))
            continue;
        const std::string name = PackageName(packageId);
        bool installed = false;
        if (!ReadUninstallSelection(function, clientId, packageId, name, installed))
            return false;
        if (!installed) {
            m_log.DebugLvl(function, 1, job,
                           "Package %s is already uninstalled or not installed. Skipping it..",
                           name.c_str());
            continue;
        }
        // The ids form one text, each followed by a space: 12 and 15 become "12 15 ".
        packageText += std::to_string(packageId) + " ";
        toFollow.push_back(packageId);
    }
    m_log.DebugLvl(function, 1, job, "Uninstalling Packages [%s] on client [%d]",
                   packageText.c_str(), clientId);
    if (!ConnectForUninstall(clientId, false, false))
        return false;
    UpdatePatches::RemoveSoftware request;
    request.SetInt(UpdatePatches::RemoveSoftware::kJobId, static_cast<int32_t>(m_jobId));
    request.SetInt(UpdatePatches::RemoveSoftware::kClientId, clientId);
    // The whole selection travels as text in kPackageIds, while the older path sends a single
    // number in kPackageId.
    request.SetString(UpdatePatches::RemoveSoftware::kPackageIds, packageText);
    if (!LaunchWindowsUninstaller(function, clientId, request))
        return false;
    // When the base package is removed, only that package is followed, in place of the selected
    // ones. This comes after the request is sent, so the ids in packageText are not affected.
    if (removeBasePackage)
        toFollow = {upd::jobs::kWindowsBasePackage};
    return FinishUninstall(function, clientId, toFollow, false);
}

// Connects, launches the uninstaller and follows the result separately for each package. Returning
// midway leaves earlier packages removed and their events recorded; the job's done event comes
// only after the loop has run through.
bool CQDPatchesUpdateDBServer::RemoveSoftwareV10(int clientId, std::list<uint64_t> packageIds,
                                                 bool& quit, bool) {
    const char* function = "RemoveSoftwareV10";
    const long job = static_cast<long>(m_jobId);
    if (!UninstallAddressed(function, clientId))
        return false;
    if (!StartUninstall(clientId))
        return false;
    bool reboot = false;
    std::size_t left = packageIds.size();
    for (const uint64_t id : packageIds) {
        // Lowered before any continue, so third-party and uninstalled ids count too. For two ids
        // it yields true, then false.
        const bool packageFollows = --left > 0;
        if (UninstallQuitRequested(quit))
            return false;
        const int packageId = static_cast<int>(id);
        if (IsThirdPartyPackage(packageId))
            continue;
        const std::string name = PackageName(packageId);
        bool installed = false;
        if (!ReadUninstallSelection(function, clientId, packageId, name, installed))
            return false;
        if (!installed) {
            m_log.DebugLvl(function, 1, job,
                           "Package %s is already uninstalled or not installed. Skipping it..",
                           name.c_str());
            continue;
        }
        m_log.DebugLvl(function, 1, job, "Uninstalling Package [%s %d] on client [%d]",
                       name.c_str(), packageId, clientId);
        // Inside the loop because each package has its own session: LaunchWindowsUninstaller
        // disconnects it, and the end of the turn releases it.
        if (!ConnectForUninstall(clientId, false, true))
            return false;
        UpdatePatches::RemoveSoftware request;
        request.SetInt(UpdatePatches::RemoveSoftware::kJobId, static_cast<int32_t>(m_jobId));
        request.SetInt(UpdatePatches::RemoveSoftware::kClientId, clientId);
        request.SetInt(UpdatePatches::RemoveSoftware::kPackageId, packageId);
        if (!LaunchWindowsUninstaller(function, clientId, request))
            return false;
        if (!FollowUninstalledPackage(function, clientId, packageId, name, false, reboot,
                                      packageFollows))
            return false;
        // Marks one package as done; the event for the whole job is raised after the loop. If it
        // cannot be recorded, the remaining packages are not started.
        if (!RaiseUninstallEvent(clientId, upd::events::kEventPackageUninstalled))
            return false;
        // The pause gives the client's installer time before the next package: none follows
        // the last one.
        if (packageFollows)
            ZUSLEEP_InTeRnAl(upd::jobs::CurrentJobPauses().afterOlderPackageMs);
        ReleaseUninstallSession();
    }
    // The reboot flag gathers the results of all packages that were followed, so a single one is
    // enough for the reboot event.
    return RaiseUninstallEvent(clientId, reboot ? upd::events::kEventUninstallDoneReboot
                                                : upd::events::kEventUninstallDone);
}

// Needs the session that ConnectForUninstall opened. A true result means only that the request was
// sent; whether the package has gone is found out later by following it.
bool CQDPatchesUpdateDBServer::LaunchWindowsUninstaller(const char* function, int clientId,
                                                        UpdatePatches::RemoveSoftware& request) {
    SetXMLSendMessage(&request);
    const bool sent = sendXMLMessage();
    // Cleared before the result is looked at, because the request is a local object of the caller
    // and the server must not point at it after either outcome.
    SetXMLSendMessage(nullptr);
    if (!sent) {
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId),
                       "Failed to send XML message to Launch Zuninstaller on client [%d]",
                       clientId);
        // The client was attached but has not got the request: the job ends with the failed
        // exchange, not at its start.
        RaiseUninstallEvent(clientId, upd::events::kEventExchangeFailed);
        return false;
    }
    // Closes the connection but keeps the network object, which ReleaseUninstallSession resets
    // after the packages have been followed.
    m_network->Disconnect(kDisconnectSecs);
    return true;
}

// Translates the job manager's status for this client into an event id and compares that with the
// uninstall failure event. True stops FinishUninstall from raising a done event.
bool CQDPatchesUpdateDBServer::isUninstallJobFail(int clientId) {
    const long job = static_cast<long>(m_jobId);
    QDManageDBForJM jobManager;
    int status = 0;
    if (!jobManager.getZulmarinUpdateClientStatus(static_cast<long long>(m_jobId), clientId, status,
                                                  nullptr, 0, nullptr)) {
        m_log.DebugLvl("isUninstallJobFail", 0, job, "Unable to query JM status for client [%d]",
                       clientId);
        // An unreadable status is not taken as a failed uninstall, so the caller goes on to its
        // done event.
        return false;
    }
    // This overwrites the id in the shared event message. FinishUninstall is not affected, since
    // RaiseUninstallEvent sets the id again before it reports.
    getEventMsgIdForJobStatus(status, m_eventMessage);
    if (m_eventMessage.GetMessageID() == upd::events::kEventUninstallFailed) {
        m_log.DebugLvl("isUninstallJobFail", 0, job,
                       "The JM status is already set to uninstall fail on client [%d]", clientId);
        return true;
    }
    return false;
}
