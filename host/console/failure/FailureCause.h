// What the operator reads after a command failed, besides the command's own reason: the cause the
// library recorded for it (the error of the first step that failed, platform/log/FailureStep.h),
// whether the disk of the home is full, and the log file that holds the rest. Lives for the whole
// command; while it lives, no log line reaches the console (a line no log file could take is kept
// and told as "the log could not be written").
#pragma once

#include <ostream>
#include <string>

#include "platform/log/ErrorTrail.h"

namespace host {

class FailureCause {
  public:
    // Prints, for a command that ended with `status` (0: nothing), lines "<command>: ..." to
    // `out`: the cause (the error line of the first step that failed, as recorded where it
    // failed; none when no step recorded one) unless the command gave its own reason line, that
    // the disk holding the home is full, and where the log is (or why none could be written). Every
    // failure with status 1 names the log; a refused command line (status 2) or an interrupt
    // the command's own line explains (its reason, or nothing logged and no line lost) gets
    // nothing more while the disk has room.
    void Print(std::ostream& out, const std::string& command, int status) const;

  private:
    platform::log::ErrorTrail m_trail;
};

}  // namespace host
