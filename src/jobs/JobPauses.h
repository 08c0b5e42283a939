// The fixed pauses of the jobs whose length the environment may replace. Each pause keeps its own
// default unless its variable names another length in milliseconds, a plain number from 0 to an
// hour; a value that is anything else leaves the default. The lengths still go through the clock.
// Tests that follow whole jobs through real processes set them, so that a job waits for its
// events instead of sitting out its minutes; every other wait of a job keeps its length.
#pragma once

namespace upd::jobs {

// The pause after each queued client of the job pool: 10 seconds, or UPD_JOB_PACING_MS.
unsigned JobPacingMs();
// The pause between two reads of an uninstalling package's state (and between two checks that
// the package has left the client's records): 60 seconds, or UPD_UNINSTALL_POLL_MS.
unsigned UninstallPollMs();
// The pause between the packages of an uninstall job: defaultMs (120 seconds after a package that
// was followed to its end, 30 seconds after each package of an older client), or
// UPD_UNINSTALL_PACING_MS for both.
unsigned UninstallPacingMs(unsigned defaultMs);

// The length that the environment's variable names, or defaultMs (see above).
unsigned PauseFromEnvironment(const char* variable, unsigned defaultMs);

}  // namespace upd::jobs
