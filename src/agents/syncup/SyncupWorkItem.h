// The work of one sync-up work item: one remote cache and one side, run on a worker of the pool
// "PatchSyncUp" (SyncupDispatch.h).
#pragma once

struct SyncupUA;

// Syncs the item's remote cache (its agent's autoSyncWithHV set: the cache sync request) or asks
// it for its baseline (the baseline request), for releases above 14, and optionally syncs the
// updates of older releases. Under the old download model the cache's software-cache lock is held
// for the work (write for a sync, read for a baseline); a cache that is locked fails the item,
// to be tried by the next run. Marks the caller's status entries running, then failed or done,
// and sets the item's `succeeded`. Returns 0 when the item succeeded, 1 when it failed or did not
// start (a null item or one without agent or central cache data). The item stays the run's.
int HandleSyncupReq(SyncupUA* item);
