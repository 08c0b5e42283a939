// The fixed pauses of the central server's jobs: the pause after each client queued on the job
// pool and the pauses of an uninstall (between two reads of a package's state, and after each
// package). They are part of how the jobs pace clients and installers, so a server an operator
// starts always keeps them; nothing in the environment or the settings changes them. Only a test
// program may replace them (JobPausesForTesting.h), so that a test follows a whole job through
// real processes without sitting out its minutes.
#pragma once

namespace upd::jobs {

struct JobPauseLengths {
    // After each client queued on the job pool: clients start at most one every 10 seconds.
    unsigned pacingMs = 10 * 1000;
    // Between two reads of an uninstalling package's state, and between two checks that it has
    // left the client's records.
    unsigned uninstallPollMs = 60 * 1000;
    // After a package that was followed to its end, before the next one.
    unsigned afterFollowedPackageMs = 120 * 1000;
    // After each package of a client that is asked for one package at a time.
    unsigned afterOlderPackageMs = 30 * 1000;
};

// The pauses in force: the fixed lengths above, unless a test program replaced them.
JobPauseLengths CurrentJobPauses();

}  // namespace upd::jobs
