// The lines a sync-cache run stopped by a signal ends with (StopEnding.h): what it committed, read
// from the run's progress by a caller that holds the progress's commit gate, so that no commit
// follows the reading.
#pragma once

#include "host/console/stop/StopEnding.h"
#include "src/server/CacheSyncProgress.h"

namespace host {

// Where the run was when the stop came: inside the synchronisation, or after it returned (while
// its summary was read or printed), having completed or failed.
enum class SyncStage { Running, Completed, Failed };

// `summaryWhole`: whether the summary printed before these lines holds what it reads from the
// database and the cache's folders (a stop that comes while they are read does not wait for
// them); it matters only after the synchronisation returned.
StopEnding SyncCacheStopEnding(const CacheSyncProgress& progress, int signal,
                               SyncStage stage = SyncStage::Running, bool summaryWhole = true);

}  // namespace host
