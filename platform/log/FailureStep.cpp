#include "platform/log/FailureStep.h"

#include "platform/log/LogCaptureRegistry.h"

namespace platform::log {

namespace {

// The innermost step open on this thread, and how deep the thread is in best-effort steps.
thread_local FailureStep* t_innermost = nullptr;
thread_local int t_bestEffort = 0;

}  // namespace

FailureStep::FailureStep() : m_outer(t_innermost) {
    t_innermost = this;
}

FailureStep::~FailureStep() {
    t_innermost = m_outer;
}

void FailureStep::Failed() {
    if (t_bestEffort > 0 || !m_first || m_told)
        return;
    m_told = true;
    detail::CaptureRegistry::Get().RecordFailure(
        LogEntry{0, m_first->line, m_first->target, m_first->file});
}

BestEffortStep::BestEffortStep() {
    ++t_bestEffort;
}

BestEffortStep::~BestEffortStep() {
    --t_bestEffort;
}

void NoteStepLine(const std::string& line, LineTarget target, const std::filesystem::path& file) {
    if (t_bestEffort > 0)
        return;
    // A step opened earlier saw every line a later one saw: once a step holds its first line,
    // every step outside it does too.
    for (FailureStep* step = t_innermost; step != nullptr && !step->m_first; step = step->m_outer)
        step->m_first = FailureStep::FirstLine{line, target, file};
}

}  // namespace platform::log
