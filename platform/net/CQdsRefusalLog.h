// The log lines of connections refused before they proved who they are. Anyone who reaches the
// port can make such refusals as fast as the host accepts, so they must not each cost a line:
// per interval, the first few are logged whole and the rest are counted, and one line with the
// count (and the last of them) follows when the interval is over (written with the next refusal
// after it, or when the log object ends).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/log/EvDebug.h"

namespace platform::net {

class CQdsRefusalLog {
  public:
    // `perInterval` lines at most per `interval` (nominal, scaled by the platform clock).
    CQdsRefusalLog(EvDebug log, std::size_t perInterval, std::chrono::seconds interval);
    ~CQdsRefusalLog();  // writes the count still open
    CQdsRefusalLog(const CQdsRefusalLog&) = delete;
    CQdsRefusalLog& operator=(const CQdsRefusalLog&) = delete;

    // Logs (or counts) one refusal; true when it was logged whole.
    bool Refused(uint64_t jobId, const std::string& address, const std::string& reason);

  private:
    void WriteSummaryLocked();

    EvDebug m_log;
    const std::size_t m_perInterval;
    const std::chrono::steady_clock::duration m_interval;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start;
    std::size_t m_logged = 0;
    uint64_t m_folded = 0;
    std::string m_lastAddress;
    std::string m_lastReason;
};

}  // namespace platform::net
