// The closing of a download job: old media, root files, the database record of the result and
// the installer-cache setting, and the check of every folder the job deletes.
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/log/EvDebug.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/download/retrieval/job/ResultSyncHook.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

namespace fs = std::filesystem;

// Whether `folder` lies strictly below `root` once both are resolved (links followed): a folder
// that a link leads out of the root, the root itself and anything beside it do not.
bool LiesBelow(const std::string& folder, const std::string& root) {
    if (folder.empty() || root.empty())
        return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    const fs::path path = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path inside = path.lexically_relative(base);
    return !inside.empty() && *inside.begin() != ".." && inside != ".";
}

// The entries of `map` whose side is among the old media.
tSideFolderStructs OldSidesOf(const tSideFolderStructs& map, const tSideFolderStructs& old) {
    tSideFolderStructs out;
    for (const auto& [side, reader] : map)
        if (old.count(side) != 0)
            out.emplace(side, reader);
    return out;
}

}  // namespace

CSoftwareDownloadJob::~CSoftwareDownloadJob() {
    ConfineFoldersToDelete();
}

uint32_t CSoftwareDownloadJob::Initialize() {
    if (const uint32_t status = CSoftwareRetrieval::Initialize(); status != 0)
        return status;
    m_installedKnown =
        !populateMediaToKeep(m_mediaToKeep, m_context.cacheRoot, m_event, m_dataManager);
    return 0;
}

void CSoftwareDownloadJob::ConfineFoldersToDelete() {
    static const char* const kFn = "ConfineFoldersToDelete";
    // The cache as the job knows it, and as the media configuration names it to the framework's
    // clean-up.
    const std::string localCache = m_mediaAccess.GetMediaConfiguration().GetLocalCache();
    std::vector<std::string> kept;
    for (const std::string& folder : m_foldersToDelete) {
        if ((m_contextReady && folder == m_context.scratchFolder) ||
            LiesBelow(folder, m_context.cacheRoot) || LiesBelow(folder, m_localMediaRoot) ||
            LiesBelow(folder, localCache)) {
            kept.push_back(folder);
            continue;
        }
        m_event.Debug(kFn, "Refusing to delete folder [%s]: it does not lie below the cache [%s]",
                      folder.c_str(), localCache.c_str());
    }
    m_foldersToDelete = std::move(kept);
}

std::string CSoftwareDownloadJob::WhyOldMediaStay(bool runSucceeded) const {
    if (!runSucceeded)
        return "a side of this job failed";
    if (!m_installedKnown)
        return "the versions installed in the domain could not be read";
    if (m_policy.GetHavrelSP().Compare(FullVersion(), FullVersion::eCompareSPTransaction) == 0)
        return "the central server's version is not known";
    if (m_localMediaRoot.empty())
        return "the cache has no media root";
    if (GetRetrievalResultSyncHook() == nullptr)
        return "the cache database cannot record their removal";
    return std::string();
}

void CSoftwareDownloadJob::KeepStrayOldMedia(size_t first) {
    static const char* const kFn = "KeepStrayOldMedia";
    std::set<std::string> refused;
    for (size_t i = first; i < m_foldersToDelete.size();) {
        const std::string& folder = m_foldersToDelete[i];
        if (LiesBelow(folder, m_localMediaRoot)) {
            ++i;
            continue;
        }
        m_event.Debug(kFn,
                      "Keeping old media folder [%s]: it does not lie below the media root [%s]",
                      folder.c_str(), m_localMediaRoot.c_str());
        refused.insert(folder);
        m_foldersToDelete.erase(m_foldersToDelete.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (refused.empty())
        return;
    // A link in the cache's place is no media folder of the cache: it gets no verdict.
    std::erase_if(m_mediaVerdicts,
                  [&refused](const tMediaVerdict& v) { return refused.count(v.folder) != 0; });
    // The sides of a kept folder stay in the database; their reader goes once no side holds it.
    std::set<QDInstallCommonUtils::IFolderStruct*> released;
    for (auto it = m_mediaToRemove.begin(); it != m_mediaToRemove.end();) {
        QDInstallCommonUtils::IFolderStruct* reader = it->second;
        const std::string folder =
            reader == nullptr
                ? std::string()
                : reader->GetFolderPath(platform::layout::kServicePackFolder, std::string(),
                                        FullVersion(_SPVersion(0)), false);
        if (reader != nullptr && refused.count(folder) == 0) {
            ++it;
            continue;
        }
        released.insert(reader);
        it = m_mediaToRemove.erase(it);
    }
    for (const auto& [side, reader] : m_mediaToRemove) released.erase(reader);
    for (QDInstallCommonUtils::IFolderStruct* reader : released)
        if (reader != nullptr)
            DestroyFolderStructReader(reader);
}

void CSoftwareDownloadJob::KeepOldMedia(size_t first, tResultMaps& result, const std::string& why) {
    m_whyOldMediaKept = why;
    for (tMediaVerdict& verdict : m_mediaVerdicts) {
        if (verdict.removed) {
            verdict.removed = false;
            verdict.reason = why;
        }
    }
    if (first < m_foldersToDelete.size())
        m_foldersToDelete.erase(m_foldersToDelete.begin() + static_cast<std::ptrdiff_t>(first),
                                m_foldersToDelete.end());
    for (tSideFolderStructs* failed :
         {&result.failedPackages, &result.failedCUPacks, &result.failedUpdates})
        for (const auto& [side, reader] : m_mediaToRemove) failed->erase(side);
    m_oldMedia.clear();
}

uint32_t CSoftwareDownloadJob::RecordResult(tResultMaps& result, bool& removing, size_t first) {
    static const char* const kFn = "FinishRetrieval";
    const RetrievalResultSyncHook sync = GetRetrievalResultSyncHook();
    if (sync == nullptr) {
        m_event.Debug(kFn, "The cache database cannot be told the result of this job.");
        return 0;
    }
    // The failed sides of the job keep their rows, but for those it leaves incomplete: only they
    // and the old media leave the database.
    tResultMaps gone = SidesLeftIncomplete(result);
    gone.failedPackages.merge(OldSidesOf(result.failedPackages, m_mediaToRemove));
    gone.failedUpdates.merge(OldSidesOf(result.failedUpdates, m_mediaToRemove));
    gone.failedCUPacks.merge(OldSidesOf(result.failedCUPacks, m_mediaToRemove));
    const int synced = sync(result.succeededPackages, gone.failedPackages, result.succeededUpdates,
                            gone.failedUpdates, result.succeededCUPacks, gone.failedCUPacks);
    if (synced == 0)
        return 0;
    m_event.Debug(kFn, "Cannot record the result in the cache database, error [0x%x]",
                  static_cast<uint32_t>(synced));
    if (removing)
        KeepOldMedia(first, result, "the cache database did not record their removal");
    removing = false;
    return static_cast<uint32_t>(synced);
}

uint32_t CSoftwareDownloadJob::FinishRetrieval(tResultMaps& result, bool runSucceeded) {
    static const char* const kFn = "FinishRetrieval";
    FullVersion candidate = m_policy.GetCandidateVersion();
    GetLatestInstalledDVDForSP(candidate, m_mediaToKeep);

    const size_t first = m_foldersToDelete.size();
    bool removing = false;
    std::string why;
    if (m_policy.GetCallerType() == CPolicyProvider::kCallerCleansUp) {
        why = WhyOldMediaStay(runSucceeded);
        if (why.empty()) {
            FullVersion previous;
            getLatestServicePackDownloaded(candidate, previous);
            removing = true;
            KeepStrayOldMedia(first);
        } else {
            m_event.Debug(kFn, "Old media are kept: %s.", why.c_str());
        }
    }
    if (!removing)
        KeepOldMedia(first, result, why);

    AppendSidesToRemove(result.succeededPackages, result.failedPackages, result.succeededCUPacks,
                        result.failedCUPacks, result.succeededUpdates, result.failedUpdates);
    DoRootFilesPatching(result.succeededPackages, result.succeededCUPacks, result.succeededUpdates,
                        result.failedPackages, result.failedCUPacks, result.failedUpdates);
    // Files, folders and marks on the disk before anything is recorded.
    SettleSides(result);
    if (removing) {
        // A side of this job that failed its root files, folders or mark fails the job for the
        // old media too.
        for (const tSideFolderStructs* failed :
             {&result.failedPackages, &result.failedCUPacks, &result.failedUpdates}) {
            for (const auto& [side, reader] : *failed) {
                if (removing && m_mediaToRemove.count(side) == 0) {
                    m_event.Debug(kFn, "Old media are kept: a side of this job failed.");
                    removing = false;
                }
            }
        }
        if (!removing)
            KeepOldMedia(first, result, "a side of this job failed");
    }

    const uint32_t status = RecordResult(result, removing, first);
    if (removing)
        m_oldMedia.assign(m_foldersToDelete.begin() + static_cast<std::ptrdiff_t>(first),
                          m_foldersToDelete.end());
    if (!DeleteInstallerCacheReg())
        m_event.Debug(kFn, "The installer-cache setting could not be removed, continuing.");
    return status;
}

}  // namespace nPatchDownload
