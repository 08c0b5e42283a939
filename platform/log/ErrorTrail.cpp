/*
 * Collects failure details from the log lines of the process while the object lives. The
 * constructor registers it with the capture registry; from then on Record and RecordFailure take
 * in entries, and the getters hand out copies. One mutex guards all of this state, so entries and
 * queries may come from different threads.
 */
#include "platform/log/ErrorTrail.h"

#include "platform/log/LogCaptureRegistry.h"

namespace platform::log {

ErrorTrail::ErrorTrail() {
    detail::CaptureRegistry::Get().Add(this);
}

ErrorTrail::~ErrorTrail() {
    // Done in the body, while the mutex and the lists still exist: members are destroyed only
    // after it.
    detail::CaptureRegistry::Get().Remove(this);
}

ErrorTrail::Line ErrorTrail::Parse(const std::string& line) {
    // Five fields (pid, tid, date, time, job id) before the function; the function itself holds
    // no space (names, or "file:line" of the error log).
    std::size_t pos = 0;
    // Each single space ends a field, so "1 2 d t 7 Copy disk full" gives the function "Copy" and
    // the text "disk full". A line with fewer than five spaces becomes text as a whole, with no
    // function.
    for (int field = 0; field < 5 && pos != std::string::npos; ++field) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos)
            ++pos;
    }
    Line parsed;
    if (pos == std::string::npos) {
        parsed.text = line;
    } else {
        const std::size_t end = line.find(' ', pos);
        parsed.function = line.substr(pos, end == std::string::npos ? end : end - pos);
        if (end != std::string::npos)
            parsed.text = line.substr(end + 1);
    }
    while (!parsed.text.empty() && (parsed.text.back() == '\n' || parsed.text.back() == '\r'))
        parsed.text.pop_back();
    return parsed;
}

void ErrorTrail::Record(const LogEntry& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (entry.target == LineTarget::Nowhere)
        ++m_unwritten;
    if (entry.target == LineTarget::File)
        m_lastFile = entry.file;
    // This test comes after the count and the last file, which cover lines of every level; only
    // the kept list is limited to errors.
    if (entry.level > 0)
        return;
    Line line = Parse(entry.line);
    if (entry.target == LineTarget::File)
        line.file = entry.file;
    m_last.push_back(std::move(line));
    if (m_last.size() > kKept)
        m_last.pop_front();
}

void ErrorTrail::RecordFailure(const LogEntry& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first failure wins; later ones are dropped until the trail is gone.
    if (m_cause)
        return;
    m_cause = Parse(entry.line);
    if (entry.target == LineTarget::File)
        m_cause->file = entry.file;
}

std::optional<ErrorTrail::Line> ErrorTrail::Cause() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cause;
}

std::vector<ErrorTrail::Line> ErrorTrail::Errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<Line>(m_last.begin(), m_last.end());
}

std::filesystem::path ErrorTrail::LastFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFile;
}

std::size_t ErrorTrail::Unwritten() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unwritten;
}

}  // namespace platform::log
