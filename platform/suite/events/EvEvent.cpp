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
    platform::EventRecord event;
    event.kind = static_cast<platform::EventRecord::Kind>(kind);
    event.messageId = messageId;
    event.jobId = jobId;
    event.flags = flags;
    event.arguments = m_arguments.GetArgumentTexts();
    event.entities = m_entities;
    m_arguments.Clear();
    return platform::RecordEvent(event, this);
}

bool EvEvent::InfoEvent(int messageId, long jobId, int flags) {
    return Raise(platform::EventRecord::INFO, messageId, jobId, flags);
}

bool EvEvent::MajorEvent(int messageId, long jobId, int flags) {
    return Raise(platform::EventRecord::MAJOR, messageId, jobId, flags);
}
