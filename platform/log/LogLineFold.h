// Folds a run of log lines of one kind, one per item of a list a peer chose the length of (the
// packages of a report, say), so that a long list cannot flood the log: the first `whole` lines
// are written whole, the rest are counted, and a line with the count is written for every
// `every` left out and for what is left at the end of the run.
//
//     LogLineFold lines(20, 1000);
//     for (...) {
//         if (lines.Whole()) log.DebugLvl(fn, 1, "Stored [%s]", name);
//         if (const std::size_t n = lines.Due()) log.DebugLvl(fn, 1, "... %zu more", n);
//     }
//     if (const std::size_t n = lines.Due(true)) log.DebugLvl(fn, 1, "... %zu more", n);
#pragma once

#include <cstddef>

namespace platform::log {

class LogLineFold {
  public:
    LogLineFold(std::size_t whole, std::size_t every) : m_whole(whole), m_every(every) {}

    // Counts one line of the run; true when it is to be written whole.
    bool Whole() {
        if (m_written < m_whole) {
            ++m_written;
            return true;
        }
        ++m_folded;
        return false;
    }
    // The lines left out since the last count, when a count line is due now (every `every`
    // lines left out, or whatever is left at the end of the run with `atEnd`); else 0.
    std::size_t Due(bool atEnd = false) {
        if (m_folded == 0 || (!atEnd && m_folded < m_every))
            return 0;
        const std::size_t folded = m_folded;
        m_folded = 0;
        return folded;
    }

  private:
    std::size_t m_whole;
    std::size_t m_every;
    std::size_t m_written = 0;
    std::size_t m_folded = 0;
};

}  // namespace platform::log
