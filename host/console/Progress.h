// A progress line for long work, such as a cache sync of many thousand files:
//     sync-cache: 1234 of 5000 files (24%)
// redrawn in place on standard output at most ten times a second, and ended with a newline by
// Done(). It is shown only when standard output is a terminal: in a pipe, a file or a test it
// writes nothing, and the command's own summary line says what was done.
//
// How a command uses it:
//     host::Progress progress("sync-cache", "files", total);   // total 0: not known yet
//     for (...) { ...; progress.Add(); }                        // from any thread
//     progress.Done();
//     std::cout << "sync-cache: " << n << " files in the database\n";
// A command that prints a table when the work is done calls Clear() instead of Done().
//
// Lines are cut to fit 100 columns. Must not outlive the stream it writes to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace host {

class Progress {
  public:
    // On standard output, shown when it is a terminal.
    Progress(std::string label, std::string unit, uint64_t total = 0);
    // On `out`, shown when `shown` holds (tests, or a caller that decided itself).
    Progress(std::string label, std::string unit, uint64_t total, std::ostream& out, bool shown);
    ~Progress();  // ends the line when Done() was not called
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Counts `count` more units done; thread-safe.
    void Add(uint64_t count = 1);
    // Sets the number done or the total (0: not known); thread-safe.
    void Set(uint64_t done);
    void SetTotal(uint64_t total);
    // Draws the final count and ends the line; later calls do nothing.
    void Done();
    // Erases the line instead, for work whose result is printed next (a table); later calls do
    // nothing.
    void Clear();

    bool shown() const { return m_shown; }
    uint64_t done() const { return m_done.load(); }

    // Whether standard output is a terminal.
    static bool StdoutIsTerminal();

  private:
    void Draw(bool force);
    std::string Line() const;

    std::string m_label;
    std::string m_unit;
    std::ostream& m_out;
    const bool m_shown;
    std::atomic<uint64_t> m_done{0};
    std::atomic<uint64_t> m_total{0};
    std::mutex m_mutex;  // guards the drawing state below
    bool m_finished = false;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace host
