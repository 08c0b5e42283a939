// The second half of a sync-up run (DispatchSyncupRun, SyncupRun.h) in its steps: the process-wide
// pool "PatchSyncUp" that runs the work items, their dispatch in passes, the progress thread of a
// sync run and the wait, and the results pass that fills the caller's texts and lists and writes
// each remote cache's sync state into the database and into the job's sync statuses.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/Export.h"
#include "src/agents/syncup/SyncupRun.h"

class QdThreadPool;

// Set to 1 each time a run has queued all its work items; 0 at load. The library never clears or
// reads it: it is there for the suite's other libraries. Written atomically.
extern UPD_EXPORT bool isSyncupThreadSpanCompl;

// The pool "PatchSyncUp", built on first use (thread-safely) and destroyed at unload. It is set up
// by EnsureSyncupThreadPool (SyncupRun.h) with 6000, 1, the size from
// CQDPatchesUpdateDBServer::getThreadPoolCount, and 1.
QdThreadPool& SyncupThreadPool();

// The work function the pool runs for one item (a SyncupUA): HandleSyncupReq.
void* SyncupWorkFunction(void* item);

// Queues the run's items on `pool` in passes: the first item of every cache (ascending client
// id), then the second of every cache that has one, and so on. Returns the items in the order
// queued; an item the pool refused (logged) is left out and stays not succeeded.
std::vector<SyncupUA*> QueueSyncupItems(SyncupRun& run, QdThreadPool& pool);

// The queueing, the progress thread of a sync run with a progress client, and the wait for all
// work of the pool; afterwards a baseline run with a file counter and a progress client hands the
// counter to the progress client. Sets isSyncupThreadSpanCompl.
void RunSyncupItems(SyncupRun& run, QdThreadPool& pool);

// The results pass, after the wait: collects the failed items into the caller's texts and lists,
// releases every item and agent, and for a sync run writes each cache's job sync status and its
// InSyncWithHV row and drops the job's cached baseline replies. Clears run.result when an item
// failed.
void CollectSyncupResults(SyncupRun& run);
