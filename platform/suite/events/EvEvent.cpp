/*
 * Collects event arguments through the stream operators and hands them, with the message id and
 * job id, to RecordEvent as one record. The object is its own logger for that call, so the log
 * line goes through its EvDebug side. Arguments belong to one event, while the entities stay set
 * and go out with later events too.
 */
#include "platform/suite/events/EvEvent.h"

#include "platform/suite/events/EventRecord.h"

EvEvent& EvEvent::operator<<(const char* text) {
    m_arguments.AddArgument(ArgumentInfo::ARG_STRING, text);
    return *this;
}

EvEvent& EvEvent::operator<<(const std::string& text) {
    m_arguments.AddArgument(ArgumentInfo::ARG_STRING, text);
    return *this;
}

EvEvent& EvEvent::operator<<(int value) {
    m_arguments.AddArgument(ArgumentInfo::ARG_INT, static_cast<long long>(value));
    return *this;
}

EvEvent& EvEvent::operator<<(long value) {
    m_arguments.AddArgument(ArgumentInfo::ARG_INT, static_cast<long long>(value));
    return *this;
}

EvEvent& EvEvent::operator<<(long long value) {
    m_arguments.AddArgument(ArgumentInfo::ARG_INT, value);
    return *this;
}

bool EvEvent::Raise(int kind, int messageId, long jobId, int flags) {
    platform::suite::EventRecord event;
    event.kind = static_cast<platform::suite::EventRecord::Kind>(kind);
    event.messageId = messageId;
    event.jobId = jobId;
    event.flags = flags;
    // The arguments are copied out as text before the list is cleared. Clearing does not depend on
    // the result, so an event that fails to store does not leak its arguments into the next one.
    event.arguments = m_arguments.GetArgumentTexts();
    event.entities = m_entities;
    m_arguments.Clear();
    return platform::suite::RecordEvent(event, this);
}

bool EvEvent::InfoEvent(int messageId, long jobId, int flags) {
    return Raise(platform::suite::EventRecord::INFO, messageId, jobId, flags);
}

bool EvEvent::MajorEvent(int messageId, long jobId, int flags) {
    return Raise(platform::suite::EventRecord::MAJOR, messageId, jobId, flags);
}
