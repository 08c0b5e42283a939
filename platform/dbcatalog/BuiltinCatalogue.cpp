#include "platform/dbcatalog/BuiltinCatalogue.h"

#include <mutex>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "platform/dbcatalog/DownloadReportsProbe.h"
#include "platform/dbcatalog/procedures/BuiltinProcedures.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"
#include "platform/dbcatalog/schema/EventScheduleTables.h"

namespace platform::dbcatalog {
namespace {

using db::DB_ERROR;
using db::DB_SUCCESS;

// Creates a table with its indexes (nothing when it exists already).
int CreateTable(db::DBConnection& conn, const db::DBObjectDesc& d, std::string* err) {
    if (conn.Execute(db::CreateTableSql(d, conn.engine()), {}, nullptr, err) != DB_SUCCESS)
        return DB_ERROR;
    for (const auto& ix : db::CreateIndexSql(d)) {
        if (conn.Execute(ix, {}, nullptr, err) != DB_SUCCESS)
            return DB_ERROR;
    }
    return DB_SUCCESS;
}

// Version 2: the events table and the job schedule table.
int MigrateToVersion2(db::DBConnection& conn, std::string* err) {
    if (CreateTable(conn, db::schema::kUpdEventsTable, err) != DB_SUCCESS)
        return DB_ERROR;
    return CreateTable(conn, db::schema::kUpdJobScheduleTable, err);
}

// Version 3: PatchINI is indexed by release, OS and update number; the descriptor pass created
// that index, and the one it replaces (release, update number, OS) only slows the writes.
int MigrateToVersion3(db::DBConnection& conn, std::string* err) {
    return conn.Execute("DROP INDEX IF EXISTS ix_patchini_releaseid_patchid_osid", {}, nullptr,
                        err);
}

// Version 4: the remote caches' reports on their downloads from the content delivery network are
// kept in the database, so that they outlive a restart of the server that took them. A table of
// that name found already (the descriptor pass keeps what it finds) is taken over only when the
// reports can be kept in it: its columns of the descriptor's kinds, no further column a report's
// insert cannot leave out, one row per job and cache, and the store's own statements working on
// it (a constraint or trigger no report meets shows only when one is written).
int MigrateToVersion4(db::DBConnection& conn, std::string* err) {
    if (CreateTable(conn, db::schema::kDownloadReportsTable, err) != DB_SUCCESS)
        return DB_ERROR;
    std::string mismatch;
    if (db::CheckTableShape(conn, db::schema::kDownloadReportsTable, &mismatch, err) != DB_SUCCESS)
        return DB_ERROR;
    if (mismatch.empty()) {
        const std::string refusal = ProbeDownloadReports(conn);
        if (refusal.empty())
            return DB_SUCCESS;
        mismatch = std::string("the table ") + db::schema::kDownloadReportsTableName +
                   " refuses what the store does: " + refusal;
    }
    *err = mismatch +
           "; the download reports cannot be kept in it (move the table aside or drop "
           "it, then run again)";
    return DB_ERROR;
}

void RegisterAll() {
    // A descriptor the engine refuses is left out; the catalogue's tests check every one.
    for (const db::DBObjectDesc* d : db::schema::BuiltinTables()) db::RegisterDBObject(*d);
    db::RegisterDBMigration(2, MigrateToVersion2);
    db::RegisterDBMigration(3, MigrateToVersion3);
    db::RegisterDBMigration(4, MigrateToVersion4);
    for (auto group : db::procedures::AllBuiltinProcedureGroups()) {
        for (const auto& p : group) db::RegisterDBProcedure(p.name, p.access, p.fn);
    }
}

}  // namespace

void RegisterBuiltinCatalogue() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace platform::dbcatalog
