// Stored procedures and cursors as C++ functions, registered by database object name (compared
// without regard to case). A statement of kind 2 (procedure) or 3 (cursor) runs the function
// registered under its object name with its typed inputs and the statement's connection (its
// transaction's, or a pooled one), and binds the rows the function returns into its row struct
// by position. The functions run portable SQL, so one body serves both engines.
//
// Atomicity: a procedure registered as writing runs inside a transaction of its own when its
// connection has none, and under a savepoint inside the caller's transaction otherwise; a failure
// undoes everything it wrote. Read-only procedures run as they are.
//
// The engine registers no bodies of its own: the catalogue (platform/dbcatalog) registers the
// procedures and cursors the library binds; tests register their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/connection/DBConnection.h"
#include "platform/db/statement/DBValue.h"

namespace platform::db {

struct DBProcedureCall {
    const std::string& name;             // the object name the statement gave
    const std::vector<DBValue>& inputs;  // the statement's inputs, in order
    DBConnection& connection;            // run every statement here
    DBRows rows;                         // the output rows, columns in the binding's order
    std::string error;                   // the reason when the function returns non-zero
};

// Returns DB_SUCCESS, or DB_ERROR with `call.error` set.
using DBProcedure = std::function<int(DBProcedureCall& call)>;

enum class DBProcedureAccess { ReadOnly, Writes };

// Registers (or replaces) the function of an object name. False for an empty name or function.
bool RegisterDBProcedure(const std::string& name, DBProcedureAccess access, DBProcedure fn);

// Whether a function is registered under the name.
bool IsDBProcedureRegistered(const std::string& name);

// Runs the registered function. DB_SUCCESS with the rows, or DB_ERROR with `err` (also when no
// function is registered under the name).
int RunDBProcedure(const std::string& name, const std::vector<DBValue>& inputs, DBConnection& conn,
                   DBRows* rows, std::string* err);

// Helpers for procedure bodies: the integer and text of input `index`, with a clear error when
// the input is missing or of the wrong kind.
bool InputInt(DBProcedureCall& call, std::size_t index, int64_t* out);
bool InputText(DBProcedureCall& call, std::size_t index, std::string* out);

}  // namespace platform::db
