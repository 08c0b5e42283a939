// Early flushes of the file system a download batch flushes once at its end (FoldersToFlush.h,
// kFileSystem). The fetched files take their names with their content in the system's cache only,
// and the batch's one flush then has all of it to write at once; a fetch of many small files
// spent much of its time in that flush. While something is noted and not yet flushed, the thread
// of this object flushes the file system every `interval` or so, so that the disk writes what
// was fetched while the fetch goes on and the final flush finds little left.
//
// An early flush only starts the writing sooner: its result is ignored, and the batch's own
// flush is still what a side's record rests on. That flush reports every write error met since
// the batch opened its handle, whatever an early flush met: since Linux 5.8 each open file
// description keeps its own place in the file system's error sequence, so the early flushes use
// a handle of this thread's own (opened by `open` on the folder last noted), and a report on it
// consumes nothing for the batch's.
//
// When: the next early flush starts no sooner than `interval` after the later of the start of
// this object and the end of the last one, and only when something was noted since the last one
// started (or the batch's flush). The interval keeps the flushes few (each commits the file
// system's journal, which the fetch's renames then wait for) while the final flush is left at
// most about an interval's worth of writing.
//
// The thread names itself "upd-early-flush", so that a trace tells its flushes from the batch's.
// It is started at the first note, waits on a condition variable, and is stopped and joined by
// the destructor at once (only a flush already under way is waited for).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/PosixIo.h"

namespace nPatchDownload::retrieval {

class CEarlyFlush {
  public:
    static constexpr std::chrono::milliseconds kInterval{100};
    static constexpr const char* kThreadName = "upd-early-flush";
    // Opens a handle on the file system to flush through a noted folder (invalid when the folder
    // cannot be opened or lies on another file system).
    using tOpen = std::function<platform::base::UniqueFd(const std::string& folder)>;

    CEarlyFlush(tOpen open, std::chrono::milliseconds interval);
    ~CEarlyFlush();
    CEarlyFlush(const CEarlyFlush&) = delete;
    CEarlyFlush& operator=(const CEarlyFlush&) = delete;

    // Something in `folder` waits for a flush; starts the thread at the first call.
    void Noted(const std::string& folder);
    // The batch's flush started: what was noted so far needs no early flush.
    void Flushing();

  private:
    void Run();
    // Whether the thread is to stop, having waited on `lock` until the next flush is due.
    bool WaitForWork(std::unique_lock<std::mutex>& lock);

    const tOpen m_open;
    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_pending = false;  // noted since the last flush started
    std::string m_folder;    // the folder last noted, to open the handle through
    std::chrono::steady_clock::time_point m_lastEnd = std::chrono::steady_clock::now();
    std::thread m_thread;
};

}  // namespace nPatchDownload::retrieval
