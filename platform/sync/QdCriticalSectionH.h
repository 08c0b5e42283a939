// QdCriticalSectionH: a re-entrant lock for the threads of one process. The thread that holds it
// may enter again; it is free once that thread has left as often as it entered.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class QdCriticalSectionH {
  public:
    QdCriticalSectionH() = default;
    // Destroying a section that the calling thread still holds releases it (logged); destroying one
    // that another thread holds is a fault of the caller and is logged.
    ~QdCriticalSectionH();
    QdCriticalSectionH(const QdCriticalSectionH&) = delete;
    QdCriticalSectionH& operator=(const QdCriticalSectionH&) = delete;

    // Enters the section. With wait true, blocks until it is free; with wait false, enters only
    // when that is possible at once. True when the calling thread now holds it.
    bool enter(bool wait = true);
    // Leaves once. False (logged) when the calling thread does not hold the section.
    bool leave();

    bool isHeldByCurrentThread() const;
    // How often the holder has entered; 0 when free. Meaningful to the holder only.
    int getLockCount() const;

  private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int> m_depth{0};
};
