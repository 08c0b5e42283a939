// The progress thread of a sync run: while the pool works, it asks the central server every
// 5000 ms how many files the job has transferred and hands the increase to the job's progress
// client, until the run tells it to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class EvDebug;
class QDPatchUpdateClnt;

// The run's signal to its progress thread. Set once, after the pool's wait; setting it also ends
// the thread's sleep between two polls, so that the run does not wait out a whole period before
// its last report. Safe to use from any thread.
class SyncupStopFlag {
  public:
    SyncupStopFlag() = default;
    SyncupStopFlag(const SyncupStopFlag&) = delete;
    SyncupStopFlag& operator=(const SyncupStopFlag&) = delete;

    void Set();
    bool IsSet() const;
    // Sleeps up to `ms` milliseconds (through the platform clock) or until the flag is set.
    // True when the flag is set.
    bool WaitFor(long long ms) const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set = false;
};

// The argument of the progress thread, filled and owned by the run; every pointer must outlive
// the thread.
struct RCTransferThreadArg {
    int64_t jobId = 0;
    SyncupStopFlag* stopFlag = nullptr;  // the run's; false at the start
    QDPatchUpdateClnt* progressClient = nullptr;
    EvDebug* log = nullptr;  // the run's log
};

// The progress thread's function. Returns 0 when stopped, or at once (logged "Input param is
// invalid") for a null argument, stop flag, progress client or log, or a job id of 0 or below.
// A pass that cannot make its update server ends the thread early; failed or invalid replies are
// logged and polling goes on. The pass that sees the stop flag is the last and still reports.
int RCTransferGUIFunc(RCTransferThreadArg* arg);
