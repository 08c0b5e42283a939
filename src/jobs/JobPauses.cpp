/*
 * Hands out the jobs' pause lengths from one optional value held for the whole process. A reader
 * gets its own copy, made under the mutex, so a replacement shows at the next call and leaves
 * lengths already fetched unchanged.
 */
#include "src/jobs/JobPauses.h"

#include <mutex>
#include <optional>

#include "src/jobs/JobPausesForTesting.h"

namespace upd::jobs {
namespace {

std::mutex& PausesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty unless a test program replaced the lengths.
std::optional<JobPauseLengths>& Replaced() {
    static std::optional<JobPauseLengths> replaced;
    return replaced;
}

}  // namespace

JobPauseLengths CurrentJobPauses() {
    std::lock_guard<std::mutex> lock(PausesMutex());
    return Replaced().value_or(JobPauseLengths{});
}

void SetJobPausesForTesting(const JobPauseLengths& lengths) {
    std::lock_guard<std::mutex> lock(PausesMutex());
    Replaced() = lengths;
}

void ResetJobPausesForTesting() {
    std::lock_guard<std::mutex> lock(PausesMutex());
    Replaced().reset();
}

}  // namespace upd::jobs
