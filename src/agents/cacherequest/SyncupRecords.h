// The records of one sync-up run of the remote caches: what a run carries, which part of a cache
// one work item syncs, the work item itself, and the caller's status records that the run updates.
//
// The sync-up driver (SyncupUpdateAgents) selects the one remote cache to handle by its AGENT ROW
// id (column id of PatchUpdateAgentInfo), 0 for every remote cache, and never by the client id of
// the machine that holds the cache: a caller that knows only the client id reads the agent row
// first (cursor GetPatchUpdateAgentInfo with the client id and a non-zero second value). Client
// ids appear only in the selection lists and in UAStatus::clientId.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRoute.h"
#include "src/server/SyncUpMode.h"  // what a run carries: the update server's SyncUpMode
#include "src/shared/records/CacheListing.h"

struct SyncupLiveCounts;

class QdCriticalSection;

// On whose behalf a run is made.
enum SyncUpCallerType : int {
    SyncUpCaller_Own = 0,          // a run of its own
    SyncUpCaller_PushInstall = 1,  // a run on behalf of a push install of updates
};

// Which part of a cache one work item syncs; a baseline item carries SideNone.
enum SyncupSideType : int {
    SideNone = 0,
    SideServicePackOS = 1,    // one service pack and operating system of the cache
    SideApplianceMedia = 2,   // appliance operating-system media
    SideAdditionalMedia = 3,  // additional sync media
};

// The values of the status fields of the caller's records; the caller sets the initial values, a
// run writes only these three.
enum UASyncStatus : int32_t {
    UASyncStatus_Running = 2,
    UASyncStatus_Failed = 3,
    UASyncStatus_Done = 4,  // valid or synced
};

// The status of one side of a remote cache.
struct UASideStatus {
    int32_t status = 0;
    int32_t releaseId = 0;
    int32_t osId = 0;
    FullVersion version;
};

// The status of one appliance operating system of a remote cache.
struct UAApplianceOSSideStatus {
    int32_t status = 0;
    UpdatePatches::QDApplianceOSInfo osInfo;
};

// The caller's status record of one remote cache. Owned by the caller of the sync-up driver,
// which passes pointers to them; a run only reads and updates them.
struct UAStatus {
    uint64_t clientId = 0;  // the remote cache's client id
    std::vector<UASideStatus> sideStatuses;
    std::vector<UAApplianceOSSideStatus> applianceStatuses;
};

// One work item of a sync-up run: one remote cache and one side (a baseline item: one cache).
// Made by the driver without throwing, owned by the run, destroyed after the run's results are
// collected. The pointers name objects of the run or of its caller that outlive the item.
struct SyncupUA {
    std::unique_ptr<QDUpdateAgent> agent;  // the agent built for this item
    SyncUpMode syncMode = SYNC_UPDATES;
    // The central cache: patch directory, user, password, additional-media switch and path.
    std::shared_ptr<const CacheProp> hvCacheProp;
    std::shared_ptr<const UpdatesAtCache> hvCacheUpdates;  // updates found in the central cache
    // Packages found in the central cache: an UpdatePatches::PackagesAtCache message (23, 15).
    std::shared_ptr<const CNMessageBase> hvCachePackages;
    UASideStatus* sideStatus = nullptr;  // the caller's entry of this side, or none
    uint64_t jobId = 0;
    SyncUpCallerType callerType = SyncUpCaller_Own;
    std::string requestText;         // copied into every cache request of the item
    SyncupRoute route;               // where the item's cache requests go
    std::vector<std::string> scope;  // what its requests covered (SyncupScope.h), for the report
    QdCriticalSection* fileCountLock = nullptr;  // the run's; guards *filesToSyncCount
    int64_t* filesToSyncCount = nullptr;         // the caller's running total, or none
    SyncupSideType sideType = SideNone;
    bool succeeded = false;
    UpdatePatches::QDApplianceOSInfoList applianceOSList;  // side type 2: the OSes to sync
    FullVersion hvVersion;                                 // the central server's version
    UAStatus* uaStatus = nullptr;                          // the caller's record, or none
    // What the remote cache answered to the item's request: files received and deleted (sync) or
    // to receive and delete (baseline); -1 without an answer. Read by the run's report.
    int64_t filesSent = -1;
    int64_t filesDeleted = -1;
    SyncupLiveCounts* live = nullptr;  // the run's counts for a watcher, or none
    std::string failureReason;         // why the item failed, in one line; empty when it did not
};
