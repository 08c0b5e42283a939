// How a software-cache lock file is judged: its name ("P<process id>_J<job id>.lock") and the
// facts about its holder decide whether the lock still stands, is to be passed over, or is stale
// and to be deleted. checkForValidLocks (SwCacheLocks.h) gathers the facts; the rules live here
// so that they can be read and tested as one table.
#pragma once

#include <string>

class EvDebug;

namespace upd::shared {

// What the name of a lock file gives.
enum class LockNameStatus {
    Ok,            // process id and job id read
    NoP,           // no "P"
    NoUnderscore,  // no "_" after the "P"
    NoProcessId,   // no process id above 0 between the "P" and the "_" (0 would mean this process)
    NoJ,           // no "J"
    EmptyJob,      // "J" without digits after it
};
LockNameStatus ParseLockFileName(const std::string& name, long long& processId, long long& jobId);

// A process as /proc shows it.
struct ProcessFacts {
    long long id = 0;
    bool alive = false;
    std::string name;
    std::string commandLine;
};

enum class LockVerdict {
    Valid,  // the holder serves the lock: it stands
    Skip,   // the caller's own lock, which it asked to pass over: neither counted nor deleted
    Stale,  // the holder is gone or serves something else: delete the file
};

// The verdict on a well-named lock file of a live holder. A lock of job id 0 belongs to its
// process alone (the remote-cache operations take theirs so): it stands while the process lives,
// and `jobRunning` is not looked at. Any other lock stands while its job runs and its holder
// serves that job: "-jobid <job>" on its command line, or, without "-jobid", the client daemon
// "qdd" seen from another program or from itself. Logs each step as the system's logs expect.
LockVerdict JudgeLockHolder(EvDebug& log, const ProcessFacts& holder, const ProcessFacts& current,
                            long long jobId, bool jobRunning, bool ignoreCurrentProcess);

}  // namespace upd::shared
