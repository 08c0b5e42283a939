// Keeps, while it lives, what a program needs to tell its operator why something failed: the
// error line of the first step of work that failed (FailureStep.h), the last few error and
// warning lines (level 0) logged in the process, the file each went to, and whether lines were
// logged that no log file took. Lines no file took are kept off standard
// error meanwhile, so that the program's console shows its own output only. Bounded whatever the
// program logs, so that a long-running program may keep one for its whole life.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/log/LogSink.h"

namespace platform::log {

class UPD_EXPORT ErrorTrail : public LogSink {
  public:
    struct Line {
        std::string function;
        std::string text;
        std::filesystem::path file;  // empty when no log file took it
    };

    ErrorTrail();
    ~ErrorTrail() override;

    void Record(const LogEntry& entry) override;
    void RecordFailure(const LogEntry& entry) override;
    bool KeepsConsoleQuiet() const override { return true; }

    // The cause of the failure: the error line of the first step that failed while the trail
    // lived, recorded where it failed; nothing when no step failed. The steps that fail after it
    // (its consequences, the clean-up) do not replace it.
    std::optional<Line> Cause() const;
    // The last kKept error lines, oldest first.
    std::vector<Line> Errors() const;
    // The last file any line was written to; empty when none was.
    std::filesystem::path LastFile() const;
    // How many lines of any level no log file took.
    std::size_t Unwritten() const;

    static constexpr std::size_t kKept = 8;

    // Splits a line "pid tid date time jobid function text" into its function and text.
    static Line Parse(const std::string& line);

  private:
    mutable std::mutex m_mutex;
    std::optional<Line> m_cause;
    std::deque<Line> m_last;
    std::filesystem::path m_lastFile;
    std::size_t m_unwritten = 0;
};

}  // namespace platform::log
