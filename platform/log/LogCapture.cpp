#include "platform/log/LogCapture.h"

#include <algorithm>

#include "platform/log/LogCaptureRegistry.h"

namespace platform::log {

namespace detail {

CaptureRegistry& CaptureRegistry::Get() {
    static CaptureRegistry registry;
    return registry;
}

void CaptureRegistry::Add(LogCapture* capture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captures.push_back(capture);
    UpdateLevelLocked();
}

void CaptureRegistry::Remove(LogCapture* capture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_captures, capture);
    UpdateLevelLocked();
}

void CaptureRegistry::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LogCapture* c : m_captures) c->Record(line);
}

void CaptureRegistry::UpdateLevelLocked() {
    int level = -1;
    for (const LogCapture* c : m_captures) level = std::max(level, c->Level());
    m_level.store(level, std::memory_order_relaxed);
}

}  // namespace detail

LogCapture::LogCapture() : LogCapture(-1) {}

LogCapture::LogCapture(int level) : m_level(level) {
    detail::CaptureRegistry::Get().Add(this);
}

LogCapture::~LogCapture() {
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

void LogCapture::Record(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(text));
}

}  // namespace platform::log
