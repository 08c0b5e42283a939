// The second half of a sync-up run (SyncupUpdateAgents): the process-wide pool "PatchSyncUp" that
// runs the work items, their dispatch in passes, the progress thread of a sync run, the wait, and
// the results pass that fills the caller's texts and lists and writes each remote cache's sync
// state into the database and into the job's sync statuses.
//
// The driver builds a SyncupRun, fills its item map (and for a sync run its in-sync map), then
// calls DispatchSyncupItems and CollectSyncupResults on the same thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "src/agents/SyncupRecords.h"

class EvDebug;
class QDPatchUpdateClnt;
class QdThreadPool;
namespace nPatchDownload {
class CPatchDataManagerHV;
}

// Set to 1 each time a run has queued all its work items; 0 at load. The library never clears or
// reads it: it is there for the suite's other libraries. Written atomically.
extern UPD_EXPORT bool isSyncupThreadSpanCompl;

// The work items of a run: client id (ascending) to that cache's items in order of creation.
using SyncupItemMap = std::map<int32_t, std::vector<std::unique_ptr<SyncupUA>>>;

// The state of one run that dispatch and results share with the driver.
struct SyncupRun {
    uint64_t jobId = 0;
    bool sync = false;                            // true: sync run; false: baseline run
    EvDebug* log = nullptr;                       // the run's log; must be set
    QDPatchUpdateClnt* progressClient = nullptr;  // the job's progress client, or none
    int64_t* filesToSyncCount = nullptr;          // the caller's file counter, or none
    QdCriticalSection* fileCountLock = nullptr;   // guards *filesToSyncCount, or none
    nPatchDownload::CPatchDataManagerHV* dataManager = nullptr;  // writes job sync statuses
    SyncupItemMap items;
    std::map<int32_t, bool> inSync;  // sync run: client id to whether the cache is in sync
    int result = 1;                  // the overall result: 1, or 0 once anything failed
};

// The pool "PatchSyncUp", built on first use (thread-safely) and destroyed at unload.
UPD_EXPORT QdThreadPool& SyncupThreadPool();

// Initialises the pool once per process (6000, 1, size, 1; the size from
// CQDPatchesUpdateDBServer::getThreadPoolCount). Concurrent callers wait for the one that
// initialises. False (logged "initThreadPool failed.") when initialisation fails; the next call
// tries again.
UPD_EXPORT bool InitSyncupThreadPool(EvDebug& log);

// Queues the items in passes (the first item of every cache, ascending client id, then the second
// of every cache that has one, ...) with HandleSyncupReq, sets isSyncupThreadSpanCompl, runs the
// progress thread during a sync run with a progress client, and waits for all work of the pool.
// An item the pool refused stays not succeeded. A baseline run with a file counter and a progress
// client hands the counter's value to the progress client afterwards.
UPD_EXPORT void DispatchSyncupItems(SyncupRun& run);

// The results pass, after DispatchSyncupItems: for every failed item sets run.result to 0 and
// appends an entry to `failedItems` (", " between entries): a sync run's entry is the client name
// followed by "[<service pack>:<OS name>]", "QDAppliance" or "QDAdditionalMedia" by side type,
// and marks the cache not in sync; a baseline run's entry is the client name alone, and its
// client id is appended to `failedClientIds`. Every item and agent is released (run.items is
// emptied). A sync run then writes, for every cache of run.inSync, its job sync status and its
// InSyncWithHV row, and drops the job's cached baseline replies. Returns run.result.
UPD_EXPORT int CollectSyncupResults(SyncupRun& run, std::string& failedItems,
                                    std::vector<uint64_t>& failedClientIds);
