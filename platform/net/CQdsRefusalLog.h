// The log lines of connections refused before they proved who they are, or refused because their
// peer holds its share of the sessions already. Anyone who reaches the port (or holds a
// certificate) can make such refusals as fast as the host accepts, so they must not each cost a
// line: per interval, the first few are logged whole and the rest are counted, and one line with
// the count (and the last of them) follows when the interval is over (written with the next
// refusal after it, or when the log object ends).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/log/EvDebug.h"

namespace platform::net {

class CQdsRefusalLog {
  public:
    // `perInterval` lines at most per `interval` (nominal, scaled by the platform clock). `kind`
    // names the refusals in the count's line ("more sessions <kind> since the last such line").
    CQdsRefusalLog(EvDebug log, std::size_t perInterval, std::chrono::seconds interval,
                   std::string kind = "before authentication");
    ~CQdsRefusalLog();  // writes the count still open
    CQdsRefusalLog(const CQdsRefusalLog&) = delete;
    CQdsRefusalLog& operator=(const CQdsRefusalLog&) = delete;

    // Logs (or counts) one refusal; true when it was logged whole. `clientName` is the name in
    // the peer's certificate, empty when it showed none.
    bool Refused(uint64_t jobId, const std::string& address, const std::string& reason,
                 const std::string& clientName = {});

  private:
    void WriteSummaryLocked();

    EvDebug m_log;
    const std::size_t m_perInterval;
    const std::chrono::steady_clock::duration m_interval;
    const std::string m_kind;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start;
    std::size_t m_logged = 0;
    uint64_t m_folded = 0;
    std::string m_lastAddress;
    std::string m_lastReason;
};

}  // namespace platform::net
