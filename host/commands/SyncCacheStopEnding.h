// The lines a sync-cache run stopped by a signal ends with (StopEnding.h): what it committed, read
// from the run's progress by a caller that holds the progress's commit gate, so that no commit
// follows the reading.
#pragma once

#include "host/console/stop/StopEnding.h"
#include "src/server/CacheSyncProgress.h"

namespace host {

StopEnding SyncCacheStopEnding(const CacheSyncProgress& progress, int signal);

}  // namespace host
