// The rows of the events table ("UpdEvents"): one per info or major event, written by the
// database event sink (DBEventSink.h) and read back by the host's "events" command.
//
// The arguments of an event are kept in one text column as an escaped list: each argument in
// square brackets, with '\', '[' and ']' inside an argument preceded by '\'
// ("[client-a][3][a \] b]"). The list reads back exactly, whatever the arguments hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/suite/events/EvMessageEntities.h"

namespace platform::db {
class DBConnection;
}

namespace platform::suite {

struct EventRecord;

struct StoredEvent {
    int64_t id = 0;
    int64_t eventTime = 0;  // Unix seconds
    int64_t messageId = 0;
    int64_t jobId = 0;
    std::string severity;  // "Info" or "Major"
    int flags = 0;
    std::vector<std::string> arguments;
    EvMessageEntities entities;
    int processId = 0;
};

UPD_EXPORT std::string EncodeEventArguments(const std::vector<std::string>& arguments);
// False for a text that is not such a list (`arguments` then holds what was read before).
bool DecodeEventArguments(const std::string& text, std::vector<std::string>* arguments);

// Writes one info or major event as a row, on the connection given (autocommit).
// DB_SUCCESS or DB_ERROR (with `err`).
int InsertEventRow(db::DBConnection& conn, const EventRecord& event, std::string* err);

// The newest `count` events, newest first, through a pooled connection. DB_SUCCESS or DB_ERROR
// (with `err`). A row whose arguments do not decode keeps its text as its one argument.
UPD_EXPORT int ReadNewestEvents(std::size_t count, std::vector<StoredEvent>* events,
                                std::string* err);

}  // namespace platform::suite
