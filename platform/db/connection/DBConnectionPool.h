// The process's pool of idle connections, per database. Statements outside a transaction lease a
// connection for the time they run; a DBtran leases one for its whole life. The first connection
// to a database in a process brings its schema up to date (DBSchema.h).
#pragma once

#include <memory>
#include <string>

#include "platform/db/connection/DBConnection.h"

namespace platform::db {

class DBConnectionPool {
  public:
    static DBConnectionPool& Instance();

    // A connection to the database in use now; null (and `err`) when none can be opened.
    std::unique_ptr<DBConnection> Acquire(std::string* err);
    // Gives a connection back: kept for reuse unless it is broken, still in a transaction, opened
    // before the last DisconnectAll or beyond the number of idle connections kept.
    void Release(std::unique_ptr<DBConnection> conn);
    // Closes every idle connection; leased ones close when they come back. Returns how many
    // connections were closed now.
    int DisconnectAll();
    // Forgets that the schema was checked (tests that drop and recreate a database).
    void ForgetSchemaChecks();

    std::size_t idleCount();

  private:
    DBConnectionPool() = default;
    struct State;
    State& state();
};

// Leases a pooled connection for one scope and gives it back at the end.
class DBConnectionLease {
  public:
    DBConnectionLease() = default;
    ~DBConnectionLease();
    DBConnectionLease(const DBConnectionLease&) = delete;
    DBConnectionLease& operator=(const DBConnectionLease&) = delete;

    bool Acquire(std::string* err);
    DBConnection* get() const { return m_conn.get(); }
    void Return();

  private:
    std::unique_ptr<DBConnection> m_conn;
};

}  // namespace platform::db
