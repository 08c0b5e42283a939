// For test programs only: replaces the jobs' fixed pauses (JobPauses.h) in this process, so that
// a test follows a whole job without waiting for real minutes. The library itself never calls
// these; the operator's host never does either (only the test build's host, which takes the
// lengths from its environment). The lengths still go through the clock.
#pragma once

#include "platform/base/Export.h"
#include "src/jobs/JobPauses.h"

namespace upd::jobs {

UPD_EXPORT void SetJobPausesForTesting(const JobPauseLengths& lengths);
// Puts the fixed lengths back.
UPD_EXPORT void ResetJobPausesForTesting();

}  // namespace upd::jobs
