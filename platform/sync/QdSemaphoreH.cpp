/*
 * Keeps a plain count under one mutex, with a condition variable on which waiters sleep until the
 * count is above 0. Taking and releasing both change the count under that mutex, so it stays
 * within [0, maximum].
 */
#include "platform/sync/QdSemaphoreH.h"

#include <algorithm>
#include <chrono>

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"

QdSemaphoreH::QdSemaphoreH(long initialCount, long maxCount)
    : m_count(0), m_max(std::max(1L, maxCount)) {
    if (maxCount < 1) {
        log_error(__FILE__, __LINE__, "Semaphore maximum %ld is below 1, using 1", maxCount);
    }
    if (initialCount < 0 || initialCount > m_max) {
        log_error(__FILE__, __LINE__, "Semaphore initial count %ld is outside [0, %ld]",
                  initialCount, m_max);
    }
    m_count = std::clamp(initialCount, 0L, m_max);
}

bool QdSemaphoreH::wait(long timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto available = [this] { return m_count > 0; };
    if (timeoutMs < 0) {
        m_available.wait(lock, available);
    } else {
        // The deadline is fixed once, so wakeups that find no unit do not lengthen the wait.
        const auto deadline = platform::clock::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
        if (!m_available.wait_until(lock, deadline, available))
            return false;
    }
    --m_count;
    return true;
}

bool QdSemaphoreH::release(long count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comparing with the room left avoids overflow: at count 5 and maximum LONG_MAX, releasing
    // LONG_MAX is refused without ever forming the sum.
    if (count < 1 || count > m_max - m_count) {
        log_error(__FILE__, __LINE__, "Semaphore release of %ld refused (count %ld, maximum %ld)",
                  count, m_count, m_max);
        return false;
    }
    m_count += count;
    if (count == 1) {
        m_available.notify_one();
    } else {
        m_available.notify_all();
    }
    return true;
}

long QdSemaphoreH::getCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}
