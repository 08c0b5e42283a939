// QdSemaphoreH: a counting semaphore for the threads of one process. Timed waits go through the
// platform clock, so tests may shorten them with the clock's time scale.
#pragma once

#include <climits>
#include <condition_variable>
#include <mutex>

class QdSemaphoreH {
  public:
    // A negative initial count, or one above the maximum, is logged and clamped into [0, max].
    explicit QdSemaphoreH(long initialCount = 0, long maxCount = LONG_MAX);
    QdSemaphoreH(const QdSemaphoreH&) = delete;
    QdSemaphoreH& operator=(const QdSemaphoreH&) = delete;

    // Takes one unit, waiting up to timeoutMs milliseconds (-1: without limit, 0: not at all).
    // True when a unit was taken.
    bool wait(long timeoutMs = -1);
    bool tryWait() { return wait(0); }
    // Gives back count units. False (logged, nothing released) when count is below 1 or would
    // raise the count above the maximum.
    bool release(long count = 1);
    long getCount() const;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    long m_count;
    const long m_max;
};
