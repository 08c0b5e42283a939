/*
 * Keeps one status line up to date on a terminal by overwriting it in place. Draw builds the text
 * from the caller's state and the time since construction, and m_drawn remembers what is on
 * screen, so unchanged text is not written again.
 */
#include "host/console/JobProgressLine.h"

#include <cstdio>
#include <iostream>

#include "host/console/Progress.h"

namespace host {
namespace {

constexpr std::size_t kWidth = 100;

}  // namespace

JobProgressLine::JobProgressLine() : JobProgressLine(std::cout, Progress::StdoutIsTerminal()) {}

JobProgressLine::JobProgressLine(std::ostream& out, bool shown)
    : m_out(out), m_shown(shown), m_start(std::chrono::steady_clock::now()) {}

JobProgressLine::~JobProgressLine() {
    Clear();
}

void JobProgressLine::Draw(const std::string& state) {
    if (!m_shown)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - m_start);
    std::string line = state + ", " + Elapsed(elapsed) + " elapsed";
    // The line must not wrap, since "\r" only returns to the start of the terminal's current row.
    if (line.size() > kWidth - 1)
        line.resize(kWidth - 1);
    if (line == m_drawn)
        return;
    m_drawn = line;
    // "\r" back to the line's start, "\033[K" clears what a longer earlier line left.
    m_out << '\r' << line << "\033[K" << std::flush;
}

void JobProgressLine::Clear() {
    if (!m_shown || m_drawn.empty())
        return;
    // Forgetting the text lets the next Draw write the line again even if it is the same.
    m_drawn.clear();
    m_out << "\r\033[K" << std::flush;
}

std::string JobProgressLine::Elapsed(std::chrono::seconds elapsed) {
    // A negative duration counts as zero; 3725 seconds give "1:02:05".
    const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace host
