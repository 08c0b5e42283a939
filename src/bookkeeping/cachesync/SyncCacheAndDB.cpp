// The cache-to-database synchronisation of the central server: rebuilds the database's picture of
// the central software cache (client 2) from the disk: its content rows, the update INI records
// and, for install media, the package listing; then stores the validity flags, marks the remote
// caches out of step and recomputes the baseline status of every client.
//
// The driver runs no transaction of its own: each step commits what it wrote. Before the content
// rows are rewritten the flags of the mode are stored invalid, so that a run that dies half-way
// never leaves a partial picture marked valid; the run's end stores the caller's value.
#include <memory>
#include <string>

#include "platform/base/ClientIds.h"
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

}  // namespace

bool CQDPatchesUpdateDBServer::SyncCacheAndDB(bool cacheValid, int mode, bool, bool) {
    static const char* const kFunction = "[SyncCacheAndDB]";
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
    auto listing = std::make_unique<UpdatesAtCache>();
    m_log.DebugLvl(kFunction, 1, job, "Starting SyncCacheAndDB.");
    long long optimal = 0;
    const bool markRemote = !(
        QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kPerformOptimalSyncupValue, &optimal) == 1 &&
        optimal == 0);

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

    // Stores invalid flags for the mode after a failure of the update part.
    auto invalidate = [&]() {
        cacheValid = false;
        if (!SetCacheValidity(effectiveMode, false))
            m_log.DebugLvl(kFunction, 0, job, "Failed to store the cache validity as invalid");
        return false;
    };

    if (updatePart) {
        if (!cache.GetAllUpadtesFromCache(cacheProp, listing.get(), true)) {
            m_log.DebugLvl(kFunction, 0, job, "Failed to read the old updates from the cache");
            return false;
        }
        if (!cache.GetAllUpdatesInCacheNew(cacheProp, listing.get())) {
            m_log.DebugLvl(kFunction, 0, job, "Failed to read the new updates from the cache");
            return false;
        }
        if (GetAllUpdatesInCache(*listing) != 1) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to read the feature release and update info from the cache");
            return false;
        }
        cache.PrintCacheInfo(listing.get());
        const bool empty = cache.IsCacheEmpty(listing.get());

        if (syncMode != SYNC_HOTFIXES_ONLY) {
            // From here on the stored picture is being replaced: it is not valid until the run
            // ends.
            if (!SetCacheValidity(effectiveMode, false))
                m_log.DebugLvl(kFunction, 0, job,
                               "Failed to mark the cache invalid while it is synchronised");
            else if (m_cacheSyncProgress != nullptr)
                m_cacheSyncProgress->rewriting = true;
            if (!DeleteMultiCacheInfo(kCentralServerClientId, _SPVersion(), 0)) {
                m_log.DebugLvl(kFunction, 0, job,
                               "Failed to delete the patchmulticache table for client [%s] with "
                               "ClientId [%d]",
                               clientName.c_str(), kCentralServerClientId);
                return false;
            }
        }

        if (!empty) {
            if (!IsNewDownloadUsed()) {
                bool failed = true;
                if (!SetMultiCacheInfo(listing.get(), kCentralServerClientId,
                                       syncMode == SYNC_HOTFIXES_ONLY)) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to update the patchmulticache table for client [%s] "
                                   "with clientId [%d]",
                                   clientName.c_str(), kCentralServerClientId);
                } else if (!cache.GetINIInfo(listing.get(), cacheDir)) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to read the update.ini files for old feature releases");
                } else if (!cache.GetINIInfoNew(listing.get(), cacheDir, m_folderStruct.get())) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to read the update.ini files for new feature releases");
                } else {
                    failed = false;
                }
                if (failed) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to read cache details, setting the cache validity to "
                                   "invalid");
                    return invalidate();
                }
            }
            bool oldRelease = false;
            if (!populateDBInfoForOldReleaseCache(cacheDir, m_log, oldRelease)) {
                m_log.DebugLvl(kFunction, 0, job, "Failed to update database for old cache folder");
                return invalidate();
            }
            if (oldRelease) {
                m_log.DebugLvl(kFunction, 1, job, "Old release update exists in cache.");
                // Under the old download model the release-15 records were read above from the
                // same files; they are read here only when they were not.
                if (IsNewDownloadUsed() &&
                    !cache.GetINIInfoNew(listing.get(), cacheDir, m_folderStruct.get())) {
                    m_log.DebugLvl(kFunction, 0, job,
                                   "Failed to read the update.ini files for V10 feature releases");
                    return invalidate();
                }
            }
            if (!SetUpdateINIInfo(listing.get(), true)) {
                m_log.DebugLvl(kFunction, 0, job, "Failed to update database using cache folder");
                return invalidate();
            }
        }
    }

    if (packagePart) {
        int releaseId = 0;
        QDClient(kCentralServerClientId).getReleaseId(releaseId);
        UpdatePatches::PackagesAtCache packages;
        if (!cache.GetPackageInfoFromCache(cacheProp, releaseId, packages)) {
            m_log.DebugLvl(kFunction, 0, job, "GetPackageInfoFromCache() Failed");
            return false;
        }
    }

    if (!SetCacheValidity(effectiveMode, cacheValid))
        m_log.DebugLvl(kFunction, 0, job, "Failed to store the cache validity [%s]",
                       cacheValid ? "true" : "false");
    m_log.DebugLvl(kFunction, 1, job, "SyncCacheAndDB successful");

    if (markRemote) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Setting all the remote cache status to invalid so that the sync will be "
                       "performed.");
        if (!SetUpdateAgentCacheStatus(0, 0, effectiveMode, false, false))
            m_log.DebugLvl(kFunction, 0, job, "Failed to mark the remote caches out of step");
    }

    m_log.DebugLvl(kFunction, 1, job, "Updating baseline status for all clients in the trellox.");
    if (UpdateBaselineStatus(nullptr)) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Successfully updated the baseline status for all the clients in the "
                       "trellox.");
        return true;
    }
    m_log.DebugLvl(kFunction, 0, job, "Failed to update the baseline status for clients");
    return false;
}
