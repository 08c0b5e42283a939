// The central cache's change under the new download model reaches the database as one cache
// update request: a block deleting the sides that failed or went away, then a block adding the
// sides that succeeded, committed together in a transaction of the update server's own so that
// a refused request leaves nothing half-applied.
#include "src/bookkeeping/cachecontent/CacheUpdateCommit.h"

#include <string>

#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/packages/QDUpdates.h"
#include "src/bookkeeping/cachecontent/CacheSideHelper.h"
#include "src/bookkeeping/cachecontent/CacheUpdateRequestLog.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/procedures/agents/PatchInputXmlConfigIni.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The status of a cache update that could not be built or was refused by the database.
constexpr int kDatabaseFailure = static_cast<int>(nPatchDownload::PATCH_STATUS_DB_ERROR);

}  // namespace

bool SetCacheAndMappingTables(UpdatePatches::CacheUpdateRequest& request, EvDebug& log, int jobId,
                              DBtran& tran) {
    static const char* const kFunction = "[SetCacheAndMappingTables]";
    const long job = jobId;
    log.DebugLvl(kFunction, 2, job, "serializing xml");
    std::string xml;
    if (request.serialize(xml, true) != 0) {
        log.DebugLvl(kFunction, 0, job, "Error serializing CacheUpdateRequest");
        return false;
    }
    if (xml.empty())
        return true;
    // The request log is a record for people; not having it never stops the update.
    LogXMLToTempDirectory(xml, log, jobId);

    PatchInputXmlConfigIni statement(&tran);
    statement.setValues(xml.c_str());
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA)
        return false;
    PruneOldEntriesFromTempDirectory(log, jobId);
    return true;
}

int CQDPatchesUpdateDBServer::NewSyncCacheInDB(
    SideReaderMap& packagesOk, SideReaderMap& packagesFailed, SideReaderMap& updatesOk,
    SideReaderMap& updatesFailed, SideReaderMap& updatePacksOk, SideReaderMap& updatePacksFailed) {
    static const char* const kFunction = "[NewSyncCacheInDB]";
    const long job = static_cast<long>(m_jobId);
    if (packagesOk.empty() && packagesFailed.empty() && updatesOk.empty() &&
        updatesFailed.empty() && updatePacksOk.empty() && updatePacksFailed.empty()) {
        m_log.DebugLvl(kFunction, 10, job, "Skipping cache update for this release and OS.");
        return 0;
    }
    m_log.DebugLvl(kFunction, 2, job, "Building XML with successful and failed cache sides");
    QDUpdateCache cache(m_jobId, upd::db::GetIsUsingNewDownload());

    UpdatePatches::CacheUpdateInfo addBlock;
    {
        CacheSideHelper added(packagesOk, updatePacksOk, updatesOk);
        if (!added.PopulateCacheUpdateInfo(&addBlock, CacheSideHelper::eAdd, cache, m_log,
                                           m_jobId)) {
            m_log.DebugLvl(kFunction, 0, job, "Failed to populate cache info to add to DB");
            return kDatabaseFailure;
        }
    }
    UpdatePatches::CacheUpdateInfo deleteBlock;
    {
        CacheSideHelper removed(packagesFailed, updatePacksFailed, updatesFailed);
        if (!removed.PopulateCacheUpdateInfo(&deleteBlock, CacheSideHelper::eDelete, cache, m_log,
                                             m_jobId)) {
            m_log.DebugLvl(kFunction, 0, job, "Failed to populate cache info to delete in DB");
            return kDatabaseFailure;
        }
    }
    UpdatePatches::CacheUpdateRequest request;
    request.AppendObject(UpdatePatches::CacheUpdateRequest::kCacheUpdateInfo, deleteBlock);
    request.AppendObject(UpdatePatches::CacheUpdateRequest::kCacheUpdateInfo, addBlock);
    m_log.DebugLvl(kFunction, 2, job, "Calling sproc to update patch tables");

    int result = 0;
    {
        DBtran tran(false);
        bool applied = false;
        if (const int started = tran.startTran(); started != 0) {
            m_log.DebugLvl(kFunction, 0, job, "Error [%s] transaction: [%s]", "starting",
                           tran.getLastError().c_str());
        } else {
            applied = SetCacheAndMappingTables(request, m_log, static_cast<int>(m_jobId), tran);
            if (!applied)
                m_log.DebugLvl(kFunction, 0, job, "Failed to set cache and mapping tables");
        }
        if (applied) {
            result = tran.commitTran();
            if (result != 0)
                m_log.DebugLvl(kFunction, 0, job, "Error [%s] transaction: [%s]", "committing",
                               tran.getLastError().c_str());
        } else {
            if (tran.isStarted() && tran.rollbackTran() != 0)
                m_log.DebugLvl(kFunction, 0, job, "Error [%s] transaction: [%s]", "rolling back",
                               tran.getLastError().c_str());
            result = kDatabaseFailure;
        }
    }

    QDUpdates().UpdateCacheStatistics(false);
    if (result != 0) {
        m_log.DebugLvl(kFunction, 0, job, "Error code [%d] detected", result);
    } else {
        m_log.DebugLvl(kFunction, 0, job, "Reload cached package and binaryInfo values.");
        // A notice to the central server's running service: the cache is recorded whether it
        // arrives or not, so a failure to reach that service is no cause of the caller's failure.
        const platform::log::BestEffortStep notice;
        ClearXMLCachedList(true, true);
    }
    return result;
}

int CQDPatchesUpdateDBServer::NewSyncCacheInDB(SideReaderMap& packagesOk,
                                               SideReaderMap& packagesFailed,
                                               SideReaderMap& updatesOk,
                                               SideReaderMap& updatesFailed) {
    SideReaderMap noPacksOk;
    SideReaderMap noPacksFailed;
    return NewSyncCacheInDB(packagesOk, packagesFailed, updatesOk, updatesFailed, noPacksOk,
                            noPacksFailed);
}

int CQDPatchesUpdateDBServer::NewSyncCacheInDB(SideReaderMap& succeeded, SideReaderMap& failed) {
    return NewSyncCacheInDB(succeeded, failed, succeeded, failed, succeeded, failed);
}
