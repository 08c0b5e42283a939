// A receiver of every log line the process writes while it is registered (LogCapture for tests,
// ErrorTrail for a program that reports the cause of a failure). A sink is told each line with
// its level and where it went, and the error line of each step of work that failed
// (FailureStep.h); it must not log.
#pragma once

#include <filesystem>
#include <string>

namespace platform::log {

// Where a line went.
enum class LineTarget {
    File,     // appended to `file`
    Held,     // emitted while the thread was inside the log; written to the default log later
    Nowhere,  // no log file took it (none could be opened or written)
};

struct LogEntry {
    int level = 0;
    const std::string& line;  // "pid tid date time jobid function text", with its line end
    LineTarget target = LineTarget::File;
    std::filesystem::path file;  // set for LineTarget::File
};

class LogSink {
  public:
    LogSink() = default;
    virtual ~LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    virtual void Record(const LogEntry& entry) = 0;
    // A step of work failed (FailureStep::Failed): `entry` is the first error line (level 0) it
    // logged, already given to Record. Steps may fail on any thread, in any order.
    virtual void RecordFailure(const LogEntry& entry) { (void)entry; }
    // The threshold every log is raised to while the sink lives; -1 leaves them as they are.
    virtual int Level() const { return -1; }
    // Whether a line no log file took stays off standard error while the sink lives (a program
    // whose console is for its own output keeps such lines itself).
    virtual bool KeepsConsoleQuiet() const { return false; }
};

}  // namespace platform::log
