// One step of work that may fail, and the line its failure is told by: the first error line
// (level 0) the calling thread logs while the step lives. The code that decides that the step
// failed, where it records the result (a file refused, a side marked failed, a peer not reached),
// calls Failed(), and that line goes to the log sinks as the error of a failed step. A program's
// ErrorTrail tells the first of them as the cause of its failure: the error met where the work
// failed, recorded there, and not what a consequence, a later step or the clean-up logged after.
//
//     platform::log::FailureStep step;                 // before the step's work
//     const uint32_t status = access.ResumeFile(...);  // may log why deep down
//     if (status != 0) {
//         event.Debug(kFn, "Cannot fetch [%s] ...", ...);
//         step.Failed();  // the first error line since `step` began: the deeper one if any
//         return status;
//     }
//
// Per thread: only the lines the calling thread logs belong to its steps (work handed to other
// threads opens steps of its own there). Steps nest, each keeping its own first line; a step that
// logged no error line gives nothing. A step must end on the thread that made it, inner steps
// first (as objects on the stack do).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/log/LogSink.h"

namespace platform::log {

class FailureStep {
  public:
    FailureStep();
    ~FailureStep();
    FailureStep(const FailureStep&) = delete;
    FailureStep& operator=(const FailureStep&) = delete;

    // The step failed: its first error line, when it logged one, is handed to the log sinks
    // (LogSink::RecordFailure), once. Nothing inside a BestEffortStep.
    void Failed();
    // Whether the step has logged an error line so far.
    bool HasError() const { return m_first.has_value(); }

  private:
    friend void NoteStepLine(const std::string& line, LineTarget target,
                             const std::filesystem::path& file);

    struct FirstLine {
        std::string line;
        LineTarget target;
        std::filesystem::path file;
    };
    FailureStep* const m_outer;
    std::optional<FirstLine> m_first;
    bool m_told = false;
};

// A step whose failure fails nothing of the work around it, such as a notice to another service
// once the work's outcome is known. While it lives on the calling thread, what that thread logs is
// no step's error line and the steps that fail there give none: the lines are written to the log
// all the same, but a console never tells them as the cause of the work's failure.
class BestEffortStep {
  public:
    BestEffortStep();
    ~BestEffortStep();
    BestEffortStep(const BestEffortStep&) = delete;
    BestEffortStep& operator=(const BestEffortStep&) = delete;
};

// Called by the log writer for every error line (level 0) the calling thread emits: the line, and
// where it went, becomes the first line of the thread's open steps that have none yet.
void NoteStepLine(const std::string& line, LineTarget target, const std::filesystem::path& file);

}  // namespace platform::log
