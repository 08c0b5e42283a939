// checkForValidLocks: the scan of one lock folder, deleting the stale lock files it meets until it
// finds one that stands.
#include <string>

#include "platform/base/time/CTimeStamp.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/log/EvDebug.h"
#include "platform/sync/FXProcess.h"
#include "src/shared/locks/LockFileValidity.h"
#include "src/shared/locks/SwCacheLockFolder.h"
#include "src/shared/locks/SwCacheLocks.h"

namespace {

using upd::shared::LockNameStatus;
using upd::shared::LockVerdict;
using upd::shared::ProcessFacts;

constexpr const char* kFunction = "checkForValidLocks";

// A pid of 0 stands for the calling process, which is how both scans get the facts to compare
// holders with. The id is read back from the process object, so that those facts carry a real id
// instead of 0.
ProcessFacts Facts(long long pid) {
    const FXProcess process(pid, CTimeStamp());
    ProcessFacts facts;
    facts.id = process.getProcessId();
    facts.alive = process.IsAlive();
    facts.name = process.getProcessName();
    facts.commandLine = process.getProcessCmdLineParams();
    return facts;
}

// The verdict on one entry of the folder.
LockVerdict JudgeEntry(EvDebug& log, const std::string& name, const ProcessFacts& current,
                       bool ignoreCurrentProcess) {
    long long pid = 0;
    long long jobId = 0;
    const LockNameStatus status = upd::shared::ParseLockFileName(name, pid, jobId);
    // Neither case gives a process id, so there is no holder to look up and the name alone
    // decides.
    if (status == LockNameStatus::NoP || status == LockNameStatus::NoProcessId) {
        log.Debug(kFunction, "Incorrect format found in lock file [%s]", name.c_str());
        return LockVerdict::Stale;
    }
    if (status == LockNameStatus::NoUnderscore) {
        log.Debug(kFunction, "Incorrect format detected in lock file [%s].", name.c_str());
        return LockVerdict::Stale;
    }
    // The pid is above 0 here, because the parser refuses a 0, which would otherwise fetch the
    // facts of this very process.
    const ProcessFacts holder = Facts(pid);
    if (!holder.alive) {
        log.Debug(kFunction, "ProcessId %lld is not running", pid);
        return LockVerdict::Stale;
    }
    log.DebugLvl(kFunction, 8, "Process Id [%lld] has command line param [%s]", pid,
                 holder.commandLine.c_str());
    // The two remaining name faults are looked at only now because the parser had read the process
    // id before it met them. The verdict is the same as for a dead holder; only the logged reason
    // differs.
    if (status == LockNameStatus::NoJ) {
        log.Debug(kFunction, "Incorrect format detected in lock file [%s]", name.c_str());
        return LockVerdict::Stale;
    }
    // This is "J" with no digits after it. "P4321_J0.lock" parses as Ok with job id 0 and goes on
    // to the holder's rules below.
    if (status == LockNameStatus::EmptyJob) {
        log.Debug(kFunction, "Job Id is set to 0 or empty in lock file [%s]", name.c_str());
        return LockVerdict::Stale;
    }
    // A lock without a job is judged by its process alone, so the job lookup is spared for id 0.
    const bool running = jobId != 0 && upd::shared::IsJobRunning(jobId);
    return upd::shared::JudgeLockHolder(log, holder, current, jobId, running, ignoreCurrentProcess);
}

}  // namespace

// The result depends on the order in which the folder lists its entries. With a stale file, then
// one that stands, then another stale one, the first is deleted, the second ends the scan with
// true, and the third stays on disk. A folder that holds only skipped locks gives false.
bool checkForValidLocks(const std::string& lockFolder, bool ignoreCurrentProcess) {
    EvDebug log;
    CZuDirectory dir;
    CZuError rc = dir.Open(lockFolder.c_str(), "*");
    if (rc.IsError()) {
        log.Debug(kFunction, "Failed to open the dir %s, errno %s", lockFolder.c_str(),
                  rc.GetErrorText().c_str());
        return false;
    }
    const ProcessFacts current = Facts(0);
    bool valid = false;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        rc = dir.GetEntry(entry, end);
        if (rc.IsError()) {
            log.Debug(kFunction, "Failed to open the dir %s, errno %s", lockFolder.c_str(),
                      rc.GetErrorText().c_str());
            break;
        }
        if (end)
            break;
        const std::string path = lockFolder + "/" + entry.name;
        const LockVerdict verdict = JudgeEntry(log, entry.name, current, ignoreCurrentProcess);
        if (verdict == LockVerdict::Valid) {
            log.DebugLvl(kFunction, 10,
                         "Correct process Id and job Id detected in file [%s], marking the lock "
                         "valid",
                         path.c_str());
            log.Debug(kFunction, "lock file present at %s", path.c_str());
            valid = true;
            break;  // later entries are left for a later check
        }
        // A Skip verdict matches neither test, so the file stays and the scan goes on.
        if (verdict == LockVerdict::Stale) {
            log.Debug(kFunction, "Delete current lock file [%s]", entry.name.c_str());
            // A failed deletion is logged and does not alter the result: the file was judged
            // stale, so it does not count as a lock, and a later scan meets it again.
            const CZuError deleted = CZuFile::Delete(path.c_str());
            if (deleted.IsError()) {
                log.Debug(kFunction, "Cannot delete lock file [%s] with error [%d:%s], continuing.",
                          path.c_str(), static_cast<int>(deleted.GetErrorCode()),
                          deleted.GetErrorText().c_str());
            }
        }
    }
    dir.Close();
    return valid;
}

// Unlike checkForValidLocks, this goes through the whole folder and does not stop at a lock that
// stands. The return value tells whether the listing was complete, and `standing` how many files
// are known to remain. Given one lock of this process for job 0, one of another live process for
// job 0 and one of a dead process, it deletes the first and third and returns true with `standing`
// 1.
bool releaseOwnAndStaleLocks(const std::string& lockFolder, int& standing) {
    static const char* const kRelease = "releaseOwnAndStaleLocks";
    // Set before the folder is opened, so a failed open also leaves 0 here; the count means
    // something only together with the return value.
    standing = 0;
    EvDebug log;
    CZuDirectory dir;
    CZuError rc = dir.Open(lockFolder.c_str(), "*");
    if (rc.IsError()) {
        log.Debug(kRelease, "Failed to open the dir %s, errno %s", lockFolder.c_str(),
                  rc.GetErrorText().c_str());
        return false;
    }
    const ProcessFacts current = Facts(0);
    bool listed = true;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        rc = dir.GetEntry(entry, end);
        if (rc.IsError()) {
            log.Debug(kRelease, "Failed to read the dir %s, errno %s", lockFolder.c_str(),
                      rc.GetErrorText().c_str());
            // The entries read so far have been dealt with, but the rest are unknown, so the count
            // is a lower bound.
            listed = false;
            break;
        }
        if (end)
            break;
        const std::string path = lockFolder + "/" + entry.name;
        // With ignoreCurrentProcess a lock of this process is judged Skip: it is released here.
        if (JudgeEntry(log, entry.name, current, true) == LockVerdict::Valid) {
            log.Debug(kRelease, "Lock file [%s] of a running job stays", path.c_str());
            ++standing;
            continue;
        }
        // Skip and Stale both come here: this process's own locks go together with the dead ones.
        const CZuError deleted = CZuFile::Delete(path.c_str());
        if (deleted.IsError()) {
            log.Debug(kRelease, "Cannot delete lock file [%s] with error [%d:%s]", path.c_str(),
                      static_cast<int>(deleted.GetErrorCode()), deleted.GetErrorText().c_str());
            // The file is still in the folder, so it counts as standing whatever its verdict was.
            ++standing;
        } else {
            log.Debug(kRelease, "Released lock file [%s]", path.c_str());
        }
    }
    dir.Close();
    return listed;
}
