// The common path of every log line: formatting, the level test, the target file and the capture
// sinks. Internal to the log area; the public entries are EvDebug and log_error.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

class EvDebugFileInstance;

namespace platform::log::detail {

// Formats a printf-style text; a null format gives "".
std::string FormatText(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
// "pid tid date time jobid function text" with the line end; an empty function shows as "-";
// line ends inside the text become spaces so that one record is one line, and other control
// characters are written as "\xNN" (platform/base/PrintableText.h).
std::string FormatLine(long jobId, const std::string& function, const std::string& text);
// The process's default log ("<home>/Log Files/<program>.log"), opened on first use and again
// when the home changes; null when no home is set.
std::shared_ptr<EvDebugFileInstance> DefaultInstance();
// Closes the default log; the next line opens it again. Test programs that run many cases in one
// process close it after each case, whose home (and log folder) is gone by then.
void CloseDefaultInstance();
// The threshold that an instance's own threshold is raised to while captures ask for it; -1 none.
int CaptureLevel();
// Writes the line of this level to the instance (the default log when null or not open, standard
// error when there is none, unless a live sink keeps the console quiet) and gives it to every
// live sink with where it went; an error line (level 0) is also noted by the thread's open
// failure steps (FailureStep.h). A line emitted while the calling thread is inside the log itself
// (see LogReentryGuard) is given to the sinks at once and written to the default log when the
// thread leaves the log, so that logging never waits for a lock it holds.
void Emit(EvDebugFileInstance* target, const std::string& line, int level);

// Marks the calling thread as inside the log for the guard's life: opening a log asks for its
// level, and the level source may log (a setting it cannot read). Lines written meanwhile are
// held back and written when the outermost guard ends; levels asked for meanwhile are the
// default level. Must end on the thread that made it.
class LogReentryGuard {
  public:
    LogReentryGuard();
    ~LogReentryGuard();
    LogReentryGuard(const LogReentryGuard&) = delete;
    LogReentryGuard& operator=(const LogReentryGuard&) = delete;

    // Whether the calling thread is inside the log.
    static bool Inside();
};

}  // namespace platform::log::detail
