// Internal: which connection of which thread holds an open write transaction on which SQLite
// database, so that a thread never waits for its own lock.
#pragma once

#include <chrono>
#include <string>

namespace platform::db {

class DBConnection;

class DBWriterRegistry {
  public:
    // The connection through which the calling thread holds a write transaction on `database`,
    // or null.
    static const DBConnection* Holder(const std::string& database);
    static void Claim(const std::string& database, const DBConnection* holder);
    // Forgets every claim of this connection, whichever thread made it.
    static void Release(const DBConnection* holder);

    // The in-process turn of writers on one SQLite database: a writer waits here, and is woken as
    // soon as the previous writer is done, instead of polling the engine's lock. False when the
    // turn did not come within the time-out. A turn may be given back from any thread.
    static bool EnterWriter(const std::string& database, std::chrono::milliseconds timeout);
    static void LeaveWriter(const std::string& database);
};

}  // namespace platform::db
