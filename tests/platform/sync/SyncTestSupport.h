// Small helpers shared by the sync tests.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/clock/Clock.h"  // platform::clock::ScopedTimeScale for the tests

namespace synctest {

// A gate that work items wait at until the test opens it.
class Gate {
  public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}  // namespace synctest
