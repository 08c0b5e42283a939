// Which database a process talks to, from one connection string.
//
// Accepted forms:
//   "sqlite3:<path>" or "sqlite:<path>" or a plain path      -> SQLite file
//   "postgresql://..." or "postgres://..."                    -> PostgreSQL, libpq URI
//   "postgresql:<conninfo>" or "pg:<conninfo>"                -> PostgreSQL, libpq key=value text
//   "host=... dbname=..." (any text holding '=')              -> PostgreSQL, libpq key=value text
// The database in use is, in order: `SetDBConnectionString`, the environment's UPD_DB, the
// setting "Database"/"sConnectionString" (read once per home, again after a disconnect of all
// pooled connections), and the SQLite file "updatepatches.db" in the instance home. A relative
// SQLite path names a file below the instance home (below the current folder only when no home
// is set), so that a home's database never lands wherever a command happened to start.
#pragma once

#include <string>
#include "platform/base/Export.h"
#include "platform/settings/SettingsNames.h"

namespace platform::db {

// Where the connection string may be set.
constexpr const char* kDBSettingsSection = platform::settings::kDatabaseSection;
constexpr const char* kDBConnectionValue = platform::settings::kConnectionStringValue;

enum class DBEngine { SQLite, PostgreSQL };

// What a process may do with its database. Only the program that sets an instance up creates
// its SQLite file; other programs find it missing and fail, and programs that only read open it
// read-only (they then also work on a home they may only read).
enum class DBAccess {
    CreateReadWrite,  // create the SQLite file when it is missing (the default)
    ReadWrite,        // a missing SQLite file is an error
    ReadOnly,         // a missing SQLite file is an error; writes fail
};

struct DBConnectInfo {
    DBEngine engine = DBEngine::SQLite;
    std::string target;  // SQLite: the file path; PostgreSQL: what libpq is given
    std::string key;     // the connection string as given: names one database for pooling
    DBAccess access = DBAccess::CreateReadWrite;  // the process's access when parsed
};

// The access of every connection opened from now on in this process.
UPD_EXPORT void SetDBAccess(DBAccess access);
UPD_EXPORT DBAccess CurrentDBAccess();

bool ParseConnectionString(const std::string& text, DBConnectInfo* out, std::string* err);
UPD_EXPORT bool ParseConnectionString(const std::string& text, DBConnectInfo* out,
                                      std::string* err);

// Overrides the database of this process ("" returns to the default). Idle pooled connections to
// the previous database are closed.
void SetDBConnectionString(const std::string& text);

// The connection string in use now (see above).
UPD_EXPORT std::string CurrentDBConnectionString();

// The default SQLite file: "<home>/updatepatches.db".
std::string DefaultDatabaseFile();

// A connection string with any password replaced by "****", for log lines.
UPD_EXPORT std::string RedactConnectionString(const std::string& text);

}  // namespace platform::db
