// The check phase of a software retrieval: for every side of every component retrieval, the files
// still to fetch, side by side on the check-file pool, against a shared free-space budget.
//
// Three things differ from a plain reading of the phase:
//   - The per-type state the queued work writes into (the sides' computed and processed files,
//     their locks, the budget) lives on this function's stack. When the pool's timed join gives
//     up, the work may still run; the phase then keeps waiting, without limit, until every item
//     has finished, so that no work ever writes into released memory. Every transfer the work
//     makes has a deadline of its own, so the wait ends.
//   - When several sides or versions fail, the type's result is the first failure, not the
//     status of whichever call came last (which may well be 0 after an earlier failure).
//   - A side whose check fails only marks that side: the later types are checked all the same,
//     so that the sound sides can be fetched (CheckPhaseComplete), and the phase's result is the
//     first failure. Only what leaves the phase without a sound answer for the sides still to
//     come ends it at once: the cache's folder or free space unknown, a version's seed files (the
//     later types would have no entries, and their sides would pass for complete), the cache
//     full, an interruption.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/size/ByteSizeText.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/jobs/IPatchThreadPool.h"

namespace nPatchDownload {

namespace {

using tFiles = IComponentsRetrieval::tFiles;

// What the check work of one type writes into, shared through guarded pairs.
struct tTypeCheckState {
    std::map<tRetrievalSide, tFiles> computed;
    std::map<tRetrievalSide, tFiles> processed;
    std::map<tRetrievalSide, std::mutex> pendingLocks;
    std::map<tRetrievalSide, std::mutex> processedLocks;
    std::mutex budgetLock;
    uint64_t budgetBytes = 0;
    std::mutex sharedNamesLock;
};

std::string OSName(int osId) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
}

std::string SideText(const tRetrievalSide& side) {
    return side.version.formatted_str(FullVersion::eFormatFolderName) + ":" + OSName(side.osId);
}

// An update's name from its file path: after the last "/", before the last ".".
std::string UpdateName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string PathOf(const UpdatePatches::BinaryV11& file) {
    return file.GetStringOr(UpdatePatches::BinaryV11::kPath);
}

}  // namespace

uint32_t CSoftwareRetrieval::CalculatePendingIncrementalFiles(tRetrievalEntries& packages,
                                                              tRetrievalEntries& cuPacks,
                                                              tRetrievalEntries& updates,
                                                              tRetrievalEntries& /*fourth*/,
                                                              tApplianceFilesMap& appliance) {
    static const char* const kFn = "CalculatePendingIncrementalFiles";
    m_checkPhaseComplete = false;
    resetAllFlags();
    const uint32_t appliances = calculatePendingApplianceFiles(appliance);
    m_event.DebugLvl(kFn, 2, "Return code from calculatePendingApplianceFiles = [%d]",
                     static_cast<int>(appliances));
    if (appliances != 0)
        return appliances;
    uint32_t first = 0;
    bool noRoom = false;
    for (auto [type, entries] :
         {std::pair{ePatchTypePackages, &packages}, std::pair{ePatchTypeCUPacks, &cuPacks},
          std::pair{ePatchTypeUpdates, &updates}}) {
        bool ended = false;
        const uint32_t status = calculatePendingIncrementalFiles(type, *entries, &ended);
        // A kind without room in the cache fails the run, but the kinds after it are still
        // counted (nothing is fetched), so that each side tells every file it needs.
        if (ended && status == PATCH_STATUS_NOT_ENOUGH_SPACE) {
            noRoom = true;
            if (first == 0)
                first = status;
            continue;
        }
        if (ended)
            return status;
        if (first == 0)
            first = status;
    }
    if (noRoom)
        return first;  // the phase did not complete: no side is fetched
    m_checkPhaseComplete = true;

    const EvDebug* log = m_event.GetEvDebug();
    if (log == nullptr || log->GetDebugLevel() <= 1)
        return first;
    // One block per map; the numbers run on across the sides of a map.
    auto heading = [this](const char* kind, const tRetrievalSide& side) {
        m_event.debug("%s files pending retrieval for OS [%s] and SP[V%d %s]:", kind,
                      OSName(side.osId).c_str(),
                      static_cast<int>(side.version.Get(FullVersion::eRelease)),
                      side.version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
    };
    auto list = [&](const tRetrievalEntries& entries, const char* kind) {
        long long number = 0;
        for (const auto& [side, entry] : entries) {
            heading(kind, side);
            for (const auto& file : entry.pendingFiles)
                m_event.debug("%lld. [%s]", ++number, PathOf(file).c_str());
        }
    };
    list(packages, "Package");
    list(cuPacks, "Maintenance Release");
    list(updates, "Update");
    long long number = 0;
    for (const auto& [side, info] : appliance) {
        heading("Appliance", side);
        for (const auto& [name, entry] : info.files)
            for (const auto& file : entry.pendingFiles)
                m_event.debug("%lld. [%s]", ++number, PathOf(file).c_str());
    }
    return first;
}

uint32_t CSoftwareRetrieval::calculatePendingIncrementalFiles(ePatchTypeSupported type,
                                                              tRetrievalEntries& entries) {
    return calculatePendingIncrementalFiles(type, entries, nullptr);
}

uint32_t CSoftwareRetrieval::calculatePendingIncrementalFiles(ePatchTypeSupported type,
                                                              tRetrievalEntries& entries,
                                                              bool* phaseEnded) {
    static const char* const kFn = "calculatePendingIncrementalFiles";
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    const char* typeName = getComponentsType(type);
    bool ignored = false;
    bool& ended = phaseEnded != nullptr ? *phaseEnded : ignored;
    ended = true;  // until the sides are reviewed

    std::string root;
    uint64_t freeKB = 0;
    {
        // The cache's root and its free space bound every side: a run that cannot read them fails
        // here, before any side is checked, and is told by the first error met on the way (a
        // cache folder that is gone, say).
        platform::log::FailureStep step;
        uint32_t status = m_dataManager.GetSWCacheRoot(root);
        if (status == 0 && (status = CPatchInstallCommon::GetFreeDiskSpaces(root, freeKB)) != 0)
            m_event.Debug(kFn, "Failed to get free spaces on [%s]", root.c_str());
        if (status != 0) {
            step.Failed();
            return status;
        }
    }
    m_event.Debug(kFn, "Software Cache [%s] has [%llu]KB free space left.", root.c_str(),
                  static_cast<unsigned long long>(freeKB));

    tTypeCheckState state;
    const uint64_t freeBytes = freeKB * 1024;
    state.budgetBytes = freeBytes;
    uint32_t running = 0;  // the first failure of the type
    bool seedFailed = false;
    bool interrupted = false;  // a side's check was cut short: the sides after it have no entry
    for (auto& [version, component] : retrievals) {
        m_event.Debug(kFn, "Start CheckFile Mode for [%s] %s",
                      version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str(), typeName);
        if (const uint32_t status = updatePackagesAndUpdatesInDB(component, version); status != 0) {
            running = status;
            seedFailed = true;
            break;
        }
        for (const tRetrievalSide& side : component->GetSides()) {
            tRetrievalEntry& entry = entries[side];
            std::mutex& pendingLock = state.pendingLocks[side];
            const uint32_t status = component->CheckFiles(
                side, {&pendingLock, &entry.pendingFiles},
                {&state.processedLocks[side], &state.processed[side]}, state.computed[side],
                {&state.budgetLock, &state.budgetBytes}, &entry.redownload,
                {&state.sharedNamesLock, &m_sharedFileNames}, &entry.status);
            if (status == 0)
                continue;
            if (running == 0)
                running = status;
            if (status == PATCH_STATUS_INTERRUPTED) {
                interrupted = true;
                break;
            }
            m_event.Debug(kFn,
                          "Computing files pending download for [%s:%d] in %s failed with error "
                          "code [%d], marking it invalid",
                          version.formatted_str(FullVersion::eFormatFolderName).c_str(), side.osId,
                          typeName, static_cast<int>(status));
            // Work queued for the side before it failed may still write the status.
            std::lock_guard<std::mutex> lock(pendingLock);
            entry.status = static_cast<int32_t>(status);
        }
    }

    if (const uint32_t joined = m_checkFilePool.TimedJoin(true, true, true); joined != 0) {
        m_event.Debug(kFn, "Failed to join the threads with error code [%d]",
                      static_cast<int>(joined));
        m_event.Debug(kFn, "Waiting for the check work still running before its data goes");
        if (const uint32_t waited = m_checkFilePool.Join(true, true, true, -1); waited != 0)
            m_event.Debug(kFn, "Cannot wait for the check work, error code [%d]",
                          static_cast<int>(waited));
    }
    if (seedFailed)
        return running;

    // The free space is one budget that all sides of the type draw from: a side that finds it
    // spent is told with what all of them need together. Every side's need is recorded before
    // the review below may end at the first side without room, so that each side's row counts
    // every file it needs, whichever side the cause names.
    uint64_t allSides = 0;
    uint64_t allBytes = 0;
    for (auto& [version, component] : retrievals) {
        for (const tRetrievalSide& side : component->GetSides()) {
            const IComponentsRetrieval::tSideNeed need = component->SideNeed(side);
            // A side whose check never began (after an interruption) keeps having no entry.
            if (const auto entry = entries.find(side); entry != entries.end()) {
                entry->second.neededFiles = need.files;
                entry->second.neededBytes = need.bytes;
            }
            ++allSides;
            allBytes += need.bytes;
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
            entry.computedFiles = state.computed[side];
            const uint64_t computed = state.computed[side].size();
            const uint64_t processed = state.processed[side].size();
            const std::string sideText = SideText(side);
            if (entry.status == 0 && computed != processed) {
                m_event.Debug(kFn,
                              "There are [%llu] files needs to be computed but only [%llu] are "
                              "processed, marking Side [%s] invalid",
                              static_cast<unsigned long long>(computed),
                              static_cast<unsigned long long>(processed), sideText.c_str());
                entry.status = static_cast<int32_t>(PATCH_STATUS_CHECK_INCOMPLETE);
            } else if (entry.status != 0) {
                if (static_cast<uint32_t>(entry.status) == PATCH_STATUS_NOT_ENOUGH_SPACE) {
                    // Told with the side's whole need, what all sides sharing the free space
                    // need together and the free space the check started from, not by the file
                    // that found the budget spent; in the form the run's summary tells sizes.
                    platform::log::FailureStep step;
                    using platform::base::ByteSizeText;
                    m_event.Debug(kFn,
                                  "Not enough space in the software cache for the %s of [%s]: "
                                  "they need [%llu] file(s), [%s]; the [%llu] side(s) of the %s "
                                  "that share the space need [%s], and the cache has [%s] free",
                                  typeName, sideText.c_str(),
                                  static_cast<unsigned long long>(entry.neededFiles),
                                  ByteSizeText(entry.neededBytes).c_str(),
                                  static_cast<unsigned long long>(allSides), typeName,
                                  ByteSizeText(allBytes).c_str(), ByteSizeText(freeBytes).c_str());
                    step.Failed();
                    m_event.Debug(kFn, "Not enough space left, the job will fail");
                    return PATCH_STATUS_NOT_ENOUGH_SPACE;
                }
                m_event.DebugLvl(kFn, 8, "Ignore status code [%d] on Side [%s]", entry.status,
                                 sideText.c_str());
            }
            if (entry.pendingFiles.empty())
                continue;
            if (type == ePatchTypeUpdates) {
                std::string names;
                for (const auto& file : entry.pendingFiles)
                    names += UpdateName(PathOf(file)) + ", ";
                m_event.Debug(
                    kFn, "Updates files pending download for OS [%s]:", OSName(side.osId).c_str());
                m_event.Debug(kFn, "[%s]", names.c_str());
            }
            m_event.Debug(kFn, "There are [%llu] %s files pending download for [%s]",
                          static_cast<unsigned long long>(entry.pendingFiles.size()), typeName,
                          sideText.c_str());
            if (type == ePatchTypeUpdates) {
                if (entry.redownload == 1)
                    m_event.DebugLvl(kFn, 8, "Existing updates will be re-downloaded for [%s]",
                                     sideText.c_str());
                else
                    m_event.Debug(kFn, "Only new updates files will be downloaded for [%s]",
                                  sideText.c_str());
            }
        }
    }
    ended = interrupted;
    return running;
}

}  // namespace nPatchDownload
