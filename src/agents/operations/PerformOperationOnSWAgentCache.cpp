// The software-cache operations the suite's other libraries ask for on one cache: delete it,
// sync a remote cache now, test a cache location, or re-read the central cache into the database.
// The operation never waits for a lock: a cache held by an install job (read lock) or by a
// download or copy (write lock) fails at once with the event that says so.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <set>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/packages/QDUpdates.h"
#include "platform/suite/password/QDPassword.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/tables/PatchApplianceOS.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/identity/UserLogon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/JobEventIds.h"
#include "src/shared/records/SWCacheOperation.h"

namespace {

using platform::base::kCentralServerClientId;
namespace ev = upd::events;

constexpr const char* kTag = "::PerformOperationOnSWAgentCache";
// Releases up to this id have no software-cache operations.
constexpr int kLastUnsupportedRelease = 13;
constexpr size_t kClearPasswordRoom = 1024;
constexpr const char* kApplianceFolder = "QDAppliance";
constexpr const char* kApplianceConfigFile = "QDApplianceConfig_Windows.xml";

// "[name]" when the request carries a display name, else "[Id=<id>]"-style texts are built by
// the callers from these two.
bool HasName(const SWCacheOperation& request) {
    return !request.clientName.empty();
}

// Whether the operation is known and the client's release has software-cache operations; false
// (logged, with the text and event for the caller) when not.
bool OperationIsSupported(EvDebug& log, long job, const SWCacheOperation& request, QDClient& client,
                          std::string& text, uint64_t& eventId) {
    const char* name = request.clientName.c_str();
    const int id = request.clientId;
    if (request.operation < SWCacheOp_Delete || request.operation > SWCacheOp_UpdateDB) {
        log.DebugLvl(kTag, 0, job, "Unrecognized software cache operation");
        text = "Unrecognized software cache operation";
        eventId = ev::kEventCacheOpUnknown;
        return false;
    }
    int releaseId = 0;
    if (!client.exists() || client.getReleaseId(releaseId) != 0) {
        log.DebugLvl(kTag, 0, job, "Failed to get release information for client [%d]", id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    if (releaseId <= kLastUnsupportedRelease) {
        if (HasName(request))
            log.DebugLvl(kTag, 0, job,
                         "Software Cache Operation is not supported on this client [%s] of release "
                         "[%lu]",
                         name, static_cast<unsigned long>(releaseId));
        else
            log.DebugLvl(kTag, 0, job,
                         "Software Cache Operation is not supported on this client [Id=%d] of "
                         "release [%lu]",
                         id, static_cast<unsigned long>(releaseId));
        text = "Software Cache Operation is not supported on this client.";
        eventId = ev::kEventCacheOpUnsupported;
        return false;
    }
    return true;
}

// Logs why the cache lock was refused (`rc`) and sets the event that says so.
void RefuseLockedCache(EvDebug& log, long job, int rc, const std::string& cacheName,
                       uint64_t& eventId) {
    switch (rc) {
        case kSwCacheLockError:
            log.DebugLvl(kTag, 0, job, "Failed to get the lock on SoftwareCache [ %s]",
                         cacheName.c_str());
            eventId = ev::kEventCacheLockFailed;
            break;
        case kSwCacheReadLocked:
            eventId = ev::kEventCacheReadLocked;
            log.DebugLvl(kTag, 0, job,
                         "%s's Cache is locked because there is an install job is "
                         "running. Cannot run this operation on it.",
                         cacheName.c_str());
            break;
        case kSwCacheWriteLocked:
            eventId = ev::kEventCacheWriteLocked;
            log.DebugLvl(kTag, 0, job,
                         "%s's Cache is locked because download or copytocache is "
                         "running. Cannot run this operation on it.",
                         cacheName.c_str());
            break;
        default:
            log.DebugLvl(kTag, 0, job,
                         "%s's Cache is locked because there is an update related job "
                         "running. Cannot run this operation on it.",
                         cacheName.c_str());
            eventId = ev::kEventCacheLockFailed;
            break;
    }
}

// The cache lock: a sync only checks (it takes its own locks), a database update and a delete
// of the central cache hold one for the operation (its file in `lockFile`), a test and a remote
// delete take none here. False (logged) when the cache is locked.
bool LockCacheForOperation(EvDebug& log, long job, const SWCacheOperation& request,
                           const std::string& cacheName, std::string& lockFile, uint64_t& eventId) {
    const bool checkOnly = request.operation == SWCacheOp_Sync;
    const bool holdLock =
        request.operation == SWCacheOp_UpdateDB ||
        (request.operation == SWCacheOp_Delete && request.clientId == kCentralServerClientId);
    if (!checkOnly && !holdLock)
        return true;
    const int rc = getLockOnSwCache(TK_LOCK_WRITE, cacheName, lockFile, 0, holdLock, false, false);
    if (rc == kSwCacheLockGranted)
        return true;
    RefuseLockedCache(log, job, rc, cacheName, eventId);
    return false;
}

// The id of the client's PatchUpdateAgentInfo row in `agentRowId`; false (logged) when there is
// no such row or its id is not valid.
bool FindAgentRow(EvDebug& log, long job, int id, int& agentRowId, uint64_t& eventId) {
    PatchUpdateAgentInfo row(nullptr);
    row.setWhere("clientId=%d", id);
    int counter = 0;
    if (getNextRow(&row, &counter, -1, 0) != platform::db::DB_SUCCESS) {
        log.DebugLvl(kTag, 0, job, "Failed to find software cache info for client [%d]", id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    if (row.getDataPtr()->id < 1) {
        log.DebugLvl(kTag, 0, job, "Invalid UAID [%d] for client [%d]", row.getDataPtr()->id, id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    agentRowId = row.getDataPtr()->id;
    return true;
}

// Deletes the cache or tests that it can be reached. A remote cache's delete first takes the
// remote cache's locks (into `remoteLocks`, released by the caller). When the cache's holder
// refused with a reason, `text` receives it: the caller tells the operator why, not only that
// the operation failed.
bool DeleteOrTestCache(EvDebug& log, long job, CQDPatchesUpdateDBServer& server,
                       SWCacheOperation& request, const std::string& cacheName,
                       std::list<std::string>& remoteLocks, std::string& text, uint64_t& eventId) {
    const char* name = request.clientName.c_str();
    const int id = request.clientId;
    const char* step = request.operation == SWCacheOp_Delete ? "Delete Software Cache"
                                                             : "Test Software Cache Accessibility";
    // The lock routine leaves the event as it is for some failures: those still fail the
    // operation, and say so.
    if (request.operation == SWCacheOp_Delete && id != kCentralServerClientId)
        eventId = ev::kEventCacheOpFailed;
    if (request.operation == SWCacheOp_Delete && id != kCentralServerClientId &&
        !server.getLocksForRemoteCache(id, cacheName, remoteLocks, eventId)) {
        log.DebugLvl(kTag, 0, job, "Failed to acquire locks for software agent [%d] ", id);
        return false;
    }
    std::string error;
    if (!PerformSWCacheTestOperation(request, error)) {
        if (HasName(request))
            log.DebugLvl(kTag, 0, job, "[%s] failed for software agent [%s]", step, name);
        else
            log.DebugLvl(kTag, 0, job, "[%s] failed for software agent [%d]", step, id);
        eventId = error.find("Failed to remove") != std::string::npos ? ev::kEventCacheRemoveFailed
                                                                      : ev::kEventCacheOpFailed;
        if (!error.empty()) {
            log.DebugLvl(kTag, 0, job, "The cache's holder gave the reason: %s", error.c_str());
            text = error;
        }
        return false;
    }
    if (HasName(request))
        log.DebugLvl(kTag, 1, job, "[%s] succeeded on software agent [%s]", step, name);
    else
        log.DebugLvl(kTag, 1, job, "[%s] succeeded on software agent [%d]", step, id);
    eventId = ev::kEventCacheOpSucceeded;
    return true;
}

// Syncs the remote cache (agent row `agentRowId`) with the central cache now. Not for a node of
// the central server.
bool SyncRemoteCacheNow(EvDebug& log, long job, CQDPatchesUpdateDBServer& server,
                        const SWCacheOperation& request, int agentRowId, uint64_t& eventId) {
    const char* name = request.clientName.c_str();
    const int id = request.clientId;
    bool isNode = false;
    if (!server.isHVNode(static_cast<uint64_t>(id), isNode)) {
        log.DebugLvl(kTag, 0, job, "Could not determine if client [%d] is HV Node", id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    if (isNode) {
        log.DebugLvl(kTag, 0, job, "This operation is not valid on HV node [%d]", id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    std::string failed, missing;
    if (!SyncupUpdateAgents(agentRowId, failed, missing, 0, false, SYNC_UPDATES_AND_PACKAGES, false,
                            false, {}, nullptr, nullptr, false, nullptr, SyncUpCaller_Own, "",
                            nullptr, nullptr)) {
        if (HasName(request))
            log.DebugLvl(kTag, 0, job, "Failed to sync cache of software agent [%s]", name);
        else
            log.DebugLvl(kTag, 0, job, "Failed to sync cache of software agent [%d]", id);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    if (HasName(request))
        log.DebugLvl(kTag, 1, job, "Sync'd cache of software agent [%s]", name);
    else
        log.DebugLvl(kTag, 1, job, "Sync'd cache of software agent [%d]", id);
    eventId = ev::kEventCacheOpSucceeded;
    return true;
}

// Clean-up on every path: the lock of the operation and the locks of the remote cache.
void ReleaseOperationLocks(EvDebug& log, long job, const std::string& lockFile,
                           const std::list<std::string>& remoteLocks) {
    if (!lockFile.empty() && ::access(lockFile.c_str(), F_OK) == 0 &&
        ::unlink(lockFile.c_str()) != 0)
        log.DebugLvl(kTag, 0, job, "Cannot delete file %s, Error [%s]", lockFile.c_str(),
                     std::strerror(errno));
    for (const std::string& file : remoteLocks) {
        if (::access(file.c_str(), F_OK) != 0)
            continue;
        if (::unlink(file.c_str()) != 0)
            log.DebugLvl(kTag, 0, job, "Cannot delete file %s, ErrorCode [%d]", file.c_str(),
                         errno);
        else
            log.DebugLvl(kTag, 1, job, "Successfully deleted the lock file %s", file.c_str());
    }
}

}  // namespace

bool CQDPatchesUpdateDBServer::PerformOperationOnSWAgentCache(SWCacheOperation& request,
                                                              std::string& text,
                                                              uint64_t& eventId) {
    QDClient client(request.clientId);
    // A client's cache is locked under the client's whole name, as the sync-up's work items and
    // the content-delivery results lock it: under a part of it (before the first "."), a delete
    // would not see a sync-up running on the same cache.
    std::string cacheName;
    client.getName(cacheName);
    EvDebugFileInstance logFile;
    EvDebug log;
    if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0)
        return false;
    // The thread's own lines (and those of what it calls) go to the request log too.
    ThLvlEvDebugFileInstance threadLog(&logFile);
    const long job = static_cast<long>(m_jobId);

    if (!OperationIsSupported(log, job, request, client, text, eventId))
        return false;
    std::string lockFile;
    if (!LockCacheForOperation(log, job, request, cacheName, lockFile, eventId))
        return false;

    bool ok = true;
    std::list<std::string> remoteLocks;
    int agentRowId = 0;
    if (request.operation == SWCacheOp_Delete || request.operation == SWCacheOp_Sync)
        ok = FindAgentRow(log, job, request.clientId, agentRowId, eventId);
    if (ok && request.operation == SWCacheOp_UpdateDB)
        ok = UpdateDatabaseFromCentralCache(log, eventId);
    else if (ok && (request.operation == SWCacheOp_Delete || request.operation == SWCacheOp_Test))
        ok = DeleteOrTestCache(log, job, *this, request, cacheName, remoteLocks, text, eventId);
    else if (ok && request.operation == SWCacheOp_Sync)
        ok = SyncRemoteCacheNow(log, job, *this, request, agentRowId, eventId);

    ReleaseOperationLocks(log, job, lockFile, remoteLocks);
    return ok;
}

bool CQDPatchesUpdateDBServer::UpdateDatabaseFromCentralCache(EvDebug& log, uint64_t& eventId) {
    const long job = static_cast<long>(m_jobId);
    log.DebugLvl(kTag, 1, job, "Updating HV DB with current cache contents");
    std::string patchDir, user, stored;
    if (QDGlobalParam::getHavrelPatchDirectory(patchDir) != 0 || patchDir.empty()) {
        log.DebugLvl(kTag, 0, job, "Failed to get Havrel Patch Directory Location");
        eventId = ev::kEventCacheOpNoPatchDirectory;
        return false;
    }
    QDGlobalParam::getHavrelPatchDirectoryUserName(user);
    QDGlobalParam::getHavrelPatchDirectoryPassword(stored);
    if (!user.empty() && patchDir.rfind("\\\\", 0) == 0) {
        log.DebugLvl(kTag, 1, job,
                     "Software cache path is UNC path, impersonating with the user %s",
                     user.c_str());
        std::array<char, kClearPasswordRoom> clear{};
        if (!stored.empty())
            QDPassword::decrypt(stored.c_str(), clear.data(), clear.size());
        const bool impersonated = doImpersonateUser(user, clear.data(), m_impersonationHandle);
        ::explicit_bzero(clear.data(), clear.size());
        if (!impersonated) {
            log.DebugLvl(kTag, 0, job, "Failed to impersonate with user %s", user.c_str());
            eventId = ev::kEventCacheOpFailed;
            return false;
        }
    }
    if (!stored.empty())
        ::explicit_bzero(stored.data(), stored.size());
    if (!SyncCacheAndDB(true, SYNC_UPDATES_AND_PACKAGES, true, true)) {
        log.DebugLvl(kTag, 0, job, "Failed to sync HV with current cache info.");
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    QDUpdates updates;
    updates.UpdateCacheStatistics(false);

    EvDebugFileInstance sinkLog;
    nPatchDownload::CPatchDebug sink(&sinkLog, "AutoInstallServer", job);
    int status = 0;
    nPatchDownload::CPatchDataManagerHV dataManager(sink, status);
    if (status != 0) {
        log.DebugLvl(kTag, 0, job,
                     "Failed to create patch data manager objects with error code [%d].", status);
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    PatchApplianceOS rows(nullptr);
    rows.setWhere("id > %d", 0);
    const int rc = rows.rowDelete();
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        log.DebugLvl(kTag, 0, job,
                     "Failed to delete existing entries for appliance patches with error [%d:%s]",
                     rc, rows.getErrorStr(rc).c_str());
        eventId = ev::kEventCacheOpFailed;
        return false;
    }
    const std::string folder = patchDir + "/" + kApplianceFolder;
    const std::string configFile = folder + "/" + kApplianceConfigFile;
    if (::access(configFile.c_str(), F_OK) != 0) {
        log.DebugLvl(kTag, 1, job, "Appliance configuration file [%s] does not exist",
                     configFile.c_str());
        eventId = ev::kEventCacheOpSucceeded;
        return true;
    }
    std::set<std::string> windows, mssql;
    upd::agents::findAllWinSQLAppliances(folder, windows, mssql, log);
    if (!windows.empty() || !mssql.empty()) {
        const uint32_t committed = dataManager.DoAppliancePatchCommit(configFile, windows, mssql);
        if (committed != 0) {
            log.DebugLvl(kTag, 0, job, "Failed to commit appliance patches with error code [%d]",
                         static_cast<int>(committed));
            eventId = ev::kEventCacheOpFailed;
            return false;
        }
    }
    eventId = ev::kEventCacheOpSucceeded;
    return true;
}
