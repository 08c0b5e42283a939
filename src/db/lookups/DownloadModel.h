// The process-wide choice of download model: the old model (cache folders per release and
// operating system, lock files around sync-up work) or the new one (side-by-side service-pack
// media trees read through the folder-structure description). The suite's global parameter
// "Use New Download" decides it on the first call in the process; the answer then holds until the
// process ends, and a changed parameter takes effect only in a new process.
//
// One default: whenever the parameter cannot be read, or reading it fails with a system error
// (taking the mutex included), the process uses the OLD model (false), and that answer is kept
// like any other. So every caller of the process sees one answer: the update server
// (IsNewDownloadUsed), the update agents (QDUpdateAgent::GetIsUsingNewDownload), the bookkeeping,
// the jobs and the cache layout code all call GetIsUsingNewDownload below.
//
// It lives with the database lookups, below the update server, so that every subsystem can reach
// it. Safe to call from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace upd::db {

// The mutex that guards the process's decision (nDownloadStat).
std::mutex& getNewDownloadMutex();

// True for the new download model; see above.
bool GetIsUsingNewDownload();

// Forgets the process's decision so that the next call reads the parameter again. For tests
// only: a running system never changes its download model.
void ForgetDownloadModelDecision();

// The decision itself, on a given state, mutex and reader of the switch, so that it can be
// exercised on a state of its own. `state` is -1 while undecided, then 0 (old) or 1 (new).
// `readSwitch` has the shape of QDGlobalParam::getUseNewDownload: 0 and the switch, or another
// status when the switch cannot be read. Lines are logged under "GetIsUsingNewDownload".
bool DecideDownloadModel(std::atomic<int>& state, std::mutex& mutex,
                         const std::function<int(bool&)>& readSwitch);

}  // namespace upd::db
