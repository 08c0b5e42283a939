// The catalogue registered on the engine: every bound procedure and cursor family has a body that
// runs on each engine, registration is idempotent, and the engine itself holds nothing of it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "platform/dbcatalog/procedures/BuiltinProcedures.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;

namespace {

// While set, this program's clock moves a second on from its last answer at every reading: each
// statement a step writes falls in a second of its own, as on a loaded server at a second's turn.
std::atomic<bool> g_tickingClock{false};
std::atomic<std::time_t> g_lastTick{0};

}  // namespace

extern "C" std::time_t time(std::time_t* out) {
    static const auto next =
        reinterpret_cast<std::time_t (*)(std::time_t*)>(::dlsym(RTLD_NEXT, "time"));
    std::time_t now = next(nullptr);
    if (g_tickingClock) {
        std::time_t last = g_lastTick.load();
        now = std::max(now, last) + 1;
        g_lastTick = now;
    }
    if (out)
        *out = now;
    return now;
}

namespace {

// A table of the download reports' name found by the upgrade to the schema that keeps them: its
// columns, and why the upgrade refuses it ("" when it takes it over).
struct UpgradeCase {
    std::string columns;
    std::string reason;
    std::string engineReason = "";  // what the engine said, further on in the reason
};

class CatalogueTest : public dbtest::DbEngineTest {
  protected:
    // A database of the previous schema holding the case's table is opened twice: the upgrade
    // either takes the table over and marks the current schema, or names what differs, changes
    // nothing and leaves the previous version.
    void ExpectUpgrade(const UpgradeCase& c);
};
UPD_DB_ENGINES(CatalogueTest);

// The reason RunDBProcedure gives for a name without a body (DBProcedureRegistry.cpp).
constexpr const char* kNoBody = "no stored procedure or cursor named";

std::unique_ptr<DBConnection> OpenConnection(const std::string& text) {
    DBConnectInfo info;
    std::string err;
    if (!ParseConnectionString(text, &info, &err)) {
        ADD_FAILURE() << err;
        return nullptr;
    }
    auto conn = DBConnection::Open(info, &err);
    if (!conn)
        ADD_FAILURE() << err;
    return conn;
}

TEST_P(CatalogueTest, EveryBoundProcedureAndCursorHasABodyThatRuns) {
    auto conn = OpenConnection(connectionString());
    ASSERT_TRUE(conn);
    int checked = 0;
    for (const DBFamilyDesc* f : schema::BoundFamilies()) {
        if (f->object.kind == DB_KIND_TABLE)
            continue;
        SCOPED_TRACE(f->object.name);
        EXPECT_TRUE(IsDBProcedureRegistered(f->object.name));
        // Without inputs a body either answers or refuses with its own reason; the engine's
        // "no body" answer would mean the family is bound to nothing.
        DBRows rows;
        std::string why;
        RunDBProcedure(f->object.name, {}, *conn, &rows, &why);
        EXPECT_EQ(why.find(kNoBody), std::string::npos) << why;
        EXPECT_FALSE(conn->inTransaction()) << "a failed body left its transaction open";
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// A database stored by the previous schema (update INI records indexed by release, update number
// and OS) is opened: it gets the index by release, OS and number, loses the old one, and the
// engine's planner answers a lookup of one release and OS from the new index. Opened a second
// time, nothing changes.
TEST_P(CatalogueTest, AStoredDatabaseGetsTheUpdateINIIndexByReleaseAndOSWhenOpened) {
    Exec("DROP INDEX ix_patchini_releaseid_osid_patchid");
    Exec("CREATE INDEX ix_patchini_releaseid_patchid_osid ON PatchINI (ReleaseId, PatchId, OSId)");
    Exec("UPDATE UpdSchemaVersion SET version = 2, fingerprint = 'the previous schema'");
    const std::string indexes =
        onPostgres() ? "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                       "tablename = 'patchini' AND indexname LIKE 'ix_%' ORDER BY 1"
                     : "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'PatchINI' AND name LIKE 'ix_%' ORDER BY 1";
    ASSERT_EQ(CliQuery(indexes), "ix_patchini_releaseid_patchid_osid\n");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("opened " + std::to_string(run) + " time(s)");
        auto conn = OpenConnection(connectionString());
        ASSERT_TRUE(conn);
        std::string err;
        ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
        EXPECT_EQ(CliQuery(indexes), "ix_patchini_releaseid_osid_patchid\n");
        EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
                  std::to_string(kDBSchemaVersion) + "\n");
    }
    if (!onPostgres()) {
        const std::string plan = CliQuery(
            "EXPLAIN QUERY PLAN SELECT id, Servicepacks FROM PatchINI WHERE ReleaseId = 15 AND "
            "OSId = 3");
        EXPECT_NE(plan.find("ix_patchini_releaseid_osid_patchid (ReleaseId=? AND OSId=?)"),
                  std::string::npos)
            << plan;
    }
}

// A database of the previous schema, which kept no download reports, is opened: it gets the table
// of the remote caches' download reports, with every column, and the current version. Opened a
// second time, nothing changes.
TEST_P(CatalogueTest, AStoredDatabaseGetsTheDownloadReportsTableWhenOpened) {
    Exec("DROP TABLE UpdDownloadReports");
    Exec("UPDATE UpdSchemaVersion SET version = 3, fingerprint = 'the previous schema'");
    const std::string tables =
        onPostgres() ? "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                       "current_schema() AND table_name = 'upddownloadreports'"
                     : "SELECT lower(name) FROM sqlite_master WHERE type = 'table' AND name = "
                       "'UpdDownloadReports'";
    ASSERT_EQ(CliQuery(tables), "");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("opened " + std::to_string(run) + " time(s)");
        auto conn = OpenConnection(connectionString());
        ASSERT_TRUE(conn);
        std::string err;
        ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
        EXPECT_EQ(CliQuery(tables), "upddownloadreports\n");
        EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
                  std::to_string(kDBSchemaVersion) + "\n");
        EXPECT_EQ(CliQuery("SELECT jobId, clientId, filesToDownload, filesDownloaded, "
                           "countersSet, ended, resultCode, reportedAt FROM UpdDownloadReports"),
                  "");
    }
}

// The reports' columns after jobId and clientId, as integers of the engine.
std::string LaterReportColumns(const std::string& integer) {
    return ", filesToDownload " + integer + ", filesDownloaded " + integer + ", countersSet " +
           integer + ", ended " + integer + ", resultCode " + integer + ", reportedAt " + integer;
}

void CatalogueTest::ExpectUpgrade(const UpgradeCase& c) {
    SCOPED_TRACE(c.columns);
    Exec("DROP TABLE UpdDownloadReports");
    Exec("CREATE TABLE UpdDownloadReports (" + c.columns + ")");
    Exec("UPDATE UpdSchemaVersion SET version = 3, fingerprint = 'the previous schema'");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("opened " + std::to_string(run) + " time(s)");
        auto conn = OpenConnection(connectionString());
        ASSERT_TRUE(conn);
        std::string err;
        const int rc = EnsureSchema(*conn, &err);
        if (c.reason.empty()) {
            EXPECT_EQ(rc, DB_SUCCESS) << err;
            EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
                      std::to_string(kDBSchemaVersion) + "\n");
            continue;
        }
        EXPECT_EQ(rc, DB_ERROR);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find(c.engineReason, err.find(c.reason)), std::string::npos) << err;
        EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"), "3\n");
    }
}

// A table of the reports' name that the reports cannot be kept in (a job id as text, no key on job
// and cache) is refused with the reason, however often the upgrade runs; a table of the same
// columns with the key is taken over.
TEST_P(CatalogueTest, AReportsTableTheUpgradeCannotUseIsRefusedWithTheReason) {
    const std::string integer = onPostgres() ? "bigint" : "BIGINT";
    const std::string rest = LaterReportColumns(integer);
    const UpgradeCase cases[] = {
        {"jobId TEXT, clientId " + integer + rest,
         "schema migration 4: the table UpdDownloadReports holds column jobId as [text], not as "
         "an integer; the download reports cannot be kept in it"},
        {"jobId " + integer + ", clientId " + integer + rest,
         "schema migration 4: the table UpdDownloadReports has no primary key or unique index on "
         "(jobId, clientId)"},
        {"jobId " + integer + ", clientId " + integer + rest + ", PRIMARY KEY (jobId, clientId)",
         ""},
    };
    for (const UpgradeCase& c : cases) ExpectUpgrade(c);
}

// A table of the reports' name with a further column is taken over only when a report's insert,
// which names the reports' columns alone, may leave it out (a default, NULL taken, or a value the
// engine makes); one that takes no NULL and has no default would fail every insert, and is
// refused with the reason.
TEST_P(CatalogueTest, AReportsTableWithAColumnNoInsertFillsIsRefusedWithTheReason) {
    const std::string integer = onPostgres() ? "bigint" : "BIGINT";
    const std::string columns =
        "jobId " + integer + ", clientId " + integer + LaterReportColumns(integer);
    const std::string filled = onPostgres() ? "rowNo BIGINT NOT NULL GENERATED ALWAYS AS IDENTITY"
                                            : "rowNo INTEGER PRIMARY KEY NOT NULL";
    const UpgradeCase cases[] = {
        {columns + ", origin TEXT NOT NULL, PRIMARY KEY (jobId, clientId)",
         "schema migration 4: the table UpdDownloadReports has column origin NOT NULL without a "
         "default, which no row written to it gives"},
        {filled + ", " + columns +
             ", origin TEXT NOT NULL DEFAULT 'home', note TEXT, UNIQUE (jobId, clientId)",
         ""},
    };
    for (const UpgradeCase& c : cases) ExpectUpgrade(c);
}

// A table of the reports' name whose shape is right but which refuses what the store does with a
// report is refused with the engine's reason, and the previous version stays: a CHECK constraint
// that no report meets refuses the report of a download under way, one that only the report of a
// download's end breaks refuses its replacing. A table whose constraint every report meets is
// taken over, and the report the upgrade tried leaves no row.
TEST_P(CatalogueTest, AReportsTableThatRefusesTheStoresReportsIsRefusedWithTheReason) {
    const std::string integer = onPostgres() ? "bigint" : "BIGINT";
    const std::string columns = "jobId " + integer + ", clientId " + integer +
                                LaterReportColumns(integer) + ", PRIMARY KEY (jobId, clientId)";
    const std::string refused =
        "schema migration 4: the table UpdDownloadReports refuses what the store does: a "
        "download report cannot be ";
    const std::string failedCheck =
        onPostgres() ? "violates check constraint" : "CHECK constraint failed";
    const UpgradeCase cases[] = {
        {columns + ", CHECK (ended > 1)", refused + "stored in it: ", failedCheck},
        {columns + ", CHECK (ended = 0)", refused + "replaced in it: ", failedCheck},
        {columns + ", CHECK (filesDownloaded <= filesToDownload AND ended IN (0, 1))", ""},
    };
    for (const UpgradeCase& c : cases) ExpectUpgrade(c);
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM UpdDownloadReports"), "0\n");
}

// The report the upgrade tries on a table it takes over goes with everything it did: a report the
// table held under the same job and client stays as it was.
TEST_P(CatalogueTest, AReportTheTableHeldStaysAsItWasWhenTheUpgradeTakesItOver) {
    const std::string integer = onPostgres() ? "bigint" : "BIGINT";
    const std::string columns = "jobId " + integer + ", clientId " + integer +
                                LaterReportColumns(integer) + ", PRIMARY KEY (jobId, clientId)";
    Exec("DROP TABLE UpdDownloadReports");
    Exec("CREATE TABLE UpdDownloadReports (" + columns + ")");
    Exec("INSERT INTO UpdDownloadReports VALUES (1, 2, 7, 3, 3, 0, 0, 123)");
    Exec("UPDATE UpdSchemaVersion SET version = 3, fingerprint = 'the previous schema'");
    auto conn = OpenConnection(connectionString());
    ASSERT_TRUE(conn);
    std::string err;
    ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
    EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
              std::to_string(kDBSchemaVersion) + "\n");
    EXPECT_EQ(CliQuery("SELECT jobId, clientId, filesToDownload, filesDownloaded, countersSet, "
                       "ended, resultCode, reportedAt FROM UpdDownloadReports"),
              "1|2|7|3|3|0|0|123\n");
}

// The report the upgrade tries is written and read back with the time it was made: an upgrade
// whose statements run across a second's turn takes a table it can use over all the same.
TEST_P(CatalogueTest, AnUpgradeAcrossASecondsTurnTakesTheTableOver) {
    const std::string integer = onPostgres() ? "bigint" : "BIGINT";
    Exec("DROP TABLE UpdDownloadReports");
    Exec("CREATE TABLE UpdDownloadReports (jobId " + integer + ", clientId " + integer +
         LaterReportColumns(integer) + ", PRIMARY KEY (jobId, clientId))");
    Exec("UPDATE UpdSchemaVersion SET version = 3, fingerprint = 'the previous schema'");
    auto conn = OpenConnection(connectionString());
    ASSERT_TRUE(conn);
    std::string err;
    g_tickingClock = true;
    const int rc = EnsureSchema(*conn, &err);
    g_tickingClock = false;
    EXPECT_EQ(rc, DB_SUCCESS) << err;
    EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
              std::to_string(kDBSchemaVersion) + "\n");
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM UpdDownloadReports"), "0\n");
}

TEST(CatalogueRegistration, EveryBodyIsRegisteredOnceUnderItsOwnName) {
    std::set<std::string> names;
    for (auto group : procedures::AllBuiltinProcedureGroups()) {
        for (const auto& p : group) {
            std::string folded = p.name;
            for (char& c : folded)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(names.insert(folded).second) << p.name << " is listed twice";
            EXPECT_TRUE(IsDBProcedureRegistered(p.name)) << p.name;
        }
    }
}

TEST_P(CatalogueTest, RegisteringAgainKeepsWhatATestRegisteredSince) {
    auto conn = OpenConnection(connectionString());
    ASSERT_TRUE(conn);
    const std::size_t tables = RegisteredTables().size();
    ASSERT_TRUE(
        RegisterDBProcedure("getPatchInfo", DBProcedureAccess::ReadOnly, [](DBProcedureCall& call) {
            call.error = "replaced by the test";
            return static_cast<int>(DB_ERROR);
        }));
    platform::dbcatalog::RegisterBuiltinCatalogue();
    platform::dbcatalog::RegisterBuiltinCatalogue();
    EXPECT_EQ(RegisteredTables().size(), tables);
    std::string why;
    EXPECT_EQ(RunDBProcedure("GETPATCHINFO", {}, *conn, nullptr, &why), DB_ERROR);
    EXPECT_EQ(why, "replaced by the test");
    for (const DBObjectDesc* d : schema::BuiltinTables()) {
        EXPECT_NE(FindDBObject(d->name), nullptr) << d->name;
    }
    // Put the catalogue's body back for the tests that follow in this process.
    for (auto group : procedures::AllBuiltinProcedureGroups()) {
        for (const auto& p : group) {
            if (std::string(p.name) == "getPatchInfo") {
                EXPECT_TRUE(RegisterDBProcedure(p.name, p.access, p.fn));
            }
        }
    }
}

}  // namespace
