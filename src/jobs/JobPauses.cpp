#include "src/jobs/JobPauses.h"

#include <cstdlib>

namespace upd::jobs {
namespace {

constexpr unsigned kPacingMs = 10 * 1000;
constexpr unsigned kUninstallPollMs = 60 * 1000;
// The longest pause the environment may ask for (an hour).
constexpr unsigned long kMaxPauseMs = 3600000;

}  // namespace

unsigned PauseFromEnvironment(const char* variable, unsigned defaultMs) {
    const char* env = std::getenv(variable);
    if (env == nullptr || *env < '0' || *env > '9')
        return defaultMs;
    char* end = nullptr;
    const unsigned long value = std::strtoul(env, &end, 10);
    return (*end == '\0' && value <= kMaxPauseMs) ? static_cast<unsigned>(value) : defaultMs;
}

unsigned JobPacingMs() {
    return PauseFromEnvironment("UPD_JOB_PACING_MS", kPacingMs);
}

unsigned UninstallPollMs() {
    return PauseFromEnvironment("UPD_UNINSTALL_POLL_MS", kUninstallPollMs);
}

unsigned UninstallPacingMs(unsigned defaultMs) {
    return PauseFromEnvironment("UPD_UNINSTALL_PACING_MS", defaultMs);
}

}  // namespace upd::jobs
