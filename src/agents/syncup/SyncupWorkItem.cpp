// The work of one sync-up work item (SyncupWorkItem.h), and the removal of a cache's stale
// multi-cache rows before one of its sides is synced.
#include "src/agents/syncup/SyncupWorkItem.h"

#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "platform/base/CZuString.h"
#include "platform/base/InstanceHome.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/clock/Clock.h"
#include "platform/fs/CZuFile.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/events/EvEvent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/cache/CacheOpcode.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/BaselineStatus.h"

using platform::base::IsOlderRelease;

namespace {

constexpr const char* kFunction = "[HandleSyncupReq]";
constexpr unsigned kPausePollMs = 1000;

// The diagnosis pauses of the sync-up: a file in the home's run/ folder, looked for only when the
// debug switch enables it, so that no other user of the machine can stall the sync-up.
bool PauseRequested(const char* fileName) {
    if (!CheckUpdateFlag(platform::settings::kEnableSyncupPauseFileValue))
        return false;
    const auto home = platform::base::InstanceHome();
    // With an empty home the path below would become relative and be looked up in the process's
    // working directory, so no home means no pause.
    if (home.empty())
        return false;
    // The error_code form of exists does not throw on a file system error: a path that cannot be
    // examined counts as absent and the sync goes on.
    std::error_code ec;
    return std::filesystem::exists(home / "run" / fileName, ec);
}

// Each turn tests the switch and the file afresh, so deleting the file or clearing the switch ends
// the pause after at most about one poll period. There is no upper limit: while both stay in
// place, the pool worker stays occupied.
void WaitWhilePaused(const char* fileName) {
    while (PauseRequested(fileName)) ZUSLEEP_InTeRnAl(kPausePollMs);
}

// Whether older-release updates are to be synced as well (logged when they are).
bool OlderReleaseSyncEnabled(EvEvent& log) {
    static const char* const kSection = platform::settings::kUpdateFlagsSection;
    static const char* const kName = platform::settings::kEnableSyncupOfOlderReleaseUpdatesValue;
    uint32_t value = 0;
    // Only a return of 1 from getNumber together with a value other than 0 turns the option on; a
    // setting that cannot be read and one stored as 0 both leave it off.
    if (QDPlatformInfo::getNumber(kSection, kName, &value) != 1 || value == 0)
        return false;
    log.Debug(kFunction,
              "Registry [%s\\%s] is set (value=%u) to enable sync of older release updates.",
              kSection, kName, value);
    return true;
}

// Either status pointer may be null. Appliance entries already done keep that state, because the
// status record can outlive one item's work on it; the side's own status is set without such a
// test.
void MarkRunning(SyncupUA& item) {
    if (item.sideStatus != nullptr)
        item.sideStatus->status = UASyncStatus_Running;
    if (item.uaStatus != nullptr)
        for (auto& entry : item.uaStatus->applianceStatuses)
            if (entry.status != UASyncStatus_Done)
                entry.status = UASyncStatus_Running;
}

// Also reached when the lock was refused, so the entries need not have been running. A failure
// does not undo finished work: entries Done and Running become Done and Failed when the item
// failed, and both become Done when it succeeded.
void MarkFinished(SyncupUA& item, bool failed) {
    if (item.sideStatus != nullptr)
        item.sideStatus->status = failed ? UASyncStatus_Failed : UASyncStatus_Done;
    if (item.uaStatus != nullptr)
        for (auto& entry : item.uaStatus->applianceStatuses)
            entry.status = failed && entry.status != UASyncStatus_Done ? UASyncStatus_Failed
                                                                       : UASyncStatus_Done;
}

// The old download model's software-cache lock of the remote cache: write for a sync, read for a
// baseline. True when granted; `lockFile` receives the lock file's path.
bool LockRemoteCache(const SyncupUA& item, std::string& lockFile, EvEvent& log) {
    const QDUpdateAgent& agent = *item.agent;
    // IsAutoSyncEnabled is what tells a sync from a baseline throughout this code: a sync changes
    // the remote cache and needs it exclusively, a baseline only reads it.
    const TK_LOCKTYPE type = agent.IsAutoSyncEnabled() ? TK_LOCK_WRITE : TK_LOCK_READ;
    const std::string name = agent.GetUAClientName();
    const int rc = getLockOnSwCache(type, name, lockFile, static_cast<unsigned long>(item.jobId),
                                    true, false, false);
    // Every other code fails the item at once; nothing here waits or tries again, so the cache has
    // to wait for a later run.
    if (rc == kSwCacheLockGranted)
        return true;
    log.Debug(kFunction,
              "UpdateAgent %s cache is locked. May be install job is running using this UA, it "
              "will be attempted in the next attempt.",
              name.c_str());
    return false;
}

void ReleaseLockFile(const std::string& lockFile, EvEvent& log) {
    std::error_code ec;
    // The path is empty when no lock was asked for, and a file already gone needs no work; neither
    // is an error.
    if (lockFile.empty() || !std::filesystem::exists(lockFile, ec))
        return;
    // A failed deletion is only logged. The item's result was settled before this call and does
    // not change.
    const CZuError error = CZuFile::Delete(lockFile.c_str());
    if (error.IsError())
        log.Debug(kFunction, "Cannot delete file %s, ErrorCode [%d]", lockFile.c_str(),
                  static_cast<int>(error.GetErrorCode()));
    else
        log.DebugLvl(kFunction, 1, "successfully deleted the lock file %s", lockFile.c_str());
}

// Why the item's request failed, in one line: the remote cache's refusal, or why no answer came.
std::string RequestFailure(const UpdatePatches::CacheSyncRsp& reply, const QDUpdateAgent& agent) {
    using UpdatePatches::CacheSyncRsp;
    // The most specific cause wins: first the error code in the reply, then the message kept by
    // the agent's update server, then a fixed text. Code 5 with the text "disk full" gives "the
    // remote cache answered error 5: disk full".
    const int64_t code = reply.GetIntOr(CacheSyncRsp::kErrorCode, 0);
    if (code != 0)
        return "the remote cache answered error " + std::to_string(code) + ": " +
               reply.GetStringOr(CacheSyncRsp::kErrorStr);
    if (const CQDPatchesUpdateDBServer* server = agent.GetServer()) {
        CZuString text;
        server->GetErrorMsg(text);
        if (!text.str().empty())
            return "no answer: " + text.str();
    }
    return "the request failed before an answer came (see the log)";
}

// What one item does for its releases above 14 (sync or baseline request). False when the
// request failed; `belowBaseline` is set when a baseline reply leaves the cache below baseline.
bool RequestNewerReleases(SyncupUA& item, QDClient& remoteClient, int releaseId,
                          bool& belowBaseline, EvEvent& log) {
    QDUpdateAgent& agent = *item.agent;
    const std::string name = agent.GetUAClientName();
    log.DebugLvl(kFunction, 2, "Release ID for remote cache is [%lu]",
                 static_cast<unsigned long>(releaseId));
    // Whichever request is sent fills this reply. It is then read for the failure text, the file
    // counts and, in a baseline, the cache's state.
    UpdatePatches::CacheSyncRsp reply;
    // The central cache properties are shared by the run's items: each request works on a copy.
    CacheProp hvCacheProp = *item.hvCacheProp;
    bool ok = false;
    if (agent.IsAutoSyncEnabled()) {
        log.Debug(kFunction, "Sending cache sync request");
        ok = agent.SendCacheRequest(CacheOp_SyncCacheNew, &hvCacheProp, &agent, &remoteClient,
                                    &reply, &item);
    } else {
        log.Debug(kFunction, "Sending get cache baseline request");
        ok = agent.SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, &hvCacheProp, &agent,
                                            &remoteClient, &reply, &item);
    }
    if (!ok) {
        log.Debug(kFunction, "Error : Sync up failed 10.0 or later release updates [UA name: %s]",
                  name.c_str());
        // The request may have said why itself (a baseline that had nothing to compare).
        if (item.failureReason.empty())
            item.failureReason = RequestFailure(reply, agent);
        // Leaving here keeps the counts and the baseline of a failed request out of the item and
        // the agent.
        return false;
    }
    // An appliance item without appliance OSes sends nothing and has no counts.
    using UpdatePatches::CacheSyncRsp;
    // One of the two fields is enough to count as an answer, and the other then becomes 0: 12
    // files sent with no deleted field gives 12 and 0. The results pass takes a count of 0 or more
    // as the sign that the cache answered.
    if (reply.isSet(CacheSyncRsp::kFilesSent) || reply.isSet(CacheSyncRsp::kFilesDeleted)) {
        item.filesSent = reply.GetIntOr(CacheSyncRsp::kFilesSent, 0);
        item.filesDeleted = reply.GetIntOr(CacheSyncRsp::kFilesDeleted, 0);
    }
    if (!agent.IsAutoSyncEnabled()) {
        // The reply has to be taken into the agent first, since the test that follows reads the
        // baseline back from the agent.
        agent.SetBaselineFromSyncRsp(&reply);
        if (agent.GetUACurrentBaseline() == BELOW_BASELINE)
            belowBaseline = true;
        agent.SetPackageCacheStatus();
        agent.SetCacheStatus();
    }
    return true;
}

// Step of a mode that syncs updates or packages. Returns whether the item failed.
bool SyncCache(SyncupUA& item, QDClient& remoteClient, int releaseId, bool olderRelease,
               EvEvent& log) {
    QDUpdateAgent& agent = *item.agent;
    const std::string name = agent.GetUAClientName();
    log.Debug(kFunction, "Performing syncup on %s", name.c_str());
    bool failed = false;
    // The order of the tests matters: the rows are cleared only for a sync of a service pack side,
    // never for a baseline or a media side. A return of 0 means the clearing failed, and the item
    // then ends before any request is sent.
    if (agent.IsAutoSyncEnabled() && item.sideType == SideServicePackOS &&
        agent.ClearMultiCacheForUA() == 0) {
        log.Debug(kFunction, "Failed to clear stale entries from PatchMultiCachefor [UA name: %s]",
                  name.c_str());
        item.failureReason = "its stale PatchMultiCache rows cannot be cleared";
        failed = true;
    } else {
        // A cache of an older release skips the newer request and arrives at the tests below with
        // both flags false. With the older-release option off, nothing is sent for it and the item
        // counts as succeeded.
        bool belowBaseline = false;
        if (!IsOlderRelease(releaseId) &&
            !RequestNewerReleases(item, remoteClient, releaseId, belowBaseline, log))
            failed = true;
        // Below baseline is already a final answer that the older releases could not improve, so
        // they are not asked about. The item has not failed: the flag is set only by a request
        // that succeeded.
        if (belowBaseline) {
            log.Debug(kFunction,
                      "UA status is set to [BELOW_BASELINE]. Not checking older release [%lu] "
                      "baseline",
                      static_cast<unsigned long>(releaseId));
        } else if (failed) {
            log.Debug(kFunction,
                      "Error : Cache operation failed for 10.0 (or later) release. Not "
                      "performing cache operation for older releases [UA name: %s]",
                      name.c_str());
            // After a failed request an earlier baseline value in the agent no longer has a
            // comparison behind it, so it is replaced.
            agent.SetUACurrentBaseline(BASELINE_UNKNOWN);
            log.Debug(kFunction, "Cache status will be BASELINE_UNKNOWN");
        } else if (olderRelease) {
            log.Debug(kFunction,
                      "Sending request to sync older release updates (10.0-) if applicable.");
            // The call takes pointers it may write through, while other workers read the same
            // shared objects, so the properties and the update list are both copied for this item.
            CacheProp hvCacheProp = *item.hvCacheProp;
            UpdatesAtCache hvCacheUpdates = *item.hvCacheUpdates;
            if (!agent.PerformUpdateSyncup(&hvCacheProp, &hvCacheUpdates)) {
                log.Debug(kFunction,
                          "Error : Sync up failed older release updates (10.0-) [UA name: %s]",
                          name.c_str());
                item.failureReason = "the sync of the older releases failed (see the log)";
                failed = true;
            }
        }
    }
    log.Debug(kFunction, "%s", std::string(40, '=').c_str());
    return failed;
}

}  // namespace

// Runs one work item from start to end on the calling thread: checks it, locks the cache where the
// old download model needs that, sends the requests and settles the statuses. It returns 0 on
// success and 1 on failure; the results pass reads the outcome from the item's succeeded and
// failureReason.
int HandleSyncupReq(SyncupUA* item) {
    if (item == nullptr) {
        // Without an item there is no job id to log under.
        EvEvent own;
        own.Debug(kFunction, "Null arguement passed to the thread");
        return 1;
    }
    EvEvent log(static_cast<long>(item->jobId));
    WaitWhilePaused("PerformSyncup.sleep");
    // The helpers below dereference the agent, the cache properties and the update list without
    // testing them, and rely on this check. No reason is set here, so an empty one is reported as
    // "the item did not run (see the log)".
    if (!item->agent || !item->hvCacheProp || !item->hvCacheUpdates || !item->hvCachePackages) {
        log.Debug(kFunction,
                  "Thread structure SyncupUA is not filled correctly.few/all of them are null.");
        item->succeeded = false;
        return 1;
    }
    QDUpdateAgent& agent = *item->agent;

    bool failed = false;
    // Stays empty under the new download model, which makes the release at the end do nothing.
    std::string lockFile;
    if (!QDUpdateAgent::GetIsUsingNewDownload()) {
        failed = !LockRemoteCache(*item, lockFile, log);
        if (failed)
            item->failureReason = "the cache is locked (an install job may use it)";
    } else {
        log.DebugLvl(kFunction, 2,
                     "Locks will be acquired if HV level package files needs to be synced.");
    }

    // A refused lock skips the work but not the common ending, so the item's result and statuses
    // are still written.
    if (!failed) {
        MarkRunning(*item);
        QDClient remoteClient(agent.GetUAClientId());
        int releaseId = 0;
        remoteClient.getReleaseId(releaseId);
        // Unlike the first pause, this one comes after the statuses show running and with the old
        // model's lock held, so pausing here also keeps other users of the cache out.
        WaitWhilePaused("PerformSWCacheSyncup.sleep");
        // Read once per item, so that the agent's own flag and the decision in SyncCache agree
        // even if the setting changes meanwhile.
        const bool olderRelease = OlderReleaseSyncEnabled(log);
        if (olderRelease)
            agent.setEnableSyncupOfOlderRelUpdates(true);
        // Any other mode sends nothing, and its item ends as succeeded.
        if (item->syncMode == SYNC_UPDATES || item->syncMode == SYNC_PACKAGES ||
            item->syncMode == SYNC_UPDATES_AND_PACKAGES)
            failed = SyncCache(*item, remoteClient, releaseId, olderRelease, log);
    }

    item->succeeded = !failed;
    // The lock file goes before the statuses turn final, so a watcher that sees the item finished
    // does not normally find the cache still locked by it.
    ReleaseLockFile(lockFile, log);
    MarkFinished(*item, failed);
    return failed ? 1 : 0;
}

// Makes an update server just for this deletion, keeps it in the member while it works and drops
// it afterwards. Returns 1 when the rows were deleted and 0 on any failure, which SyncCache takes
// as a reason not to sync.
int QDUpdateAgent::ClearMultiCacheForUA() {
    static const char* const kFn = "[ClearMultiCacheForUA]";
    // Emptied first so that a constructor that throws leaves null behind; otherwise an earlier
    // server would pass the check below and be used instead.
    m_pServer.reset();
    try {
        // The nothrow form turns only a failed allocation into null; an exception from the
        // constructor still needs the catch. The two masks pass the bit itself, not 0 or 1:
        // platformTypes 6 gives 4 and 2, and 5 gives 4 and 0.
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            m_hvHostName.c_str(), 1, m_uaProp.netHostName.c_str(),
            static_cast<int>(m_uaProp.platformTypes & 4), nullptr, m_jobId,
            static_cast<int>(m_uaProp.platformTypes & 2), false));
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl(kFn, 0, "Cannot make the update server: %s", e.what());
    }
    // Both kinds of failure end here, so after an exception the log carries its text and this line
    // as well.
    if (!m_pServer) {
        m_pEvent->DebugLvl(kFn, 0, "Failed to allocate memory");
        return 0;
    }
    const int clientId = m_uaProp.clientId;
    const char* name = m_uaProp.clientName.c_str();
    // The service pack and OS go along with the client id because one item syncs one side of the
    // cache, although the log lines name only the cache.
    const bool deleted = m_pServer->DeleteMultiCacheInfo(clientId, m_spToBeSynced, m_osId);
    if (deleted)
        m_pEvent->DebugLvl(kFn, 1,
                           "Cleared all entries for cache [Client_Name=%s, Client_ID=%d] from "
                           "PatchMultiCache",
                           name, clientId);
    else
        m_pEvent->DebugLvl(kFn, 1,
                           "Failed to clear PatchMultiCache for cache [Client_Name=%s, "
                           "Client_ID=%d]",
                           name, clientId);
    m_pServer.reset();
    return deleted ? 1 : 0;
}
