// The schema the layer creates and versions, checked through the engines' own clients.
#include <gtest/gtest.h>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;

namespace {

// Runs each schema test once per engine against a database whose tables the fixture has already
// created. Statements go through the fixture's helpers, the engine's own client or a connection
// the test opens itself, so the layer's view can be compared with what is really stored. The
// registry of descriptors drives EnsureSchema and outlives a single test, which is why expected
// table counts are taken from it and not written as numbers.
class DBSchemaTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(DBSchemaTest);

TEST_P(DBSchemaTest, EveryRegisteredTableHasItsColumns) {
    for (const DBObjectDesc* d : RegisteredTables()) {
        SCOPED_TRACE(d->name);
        // Parity with the descriptor: every column can be selected by its name.
        Query(std::string("SELECT ") + JoinColumnNames(d->columns) + " FROM " + d->name +
              " WHERE 1 = 0");
    }
}

TEST_P(DBSchemaTest, TheEngineClientSeesTheTablesAndTheVersion) {
    const std::string count =
        onPostgres() ? CliQuery(
                           "SELECT count(*) FROM information_schema.tables WHERE "
                           "table_schema = current_schema()")
                     : CliQuery("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    // std::stoul stops at the newline the client prints after the number; the version check below
    // compares text and so has to include it.
    EXPECT_EQ(std::stoul(count), RegisteredTables().size() + 1)
        << "the tables and the version table";
    EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
              std::to_string(kDBSchemaVersion) + "\n");
}

TEST_P(DBSchemaTest, EnsuringTwiceChangesNothing) {
    Exec("INSERT INTO VtGlobalParam (name, value) VALUES ('k', 'v')");
    DBConnectInfo info;
    std::string err;
    ASSERT_TRUE(ParseConnectionString(connectionString(), &info, &err));
    auto conn = DBConnection::Open(info, &err);
    ASSERT_NE(conn, nullptr) << err;
    // The insert above already needed the table, so this call meets a complete schema and must
    // leave the row and the version alone.
    ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
    int version = 0;
    ASSERT_EQ(ReadSchemaVersion(*conn, &version, &err), DB_SUCCESS) << err;
    EXPECT_EQ(version, kDBSchemaVersion);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM VtGlobalParam"), 1);
}

TEST_P(DBSchemaTest, ANewDescriptorAddsItsTableAndColumnsKeepingRows) {
    static const DBColumnDesc v1[] = {{"id", "i"}, {"a", "s"}};
    static const char* const keys[] = {"id"};
    static const DBObjectDesc d1{
        .name = "UpdTestGrow", .columns = v1, .keys = keys, .identityColumn = "id", .indexes = {}};
    ASSERT_TRUE(RegisterDBObject(d1));
    DBConnectInfo info;
    std::string err;
    ASSERT_TRUE(ParseConnectionString(connectionString(), &info, &err));
    auto conn = DBConnection::Open(info, &err);
    ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
    // The id is left out because it is the identity column, which the engine numbers itself.
    Exec("INSERT INTO UpdTestGrow (a) VALUES ('kept')");

    static const DBColumnDesc v2[] = {{"id", "i"}, {"a", "s"}, {"b", "i"}, {"c", "s"}};
    // The index is on b, which the existing table does not have yet, so the column must be added
    // before the index is created.
    static const DBIndexDesc ix[] = {{"b"}};
    static const DBObjectDesc d2{
        .name = "UpdTestGrow", .columns = v2, .keys = keys, .identityColumn = "id", .indexes = ix};
    // Registering the same name again succeeds and the new descriptor takes the place of the old
    // one; the next EnsureSchema then works from v2.
    ASSERT_TRUE(RegisterDBObject(d2));
    ASSERT_EQ(EnsureSchema(*conn, &err), DB_SUCCESS) << err;
    const DBRows rows = Query("SELECT a, b, c FROM UpdTestGrow");
    // One row shows that the table was extended in place and not dropped and created again.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toText(), "kept");
    EXPECT_EQ(rows[0][1], DBValue::Int(0)) << "integers default to 0";
    EXPECT_TRUE(rows[0][2].isNull());
}

TEST_P(DBSchemaTest, HostAndClientNamesCompareWithoutCase) {
    Exec("INSERT INTO APP_Client (name, net_hostname) VALUES ('Client1', 'Host1.Example.COM')");
    EXPECT_EQ(QueryInt("SELECT count(*) FROM APP_Client WHERE net_hostname = ?",
                       {DBValue::Text("host1.example.com")}),
              1);
    // IN has to ignore case just as = does, and the second value matches nothing, so the count
    // stays 1.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM APP_Client WHERE name IN (?, ?)",
                       {DBValue::Text("CLIENT1"), DBValue::Text("x")}),
              1);
}

TEST_P(DBSchemaTest, KeysAreUnique) {
    Exec("INSERT INTO PatchClientStatus (JobStatus, MessageId) VALUES (1, 2)");
    std::string err;
    DBConnectInfo info;
    ASSERT_TRUE(ParseConnectionString(connectionString(), &info, &err));
    auto conn = DBConnection::Open(info, &err);
    // The message ids differ (2 and 3) and only JobStatus repeats, so the key must cover JobStatus
    // alone. Calling Execute directly returns the failure as a code with its error text.
    EXPECT_EQ(conn->Execute("INSERT INTO PatchClientStatus (JobStatus, MessageId) VALUES (1, 3)",
                            {}, nullptr, &err),
              DB_ERROR);
    EXPECT_FALSE(err.empty());
}

}  // namespace
