// Internal: which connection of which thread holds an open write transaction on which SQLite
// database, so that a thread never waits for its own lock.
#pragma once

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
};

}  // namespace platform::db
