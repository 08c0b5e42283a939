/*
 * Turns the name of a lock file and the facts about its holder into a verdict, without touching
 * the file itself. ParseLockFileName comes first and yields the process and job ids; the caller
 * then looks up the process and the job and passes what it found to JudgeLockHolder. That settles
 * the caller's own locks and those without a job, and leaves to HolderServesJob whether a live
 * process really works for the job named.
 */
#include "src/shared/locks/LockFileValidity.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/log/EvDebug.h"

namespace upd::shared {

namespace {

constexpr const char* kFunction = "checkForValidLocks";

// The decimal number at the start of the text (0 when there is none); `digits` tells whether
// there was one.
long long LeadingNumber(const std::string& text, size_t from, bool& digits) {
    size_t end = from;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    digits = end > from;
    // Only digits reach strtoll, and a run too long for the type gives its largest value instead
    // of wrapping round to a small or negative id.
    return digits ? std::strtoll(text.substr(from, end - from).c_str(), nullptr, 10) : 0;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the holder serves the job, by its command line or as the client daemon.
bool HolderServesJob(EvDebug& log, const ProcessFacts& holder, const ProcessFacts& current,
                     long long jobId) {
    // Lower-casing lets "-jobId" match too. The option and its number must be separate words.
    std::istringstream words(Lower(holder.commandLine));
    std::vector<std::string> list;
    for (std::string word; words >> word;) list.push_back(word);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != "-jobid")
            continue;
        if (i + 1 == list.size()) {
            log.Debug(kFunction, "Process Id [%lld] does not contain any valid job Id", holder.id);
            return false;
        }
        // A word that is not a number gives 0, which cannot match, since job id 0 was settled
        // before this function is called. The first "-jobid" decides: with job 77 in the file
        // name, "-jobid 77" gives true and "-jobid 78" false.
        const long long commandJob = std::strtoll(list[i + 1].c_str(), nullptr, 10);
        if (commandJob == jobId) {
            log.DebugLvl(kFunction, 10,
                         "Process Id [%lld] has job Id [%lld] set in its command line params, "
                         "marking the lock valid",
                         holder.id, commandJob);
            return true;
        }
        log.Debug(kFunction,
                  "Process Id [%lld] has job Id [%lld] set which is different than the job Id "
                  "[%lld] in lock file, skipping it",
                  holder.id, commandJob, jobId);
        return false;
    }
    if (holder.name.empty()) {
        log.Debug(kFunction, "Process Id [%lld] has empty process name set, skipping it",
                  holder.id);
        return false;
    }
    if (Lower(holder.name) != "qdd") {
        log.Debug(kFunction, "Process Id [%lld] is not qdd process and no jobId set, skipping it",
                  holder.id);
        return false;
    }
    // From here on the holder is the daemon without a job on its command line. A caller of another
    // name accepts it; a caller of the same name accepts it only if it is that very process.
    if (holder.name != current.name) {
        log.Debug(kFunction,
                  "Process Id [%lld] is qdd process but current process is not, marking the lock "
                  "valid",
                  holder.id);
        return true;
    }
    if (holder.id == current.id) {
        log.Debug(kFunction,
                  "ignoreCurrentProcess flag is not set and lock already acquired by same QDD "
                  "process, marking the lock valid");
        return true;
    }
    log.DebugLvl(kFunction, 10, "Process Id [%lld] is a different QDD process, skipping it",
                 holder.id);
    return false;
}

}  // namespace

LockNameStatus ParseLockFileName(const std::string& name, long long& processId, long long& jobId) {
    const size_t p = name.find('P');
    if (p == std::string::npos)
        return LockNameStatus::NoP;
    // Searched for before the number is read, so on this failure `processId` is left as the caller
    // set it. For "P4321_J77.lock" the underscore is at 5, the process id 4321 and the job id 77.
    const size_t underscore = name.find('_', p + 1);
    if (underscore == std::string::npos)
        return LockNameStatus::NoUnderscore;
    bool digits = false;
    processId = LeadingNumber(name, p + 1, digits);
    if (!digits || processId <= 0 || p + 1 + std::to_string(processId).size() > underscore)
        return LockNameStatus::NoProcessId;
    const size_t j = name.find('J');
    if (j == std::string::npos)
        return LockNameStatus::NoJ;
    jobId = LeadingNumber(name, j + 1, digits);
    return digits ? LockNameStatus::Ok : LockNameStatus::EmptyJob;
}

LockVerdict JudgeLockHolder(EvDebug& log, const ProcessFacts& holder, const ProcessFacts& current,
                            long long jobId, bool jobRunning, bool ignoreCurrentProcess) {
    const bool isCurrent = holder.id == current.id;
    // An own lock whose job has ended is not passed over: it falls through to Stale even with the
    // flag set. For job id 0 the flag decides between Skip here and Valid below.
    if (ignoreCurrentProcess && isCurrent && (jobId == 0 || jobRunning)) {
        log.DebugLvl(kFunction, 10,
                     "ignoreCurrentProcess flag is set and process Id is the same, continuing");
        return LockVerdict::Skip;
    }
    if (jobId == 0) {
        log.DebugLvl(kFunction, 10,
                     "Process Id [%lld] holds a lock without job Id, valid while it runs",
                     holder.id);
        return LockVerdict::Valid;
    }
    // The job must run before the holder is examined, so a matching command line cannot keep the
    // lock of a finished job.
    if (jobRunning && HolderServesJob(log, holder, current, jobId))
        return LockVerdict::Valid;
    log.Debug(kFunction, "jobId %lld is not running using correct process Id [%lld].", jobId,
              holder.id);
    return LockVerdict::Stale;
}

}  // namespace upd::shared
