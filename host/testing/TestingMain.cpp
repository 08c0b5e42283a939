// upd-host-testing: the host program as the tests run it. It is upd-host with two things an
// operator's host never does, for tests that follow whole jobs or waits through real processes:
// the jobs' fixed pauses may be replaced through the environment, and the clock may run at the
// time scale the environment gives. Built only with the tests, never installed.
//
//   UPD_JOB_PACING_MS        the pause after each client queued on the job pool (10 s)
//   UPD_UNINSTALL_POLL_MS    the pause between two reads of an uninstalling package (60 s)
//   UPD_UNINSTALL_PACING_MS  the pauses after each package of an uninstall (120 s and 30 s)
//   UPD_TIME_SCALE           the clock's time scale (1)
//
// A pause is a plain number of milliseconds from 0 to an hour; any other value leaves the pause.
#include <cstdlib>

#include "host/HostMain.h"
#include "platform/clock/Clock.h"
#include "src/jobs/JobPausesForTesting.h"

namespace {

// The longest pause a test may ask for (an hour).
constexpr unsigned long kMaxPauseMs = 3600000;

void TakePause(const char* variable, unsigned& pauseMs) {
    const char* env = std::getenv(variable);
    if (env == nullptr || *env < '0' || *env > '9')
        return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(env, &end, 10);
    if (*end == '\0' && value <= kMaxPauseMs)
        pauseMs = static_cast<unsigned>(value);
}

}  // namespace

int main(int argc, char** argv) {
    upd::jobs::JobPauseLengths pauses;  // the fixed lengths
    TakePause("UPD_JOB_PACING_MS", pauses.pacingMs);
    TakePause("UPD_UNINSTALL_POLL_MS", pauses.uninstallPollMs);
    TakePause("UPD_UNINSTALL_PACING_MS", pauses.afterFollowedPackageMs);
    TakePause("UPD_UNINSTALL_PACING_MS", pauses.afterOlderPackageMs);
    upd::jobs::SetJobPausesForTesting(pauses);
    platform::clock::AdoptTimeScaleFromEnvironment();
    return host::HostMain(argc, argv);
}
