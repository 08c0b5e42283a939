// The state of one sync-up run, built by SyncupUpdateAgents (the selection of the caches and the
// building of their work items) and handed to the dispatch, which runs the items on the
// process-wide pool "PatchSyncUp", waits for them, collects their results into the caller's texts
// and lists and writes each cache's sync state back.
//
// The driver defines SyncupUpdateAgents; the dispatch (pool, progress thread and results pass)
// defines the two functions declared at the end.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/agents/syncup/SyncupReport.h"
#include "src/shared/locks/QdCriticalSection.h"

class EvDebug;
class QDPatchUpdateClnt;

struct SyncupRun {
    uint64_t jobId = 0;
    bool sync = false;       // true: a sync run; false: a baseline run
    EvDebug* log = nullptr;  // the driver's log, for the run's lines ("[SyncupUpdateAgents]")

    // The caller's arguments that the results pass writes.
    std::string* failedItems = nullptr;            // never null
    std::list<uint64_t>* failedClients = nullptr;  // baseline: receives failed client ids; or none
    int64_t* filesToSyncCount = nullptr;           // or none
    QDPatchUpdateClnt* progressClient = nullptr;   // or none
    SyncupReport* report = nullptr;                // what the run did per cache; or none
    SyncupLiveCounts* live = nullptr;              // what it has done so far; or none

    // Client id (ascending) to the cache's work items in order of creation.
    std::map<int32_t, std::vector<std::unique_ptr<SyncupUA>>> items;
    // Sync run: client id to whether the cache ended in sync, one entry per cache taking part.
    std::map<uint64_t, bool> inSync;
    // Sync run: the caches (not in sync) that nothing was compared for: no side of theirs was
    // found held or sent. Their state is unknown, not below the baseline.
    std::set<uint64_t> notCompared;
    // Baseline run: the caches whose baseline failed. What they hold was not compared, so the
    // state an earlier baseline recorded no longer stands: it is written as unknown.
    std::set<uint64_t> failedBaselines;
    bool result = true;

    // Shared by the items; guards *filesToSyncCount.
    QdCriticalSection fileCountLock;

    // The central cache's properties and contents, shared by every item; released at the end.
    std::shared_ptr<const CacheProp> hvCacheProp;
    std::shared_ptr<const CacheProp> hvMediaProp;
    std::shared_ptr<const UpdatesAtCache> hvCacheUpdates;
    std::shared_ptr<const CNMessageBase> hvCachePackages;
};

// The report's entry of the cache, made (with its name) the first time the run comes to it; null
// when the run keeps no report.
SyncupCacheOutcome* SyncupOutcomeOf(SyncupRun& run, uint64_t clientId, const std::string& name);

// Makes sure the process-wide pool "PatchSyncUp" is initialised (once per process; a failed
// initialisation is logged "initThreadPool failed." and tried again by the next run). Safe to call
// from several threads at once.
bool EnsureSyncupThreadPool(EvDebug& log, uint64_t jobId);

// Runs the run's items on the pool (first item of every cache before the second of any), starts
// and stops the progress thread of a sync run, waits, collects the results into the caller's
// texts and lists, writes each cache's sync state (a sync run; a baseline run writes the state of
// the caches whose baseline failed, as not compared), releases the items and the central cache's
// properties and contents, and returns the overall result.
bool DispatchSyncupRun(SyncupRun& run);
