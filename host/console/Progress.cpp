/*
 * Counts finished work from several threads and shows it as one line redrawn in place. The
 * counters are atomic and change without the lock; m_mutex guards the drawing state and the
 * output. Add, Set and SetTotal draw through Draw, which may skip a redraw, while Done and Clear
 * wait for the lock and set m_finished, after which nothing more is drawn.
 */
#include "host/console/Progress.h"

#include <unistd.h>

#include <iostream>

namespace host {
namespace {

constexpr std::size_t kWidth = 100;
constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string label, std::string unit, uint64_t total)
    : Progress(std::move(label), std::move(unit), total, std::cout, StdoutIsTerminal()) {}

Progress::Progress(std::string label, std::string unit, uint64_t total, std::ostream& out,
                   bool shown)
    : m_label(std::move(label)),
      m_unit(std::move(unit)),
      m_out(out),
      m_shown(shown),
      m_total(total) {}

Progress::~Progress() {
    Done();
}

bool Progress::StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void Progress::Add(uint64_t count) {
    m_done.fetch_add(count);
    Draw(false);
}

void Progress::Set(uint64_t done) {
    m_done.store(done);
    Draw(false);
}

void Progress::SetTotal(uint64_t total) {
    m_total.store(total);
    Draw(false);
}

void Progress::Done() {
    if (!m_shown)
        return;
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    // Set under the lock, so no Draw can write over the finished line, and the destructor's Done
    // has no effect after an earlier Done or Clear.
    m_finished = true;
    // "\r" back to the line's start, "\033[K" clears what a longer earlier line left.
    m_out << '\r' << Line() << "\033[K\n" << std::flush;
}

void Progress::Clear() {
    if (!m_shown)
        return;
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    if (m_drawn)
        m_out << "\r\033[K" << std::flush;
}

void Progress::Draw(bool force) {
    if (!m_shown)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Trying the lock instead of waiting keeps worker threads from queuing up behind terminal
    // output.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_finished)
        return;  // another thread is drawing: this count shows in its line or the next
    // The first draw ignores the interval, so the line appears at once.
    if (!force && m_drawn && now - m_lastDraw < kInterval)
        return;
    m_drawn = true;
    m_lastDraw = now;
    m_out << '\r' << Line() << "\033[K" << std::flush;
}

std::string Progress::Line() const {
    const uint64_t done = m_done.load();
    const uint64_t total = m_total.load();
    std::string line = m_label + ": " + std::to_string(done);
    if (total > 0) {
        line += " of " + std::to_string(total);
    }
    if (!m_unit.empty())
        line += " " + m_unit;
    if (total > 0) {
        // Division rounds down, so 1234 of 5000 gives 24; a count beyond the total shows 100.
        const uint64_t percent = done >= total ? 100 : done * 100 / total;
        line += " (" + std::to_string(percent) + "%)";
    }
    if (line.size() > kWidth - 1)
        line.resize(kWidth - 1);
    return line;
}

}  // namespace host
