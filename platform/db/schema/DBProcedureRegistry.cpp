/*
 * Keeps one process-wide map from lower-cased names to functions, guarded by a mutex, and runs a
 * function so that its failed writes are undone. A run copies the entry out of the map and then
 * takes one of three paths: a read-only function is called directly, while a writing one gets its
 * own transaction or a savepoint inside the caller's. All three paths call the function through
 * one wrapper, which turns exceptions and error codes into DB_ERROR with a text.
 */
#include "platform/db/schema/DBProcedureRegistry.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/db/DBStatus.h"

namespace platform::db {
namespace {

struct Entry {
    DBProcedureAccess access;
    DBProcedure fn;
};

std::string Fold(const std::string& name) {
    std::string out = name;
    // tolower is undefined for negative values other than EOF, so the character passes through
    // unsigned char first; bytes above 127 are negative where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

// Copies the entry while the lock is held, so the function later runs without it and may itself
// look up, register or run procedures; the mutex is not recursive.
bool Find(const std::string& name, Entry* out) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.entries.find(Fold(name));
    if (it == r.entries.end())
        return false;
    *out = it->second;
    return true;
}

int Call(const Entry& e, const std::string& name, const std::vector<DBValue>& inputs,
         DBConnection& conn, DBRows* rows, std::string* err) {
    DBProcedureCall call{name, inputs, conn, {}, {}};
    int rc = DB_ERROR;
    try {
        rc = e.fn(call);
    } catch (const std::exception& ex) {
        call.error = std::string("procedure failed: ") + ex.what();
        rc = DB_ERROR;
    } catch (...) {
        call.error = "procedure failed";
        rc = DB_ERROR;
    }
    if (rc != DB_SUCCESS) {
        *err = call.error.empty() ? "procedure " + name + " failed" : call.error;
        return DB_ERROR;
    }
    // Filled only on success, so a failed function leaves the caller's rows as they were.
    if (rows)
        *rows = std::move(call.rows);
    return DB_SUCCESS;
}

}  // namespace

bool RegisterDBProcedure(const std::string& name, DBProcedureAccess access, DBProcedure fn) {
    if (name.empty() || !fn)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries[Fold(name)] = Entry{access, std::move(fn)};
    return true;
}

bool IsDBProcedureRegistered(const std::string& name) {
    Entry e;
    return Find(name, &e);
}

int RunDBProcedure(const std::string& name, const std::vector<DBValue>& inputs, DBConnection& conn,
                   DBRows* rows, std::string* err) {
    Entry e;
    if (!Find(name, &e)) {
        *err = "no stored procedure or cursor named " + name + " is known";
        return DB_ERROR;
    }
    if (e.access == DBProcedureAccess::ReadOnly)
        return Call(e, name, inputs, conn, rows, err);
    std::string ignored;
    if (!conn.inTransaction()) {
        if (conn.Begin(err) != DB_SUCCESS)
            return DB_ERROR;
        if (Call(e, name, inputs, conn, rows, err) != DB_SUCCESS) {
            conn.Rollback(&ignored);
            return DB_ERROR;
        }
        return conn.Commit(err);
    }
    if (conn.Execute("SAVEPOINT upd_proc", {}, nullptr, err) != DB_SUCCESS)
        return DB_ERROR;
    if (Call(e, name, inputs, conn, rows, err) != DB_SUCCESS) {
        // ROLLBACK TO undoes the writes but leaves the savepoint open, so a RELEASE has to follow.
        // Errors from both go to a spare string, which keeps the function's own reason in err.
        conn.Execute("ROLLBACK TO SAVEPOINT upd_proc", {}, nullptr, &ignored);
        conn.Execute("RELEASE SAVEPOINT upd_proc", {}, nullptr, &ignored);
        return DB_ERROR;
    }
    return conn.Execute("RELEASE SAVEPOINT upd_proc", {}, nullptr, err);
}

bool InputInt(DBProcedureCall& call, std::size_t index, int64_t* out) {
    // The index counts from 0 but the message counts from 1, so index 0 is reported as "input 1".
    if (index >= call.inputs.size() || !call.inputs[index].toInt(out)) {
        call.error = call.name + ": input " + std::to_string(index + 1) + " is not an integer";
        return false;
    }
    return true;
}

bool InputText(DBProcedureCall& call, std::size_t index, std::string* out) {
    if (index >= call.inputs.size()) {
        call.error = call.name + ": input " + std::to_string(index + 1) + " is missing";
        return false;
    }
    *out = call.inputs[index].toText();
    return true;
}

}  // namespace platform::db
