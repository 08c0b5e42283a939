// The cache-to-database synchronisation of the central server: rebuilds the database's picture of
// the central software cache (client 2) from the disk: its content rows, the update INI records
// and, for install media, the package listing; then stores the validity flags, marks the remote
// caches out of step and recomputes the baseline status of every client.
//
// The driver runs no transaction of its own: each step commits what it wrote. Before the content
// rows are rewritten the flags of the mode are stored invalid, so that a run that dies half-way
// never leaves a partial picture marked valid; the run's end stores the caller's value.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/log/FailureStep.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/SPVersion.h"
#include "src/bookkeeping/cachecontent/OldReleaseCacheWalk.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/CacheSyncProgress.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/locks/CacheWriterLock.h"
#include "src/shared/records/CacheListing.h"

namespace {

using platform::base::kCentralServerClientId;

// Marks the progress finished however the run ends.
class ProgressEnd {
  public:
    explicit ProgressEnd(CacheSyncProgress* progress) : m_progress(progress) {}
    ~ProgressEnd() {
        if (m_progress != nullptr)
            m_progress->finished = true;
    }
    ProgressEnd(const ProgressEnd&) = delete;
    ProgressEnd& operator=(const ProgressEnd&) = delete;

  private:
    CacheSyncProgress* m_progress;
};

constexpr const char* kSyncFunction = "[SyncCacheAndDB]";

// Whether the remote caches are marked out of step at the end: unless "PerformOptimalSyncup" is
// set to 0.
bool MarksRemoteCaches() {
    long long optimal = 0;
    return !(QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                       platform::settings::kPerformOptimalSyncupValue,
                                       &optimal) == 1 &&
             optimal == 0);
}

// Stores invalid flags for the mode after a failure of the update part; the run fails.
bool FailWithCacheInvalid(CQDPatchesUpdateDBServer& server, SyncUpMode effectiveMode, long job) {
    if (!server.SetCacheValidity(effectiveMode, false))
        server.getEventLog().DebugLvl(kSyncFunction, 0, job,
                                      "Failed to store the cache validity as invalid");
    return false;
}

// The listing of the updates the cache holds, old and new releases, with the feature release
// and update info.
bool ReadCacheListing(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache, CacheProp& cacheProp,
                      UpdatesAtCache& listing, long job) {
    EvDebug& log = server.getEventLog();
    if (!cache.GetAllUpadtesFromCache(cacheProp, &listing, true)) {
        log.DebugLvl(kSyncFunction, 0, job, "Failed to read the old updates from the cache");
        return false;
    }
    if (!cache.GetAllUpdatesInCacheNew(cacheProp, &listing)) {
        log.DebugLvl(kSyncFunction, 0, job, "Failed to read the new updates from the cache");
        return false;
    }
    if (server.GetAllUpdatesInCache(listing) != 1) {
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to read the feature release and update info from the cache");
        return false;
    }
    cache.PrintCacheInfo(&listing);
    return true;
}

// From here on the stored picture is being replaced: the flags of the mode are stored invalid
// until the run ends, and the central cache's content rows are taken out. Each change is
// committed and told to the progress under its commit gate, so that a caller holding the gate
// reads all that was committed.
bool StartRewritingContents(CQDPatchesUpdateDBServer& server, SyncUpMode effectiveMode,
                            const std::string& clientName, long job) {
    EvDebug& log = server.getEventLog();
    CacheSyncProgress* progress = server.GetCacheSyncProgress();
    std::unique_lock<std::mutex> gate;
    if (progress != nullptr)
        gate = std::unique_lock<std::mutex>(progress->CommitGate());
    if (!server.SetCacheValidity(effectiveMode, false))
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to mark the cache invalid while it is synchronised");
    else if (progress != nullptr)
        progress->rewriting = true;
    if (!server.DeleteMultiCacheInfo(kCentralServerClientId, _SPVersion(), 0)) {
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to delete the patchmulticache table for client [%s] with "
                     "ClientId [%d]",
                     clientName.c_str(), kCentralServerClientId);
        return false;
    }
    if (progress != nullptr)
        progress->releaseListRemoved = true;
    return true;
}

// Under the old download model: the content rows written from the listing and the update.ini
// files of the old and new feature releases read into it.
bool ReadOldModelContents(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache,
                          UpdatesAtCache& listing, bool hotfixesOnly, const std::string& clientName,
                          const std::string& cacheDir, long job) {
    EvDebug& log = server.getEventLog();
    bool failed = true;
    if (!server.SetMultiCacheInfo(&listing, kCentralServerClientId, hotfixesOnly)) {
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to update the patchmulticache table for client [%s] "
                     "with clientId [%d]",
                     clientName.c_str(), kCentralServerClientId);
    } else if (!cache.GetINIInfo(&listing, cacheDir)) {
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to read the update.ini files for old feature releases");
    } else if (!cache.GetINIInfoNew(&listing, cacheDir, server.GetFolderStruct())) {
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to read the update.ini files for new feature releases");
    } else {
        failed = false;
    }
    if (failed)
        log.DebugLvl(kSyncFunction, 0, job,
                     "Failed to read cache details, setting the cache validity to "
                     "invalid");
    return !failed;
}

// The database records of an old-release cache folder; when one exists under the new download
// model, its release-15 records are read into the listing.
bool RecordOldReleaseCache(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache,
                           UpdatesAtCache& listing, const std::string& cacheDir, long job) {
    EvDebug& log = server.getEventLog();
    bool oldRelease = false;
    if (!populateDBInfoForOldReleaseCache(cacheDir, log, oldRelease)) {
        log.DebugLvl(kSyncFunction, 0, job, "Failed to update database for old cache folder");
        return false;
    }
    if (oldRelease) {
        log.DebugLvl(kSyncFunction, 1, job, "Old release update exists in cache.");
        // Under the old download model the release-15 records were read above from the same
        // files; they are read here only when they were not.
        if (IsNewDownloadUsed() &&
            !cache.GetINIInfoNew(&listing, cacheDir, server.GetFolderStruct())) {
            log.DebugLvl(kSyncFunction, 0, job,
                         "Failed to read the update.ini files for V10 feature releases");
            return false;
        }
    }
    return true;
}

// The contents of a cache that holds updates: read under the old model, the old-release folder
// recorded, the INI records stored. False after a failure, which leaves the cache invalid.
bool RecordCacheContents(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache,
                         UpdatesAtCache& listing, bool hotfixesOnly, const std::string& clientName,
                         const std::string& cacheDir, long job) {
    if (!IsNewDownloadUsed() &&
        !ReadOldModelContents(server, cache, listing, hotfixesOnly, clientName, cacheDir, job))
        return false;
    if (!RecordOldReleaseCache(server, cache, listing, cacheDir, job))
        return false;
    if (!server.SetUpdateINIInfo(&listing, true)) {
        server.getEventLog().DebugLvl(kSyncFunction, 0, job,
                                      "Failed to update database using cache folder");
        return false;
    }
    return true;
}

// The update part of the run: the listing read, the stored picture replaced (not in the
// hotfixes-only mode) and, for a cache that is not empty, its contents recorded.
bool SyncUpdatePart(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache, CacheProp& cacheProp,
                    SyncUpMode syncMode, SyncUpMode effectiveMode, const std::string& clientName,
                    const std::string& cacheDir, long job) {
    auto listing = std::make_unique<UpdatesAtCache>();
    if (!ReadCacheListing(server, cache, cacheProp, *listing, job))
        return false;
    const bool empty = cache.IsCacheEmpty(listing.get());
    const bool hotfixesOnly = syncMode == SYNC_HOTFIXES_ONLY;
    if (!hotfixesOnly && !StartRewritingContents(server, effectiveMode, clientName, job))
        return false;
    if (!empty &&
        !RecordCacheContents(server, cache, *listing, hotfixesOnly, clientName, cacheDir, job))
        return FailWithCacheInvalid(server, effectiveMode, job);
    return true;
}

// The package part of the run: the package listing of the central cache's release read.
bool SyncPackagePart(CQDPatchesUpdateDBServer& server, QDUpdateCache& cache, CacheProp& cacheProp,
                     long job) {
    int releaseId = 0;
    QDClient(kCentralServerClientId).getReleaseId(releaseId);
    UpdatePatches::PackagesAtCache packages;
    if (!cache.GetPackageInfoFromCache(cacheProp, releaseId, packages)) {
        server.getEventLog().DebugLvl(kSyncFunction, 0, job, "GetPackageInfoFromCache() Failed");
        return false;
    }
    return true;
}

// The run's end: the caller's validity stored, the remote caches marked out of step when asked
// and the baseline status of every client recomputed (the run's result).
bool FinishSync(CQDPatchesUpdateDBServer& server, SyncUpMode effectiveMode, bool cacheValid,
                bool markRemote, long job) {
    EvDebug& log = server.getEventLog();
    if (!server.SetCacheValidity(effectiveMode, cacheValid))
        log.DebugLvl(kSyncFunction, 0, job, "Failed to store the cache validity [%s]",
                     cacheValid ? "true" : "false");
    log.DebugLvl(kSyncFunction, 1, job, "SyncCacheAndDB successful");

    if (markRemote) {
        log.DebugLvl(kSyncFunction, 1, job,
                     "Setting all the remote cache status to invalid so that the sync will be "
                     "performed.");
        if (!server.SetUpdateAgentCacheStatus(0, 0, effectiveMode, false, false))
            log.DebugLvl(kSyncFunction, 0, job, "Failed to mark the remote caches out of step");
    }

    log.DebugLvl(kSyncFunction, 1, job, "Updating baseline status for all clients in the trellox.");
    if (server.UpdateBaselineStatus(nullptr)) {
        log.DebugLvl(kSyncFunction, 1, job,
                     "Successfully updated the baseline status for all the clients in the "
                     "trellox.");
        return true;
    }
    log.DebugLvl(kSyncFunction, 0, job, "Failed to update the baseline status for clients");
    return false;
}

}  // namespace

bool CQDPatchesUpdateDBServer::SyncCacheAndDB(bool cacheValid, int mode, bool, bool) {
    static const char* const kFunction = kSyncFunction;
    const long job = static_cast<long>(m_jobId);
    ProgressEnd progressEnd(m_cacheSyncProgress);

    // A mode outside the four known ones would store a flag row with neither flag and delete
    // every remote cache's content rows: it is refused before anything is written.
    if (mode < SYNC_UPDATES || mode > SYNC_HOTFIXES_ONLY) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Invalid sync-up mode [%d]; the cache is not synchronised (modes 1 to 4)",
                       mode);
        return false;
    }
    const SyncUpMode syncMode = static_cast<SyncUpMode>(mode);
    // The flags and the remote caches know no hotfixes-only mode: it counts as an update sync.
    const SyncUpMode effectiveMode = syncMode == SYNC_HOTFIXES_ONLY ? SYNC_UPDATES : syncMode;
    const bool updatePart = syncMode != SYNC_PACKAGES;
    const bool packagePart = syncMode == SYNC_PACKAGES || syncMode == SYNC_UPDATES_AND_PACKAGES;

    SetReleasesSupportedOnClient();
    std::string clientName;
    if (QDClient(kCentralServerClientId).getName(clientName) != 0)
        m_log.DebugLvl(kFunction, 0, job, "Unable to get clientName for clientId [%d]",
                       kCentralServerClientId);

    QDUpdateCache cache(m_jobId, upd::db::GetIsUsingNewDownload());
    CacheProp cacheProp;
    m_log.DebugLvl(kFunction, 1, job, "Starting SyncCacheAndDB.");
    const bool markRemote = MarksRemoteCaches();

    std::string cacheDir;
    if (!GetHavrelCacheDir(cacheDir, nullptr)) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get Havrel Patch directory from tables");
        return false;
    }
    if (cacheDir.empty()) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get Havrel Patch directory.");
        return false;
    }
    cacheProp.m_cachePath += cacheDir;
    // Not beside a download or a conversion of the cache: what they have half in place would be
    // recorded. A cache folder that does not exist has no such run in it (nor room for the lock).
    std::optional<upd::shared::CacheWriterLock> lock;
    struct stat folder {};
    if (::stat(cacheDir.c_str(), &folder) == 0 || errno != ENOENT) {
        platform::log::FailureStep step;
        lock.emplace(cacheDir, "a synchronisation into the database");
        if (!lock->Held()) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Not synchronising now: %s (one run at a time changes a cache or "
                           "records its sides)",
                           lock->Refusal().c_str());
            step.Failed();
            return false;
        }
    }

    // The listing and the update records ask which versions the cache holds, OS by OS: with the
    // writer lock held the cache cannot change under the run, so one listing of its version files
    // serves the whole run.
    const HeldVersionFiles versionFiles(*this);
    if (updatePart && !SyncUpdatePart(*this, cache, cacheProp, syncMode, effectiveMode, clientName,
                                      cacheDir, job))
        return false;
    if (packagePart && !SyncPackagePart(*this, cache, cacheProp, job))
        return false;
    return FinishSync(*this, effectiveMode, cacheValid, markRemote, job);
}
