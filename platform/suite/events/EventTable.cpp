/*
 * Maps events to rows of UpdEvents and back. Writing flattens the argument list into one escaped
 * text and uses the connection the caller gives; reading leases its own connection and decodes
 * each row into a StoredEvent. The column order of the two statements, the parameter list and the
 * indexes in EventOfRow must change together.
 */
#include "platform/suite/events/EventTable.h"

#include <unistd.h>

#include "platform/base/time/FXTime.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/suite/events/EventRecord.h"

using platform::db::DBConnection;
using platform::db::DBRows;
using platform::db::DBValue;

namespace platform::suite {
namespace {

const char* Severity(const EventRecord& event) {
    return event.kind == EventRecord::MAJOR ? "Major" : "Info";
}

// Starts from 0, so a value that toInt does not convert reads as 0 instead of an undefined number.
int64_t IntOf(const DBValue& value) {
    int64_t n = 0;
    value.toInt(&n);
    return n;
}

StoredEvent EventOfRow(const std::vector<DBValue>& row) {
    StoredEvent e;
    e.id = IntOf(row[0]);
    e.eventTime = IntOf(row[1]);
    e.messageId = IntOf(row[2]);
    e.jobId = IntOf(row[3]);
    e.severity = row[4].toText();
    e.flags = static_cast<int>(IntOf(row[5]));
    const std::string text = row[6].toText();
    // A failed decode may leave some arguments in the list already; the assignment replaces them
    // with the raw text, so nothing of the column is lost.
    if (!DecodeEventArguments(text, &e.arguments))
        e.arguments = {text};
    for (int i = 0; i < 4; ++i) e.entities.m_entity[i] = static_cast<int32_t>(IntOf(row[7 + i]));
    e.processId = static_cast<int>(IntOf(row[11]));
    return e;
}

}  // namespace

std::string EncodeEventArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += '[';
        for (char c : argument) {
            // Escaping the delimiters lets the reader find where an argument ends: "a ] b" becomes
            // "[a \] b]". An empty list gives "", while a list of one empty argument gives "[]",
            // so the two stay distinct.
            if (c == '\\' || c == '[' || c == ']')
                text += '\\';
            text += c;
        }
        text += ']';
    }
    return text;
}

bool DecodeEventArguments(const std::string& text, std::vector<std::string>* arguments) {
    arguments->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[')
            return false;
        std::string argument;
        for (++i;; ++i) {
            if (i >= text.size())
                return false;  // an argument that does not end
            if (text[i] == ']')
                break;
            // Steps over the backslash so that the next character is taken literally, even a ']'.
            // A text ending right after the backslash, such as "[a\", is refused.
            if (text[i] == '\\' && ++i >= text.size())
                return false;
            argument += text[i];
        }
        ++i;
        arguments->push_back(std::move(argument));
    }
    return true;
}

int InsertEventRow(DBConnection& conn, const EventRecord& event, std::string* err) {
    std::vector<DBValue> params = {
        DBValue::Int(FXTime::GetUnixTime()), DBValue::Int(event.messageId),
        DBValue::Int(event.jobId),           DBValue::Text(Severity(event)),
        DBValue::Int(event.flags),           DBValue::Text(EncodeEventArguments(event.arguments))};
    // Parameters follow the column list by position: six values above, four entities here, then
    // the process id, for eleven placeholders.
    for (int32_t entity : event.entities.m_entity) params.push_back(DBValue::Int(entity));
    params.push_back(DBValue::Int(getpid()));
    return conn.Execute(
        "INSERT INTO UpdEvents (eventTime, messageId, jobId, severity, flags, arguments, entity1, "
        "entity2, entity3, entity4, processId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        params, nullptr, err);
}

int ReadNewestEvents(std::size_t count, std::vector<StoredEvent>* events, std::string* err) {
    events->clear();
    db::DBConnectionLease lease;
    if (!lease.Acquire(err))
        return db::DB_ERROR;
    DBRows rows;
    if (lease.get()->Execute(
            "SELECT id, eventTime, messageId, jobId, severity, flags, arguments, entity1, "
            "entity2, entity3, entity4, processId FROM UpdEvents ORDER BY id DESC LIMIT ?",
            {DBValue::Int(static_cast<int64_t>(count))}, &rows, err) != db::DB_SUCCESS) {
        return db::DB_ERROR;
    }
    for (const auto& row : rows) {
        // EventOfRow indexes up to 11 without checking, so a row of another width is left out and
        // the result can hold fewer than count events.
        if (row.size() == 12)
            events->push_back(EventOfRow(row));
    }
    return db::DB_SUCCESS;
}

}  // namespace platform::suite
