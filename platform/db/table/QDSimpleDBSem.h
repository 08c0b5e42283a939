// A counting semaphore: the lock of the column-metadata classes.
#pragma once

#include <condition_variable>
#include <mutex>

class QDSimpleDBSem {
  public:
    explicit QDSimpleDBSem(int initialCount) : m_count(initialCount) {}
    QDSimpleDBSem(const QDSimpleDBSem&) = delete;
    QDSimpleDBSem& operator=(const QDSimpleDBSem&) = delete;

    // Waits until a unit is free and takes it.
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }
    // Gives back `count` units.
    void release(int count) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_count += count;
        }
        m_cv.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count;
};
