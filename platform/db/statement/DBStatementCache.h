// Internal: the prepared statements of one connection, kept for the next run of the same text.
//
// Preparing is most of the cost of the library's short statements: SQLite parses and plans the
// text each time, PostgreSQL takes a round trip to the server for it. The same few texts come back
// again and again on a connection (their values are bound, never part of the text), so each is
// prepared once and run again with new values.
//
// An entry is keyed by the SQL text as the caller gave it (with '?' marks: the numbered text the
// engine gets follows from it, so it is made only when the statement is prepared), the kinds of
// its bound values and whether rows are read. Entries go least recently used first beyond the
// capacity, after their statement failed, and all at once when their connection changes the schema
// or closes. A statement is reset after every run, so a kept one holds no read snapshot or lock on
// SQLite between runs.
#pragma once

#include <soci/soci.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/statement/DBValue.h"

namespace platform::db {

// One prepared statement with the places its values are bound from. Its values are copied in
// before each run; the binding stays.
class DBPreparedStatement {
  public:
    // Prepares `sql` (":p1" placeholders) for values of the kinds `params` has now. Throws what
    // SOCI throws when the engine refuses the text.
    DBPreparedStatement(soci::session& session, const std::string& sql,
                        const std::vector<DBValue>& params, bool withRows);
    ~DBPreparedStatement();
    DBPreparedStatement(const DBPreparedStatement&) = delete;
    DBPreparedStatement& operator=(const DBPreparedStatement&) = delete;

    // Runs with `params` (of the kinds it was prepared for). Rows go to `rows` when the statement
    // was prepared with rows. Throws what SOCI throws; the statement is reset either way.
    // `sqlite`: read cells as SQLite stores them (DBRowReader.h). False (nothing run) when the
    // result no longer has the columns it was described with (the schema changed under it).
    bool Run(const std::vector<DBValue>& params, DBRows* rows, long long* affected, bool sqlite);

    // The key of a statement: its text, its values' kinds and whether rows are read.
    static std::string Key(const std::string& sql, const std::vector<DBValue>& params,
                           bool withRows);

  private:
    void Reset(bool sqlite) noexcept;
    bool SameColumns();

    // Bound storage: sized once, never reallocated while the statement refers to it.
    std::vector<std::string> m_texts;
    std::vector<long long> m_ints;
    std::vector<soci::indicator> m_inds;
    soci::row m_row;  // declared before the statement, which refers to it
    std::unique_ptr<soci::statement> m_statement;
    bool m_withRows;
};

// The prepared statements of one connection, least recently used dropped first.
class DBStatementCache {
  public:
    explicit DBStatementCache(std::size_t capacity) : m_capacity(capacity) {}
    ~DBStatementCache();
    DBStatementCache(const DBStatementCache&) = delete;
    DBStatementCache& operator=(const DBStatementCache&) = delete;

    // The statement kept under `key`, or null; a found one becomes the most recently used.
    DBPreparedStatement* Find(const std::string& key);
    // Whether `key` ran before (it is noted now) on this connection or, `processWide`, on any
    // connection of the process (SQLite, where a preparation is local and every run prepares
    // anyway). A text is kept prepared from its second run on: a text made once (one with its
    // integers written in) would cost a preparation and, on PostgreSQL, two more round trips
    // (prepare, later deallocate) for nothing.
    bool SeenBefore(const std::string& key, bool processWide);
    // Keeps `statement` under `key` (which must be absent), dropping the least recently used
    // beyond the capacity.
    DBPreparedStatement* Add(const std::string& key,
                             std::unique_ptr<DBPreparedStatement> statement);
    // Takes the statement under `key` out of use. It is closed at the next DropRetired: closing a
    // PostgreSQL statement is a command of its own, which must not run inside a transaction
    // that a failure has just spoilt.
    void Retire(const std::string& key);
    void DropRetired() { m_retired.clear(); }
    void Clear();
    std::size_t size() const { return m_entries.size(); }

  private:
    using Order = std::list<std::string>;
    struct Entry {
        std::unique_ptr<DBPreparedStatement> statement;
        Order::iterator place;
    };
    std::size_t m_capacity;
    Order m_order;  // most recently used first
    std::unordered_map<std::string, Entry> m_entries;
    std::vector<std::unique_ptr<DBPreparedStatement>> m_retired;
    std::unordered_set<std::size_t> m_seen;  // hashes of keys run once; forgotten when full
};

}  // namespace platform::db
