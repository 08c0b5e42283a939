// The live LogCapture objects of the process; every emitted line is recorded in each of them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace platform::log {
class LogCapture;
}

namespace platform::log::detail {

class CaptureRegistry {
  public:
    static CaptureRegistry& Get();

    void Add(LogCapture* capture);
    void Remove(LogCapture* capture);
    void Record(const std::string& line);
    // The highest level asked for by a live capture; -1 when none asks.
    int Level() const { return m_level.load(std::memory_order_relaxed); }

  private:
    void UpdateLevelLocked();

    std::mutex m_mutex;
    std::vector<LogCapture*> m_captures;
    std::atomic<int> m_level{-1};
};

}  // namespace platform::log::detail
