// The staging (waiting) cache's status, kept in the settings as "UpdateFlags" /
// "nDownloadStagingCacheStatus": 0 when the staging cache is complete, 1 when it may be incomplete
// or its contents were already taken over. A missing value is no status at all, never 0: each
// caller decides what an unknown status means. Nothing here takes a lock; the last writer wins.
#pragma once

#include <cstdint>

namespace upd::layout::convert {

// Stores 0 for `valid`, 1 otherwise. False (logged) when the value cannot be written.
bool setStagingCacheStatus(bool valid);
// Reads the stored number into `status`, which is left as it was when the read fails. False
// (logged) when the value is missing or cannot be read.
bool getStagingCacheStatus(uint32_t& status);

}  // namespace upd::layout::convert
