// Creation and migration of the schema.
#include "platform/db/schema/DBSchema.h"

#include <strings.h>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBSchemaRegistry.h"

namespace platform::db {
namespace {

// IF NOT EXISTS is needed because this runs on each schema check, before the stored version is
// read.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS UpdSchemaVersion (id INTEGER PRIMARY KEY, version INTEGER NOT "
    "NULL, fingerprint TEXT)";

// Two processes that open a fresh PostgreSQL database at once must not both create tables.
constexpr const char* kPgSchemaLock = "SELECT pg_advisory_xact_lock(815700211)";

// Level 2 strength ignores case but still tells accents apart. The collation has to be
// nondeterministic, because a deterministic one breaks ties by bytes and would still hold "A" and
// "a" to be different.
constexpr const char* kPgCollation =
    "CREATE COLLATION IF NOT EXISTS upd_nocase (provider = icu, locale = 'und-u-ks-level2', "
    "deterministic = false)";

// The numbered migrations the catalogue registered, by version. Version 1 is the first schema and
// needs none.
struct MigrationRegistry {
    std::mutex mutex;
    std::map<int, DBMigration> migrations;
};

MigrationRegistry& Migrations() {
    static MigrationRegistry r;
    return r;
}

// Returns a copy, so the migrations run without the lock held. The map is ordered by version,
// which is what makes the caller apply them in ascending order.
std::map<int, DBMigration> MigrationsSnapshot() {
    MigrationRegistry& r = Migrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.migrations;
}

// Mixes in one byte at a time by xor, then multiply; the unsigned product wraps modulo 2^64. The
// result is stored in databases, so changing a constant or the order of steps makes stored
// fingerprints differ and sends those databases through the descriptor pass again.
uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Hashes the generated SQL rather than the descriptors, so a change in the DDL text or in
// registration order counts as a schema change too. The value depends on the engine.
std::string Fingerprint(DBEngine engine) {
    std::string all;
    for (const DBObjectDesc* d : RegisteredTables()) {
        all += CreateTableSql(*d, engine) + ";";
        for (const auto& ix : CreateIndexSql(*d)) all += ix + ";";
    }
    return std::to_string(Fnv1a(all));
}

int ExistingColumns(DBConnection& conn, const DBObjectDesc& d, std::vector<std::string>* names,
                    std::string* err) {
    DBRows rows;
    names->clear();
    if (conn.engine() == DBEngine::SQLite) {
        if (conn.Execute(std::string("PRAGMA table_info(") + d.name + ")", {}, &rows, err) !=
            DB_SUCCESS) {
            return DB_ERROR;
        }
        for (const auto& r : rows) {
            if (r.size() > 1)
                names->push_back(r[1].toText());
        }
        return DB_SUCCESS;
    }
    const char* sql =
        "SELECT column_name FROM information_schema.columns WHERE table_schema = "
        "current_schema() AND table_name = lower(?)";
    if (conn.Execute(sql, {DBValue::Text(d.name)}, &rows, err) != DB_SUCCESS)
        return DB_ERROR;
    for (const auto& r : rows) {
        if (!r.empty())
            names->push_back(r[0].toText());
    }
    return DB_SUCCESS;
}

// An existing table stays as it is at the first step, so its missing columns are then added one by
// one. Indexes come last because they may name a column that was only just added.
int EnsureTable(DBConnection& conn, const DBObjectDesc& d, std::string* err) {
    if (conn.Execute(CreateTableSql(d, conn.engine()), {}, nullptr, err) != DB_SUCCESS) {
        *err = std::string("creating table ") + d.name + ": " + *err;
        return DB_ERROR;
    }
    std::vector<std::string> have;
    if (ExistingColumns(conn, d, &have, err) != DB_SUCCESS)
        return DB_ERROR;
    for (const auto& col : d.columns) {
        bool found = false;
        // PostgreSQL folds unquoted names to lower case, so jobId comes back as jobid; an exact
        // comparison would try to add the column a second time.
        for (const auto& h : have) found = found || strcasecmp(h.c_str(), col.name) == 0;
        if (found)
            continue;
        const std::string add = std::string("ALTER TABLE ") + d.name + " ADD COLUMN " +
                                ColumnDefinition(d, col, conn.engine());
        if (conn.Execute(add, {}, nullptr, err) != DB_SUCCESS) {
            *err = std::string("adding column ") + col.name + " to " + d.name + ": " + *err;
            return DB_ERROR;
        }
    }
    for (const auto& ix : CreateIndexSql(d)) {
        if (conn.Execute(ix, {}, nullptr, err) != DB_SUCCESS) {
            *err = std::string("indexing table ") + d.name + ": " + *err;
            return DB_ERROR;
        }
    }
    return DB_SUCCESS;
}

// A missing row, or a version that is not an integer, reads as version 0, which the caller treats
// as older than any migration.
int ReadVersionRow(DBConnection& conn, int* version, std::string* fingerprint, std::string* err) {
    DBRows rows;
    if (conn.Execute("SELECT version, fingerprint FROM UpdSchemaVersion WHERE id = 1", {}, &rows,
                     err) != DB_SUCCESS) {
        return DB_ERROR;
    }
    *version = 0;
    fingerprint->clear();
    if (!rows.empty() && rows[0].size() == 2) {
        int64_t v = 0;
        if (rows[0][0].toInt(&v))
            *version = static_cast<int>(v);
        *fingerprint = rows[0][1].toText();
    }
    return DB_SUCCESS;
}

// Deleting first leaves exactly one row whatever the table held, and needs no engine-specific
// upsert. The caller's transaction keeps the two statements together.
int WriteVersionRow(DBConnection& conn, const std::string& fingerprint, std::string* err) {
    if (conn.Execute("DELETE FROM UpdSchemaVersion", {}, nullptr, err) != DB_SUCCESS) {
        return DB_ERROR;
    }
    return conn.Execute("INSERT INTO UpdSchemaVersion (id, version, fingerprint) VALUES (1, ?, ?)",
                        {DBValue::Int(kDBSchemaVersion), DBValue::Text(fingerprint)}, nullptr, err);
}

// The order matters. On PostgreSQL the lock comes first and is held until the transaction ends, so
// a second process waits here before it reads the version. The collation must exist before tables
// whose columns use it, and the version row is written last, once everything before it has
// succeeded.
int EnsureInTransaction(DBConnection& conn, std::string* err) {
    if (conn.engine() == DBEngine::PostgreSQL) {
        // The lock function answers with a void value, which is not fetched.
        if (conn.Execute(kPgSchemaLock, {}, nullptr, err) != DB_SUCCESS)
            return DB_ERROR;
    }
    if (conn.Execute(kVersionTable, {}, nullptr, err) != DB_SUCCESS)
        return DB_ERROR;
    int version = 0;
    std::string stored;
    if (ReadVersionRow(conn, &version, &stored, err) != DB_SUCCESS)
        return DB_ERROR;
    if (version > kDBSchemaVersion)
        return DB_SUCCESS;  // a newer program's database
    const std::string fingerprint = Fingerprint(conn.engine());
    // Both have to match: the current version with another fingerprint still runs the descriptor
    // pass, but then no migration is above the stored version.
    if (version == kDBSchemaVersion && stored == fingerprint)
        return DB_SUCCESS;
    if (conn.engine() == DBEngine::PostgreSQL &&
        conn.Execute(kPgCollation, {}, nullptr, err) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const DBObjectDesc* d : RegisteredTables()) {
        if (EnsureTable(conn, *d, err) != DB_SUCCESS)
            return DB_ERROR;
    }
    // A database at version 2 gets migrations 3 and 4, in that order. A new database reads as
    // version 0 and so runs all the registered migrations, after its tables were created in their
    // current form; a migration must therefore cope with a schema that already has its change.
    for (const auto& [number, apply] : MigrationsSnapshot()) {
        if (number > version && apply(conn, err) != DB_SUCCESS) {
            *err = "schema migration " + std::to_string(number) + ": " + *err;
            return DB_ERROR;
        }
    }
    return WriteVersionRow(conn, fingerprint, err);
}

}  // namespace

bool RegisterDBMigration(int version, DBMigration apply) {
    if (version < 2 || version > kDBSchemaVersion || !apply)
        return false;
    MigrationRegistry& r = Migrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.migrations[version] = std::move(apply);
    return true;
}

int EnsureSchema(DBConnection& conn, std::string* err) {
    if (conn.Begin(err) != DB_SUCCESS)
        return DB_ERROR;
    if (EnsureInTransaction(conn, err) != DB_SUCCESS) {
        // The rollback's own error is dropped so that err keeps the reason the schema step failed.
        std::string ignored;
        conn.Rollback(&ignored);
        return DB_ERROR;
    }
    return conn.Commit(err);
}

int ReadSchemaVersion(DBConnection& conn, int* version, std::string* err) {
    *version = 0;
    // Asks the engine's catalogue first, because selecting from a missing table would be an error
    // instead of version 0, and on PostgreSQL would abort a transaction already open. The name is
    // compared in lower case, as PostgreSQL stores it for the unquoted CREATE TABLE.
    const char* probe = conn.engine() == DBEngine::SQLite
                            ? "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                              "lower(name) = 'updschemaversion'"
                            : "SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = current_schema() AND table_name = 'updschemaversion'";
    DBRows rows;
    if (conn.Execute(probe, {}, &rows, err) != DB_SUCCESS)
        return DB_ERROR;
    if (rows.empty())
        return DB_SUCCESS;  // no schema yet
    std::string fingerprint;
    return ReadVersionRow(conn, version, &fingerprint, err);
}

}  // namespace platform::db
