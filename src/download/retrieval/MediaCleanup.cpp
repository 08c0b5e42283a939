// The software cache's tidying around a retrieval: which service-pack media and maintenance
// releases already in the cache stay (clients still run them, or they are being fetched) and
// which are queued for deletion, the root files of freshly fetched maintenance releases or
// updates, and the installer-cache setting.
//
// Two things differ from a plain reading of these operations:
//   - A side that populateMediaToKeep finds again gets the new reader and its old one is
//     released, instead of being lost.
//   - A side that fails its root files and moves to the failed maps carries a reader that knows
//     its folders: that of succeeded updates when it is there, else the reader of the map the
//     side was taken from, never a null one.
//   - A service pack that this job fetches (a version of its retrievals) is never queued for
//     deletion, whatever the candidate and the central server's version are.
//   - A retrieval patches the root files of its own sides only; a side of another version is
//     skipped there, not counted as failed.
//   - A client's version and a folder's are compared on the numbers both know
//     (InstalledServicePack.h): a client that reported "ServicePack:9" runs the folder
//     SP9_9465_R1, and a central server that did runs it too.
//   - A service pack that clients run stays even when it is newer than the central server's:
//     every service pack a client runs is kept, so that its clients can repair or add packages.
//   - Each service-pack folder found gets a verdict, kept or queued, with its reason
//     (GetMediaVerdicts), which the download command prints; so does each update-pack folder and
//     root "Updates" folder queued with them.
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/InstalledServicePack.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

std::string Version4(const FullVersion& version) {
    return version.formatted_str(FullVersion::eFormatFolderName);
}

std::string OSName(int osId) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
}

std::string SideText(const tRetrievalSide& side) {
    return Version4(side.version) + ":" + OSName(side.osId);
}

// Folder kind 6 of the layouts: the feature release root of an OS.
constexpr int kFeatureReleaseRoot = 6;

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Whether `version` (service pack, transaction and revision) is a version of the retrievals, one
// this job fetches.
bool FetchedByThisJob(const FullVersion& version,
                      std::initializer_list<const tRetrievalMap*> retrievals) {
    for (const tRetrievalMap* map : retrievals)
        for (const auto& [fetched, retrieval] : *map)
            if (fetched.Compare(version, FullVersion::eCompareSPTransaction) == 0)
                return true;
    return false;
}

// Whether an installed side runs `version`: equal to it on the numbers both know under `kind`;
// with kind 3, equal under kind 1 and not above it.
bool RunsVersion(const tRetrievalSide& side, const FullVersion& version, int kind) {
    if (kind != FullVersion::eCompareAll)
        return CompareKnownParts(side.version, version, kind) == 0;
    return CompareKnownParts(side.version, version, FullVersion::eCompareSPTransaction) == 0 &&
           CompareKnownParts(side.version, version, FullVersion::eCompareAll) <= 0;
}

// The installed sides that run `version` (kind 1), their OS ids added to `osIds`; false when none.
bool ClientsRun(const FullVersion& version, const tSideFolderStructs& installed,
                std::set<int>& osIds) {
    bool any = false;
    for (const auto& [side, reader] : installed) {
        if (RunsVersion(side, version, FullVersion::eCompareSPTransaction)) {
            osIds.insert(side.osId);
            any = true;
        }
    }
    return any;
}

// "a client of the domain runs it (WinX64, linux-x8664)": the operating systems that are known.
std::string ClientsRunText(const std::set<int>& osIds) {
    std::string names;
    for (int os : osIds) {
        if (!CPatchInstallCommon::IsValidUpdateOSId(os))
            continue;
        names += (names.empty() ? "" : ", ") + OSName(os);
    }
    return "a client of the domain runs it" + (names.empty() ? "" : " (" + names + ")");
}

constexpr const char* kInstallerCacheSection = "SoftwareCache";
constexpr const char* kInstallerCacheValue = "sInstallerCachePath";

}  // namespace

bool CSoftwareRetrieval::IsSPAllowed(FullVersion version, tSideFolderStructs& installed,
                                     std::set<int>& osIds, const int& kind, FullVersion havrel) {
    static const char* const kFn = "IsSPAllowed";
    EvDebug log;
    if (CompareKnownParts(version, havrel, FullVersion::eCompareAll) >= 0) {
        log.Debug(kFn, "Current release [%s] is higher than or equal to HV installed release [%s]",
                  Version4(version).c_str(), Version4(havrel).c_str());
        return true;
    }
    bool allowed = false;
    for (const auto& [side, reader] : installed) {
        if (RunsVersion(side, version, kind)) {
            osIds.insert(side.osId);
            allowed = true;
        }
    }
    log.Debug(kFn,
              allowed ? "Current release [%s] has client(s) installed"
                      : "Current release [%s] has no client(s) installed",
              Version4(version).c_str());
    return allowed;
}

bool CSoftwareRetrieval::GetLatestInstalledDVDForSP(FullVersion& candidate,
                                                    tSideFolderStructs& installed) {
    static const char* const kFn = "GetLatestInstalledDVDForSP";
    EvDebug log;
    for (const auto& [side, reader] : installed) {
        // A side whose client did not report its transaction has none to give.
        if (side.version.Get(FullVersion::eSPTransactionId) == 0 ||
            CompareKnownParts(side.version, candidate, FullVersion::eCompareSP) != 0)
            continue;
        candidate.Set(FullVersion::eSPTransactionId,
                      side.version.Get(FullVersion::eSPTransactionId));
        log.Debug(kFn, "Set candidate transaction Id to [%d]",
                  static_cast<int>(candidate.Get(FullVersion::eSPTransactionId)));
        candidate.Set(FullVersion::eRevision, side.version.Get(FullVersion::eRevision));
        log.Debug(kFn, "Set candidate revision Id to [%d]",
                  static_cast<int>(candidate.Get(FullVersion::eRevision)));
        return true;
    }
    log.Debug(kFn, "Current release [%s] has no client(s) installed", Version4(candidate).c_str());
    return false;
}

bool CSoftwareRetrieval::populateMediaToKeep(tSideFolderStructs& keep, const std::string& localRoot,
                                             IPatchEvent& event, IPatchDataManager& dataManager) {
    static const char* const kFn = "populateMediaToKeep";
    std::set<tRetrievalSide> installed;
    if (dataManager.GetAllowedSPs(installed) != 0) {
        event.Debug(kFn, "Cannot get installed version details in DB, continuing");
        return true;
    }
    for (const tRetrievalSide& side : installed) {
        tFolderStructParam params;
        IComponentsRetrieval::fillInFolderStructParams(
            params, side.version,
            QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true), localRoot, "/");
        QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        const uint32_t status =
            IComponentsRetrieval::ConstructFolderStructObjects(params, reader, event);
        if (status != 0 || reader == nullptr) {
            event.Debug(kFn, "Cannot create folder struct object with error code [%d], continuing",
                        static_cast<int>(status));
            DestroyFolderStructReader(reader);
            continue;
        }
        QDInstallCommonUtils::IFolderStruct*& slot = keep[side];
        QDInstallCommonUtils::IFolderStruct* old = slot;
        slot = reader;
        // The map owns its readers: one that no entry holds any more is released.
        if (old != nullptr && old != reader &&
            std::none_of(keep.begin(), keep.end(),
                         [old](const auto& e) { return e.second == old; }))
            DestroyFolderStructReader(old);
        event.Debug(kFn, "Adding side [%s] into mediaToKeep list", SideText(side).c_str());
    }
    event.DebugLvl(kFn, 8, "Successfully added already Installed OSes to the m_mediaToKeep");
    return false;
}

bool CSoftwareRetrieval::getLatestServicePackDownloaded(const FullVersion& version,
                                                        FullVersion& found) {
    static const char* const kFn = "getLatestServicePackDownloaded";
    if (m_localMediaRoot.empty()) {
        m_event.Debug(kFn, "Local media root is empty.");
        return false;
    }
    tRetrievalVersion walk;
    walk.current = version;
    walk.previous = FullVersion();
    walk.latest = version;
    const CZuError error = CZuDirectory::Walk(m_localMediaRoot.c_str(), &walk, 0, true,
                                              CPatchInstallCommon::servicePackNameMatch);
    if (error.IsError()) {
        m_event.Debug(kFn, "Cannot walk through [%s] with return [%d], continuing.",
                      m_localMediaRoot.c_str(), static_cast<int>(error.GetErrorCode()));
        return false;
    }
    bool result = false;
    if (walk.previous.Compare(FullVersion(), FullVersion::eCompareSPTransaction) != 0) {
        found = walk.previous;
        m_event.Debug(kFn, "Found previous Feature Release version [%s]",
                      Version4(walk.previous).c_str());
        result = true;
    } else {
        m_event.Debug(kFn, "No previous Feature Release found.");
    }
    const FullVersion havrel = m_policy.GetHavrelSP();
    const int kind = FullVersion::eCompareSPTransaction;
    if (CompareKnownParts(walk.current, havrel, kind) > 0)
        walk.latest = walk.current;
    if (m_policy.GetCallerType() != CPolicyProvider::kCallerCleansUp)
        return result;
    m_mediaVerdicts.clear();
    std::set<int> osIds;
    const std::string localCache = m_mediaAccess.GetMediaConfiguration().GetLocalCache();
    for (const FullVersion& each : walk.versions) {
        const std::string name = Version4(each);
        const auto keep = [&](const std::string& why) {
            m_mediaVerdicts.push_back({m_localMediaRoot + "/" + name, false, why});
        };
        if (FetchedByThisJob(each,
                             {&m_packageRetrievals, &m_cuPackRetrievals, &m_updateRetrievals})) {
            m_event.DebugLvl(kFn, 8, "Skipping SP folder [%s], it is fetched by this job",
                             name.c_str());
            keep("this run fetches it");
            continue;
        }
        const bool central = CompareKnownParts(each, havrel, kind) == 0;
        const bool latest = each.Compare(walk.latest, kind) == 0;
        if (central || latest || each.Compare(walk.current, kind) == 0) {
            m_event.DebugLvl(kFn, 8,
                             "Skipping SP folder [%s], HV has [%s], candidate version is [%s] and "
                             "latest version is [%s]",
                             name.c_str(), Version4(havrel).c_str(), Version4(walk.latest).c_str(),
                             Version4(walk.current).c_str());
            keep(central  ? "the central server runs it"
                 : latest ? "it is the newest service pack in the cache"
                          : "it is the version this run is for");
            continue;
        }
        std::set<int> running;
        const bool newer = CompareKnownParts(each, havrel, kind) > 0;
        const bool allowed = newer ? ClientsRun(each, m_mediaToKeep, running)
                                   : IsSPAllowed(each, m_mediaToKeep, osIds, kind, havrel);
        if (allowed) {
            m_event.DebugLvl(kFn, 8,
                             "Skipping SP folder [%s] Since it has clients installed in the "
                             "current release",
                             name.c_str());
            ClientsRun(each, m_mediaToKeep, running);
            keep(ClientsRunText(running));
            continue;
        }
        const size_t queued = m_foldersToDelete.size();
        CPatchInstallCommon::addSPToDelete(each, m_foldersToDelete, m_mediaToRemove, localCache,
                                           m_event.GetEvDebug());
        m_mediaVerdicts.push_back(
            {m_foldersToDelete.size() > queued ? m_foldersToDelete.back()
                                               : m_localMediaRoot + "/" + name,
             true,
             newer ? "it is newer than the central server's, no client of the domain runs it and "
                     "this run does not fetch it"
                   : "no client of the domain runs it"});
    }
    return result;
}

uint32_t CSoftwareRetrieval::processExistingCUs(int osId, const FullVersion& version) {
    static const char* const kFn = "processExistingCUs";
    const std::string localCache = m_mediaAccess.GetMediaConfiguration().GetLocalCache();
    tFolderStructParam params;
    IComponentsRetrieval::fillInFolderStructParams(params, version, m_localFolderStructTemplate,
                                                   localCache, "/");
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    const uint32_t made =
        IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_event);
    if (made != 0 || reader == nullptr) {
        m_event.Debug(kFn, "Failed to create folder struct object with error code [%d]",
                      static_cast<int>(made));
        DestroyFolderStructReader(reader);
        return made != 0 ? made : PATCH_STATUS_NO_FOLDER_READER;
    }
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                    void (*)(QDInstallCommonUtils::IFolderStruct*)>
        owned(reader, DestroyFolderStructReader);

    const std::string root =
        reader->GetFolderPath(kFeatureReleaseRoot, OSName(osId), FullVersion{_SPVersion(0)}, false);
    if (root.empty()) {
        m_event.Debug(kFn, "Failed to get Feature Release root for Version [%s]",
                      Version4(version).c_str());
        return PATCH_STATUS_NO_FOLDER_ROOT;
    }
    const int candidate = static_cast<int>(version.Get(FullVersion::eUPNumber));
    int upper = candidate;
    int closest = 0;
    std::set<uint32_t> existing;
    const CZuError error =
        CZuDirectory::Walk(root.c_str(), &existing, 0, true, CPatchInstallCommon::matchCUFolders);
    if (error.IsError()) {
        m_event.Debug(kFn, "Cannot walk through [%s] with return [%d], continuing.", root.c_str(),
                      static_cast<int>(error.GetErrorCode()));
    } else if (existing.empty()) {
        m_event.DebugLvl(kFn, 8, "No CU folders found, skipping the cleanup.");
    } else {
        const auto below = existing.lower_bound(static_cast<uint32_t>(std::max(candidate, 0)));
        if (below != existing.begin()) {
            closest = static_cast<int>(*std::prev(below));
            m_event.Debug(kFn, "Found closest lower CU number [%d] in existing cache", closest);
            m_closestLowerCUVersion = version;
            m_closestLowerCUVersion.Set(FullVersion::eUPNumber, closest);
        } else {
            m_event.DebugLvl(kFn, 8, "No closest CU number found");
        }
        if (existing.erase(static_cast<uint32_t>(candidate)) != 0)
            m_event.DebugLvl(kFn, 8, "Excluding candidate CU [%d]", candidate);
        if (!existing.empty()) {
            const int largest = static_cast<int>(*existing.rbegin());
            upper = std::max(candidate, largest);
            if (candidate == 0)
                existing.erase(static_cast<uint32_t>(largest));  // the newest one stays
        }
        m_event.DebugLvl(kFn, 8, "Lower bound CU [%d]", closest);
    }
    if (m_policy.GetCallerType() != CPolicyProvider::kCallerCleansUp)
        return 0;
    std::set<unsigned int> dangling;
    if (const uint32_t status = m_dataManager.GetDanglingCUsInDB(version, root, dangling, osId);
        status != 0)
        return status;
    const std::string updates = root + "/Updates";
    if ((candidate != 0 || upper != 0) && IsFolder(updates)) {
        m_event.Debug(kFn, "Adding root updates folder [%s] to deletion list", updates.c_str());
        m_foldersToDelete.push_back(updates);
        m_mediaVerdicts.push_back(
            {updates, true, "the feature release's loose updates, which its update pack holds"});
    }
    std::set<unsigned int> all(existing.begin(), existing.end());
    all.insert(dangling.begin(), dangling.end());
    for (const unsigned int number : all) {
        if (number == 0)
            continue;
        tRetrievalSide side;
        side.osId = osId;
        side.version = version;
        side.version.Set(FullVersion::eUPNumber, static_cast<int>(number));
        side.version.Set(FullVersion::eUPTransactionId, 0);
        const size_t queued = m_foldersToDelete.size();
        CPatchInstallCommon::addCUToDelete(side, m_foldersToDelete, m_mediaToRemove, localCache,
                                           root, m_event.GetEvDebug());
        for (size_t i = queued; i < m_foldersToDelete.size(); ++i)
            m_mediaVerdicts.push_back(
                {m_foldersToDelete[i], true, "it is not the update pack this run keeps"});
    }
    return 0;
}

uint32_t CSoftwareRetrieval::DoRootFilesPatching(tSideFolderStructs& succeededPackages,
                                                 tSideFolderStructs& succeededCUPacks,
                                                 tSideFolderStructs& succeededUpdates,
                                                 tSideFolderStructs& failedPackages,
                                                 tSideFolderStructs& failedCUPacks,
                                                 tSideFolderStructs& failedUpdates) {
    static const char* const kFn = "DoRootFilesPatching";
    const bool packs = !succeededCUPacks.empty();
    const tSideFolderStructs work = packs ? succeededCUPacks : succeededUpdates;
    tRetrievalMap& retrievals = packs ? m_cuPackRetrievals : m_updateRetrievals;
    for (auto& [version, component] : retrievals) {
        const std::set<tRetrievalSide> served = component->GetSides();
        for (const auto& [side, workReader] : work) {
            const std::string text = SideText(side);
            // Each retrieval patches the root files of its own sides only: a side of another
            // version is not this retrieval's to patch, and not a failure.
            if (served.count(side) == 0) {
                m_event.Debug(kFn, "could not find the side [%s] in sides supported.",
                              text.c_str());
                continue;
            }
            const uint32_t status = component->PatchRootFiles(side);
            if (status == 0) {
                m_event.DebugLvl(kFn, 8,
                                 "Root files patching is done for Side [%s] by updates retrieval",
                                 text.c_str());
                continue;
            }
            const auto fromUpdates = succeededUpdates.find(side);
            QDInstallCommonUtils::IFolderStruct* reader =
                fromUpdates != succeededUpdates.end() && fromUpdates->second != nullptr
                    ? fromUpdates->second
                    : workReader;
            if (succeededPackages.erase(side) != 0)
                m_event.DebugLvl(kFn, 2, "Removing Side [%s] from succeeded packages list",
                                 text.c_str());
            if (failedUpdates.emplace(side, reader).second)
                m_event.DebugLvl(kFn, 2, "Adding Side [%s] to failed updates list", text.c_str());
            if (failedPackages.emplace(side, reader).second)
                m_event.DebugLvl(kFn, 2, "Adding Side [%s] to failed packages list", text.c_str());
            if (succeededCUPacks.erase(side) != 0)
                m_event.DebugLvl(kFn, 2, "Removing Side [%s] from succeeded CU pack list",
                                 text.c_str());
            if (failedCUPacks.emplace(side, reader).second)
                m_event.DebugLvl(kFn, 2, "Adding Side [%s] to failed CU pack list", text.c_str());
            if (succeededUpdates.erase(side) != 0)
                m_event.DebugLvl(kFn, 2, "Removing Side [%s] from succeeded updates list",
                                 text.c_str());
            m_event.Debug(kFn,
                          "Root files patching failed on updates Side [%s] with error code [%d], "
                          "marking it as failed.",
                          text.c_str(), static_cast<int>(status));
            const auto os = m_osStatus.find(side.osId);
            if (os == m_osStatus.end() || os->second == 0)
                m_osStatus[side.osId] = static_cast<int>(status);
        }
    }
    const EvDebug* log = m_event.GetEvDebug();
    if (log != nullptr && log->GetDebugLevel() > 1) {
        m_event.Debug(kFn, "Media status after root files patching:");
        ShowResultInLogging(succeededPackages, succeededCUPacks, succeededUpdates, true);
        ShowResultInLogging(failedPackages, failedCUPacks, failedUpdates, false);
    }
    return 0;
}

bool CSoftwareRetrieval::DeleteInstallerCacheReg() {
    static const char* const kFn = "DeleteInstallerCacheReg";
    if (!m_policy.GetUseInstallerCache()) {
        m_event.Debug(kFn, "not using installer cache, continuing.");
        return true;
    }
    std::string path;
    if (QDPlatformInfo::getString(kInstallerCacheSection, kInstallerCacheValue, path) != 1) {
        m_event.Debug(kFn, "Unable to read from [%s\\%s], not using installer cache",
                      kInstallerCacheSection, kInstallerCacheValue);
        return true;
    }
    if (QDPlatformInfo::deleteField(kInstallerCacheSection, kInstallerCacheValue) != 1) {
        m_event.Debug(kFn, "Cannot delete registry key [%s\\%s]", kInstallerCacheSection,
                      kInstallerCacheValue);
        return false;
    }
    m_event.Debug(kFn, "Successfully deleted registry key for installer cache.");
    return true;
}

}  // namespace nPatchDownload
