// Records, for a test, every log line written in the process while it lives (from every thread
// and every log), so that tests can assert what was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log/LogSink.h"

namespace platform::log {

class LogCapture : public LogSink {
  public:
    LogCapture();
    // Also raises the threshold of every log to at least `level` while it lives, so that
    // detailed lines are written and recorded.
    explicit LogCapture(int level);
    ~LogCapture() override;

    // Whether some recorded line contains the text.
    bool Contains(const std::string& text) const;
    // How many recorded lines contain the text.
    size_t Count(const std::string& text) const;
    // The recorded lines, whole ("pid tid date time jobid function text"), without line ends.
    std::vector<std::string> Lines() const;
    void Clear();

    int Level() const override { return m_level; }
    void Record(const LogEntry& entry) override;  // called by the log writer

  private:
    const int m_level;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace platform::log
