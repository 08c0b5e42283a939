// A logger that also raises job events. Its EvDebug side writes log lines; its argument list
// collects the arguments of the next event (operator<<), and InfoEvent / MajorEvent raise the event
// with those arguments and the job id given, then start a new, empty list. Events are logged and
// stored (platform/suite/EventRecord.h).
#pragma once

#include <string>

#include "platform/log/EvDebug.h"
#include "platform/suite/events/EvMessageEntities.h"
#include "platform/suite/jobs/ArgumentInfo.h"

class EvEvent : public EvDebug {
  public:
    EvEvent() = default;
    explicit EvEvent(long jobId) { setJobId(jobId); }

    EvEvent& operator<<(const char* text);         // a text argument (null counts as "")
    EvEvent& operator<<(const std::string& text);  // a text argument
    EvEvent& operator<<(int value);                // an integer argument
    EvEvent& operator<<(long value);               // an integer argument
    EvEvent& operator<<(long long value);          // an integer argument

    // Raise an event of the message id for the job; `flags` is stored with the event. True when the
    // event was stored (an event that is only logged counts as stored).
    bool InfoEvent(int messageId, long jobId, int flags);
    bool MajorEvent(int messageId, long jobId, int flags);

    // The entity record stored with the next events (zeros until set).
    void SetEntities(const EvMessageEntities& entities) { m_entities = entities; }

    const ArgumentInfo& GetArguments() const { return m_arguments; }
    void ClearArguments() { m_arguments.Clear(); }

  private:
    bool Raise(int kind, int messageId, long jobId, int flags);

    ArgumentInfo m_arguments;
    EvMessageEntities m_entities;
};
