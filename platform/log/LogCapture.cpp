/*
 * Passes log entries to the registered sinks and keeps their text for tests to query. A LogCapture
 * joins the process-wide registry when constructed and leaves it when destroyed; in between,
 * Record stores lines that the query methods read under the capture's own mutex. Record runs with
 * the registry's mutex already held, so a capture must not call the registry while holding its
 * own.
 */
#include "platform/log/LogCapture.h"

#include <algorithm>

#include "platform/log/LogCaptureRegistry.h"

namespace platform::log {

namespace detail {

CaptureRegistry& CaptureRegistry::Get() {
    static CaptureRegistry registry;
    return registry;
}

void CaptureRegistry::Add(LogSink* sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.push_back(sink);
    UpdateLevelLocked();
}

void CaptureRegistry::Remove(LogSink* sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_sinks, sink);
    UpdateLevelLocked();
}

// The lock is held across the calls, so Remove cannot return while a sink is still in use. A sink
// that logged from here would lock the same mutex again.
void CaptureRegistry::Record(const LogEntry& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LogSink* sink : m_sinks) sink->Record(entry);
}

void CaptureRegistry::RecordFailure(const LogEntry& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LogSink* sink : m_sinks) sink->RecordFailure(entry);
}

// Recomputed over all sinks because the one removed may have set the maximum: with levels 2 and 8,
// removing the 8 gives 2.
void CaptureRegistry::UpdateLevelLocked() {
    int level = -1;
    bool quiet = false;
    for (const LogSink* sink : m_sinks) {
        level = std::max(level, sink->Level());
        quiet = quiet || sink->KeepsConsoleQuiet();
    }
    m_level.store(level, std::memory_order_relaxed);
    m_quiet.store(quiet, std::memory_order_relaxed);
}

}  // namespace detail

LogCapture::LogCapture() : LogCapture(-1) {}

LogCapture::LogCapture(int level) : m_level(level) {
    detail::CaptureRegistry::Get().Add(this);
}

LogCapture::~LogCapture() {
    // Runs before m_mutex and m_lines are destroyed, and waits for a Record in progress.
    detail::CaptureRegistry::Get().Remove(this);
}

bool LogCapture::Contains(const std::string& text) const {
    return Count(text) > 0;
}

size_t LogCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void LogCapture::Record(const LogEntry& entry) {
    std::string text = entry.line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(text));
}

}  // namespace platform::log
