// The schema this layer keeps: every registered table (DBSchemaRegistry.h) with its columns,
// keys and indexes, and the version table "UpdSchemaVersion".
//
// Versioning: the version table holds one row (the schema version and a fingerprint of the
// registered descriptors). `EnsureSchema` runs in one transaction (serialised between processes):
// it creates what is missing from the descriptors (tables, columns added to existing tables,
// indexes) whenever the fingerprint differs, then applies the numbered migrations above the
// stored version (registered by the catalogue, RegisterDBMigration), then stores the current
// version. A database written by a newer program (a
// higher version) is left untouched. Columns are never dropped or retyped by the descriptor pass;
// such changes are numbered migrations.
//
// Column types: "i" INTEGER (BIGINT on SQLite, see DBSchemaDdl.cpp), "b"/"x" BIGINT (integers
// default to 0), texts TEXT. The identity
// column is INTEGER PRIMARY KEY on SQLite and an identity column on PostgreSQL; other key columns
// form the primary key, or a unique index when an identity column exists. Columns flagged
// DBColumnNoCase compare without regard to letter case (NOCASE on SQLite, an ICU collation on
// PostgreSQL).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db {

// The schema version this program writes. Raising it goes with registering the migration that
// brings a database of the previous version to it.
constexpr int kDBSchemaVersion = 4;

// A numbered migration: brings a database from version (n - 1) to n beyond what the descriptor
// pass does (renames, retypes, data fixes). Runs inside the schema transaction on `conn`;
// DB_SUCCESS, or DB_ERROR with the reason in the text.
using DBMigration = std::function<int(DBConnection& conn, std::string* err)>;

// Registers (or replaces) the migration to `version` (2 to kDBSchemaVersion; version 1 is the
// first schema). Register before the first connection opens a database. False, and nothing
// registered, for a version out of range or an empty function.
bool RegisterDBMigration(int version, DBMigration apply);

// Creates or migrates the schema of the connection's database. DB_SUCCESS or DB_ERROR.
UPD_EXPORT int EnsureSchema(DBConnection& conn, std::string* err);

// The stored schema version; 0 when the database has none yet.
UPD_EXPORT int ReadSchemaVersion(DBConnection& conn, int* version, std::string* err);

// Whether the table the database holds under the descriptor's name is one the descriptor's users
// can work on: every column of the descriptor there, an integer column as an integer and a text
// as a text, no further column that an insert of the descriptor's columns leaves without a value
// it takes (NOT NULL with no default and no value the engine makes), and the descriptor's keys
// its primary key or a unique index. DB_SUCCESS with
// `mismatch` empty, or naming what differs; DB_ERROR when the database fails.
int CheckTableShape(DBConnection& conn, const DBObjectDesc& desc, std::string* mismatch,
                    std::string* err);

// The DDL of one table and of its indexes for an engine.
std::string CreateTableSql(const DBObjectDesc& desc, DBEngine engine);
std::vector<std::string> CreateIndexSql(const DBObjectDesc& desc);
std::string ColumnDefinition(const DBObjectDesc& desc, const DBColumnDesc& col, DBEngine engine);

}  // namespace platform::db
