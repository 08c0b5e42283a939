// The fetch phase of a software retrieval: the pending files of every side that the check left
// sound, type by type, on the get-file pool; then the post-get work, and the review that marks
// the sides whose files did not all arrive.
//
// Four things differ from a plain reading of the phase:
//   - The wait is for the get-file pool, where the fetch work runs (not the check-file pool,
//     which has nothing queued by then).
//   - The per-side locks the queued work takes live on this function's stack. When the pool's
//     timed join gives up, the work may still run; the phase then keeps waiting, without limit,
//     until every item has finished, so that no work ever touches released memory. Every
//     transfer has a deadline of its own, so the wait ends; once it has, the post-get work runs
//     as after a join in time.
//   - The type's result is its first failure, not the status of whichever call came last (a
//     later success would hide an earlier failure).
//   - A failure that marks sides (their files, their post-get work) does not end the phase: the
//     later types are fetched for their sound sides, and the phase's result is the first
//     failure. A type whose setup fails (base folder, cache root, free space, scratch folder)
//     and an interruption end it at once, with their own status.
#include <map>
#include <mutex>
#include <string>

#include "platform/log/EvDebug.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/jobs/IPatchThreadPool.h"

namespace nPatchDownload {

namespace {

std::string Version4(const FullVersion& version) {
    return version.formatted_str(FullVersion::eFormatFolderName);
}

std::string OSName(int osId) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
}

}  // namespace

uint32_t CSoftwareRetrieval::GetIncrementalFile(tRetrievalEntries& packages,
                                                tRetrievalEntries& cuPacks,
                                                tRetrievalEntries& updates,
                                                tRetrievalEntries& /*fourth*/,
                                                tApplianceFilesMap& appliance) {
    uint32_t first = 0;
    for (auto [type, entries] :
         {std::pair{ePatchTypePackages, &packages}, std::pair{ePatchTypeCUPacks, &cuPacks},
          std::pair{ePatchTypeUpdates, &updates}}) {
        bool ended = false;
        const uint32_t status = getIncrementalFile(type, *entries, packages, cuPacks, &ended);
        if (ended)
            return status;
        if (first == 0)
            first = status;
    }
    if (const uint32_t status = getOSAppliancePatches(appliance); status != 0)
        return first != 0 ? first : status;
    if (first != 0)
        return first;
    if (m_policy.IsCopy()) {
        tSideFolderStructs looseCUPacks;
        m_policy.GetCUPacksInLooseUpdates(looseCUPacks);
        for (const auto& [side, reader] : looseCUPacks) processExistingCUs(side.osId, side.version);
    }
    return 0;
}

uint32_t CSoftwareRetrieval::getIncrementalFile(int32_t type, tRetrievalEntries& entries,
                                                tRetrievalEntries& packages,
                                                tRetrievalEntries& cuPacks) {
    return getIncrementalFile(type, entries, packages, cuPacks, nullptr);
}

uint32_t CSoftwareRetrieval::getIncrementalFile(int32_t type, tRetrievalEntries& entries,
                                                tRetrievalEntries& packages,
                                                tRetrievalEntries& cuPacks, bool* phaseEnded) {
    static const char* const kFn = "getIncrementalFile";
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    const char* typeName = getComponentsType(type);
    bool ignored = false;
    bool& ended = phaseEnded != nullptr ? *phaseEnded : ignored;
    ended = true;  // until the sides are reviewed

    std::string baseFolder;
    if (const uint32_t status = m_dataManager.GetBaseFolder(baseFolder); status != 0)
        return status;
    std::string root;
    if (const uint32_t status = m_dataManager.GetSWCacheRoot(root); status != 0)
        return status;
    uint64_t freeKB = 0;
    if (const uint32_t status = CPatchInstallCommon::GetFreeDiskSpaces(root, freeKB); status != 0)
        return status;
    m_event.Debug(kFn, "Software Cache [%s] has [%llu]KB free space left.", root.c_str(),
                  static_cast<unsigned long long>(freeKB));
    std::string scratch;
    if (const uint32_t status = CPatchInstallCommon::CreateTempFolder("CopySoftware", scratch,
                                                                      m_event.GetEvDebug(), true);
        status != 0)
        return status;

    // The lock of each side's retrieved files, for as long as work of the type may run.
    std::map<tRetrievalSide, std::mutex> sideLocks;
    for (auto& [version, component] : retrievals)
        for (const tRetrievalSide& side : component->GetSides()) sideLocks[side];

    uint32_t running = 0;  // the first failure of the type
    auto note = [&running](uint32_t status) {
        if (running == 0)
            running = status;
    };
    for (auto& [version, component] : retrievals) {
        m_event.Debug(kFn, "Start GetFile Mode for [%s] %s", Version4(version).c_str(), typeName);
        for (const tRetrievalSide& side : component->GetSides()) {
            const auto it = entries.find(side);
            if (it == entries.end()) {
                m_event.Debug(kFn, "Current Side [%s:%s] is not valid", Version4(version).c_str(),
                              OSName(side.osId).c_str());
                continue;
            }
            tRetrievalEntry& entry = it->second;
            if (entry.status != 0) {
                m_event.Debug(kFn,
                              "Current Side [%s:%d] failed in checking incremental files, "
                              "skipping get file mode.",
                              Version4(version).c_str(), side.osId);
                continue;
            }
            // A download job's updates need the side's media; a side that has no packages
            // entry at all was not asked for as media and keeps its updates.
            if (type == ePatchTypeUpdates && m_policy.IsDownload()) {
                const auto media = packages.find(side);
                if (media != packages.end() && media->second.status != 0) {
                    m_event.Debug(kFn,
                                  "DVD for current Side [%s:%s] is not valid, skipping get file "
                                  "for its Updates.",
                                  Version4(version).c_str(), OSName(side.osId).c_str());
                    continue;
                }
            }
            const uint32_t status =
                component->GetFiles(side, baseFolder, freeKB, entry.pendingFiles,
                                    {&sideLocks[side], &entry.retrievedFiles},
                                    {&m_filesCountLock, &m_numFilesDownloaded},
                                    {&m_bytesCountLock, &m_totalBytesDownloaded}, packages, cuPacks,
                                    &entry.status, m_policy.IsCopy());
            if (status != 0) {
                note(status);
                m_event.Debug(kFn, "Getting files for [%s] %s failed with error code [%d]",
                              Version4(version).c_str(), typeName, static_cast<int>(status));
                break;
            }
        }
    }

    bool joined = true;
    if (const uint32_t status = m_getFilePool.TimedJoin(true, true, true); status != 0) {
        m_event.Debug(kFn, "Cannot join the threads with error code [%d]",
                      static_cast<int>(status));
        m_event.Debug(kFn, "Waiting for the fetch work still running before its data goes");
        // Once the work has ended, what it left is looked at as after a join in time.
        if (const uint32_t waited = m_getFilePool.Join(true, true, true, -1); waited != 0) {
            joined = false;
            m_event.Debug(kFn, "Cannot wait for the fetch work, error code [%d]",
                          static_cast<int>(waited));
        }
    }

    if (joined) {
        const bool oncePerVersion =
            m_policy.IsCopy() && (type == ePatchTypeUpdates || type == ePatchTypeCUPacks);
        for (auto& [version, component] : retrievals) {
            for (const tRetrievalSide& side : component->GetSides()) {
                const uint32_t status = component->PostGetFileOperation(side, entries);
                if (status != 0) {
                    note(status);
                    m_event.Debug(kFn,
                                  "Cannot complete post get file operation for Feature Release "
                                  "version [%s] and OS Id [%d], continuing",
                                  Version4(side.version).c_str(), side.osId);
                }
                if (oncePerVersion) {
                    m_event.DebugLvl(kFn, 8,
                                     "PostGetFileOpertion only need once for Maintenance "
                                     "Release/Update copy");
                    break;
                }
            }
        }
    }

    for (auto& [version, component] : retrievals) {
        for (const tRetrievalSide& side : component->GetSides()) {
            if (m_job.IsInterrupted()) {
                m_event.Debug(kFn, "Interrupt signal received from JM.");
                m_event.SetSpecificError(retrieval::kInterruptedJobError, QDJOBSTATUS_KILLED,
                                         nullptr);
                return PATCH_STATUS_INTERRUPTED;
            }
            tRetrievalEntry& entry = entries[side];
            const uint64_t pending = entry.pendingFiles.size();
            const uint64_t retrieved = entry.retrievedFiles.size();
            if (entry.status == 0 && pending != retrieved) {
                m_event.Debug(kFn,
                              "There are [%llu] files needs to be retrieved but only [%llu] are "
                              "processed, marking Side [%s:%s] as invalid",
                              static_cast<unsigned long long>(pending),
                              static_cast<unsigned long long>(retrieved), Version4(version).c_str(),
                              OSName(side.osId).c_str());
                entry.status = static_cast<int32_t>(PATCH_STATUS_FETCH_INCOMPLETE);
            } else if ((type == ePatchTypeUpdates || type == ePatchTypeCUPacks) &&
                       !entry.retrievedFiles.empty()) {
                m_event.DebugLvl(kFn, 10,
                                 "Updates exists for OS Id [%d], downloading installer files",
                                 side.osId);
                const uint32_t status =
                    component->GetInstallerFiles(baseFolder, m_mediaAccess, side.osId);
                if (status != 0) {
                    note(status);
                    m_event.Debug(kFn, "Failed in getting installer files for OS Id [%d]",
                                  side.osId);
                    entry.status = static_cast<int32_t>(status);
                }
            }
        }
    }
    ended = false;
    return running;
}

}  // namespace nPatchDownload
