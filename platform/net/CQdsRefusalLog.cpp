#include "platform/net/CQdsRefusalLog.h"

#include "platform/clock/Clock.h"

namespace platform::net {

CQdsRefusalLog::CQdsRefusalLog(EvDebug log, std::size_t perInterval, std::chrono::seconds interval,
                               std::string kind)
    : m_log(std::move(log)),
      m_perInterval(perInterval),
      m_interval(platform::clock::ScaledDuration(interval)),
      m_kind(std::move(kind)),
      m_start(std::chrono::steady_clock::now()) {}

CQdsRefusalLog::~CQdsRefusalLog() {
    std::lock_guard lock(m_mutex);
    WriteSummaryLocked();
}

bool CQdsRefusalLog::Refused(uint64_t jobId, const std::string& address, const std::string& reason,
                             const std::string& clientName) {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start >= m_interval) {
        WriteSummaryLocked();
        m_start = now;
        m_logged = 0;
    }
    if (m_logged < m_perInterval) {
        ++m_logged;
        m_log.DebugLvl("CQdsSessionServer", 0, "Refused session %llu from [%s] (%s): %s",
                       static_cast<unsigned long long>(jobId), address.c_str(),
                       clientName.empty() ? "no certificate name" : clientName.c_str(),
                       reason.c_str());
        return true;
    }
    ++m_folded;
    m_lastAddress = address;
    m_lastReason = reason;
    return false;
}

void CQdsRefusalLog::WriteSummaryLocked() {
    if (m_folded == 0)
        return;
    m_log.DebugLvl("CQdsSessionServer", 0,
                   "Refused %llu more sessions %s since the last such line (the last from [%s]: "
                   "%s)",
                   static_cast<unsigned long long>(m_folded), m_kind.c_str(), m_lastAddress.c_str(),
                   m_lastReason.c_str());
    m_folded = 0;
}

}  // namespace platform::net
