// How a command that a signal stopped ends (Ctrl-C, SIGTERM from a service manager or `kill`):
// every long-running command (download, convert-cache, sync-cache, the jobs) tells it in the
// same shape and exits with the same status, so that an operator or a script reads one rule.
//
//     <lead>: <how> <what the run had done>           "sync-cache: interrupted (Ctrl-C) after ..."
//     <lead>: <more of what it did or recorded>       (none or more)
//     <lead>: kept: <what it leaves for the next run> (one or more; "kept: nothing ...")
//     <lead>: <what the next run does>                "the next 'upd-host sync-cache' reads ..."
//
// <how> names the signal: "interrupted (Ctrl-C)" for SIGINT, "stopped (SIGTERM)" for SIGTERM,
// "stopped (SIG<NAME>)" for any other. The exit status is 128 plus the signal's number (130 for
// Ctrl-C, 143 for SIGTERM), as a shell reports a process the signal ended.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

// "interrupted (Ctrl-C)", "stopped (SIGTERM)", "stopped (SIGHUP)".
std::string StoppedBy(int signal);
// 128 + the signal's number.
int StoppedExitStatus(int signal);

class StopEnding {
  public:
    // `lead` starts every line ("download", "job 16 win-16"); `signal` is the one that stopped
    // the run.
    StopEnding(std::string lead, int signal);

    // The first line: <lead>: [<subject> ]<how><done>. `done` follows the signal's text as it is
    // (" after 3 of 4 ...", " while fetching: ...", ": recorded as ...").
    StopEnding& Done(const std::string& subject, const std::string& done);
    // A further line of what the run did or recorded.
    StopEnding& Also(std::string line);
    // A line "kept: <what>" for each thing the run leaves for the next one.
    StopEnding& Kept(std::string what);
    // The last line: what the next run does with what was kept.
    StopEnding& Next(std::string line);

    // The lines as told, each ending in a newline.
    std::string Text() const;
    int ExitStatus() const { return StoppedExitStatus(m_signal); }
    // Writes the lines to `out`, flushes it and ends the process with the exit status at once:
    // the run's own threads are inside work nothing can cut short, and each step of theirs
    // leaves the disk and the database whole when the process ends.
    [[noreturn]] void PrintAndExit(std::ostream& out) const;

  private:
    std::string m_lead;
    int m_signal;
    std::string m_first;
    std::vector<std::string> m_also;
    std::vector<std::string> m_kept;
    std::string m_next;
};

}  // namespace host
