// Where events go. Every event (an info or major event of a job, or an answer to the console) is
// written to the log and handed to the process's event sink. The sink is the store of events: by
// default the database event sink (DBEventSink.h), which writes info and major events to the
// events table whenever the process has an instance home and a usable database. Tests may install
// a sink of their own, and watch events with EventCapture.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/suite/events/EvMessageEntities.h"

class EvDebug;

namespace platform::suite {

struct EventRecord {
    enum Kind { INFO, MAJOR, CONSOLE_RESPONSE };
    Kind kind = INFO;
    long messageId = 0;
    long jobId = 0;
    int flags = 0;
    std::vector<std::string> arguments;  // the message's arguments, as text
    EvMessageEntities entities;          // what the event is about (zeros when not given)
    long browserId = 0;                  // console responses
    std::string clientName;              // console responses
};

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Stores one event; false when it could not be stored (the caller logs that).
    virtual bool Store(const EventRecord& event) = 0;
};

// Installs the process's event sink (null: events are only logged). Returns the previous one;
// the first call returns the default database sink, which a test may put back.
std::shared_ptr<EventSink> SetEventSink(std::shared_ptr<EventSink> sink);

// Logs the event (through `log`, else the default log) and hands it to the sink and to every live
// EventCapture. False when the sink failed to store it.
bool RecordEvent(const EventRecord& event, EvDebug* log = nullptr);

// Records, for a test, every event raised in the process while it lives.
class EventCapture {
  public:
    EventCapture();
    ~EventCapture();
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;

    std::vector<EventRecord> Events() const;
    void Add(const EventRecord& event);  // called by RecordEvent

  private:
    mutable std::mutex m_mutex;
    std::vector<EventRecord> m_events;
};

}  // namespace platform::suite
