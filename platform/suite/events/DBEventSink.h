// The event sink installed in every process by default: writes each info and major event as one
// row of the events table (EventTable.h). Console answers are left to the log.
//
// It writes only when the process has an instance home and a usable database: a PostgreSQL
// database, or a SQLite file that exists already (an event never creates a database). Each write
// leases a pooled autocommit connection of its own, so it never joins or waits for a transaction
// of the caller; on SQLite, a thread that holds an open write transaction gets a failed write at
// once instead of a wait. A failed write is logged and reported as false, never thrown.
#pragma once

#include "platform/suite/events/EventRecord.h"

namespace platform::suite {

class DBEventSink : public EventSink {
  public:
    bool Store(const EventRecord& event) override;
};

}  // namespace platform::suite
