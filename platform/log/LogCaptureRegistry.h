// The live log sinks of the process (LogCapture, ErrorTrail); every emitted line is recorded in
// each of them, and so is the error line of every step that failed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/LogSink.h"

namespace platform::log::detail {

class CaptureRegistry {
  public:
    static CaptureRegistry& Get();

    void Add(LogSink* sink);
    void Remove(LogSink* sink);
    void Record(const LogEntry& entry);
    void RecordFailure(const LogEntry& entry);
    // The highest level asked for by a live sink; -1 when none asks.
    int Level() const { return m_level.load(std::memory_order_relaxed); }
    // Whether a live sink keeps lines that no log file took off standard error.
    bool ConsoleQuiet() const { return m_quiet.load(std::memory_order_relaxed); }

  private:
    void UpdateLevelLocked();

    std::mutex m_mutex;
    std::vector<LogSink*> m_sinks;
    std::atomic<int> m_level{-1};
    std::atomic<bool> m_quiet{false};
};

}  // namespace platform::log::detail
