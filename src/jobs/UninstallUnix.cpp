// Uninstall jobs on Unix clients: the client's installer reads its set-up description, with the
// packages to remove, from an input file that the central server writes and copies to the
// client; the request then tells the client's patch library to start, and each package is
// followed until it has left the client's installed packages.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/clock/Clock.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "src/jobs/JobPauses.h"
#include "src/jobs/UninstallInputFile.h"
#include "src/jobs/UninstallPackageIds.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace {

using UpdatePatches::PerformOperationOnRemoteClient;
using UpdatePatches::RemClientInfo;

constexpr int kInstallDirectoryKind = 4;
constexpr std::size_t kHomeBufferSize = 1024;

// The request stays the caller's; it is the server's send message only while the call runs.
class SendMessageScope {
  public:
    // Registers the message for the lifetime of the scope object. The destructor clears the
    // pointer on each way out of the uninstall members, which have many early returns, so the
    // server does not keep pointing at a request that is gone.
    SendMessageScope(CQDPatchesUpdateDBServer& server, CNMessageBase* message) : m_server(server) {
        m_server.SetXMLSendMessage(message);
    }
    ~SendMessageScope() { m_server.SetXMLSendMessage(nullptr); }
    // A copy would clear the send message when the first of the two objects dies, while the other
    // is still in use.
    SendMessageScope(const SendMessageScope&) = delete;
    SendMessageScope& operator=(const SendMessageScope&) = delete;

  private:
    CQDPatchesUpdateDBServer& m_server;
};

std::string PackageName(int packageId) {
    std::string name;
    QDSimPackages(nullptr).GetPackageNameFromId(packageId, name, true);
    return name;
}

// The client's description (an UpdatePatches::RemClientInfo), when the request carries one.
const CNMessageBase* ClientInfoOf(const PerformOperationOnRemoteClient& request) {
    return request.GetObject(PerformOperationOnRemoteClient::kRemClientInfo);
}

// The package list of the set-up's first client composition, when it has one.
CNMessageBase* PackageSelectionOf(PerformOperationOnRemoteClient& request) {
    // Each level of the request may be absent, and a null result then tells SetPackageList that
    // there is no list to fill.
    CNMessageBase* setUp = request.GetObject(PerformOperationOnRemoteClient::kClientSetUp);
    if (setUp == nullptr)
        return nullptr;
    std::vector<CNMessageBase>* compositions =
        setUp->MutableObjectList(QDInstallManager::ClientSetUp::kClientComposition);
    // The emptiness check has to come before front(), which is undefined on an empty vector.
    if (compositions == nullptr || compositions->empty())
        return nullptr;
    return compositions->front().GetObject(QDInstallManager::ClientsComposition::kPackageSelection);
}

// Replaces the whole list instead of adding to it, so ids from an earlier call do not stay in the
// request. When the request has no package selection, it is left as it is.
void SetPackageList(PerformOperationOnRemoteClient& request,
                    const std::vector<QDInstallManager::PackageInformation>& packages) {
    CNMessageBase* selection = PackageSelectionOf(request);
    if (selection == nullptr)
        return;
    std::vector<CNMessageBase>* list =
        selection->MutableObjectList(QDInstallManager::PackageSelection::kPackages);
    if (list != nullptr)
        list->assign(packages.begin(), packages.end());
}

// Selection rules both members apply before the packages are handled.
void AdjustSelection(std::list<uint64_t>& packageIds, bool removeBasePackage) {
    // Removing the base package overrides whatever was selected: a list of five ids becomes the
    // single id kUnixBasePackage.
    if (removeBasePackage)
        packageIds = {static_cast<uint64_t>(upd::jobs::kUnixBasePackage)};
    // Applies only when the selection is exactly the two base packages, which then shrinks to
    // kUnixBasePackage. With a third id in the list, nothing is dropped.
    if (packageIds.size() == 2 &&
        std::all_of(packageIds.begin(), packageIds.end(),
                    [](uint64_t id) { return upd::jobs::IsUnixBasePackage(static_cast<int>(id)); }))
        packageIds.remove(static_cast<uint64_t>(upd::jobs::kUnixBasePackage2));
}

}  // namespace

// Picks the path by the release recorded for the client, not the one in the request: above
// kLastQDUpdatesRelease the packages go out in one exchange, at or below it each has its own. The
// request is taken by value, so the package lists written into it never reach the caller's object,
// and its address stays valid until the chosen member returns.
bool CQDPatchesUpdateDBServer::RemoveSoftwareUnixWrapper(
    int clientId, std::list<uint64_t> packageIds,
    UpdatePatches::PerformOperationOnRemoteClient request, bool& quit, bool removeBasePackage) {
    int releaseId = 0;
    if (!ReadUninstallRelease("RemoveSoftwareUnixWrapper", clientId, releaseId))
        return false;
    if (releaseId > platform::base::kLastQDUpdatesRelease)
        return RemoveSoftwareUnix(clientId, packageIds, &request, quit, removeBasePackage);
    return RemoveSoftwareUnixV10(clientId, packageIds, &request, quit, removeBasePackage);
}

// Filters the selection first, then connects once, sends one input file that covers the remaining
// packages, and leaves following them to FinishUninstall. Nothing is sent to the client until the
// whole selection has been read, so a stop request or an unreadable record in the loop ends the
// job with the client unchanged.
bool CQDPatchesUpdateDBServer::RemoveSoftwareUnix(
    int clientId, std::list<uint64_t> packageIds,
    UpdatePatches::PerformOperationOnRemoteClient* request, bool& quit, bool removeBasePackage) {
    const char* function = "RemoveSoftwareUnix";
    const long job = static_cast<long>(m_jobId);
    // Must stay ahead of the scope and of ClientInfoOf, which both work on the object behind the
    // pointer.
    if (request == nullptr)
        return false;
    SendMessageScope sending(*this, request);
    const CNMessageBase* client = ClientInfoOf(*request);
    std::string destination;
    // A SIL client takes the input file in the cache path that the request carries; for others the
    // folder is looked up by client id.
    if (checkDBIfSILClient(clientId)) {
        destination = client != nullptr ? client->GetStringOr(RemClientInfo::kCachePath) : "";
        m_log.DebugLvl(function, 1, job,
                       "This is SIL client, setting answer file path to client's local patch "
                       "location at [%s]",
                       destination.c_str());
    } else {
        QDClient(clientId).getInstallDirectory(destination, kInstallDirectoryKind);
    }
    // Added in both cases, unlike in RemoveSoftwareUnixV10, which uses the install directory as it
    // comes.
    destination += "/PushInstall";
    if (!StartUninstall(clientId))
        return false;
    // This release comes from the request and only decides whether the copy may use rsync; a
    // missing description or field counts as release 0.
    const int clientRelease =
        client != nullptr ? static_cast<int>(client->GetIntOr(RemClientInfo::kReleaseId, 0)) : 0;
    const bool rsyncAllowed = !platform::base::IsLegacyRelease(clientRelease);
    const std::string fileName = upd::jobs::UninstallInputFileName(
        client != nullptr ? client->GetStringOr(RemClientInfo::kHostName) : "");
    // Done before SendUninstallInput serializes the set-up, so an encoder that cannot start ends
    // the job before any connection is made.
    if (XMLSerializationSupport::initialize() != 0) {
        m_log.DebugLvl(function, 0, job, "Failed to intialize encoder object for client [%d]",
                       clientId);
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallInputNotWritten);
        return false;
    }
    AdjustSelection(packageIds, removeBasePackage);

    std::vector<QDInstallManager::PackageInformation> packages;
    std::string names;
    std::vector<int> toFollow;
    for (const uint64_t id : packageIds) {
        if (UninstallQuitRequested(quit))
            return false;
        const int packageId = static_cast<int>(id);
        // Such an id is neither listed nor followed here, whereas the older path still follows it.
        if (upd::jobs::IsNeverSentToUnix(packageId))
            continue;
        const std::string name = PackageName(packageId);
        bool installed = false;
        if (!ReadUninstallSelection(function, clientId, packageId, name, installed))
            return false;
        if (!installed) {
            m_log.DebugLvl(function, 1, job,
                           "Package [%s] is already uninstalled or not installed. Skipping it..",
                           name.c_str());
            continue;
        }
        // With removeBasePackage the base package is followed but not put in the list, so
        // SetPackageList below empties the request's list.
        if (!removeBasePackage) {
            QDInstallManager::PackageInformation package;
            package.SetInt(QDInstallManager::PackageInformation::kPackageId, packageId);
            package.SetString(QDInstallManager::PackageInformation::kPackageName, name);
            packages.push_back(package);
        }
        // Used only in log lines, so the trailing comma does no harm: two packages give "A,B,".
        names += name + ",";
        toFollow.push_back(packageId);
    }
    // Having nothing left to remove is a success: the job ends with its own event, and no
    // connection is made. The check uses toFollow because packages is also empty when the base
    // package is removed.
    if (toFollow.empty()) {
        m_log.DebugLvl(function, 1, job, " There are no packages to uninstall on client [%d]",
                       clientId);
        return RaiseUninstallEvent(clientId, upd::events::kEventNothingToUninstall);
    }
    m_log.DebugLvl(function, 1, job, " Uninstalling Packages [%s] on client [%d]", names.c_str(),
                   clientId);
    // Must come before SendUninstallInput, which serializes the set-up as it stands at that
    // moment.
    SetPackageList(*request, packages);
    m_log.DebugLvl(function, 1, job, "Connecting to client [%d] for uninstalling packages [%s]",
                   clientId, names.c_str());
    if (!ConnectForUninstall(clientId, true, false))
        return false;
    if (!SendUninstallInput(clientId, *request, fileName, destination, rsyncAllowed))
        return false;

    return FinishUninstall(function, clientId, toFollow, true);
}

// Runs a full cycle for each installed package: connect, send an input file naming just that
// package, follow it, record its event, pause, release. A failure or stop request midway leaves
// the earlier packages removed, with their events already recorded.
bool CQDPatchesUpdateDBServer::RemoveSoftwareUnixV10(
    int clientId, std::list<uint64_t> packageIds,
    UpdatePatches::PerformOperationOnRemoteClient* request, bool& quit, bool removeBasePackage) {
    const char* function = "RemoveSoftwareUnixV10";
    const long job = static_cast<long>(m_jobId);
    if (request == nullptr)
        return false;
    SendMessageScope sending(*this, request);
    const CNMessageBase* client = ClientInfoOf(*request);
    std::string destination;
    QDClient(clientId).getInstallDirectory(destination, kInstallDirectoryKind);
    if (!StartUninstall(clientId))
        return false;
    const int clientRelease =
        client != nullptr ? static_cast<int>(client->GetIntOr(RemClientInfo::kReleaseId, 0)) : 0;
    const bool rsyncAllowed = !platform::base::IsLegacyRelease(clientRelease);
    const std::string fileName = upd::jobs::UninstallInputFileName(
        client != nullptr ? client->GetStringOr(RemClientInfo::kHostName) : "");
    if (XMLSerializationSupport::initialize() != 0) {
        m_log.DebugLvl(function, 0, job, "Failed to intialize encoder object for client [%d]",
                       clientId);
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallInputNotWritten);
        return false;
    }
    AdjustSelection(packageIds, removeBasePackage);

    // Declared outside the loop so that one package needing a reboot decides the final event for
    // the whole job.
    bool reboot = false;
    std::size_t left = packageIds.size();
    for (const uint64_t id : packageIds) {
        // Counted down at the top, before any continue, so skipped ids count as well. With three
        // ids, left goes 2, 1, 0 and packageFollows is true, true, false.
        const bool packageFollows = --left > 0;
        if (UninstallQuitRequested(quit))
            return false;
        const int packageId = static_cast<int>(id);
        const std::string name = PackageName(packageId);
        // Ids that are never sent to Unix clients skip the connection and the input file but are
        // still followed below and get their own event.
        if (!upd::jobs::IsNeverSentToUnix(packageId)) {
            bool installed = false;
            if (!ReadUninstallSelection(function, clientId, packageId, name, installed))
                return false;
            if (!installed) {
                m_log.DebugLvl(function, 1, job,
                               "Package [%s] is already uninstalled or not installed. Skipping "
                               "it..",
                               name.c_str());
                continue;
            }
            m_log.DebugLvl(function, 1, job,
                           "Connecting to client [%d] for uninstalling next package [%s %d]",
                           clientId, name.c_str(), packageId);
            if (!ConnectForUninstall(clientId, true, true))
                return false;
            m_log.DebugLvl(function, 1, job, " Uninstalling Package [ %s %d ] on client [%d]",
                           name.c_str(), packageId, clientId);
            if (!removeBasePackage) {
                QDInstallManager::PackageInformation package;
                package.SetInt(QDInstallManager::PackageInformation::kPackageId, packageId);
                package.SetString(QDInstallManager::PackageInformation::kPackageName, name);
                // Overwrites the previous package's entry, so each input file asks for one package
                // only.
                SetPackageList(*request, {package});
            }
            if (!SendUninstallInput(clientId, *request, fileName, destination, rsyncAllowed))
                return false;
        }
        if (!FollowUninstalledPackage(function, clientId, packageId, name, true, reboot,
                                      packageFollows))
            return false;
        if (!RaiseUninstallEvent(clientId, upd::events::kEventPackageUninstalled))
            return false;
        // The pause gives the client's installer time before the next package: none follows
        // the last one.
        if (packageFollows)
            ZUSLEEP_InTeRnAl(upd::jobs::CurrentJobPauses().afterOlderPackageMs);
        // Ends this package's session before the next turn of the loop connects again.
        ReleaseUninstallSession();
    }
    // Also reached when every package was skipped as not installed; the flag is still false then,
    // and the plain done event is raised.
    return RaiseUninstallEvent(clientId, reboot ? upd::events::kEventUninstallDoneReboot
                                                : upd::events::kEventUninstallDone);
}

// Works in a fixed order: serialize the set-up, write it to a file on this server, copy the file
// to the client, then send the request. The client must have the file before the request arrives,
// because its installer reads the packages from it. The caller needs an open connection and a
// registered send message.
bool CQDPatchesUpdateDBServer::SendUninstallInput(
    int clientId, const UpdatePatches::PerformOperationOnRemoteClient& request,
    const std::string& fileName, const std::string& destination, bool rsyncAllowed) {
    const char* function = "SendUninstallInput";
    const long job = static_cast<long>(m_jobId);
    const CNMessageBase* setUp = request.GetObject(PerformOperationOnRemoteClient::kClientSetUp);
    std::string text;
    // Nothing reached the client yet: the job ends with the input file that could not be made.
    const auto notWritten = [&] {
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallInputNotWritten);
        return false;
    };
    // The null test comes first because the serializer is handed a reference to the set-up.
    if (setUp == nullptr || XMLEncoder::serialize(*setUp, text, false) != 0) {
        m_log.DebugLvl(function, 0, job,
                       "Failed to serialize QDInstallManager::ClientSetUp for client [%d]",
                       clientId);
        return notWritten();
    }
    char home[kHomeBufferSize] = {};
    // An empty value is treated like a missing one, since the folder below would otherwise start
    // at the root, as "/Deployment/Uninstall".
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, home, sizeof home) == 0 ||
        home[0] == '\0') {
        m_errorText = "Failed to get Zulmarin Home for client";
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return notWritten();
    }
    // A home of "/opt/base" gives "/opt/base/Deployment/Uninstall". The file name is added
    // separately, because the copy takes the folder and the names apart.
    const std::string folder = std::string(home) + "/" + "Deployment" + "/" + "Uninstall";
    std::string why;
    if (!upd::jobs::WriteUninstallInputFile(folder, fileName, text, why)) {
        m_log.DebugLvl(function, 0, job,
                       "Failed to create ans file [%s] for Install/Upgrade job for client [%d]",
                       (folder + "/" + fileName).c_str(), clientId);
        m_log.DebugLvl(function, 0, job, "%s", why.c_str());
        return notWritten();
    }
    // The attached client did not take the input file: the exchange failed before the request.
    if (!CopylooseFiles(folder.c_str(), destination.c_str(), {fileName}, nullptr, nullptr,
                        rsyncAllowed)) {
        // The copy logged its own reason.
        m_log.DebugLvl(function, 0, job, "Failed to copy [%s] to [%s] on client [%d]",
                       fileName.c_str(), destination.c_str(), clientId);
        RaiseUninstallEvent(clientId, upd::events::kEventExchangeFailed);
        return false;
    }
    // The exchange records its own failures (the attach, or the request and its reply).
    const bool sent = networkOperationsXML(static_cast<int>(m_jobId), clientId, false);
    // Adds only a log line. No event is raised here, as a second one would follow the event that
    // the exchange already recorded.
    if (!sent)
        m_log.DebugLvl(function, 0, job,
                       "Error in netowrk operation while sending undo updates request to client "
                       "[%d]",
                       clientId);
    // Runs after success and failure alike, so a reply that was received is not kept for the next
    // package's exchange.
    freeXMLReceiveData();
    return sent;
}
