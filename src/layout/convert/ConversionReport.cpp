#include "src/layout/convert/ConversionReport.h"

namespace upd::layout::convert {

void ConversionReport::Moved(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_moved.push_back({from, to});
}

void ConversionReport::Skipped(const std::string& what, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skipped.push_back({what, why});
}

void ConversionReport::Removed(const std::string& what, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back({what, why});
}

void ConversionReport::SetStep(const std::string& step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = step;
}

std::vector<ConversionEntry> ConversionReport::MovedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_moved;
}

std::vector<ConversionEntry> ConversionReport::SkippedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skipped;
}

std::vector<ConversionEntry> ConversionReport::RemovedList() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removed;
}

std::string ConversionReport::Step() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_step;
}

}  // namespace upd::layout::convert
