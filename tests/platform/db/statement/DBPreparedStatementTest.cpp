// Statements kept prepared per connection, and transactions without per-statement savepoints.
#include <gtest/gtest.h>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/connection/DBtran.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;
using namespace dbtest;

namespace {

class DBPreparedStatementTest : public DbEngineTest {
  protected:
    std::unique_ptr<DBConnection> Open() {
        DBConnectInfo info;
        std::string err;
        EXPECT_TRUE(ParseConnectionString(connectionString(), &info, &err)) << err;
        auto conn = DBConnection::Open(info, &err);
        EXPECT_NE(conn, nullptr) << err;
        return conn;
    }
    static int Run(DBConnection& c, const std::string& sql, const std::vector<DBValue>& params,
                   DBRows* rows = nullptr, std::string* error = nullptr) {
        std::string err;
        const int rc = c.Execute(sql, params, rows, &err);
        if (error != nullptr)
            *error = err;
        return rc;
    }
};
UPD_DB_ENGINES(DBPreparedStatementTest);

TEST_P(DBPreparedStatementTest, AStatementRunsAgainWithNewValuesPreparedOnce) {
    Exec("CREATE TABLE prep_t (id INTEGER, name VARCHAR(64))");
    auto c = Open();
    ASSERT_NE(c, nullptr);
    const std::string insert = "INSERT INTO prep_t (id, name) VALUES (?, ?)";
    // The first run prepares for that run alone; the second keeps the statement.
    ASSERT_EQ(Run(*c, "DELETE FROM prep_t", {}), DB_SUCCESS);
    ASSERT_EQ(Run(*c, "DELETE FROM prep_t", {}), DB_SUCCESS);
    long long prepared = c->prepareCount();
    ASSERT_EQ(Run(*c, "DELETE FROM prep_t", {}), DB_SUCCESS);
    EXPECT_EQ(c->prepareCount(), prepared);
    ASSERT_EQ(Run(*c, insert, {DBValue::Int(0), DBValue::Text("zero")}), DB_SUCCESS);
    ASSERT_EQ(Run(*c, insert, {DBValue::Int(1), DBValue::Text("one")}), DB_SUCCESS);
    ASSERT_EQ(Run(*c, "DELETE FROM prep_t WHERE id = ?", {DBValue::Int(0)}), DB_SUCCESS);
    prepared = c->prepareCount();
    // Same kinds: no new preparation. A text containing quotes and SQL stays a value.
    ASSERT_EQ(Run(*c, insert, {DBValue::Int(2), DBValue::Text("it's'); DROP TABLE prep_t; --")}),
              DB_SUCCESS);
    ASSERT_EQ(Run(*c, insert, {DBValue::Int(3), DBValue::Null()}), DB_SUCCESS);
    EXPECT_EQ(c->prepareCount(), prepared);
    // Other kinds for the same text: a statement of their own.
    ASSERT_EQ(Run(*c, insert, {DBValue::Text("4"), DBValue::Text("four")}), DB_SUCCESS);
    EXPECT_EQ(c->prepareCount(), prepared + 1);
    prepared = c->prepareCount();

    const std::string select = "SELECT id, name FROM prep_t WHERE id >= ? ORDER BY id";
    // Each case: the lower bound and the rows expected, from the same prepared statement.
    const struct {
        int from;
        std::vector<std::string> names;
    } cases[] = {{1, {"one", "it's'); DROP TABLE prep_t; --", "", "four"}},
                 {3, {"", "four"}},
                 {9, {}},
                 {2, {"it's'); DROP TABLE prep_t; --", "", "four"}}};
    const long long beforeSelects = c->prepareCount();
    for (const auto& k : cases) {
        DBRows rows;
        ASSERT_EQ(Run(*c, select, {DBValue::Int(k.from)}, &rows), DB_SUCCESS);
        ASSERT_EQ(rows.size(), k.names.size()) << "from " << k.from;
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][1].toText(), k.names[i]);
    }
    EXPECT_EQ(c->prepareCount(), beforeSelects + 2) << "once for the first run, once kept";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t WHERE name IS NULL"), 1);
    // The engine's own client sees what was stored through the kept statements.
    EXPECT_EQ(CliQuery("SELECT count(*) FROM prep_t"), "4\n");
}

// On SQLite a text one connection ran is kept from its first run on the next: a server's sessions
// each get a connection of their own at first, and each would otherwise prepare every text twice.
// On PostgreSQL each connection keeps a text from its own second run (a preparation there costs
// round trips).
TEST_P(DBPreparedStatementTest, ATextRunOnOneConnectionIsKeptFromTheFirstRunOnAnother) {
    Exec("CREATE TABLE prep_t (id INTEGER, name VARCHAR(64))");
    Exec("INSERT INTO prep_t (id, name) VALUES (7, 'seven')");
    auto first = Open();
    auto second = Open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string select = "SELECT name FROM prep_t WHERE id = ? AND name <> 'shared-text'";
    DBRows rows;
    ASSERT_EQ(Run(*first, select, {DBValue::Int(7)}, &rows), DB_SUCCESS);
    const long long before = second->prepareCount();
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(Run(*second, select, {DBValue::Int(7)}, &rows), DB_SUCCESS);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].toText(), "seven");
    }
    EXPECT_EQ(second->prepareCount(), before + (onPostgres() ? 2 : 1));
}

TEST_P(DBPreparedStatementTest, AKeptStatementHoldsNoLockBetweenRuns) {
    Exec("CREATE TABLE prep_t (id INTEGER)");
    Exec("INSERT INTO prep_t (id) VALUES (1)");
    Exec("INSERT INTO prep_t (id) VALUES (2)");
    auto reader = Open();
    ASSERT_NE(reader, nullptr);
    // Rows asked for but not read: the statement is reset all the same. Each runs twice, so
    // that it is kept.
    DBRows rows;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Run(*reader, "SELECT id FROM prep_t", {}, nullptr), DB_SUCCESS);
        ASSERT_EQ(Run(*reader, "SELECT id FROM prep_t WHERE id > ?", {DBValue::Int(0)}, &rows),
                  DB_SUCCESS);
    }
    // Another connection may write and checkpoint the whole log while the reader idles.
    auto writer = Open();
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(Run(*writer, "DELETE FROM prep_t WHERE id = ?", {DBValue::Int(1)}), DB_SUCCESS);
    if (!onPostgres()) {
        DBRows check;
        // A passive checkpoint copies back only the frames no reader's snapshot still needs.
        ASSERT_EQ(Run(*writer, "PRAGMA wal_checkpoint(PASSIVE)", {}, &check), DB_SUCCESS);
        ASSERT_EQ(check.size(), 1u);
        ASSERT_EQ(check[0].size(), 3u);
        EXPECT_EQ(check[0][1].toText(), check[0][2].toText())
            << "a reader's snapshot held frames of the log back";
    }
    ASSERT_EQ(Run(*reader, "SELECT id FROM prep_t WHERE id > ?", {DBValue::Int(0)}, &rows),
              DB_SUCCESS);
    ASSERT_EQ(rows.size(), 1u) << "the kept statement reads the new state";
}

TEST_P(DBPreparedStatementTest, AKeptStatementFollowsASchemaChangeElsewhere) {
    Exec("CREATE TABLE prep_t (id INTEGER)");
    Exec("INSERT INTO prep_t (id) VALUES (7)");
    auto c = Open();
    ASSERT_NE(c, nullptr);
    DBRows rows;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Run(*c, "SELECT * FROM prep_t", {}, &rows), DB_SUCCESS);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 1u);
    Exec("ALTER TABLE prep_t ADD COLUMN extra INTEGER");
    Exec("UPDATE prep_t SET extra = 8");
    std::string err;
    ASSERT_EQ(Run(*c, "SELECT * FROM prep_t", {}, &rows, &err), DB_SUCCESS) << err;
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][1].toText(), "8");
    // The same inside a transaction with savepoints.
    ASSERT_EQ(Run(*c, "SELECT * FROM prep_t", {}, &rows, &err), DB_SUCCESS) << err;
    Exec("ALTER TABLE prep_t ADD COLUMN more INTEGER");
    ASSERT_EQ(c->Begin(&err), DB_SUCCESS) << err;
    ASSERT_EQ(Run(*c, "SELECT * FROM prep_t", {}, &rows, &err), DB_SUCCESS) << err;
    EXPECT_EQ(rows[0].size(), 3u);
    ASSERT_EQ(c->Commit(&err), DB_SUCCESS) << err;
}

TEST_P(DBPreparedStatementTest, WithoutSavepointsAFailureSpoilsTheTransaction) {
    Exec("CREATE TABLE prep_t (id INTEGER PRIMARY KEY)");
    // Each case: savepoints kept or not, and the rows stored after a duplicate key in the middle.
    for (const bool savepoints : {true, false}) {
        SCOPED_TRACE(savepoints ? "with savepoints" : "without savepoints");
        Exec("DELETE FROM prep_t");
        int committed = 0;
        {
            DBtran tran;
            tran.setStatementSavepoints(savepoints);
            ASSERT_EQ(tran.startTran(), DB_SUCCESS) << tran.getLastError();
            std::string err;
            DBConnection* c = tran.connection(&err);
            ASSERT_NE(c, nullptr) << err;
            const std::string insert = "INSERT INTO prep_t (id) VALUES (?)";
            const long long before = c->statementCount();
            ASSERT_EQ(Run(*c, insert, {DBValue::Int(1)}), DB_SUCCESS);
            if (onPostgres()) {
                // With savepoints: the statement, and the savepoint for the next one sent ahead.
                EXPECT_EQ(c->statementCount() - before, savepoints ? 2 : 1);
            }
            EXPECT_EQ(Run(*c, insert, {DBValue::Int(1)}), DB_ERROR) << "duplicate key";
            EXPECT_EQ(Run(*c, insert, {DBValue::Int(2)}), savepoints ? DB_SUCCESS : DB_ERROR);
            committed = tran.commitTran();
        }
        EXPECT_EQ(committed, savepoints ? DB_SUCCESS : DB_ERROR)
            << "a spoilt transaction must not report a commit";
        EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t"), savepoints ? 2 : 0);
        // The pooled connection is whole again for the next transaction.
        DBtran next;
        ASSERT_EQ(next.startTran(), DB_SUCCESS);
        std::string err;
        DBConnection* c = next.connection(&err);
        ASSERT_NE(c, nullptr) << err;
        EXPECT_EQ(Run(*c, "INSERT INTO prep_t (id) VALUES (?)", {DBValue::Int(7)}), DB_SUCCESS);
        EXPECT_EQ(Run(*c, "INSERT INTO prep_t (id) VALUES (?)", {DBValue::Int(7)}), DB_ERROR);
        EXPECT_EQ(Run(*c, "INSERT INTO prep_t (id) VALUES (?)", {DBValue::Int(5)}), DB_SUCCESS)
            << "savepoints are back by default";
        EXPECT_EQ(next.commitTran(), DB_SUCCESS);
    }
}

// Each statement of a transaction with savepoints runs under a savepoint set for it after the one
// before succeeded (on PostgreSQL sent ahead of it): a failure anywhere in a run of statements
// undoes that statement alone, reads, a plan gone stale and the caller's own savepoints included.
TEST_P(DBPreparedStatementTest, AFailedStatementAmongOthersIsUndoneAloneWhereverItFalls) {
    Exec("CREATE TABLE prep_t (id INTEGER PRIMARY KEY)");
    Exec("CREATE TABLE prep_s (id INTEGER)");
    Exec("INSERT INTO prep_s (id) VALUES (1)");
    const std::string insert = "INSERT INTO prep_t (id) VALUES (?)";
    const std::string wide = "SELECT * FROM prep_s";
    struct Step {
        std::string text;
        std::vector<DBValue> params;
        int expected;
        const char* what;
    };
    const std::vector<Step> before = {
        {insert, {DBValue::Int(1)}, DB_SUCCESS, "first write"},
        {"SELECT id FROM prep_missing", {}, DB_ERROR, "a read that fails"},
        {insert, {DBValue::Int(2)}, DB_SUCCESS, "write after a failed read"},
        {insert, {DBValue::Int(2)}, DB_ERROR, "duplicate key"},
        {insert, {DBValue::Int(2)}, DB_ERROR, "a failure right after a failure"},
        {"SAVEPOINT mine", {}, DB_SUCCESS, "the caller's savepoint"},
        {insert, {DBValue::Int(3)}, DB_SUCCESS, "write under the caller's savepoint"},
        {"ROLLBACK TO SAVEPOINT mine", {}, DB_SUCCESS, "the caller undoes it"},
        {insert, {DBValue::Int(4)}, DB_SUCCESS, "write after the caller's rollback"},
        {insert, {DBValue::Int(4)}, DB_ERROR, "duplicate key inside the caller's savepoint"},
        {"RELEASE SAVEPOINT mine", {}, DB_SUCCESS, "the caller releases its savepoint"},
    };
    const std::vector<Step> after = {
        {insert, {DBValue::Int(1)}, DB_ERROR, "duplicate key after the stale plan"},
        {insert, {DBValue::Int(5)}, DB_SUCCESS, "last write"},
    };
    DBtran tran;
    std::string err;
    DBConnection* c = tran.connection(&err);
    ASSERT_NE(c, nullptr) << err;
    // Kept prepared before the transaction, its plan goes stale in the middle of it.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Run(*c, wide, {}), DB_SUCCESS);
    ASSERT_EQ(tran.startTran(), DB_SUCCESS) << tran.getLastError();
    auto runAll = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            EXPECT_EQ(Run(*c, step.text, step.params, nullptr, &err), step.expected) << err;
        }
    };
    runAll(before);
    // On SQLite another connection could not change the schema while the transaction writes.
    if (onPostgres()) {
        auto other = Open();
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(Run(*other, "ALTER TABLE prep_s ADD COLUMN extra INTEGER", {}, nullptr, &err),
                  DB_SUCCESS)
            << err;
    }
    DBRows rows;
    ASSERT_EQ(Run(*c, wide, {}, &rows, &err), DB_SUCCESS) << err;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), onPostgres() ? 2u : 1u);
    runAll(after);
    ASSERT_EQ(tran.commitTran(), DB_SUCCESS) << tran.getLastError();
    EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t"), 4);
    EXPECT_EQ(QueryInt("SELECT sum(id) FROM prep_t"), 1 + 2 + 4 + 5);
}

// A caller's savepoint set again under a name the server took before, and the release of one set
// in the same transaction, are not waited for on PostgreSQL: each round of the same steps, the
// first with every exchange waited and the later ones without, leaves the same rows and answers
// the same, nested savepoints and a failure under them included.
TEST_P(DBPreparedStatementTest, ACallersSavepointsSetAgainKeepWhatTheFirstOnesDid) {
    Exec("CREATE TABLE prep_t (id INTEGER PRIMARY KEY)");
    struct Step {
        std::string text;
        int id;  // the row to insert, or 0 for the text alone
        int expected;
        const char* what;
    };
    const std::vector<Step> steps = {
        {"SAVEPOINT outer_sp", 0, DB_SUCCESS, "the caller's savepoint"},
        {"", 1, DB_SUCCESS, "a write under it"},
        {"SAVEPOINT inner_sp", 0, DB_SUCCESS, "a savepoint inside it"},
        {"", 2, DB_SUCCESS, "a write under both"},
        {"", 2, DB_ERROR, "duplicate key under both"},
        {"RELEASE SAVEPOINT outer_sp", 0, DB_SUCCESS, "releasing the outer ends both"},
        {"", 3, DB_SUCCESS, "a write after the release"},
        {"SAVEPOINT outer_sp", 0, DB_SUCCESS, "the savepoint again"},
        {"", 4, DB_SUCCESS, "a write to be undone"},
        {"ROLLBACK TO SAVEPOINT outer_sp", 0, DB_SUCCESS, "the caller undoes it"},
        {"RELEASE outer_sp", 0, DB_SUCCESS, "and releases it"},
    };
    constexpr int kRounds = 3;
    DBtran tran;
    ASSERT_EQ(tran.startTran(), DB_SUCCESS) << tran.getLastError();
    std::string err;
    DBConnection* c = tran.connection(&err);
    ASSERT_NE(c, nullptr) << err;
    for (int round = 0; round < kRounds; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) + " in round " + std::to_string(round + 1));
            const int rc = step.id == 0 ? Run(*c, step.text, {}, nullptr, &err)
                                        : Run(*c, "INSERT INTO prep_t (id) VALUES (?)",
                                              {DBValue::Int(round * 10 + step.id)}, nullptr, &err);
            EXPECT_EQ(rc, step.expected) << err;
        }
    }
    ASSERT_EQ(tran.commitTran(), DB_SUCCESS) << tran.getLastError();
    // Each round keeps 1, 2 and 3 (4 was undone, the second 2 failed alone).
    EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t"), 3 * kRounds);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t WHERE id % 10 = 4"), 0);
}

// A caller's savepoint that was not waited for, on a connection lost before the next statement:
// the statement and the commit fail and nothing of the transaction is stored.
TEST_P(DBPreparedStatementTest, ALostConnectionAfterASavepointNotWaitedForFailsTheCommit) {
    if (!onPostgres())
        GTEST_SKIP() << "a PostgreSQL server process is ended from outside";
    Exec("CREATE TABLE prep_t (id INTEGER PRIMARY KEY)");
    DBtran tran;
    ASSERT_EQ(tran.startTran(), DB_SUCCESS) << tran.getLastError();
    std::string err;
    DBConnection* c = tran.connection(&err);
    ASSERT_NE(c, nullptr) << err;
    DBRows pid;
    ASSERT_EQ(Run(*c, "SELECT pg_backend_pid()::text", {}, &pid, &err), DB_SUCCESS) << err;
    ASSERT_EQ(Run(*c, "INSERT INTO prep_t (id) VALUES (?)", {DBValue::Int(1)}), DB_SUCCESS);
    // The first savepoint of the name is waited for, the second one not.
    ASSERT_EQ(Run(*c, "SAVEPOINT mine", {}), DB_SUCCESS);
    ASSERT_EQ(Run(*c, "RELEASE SAVEPOINT mine", {}), DB_SUCCESS);
    ASSERT_EQ(Run(*c, "SAVEPOINT mine", {}), DB_SUCCESS);
    auto other = Open();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Run(*other, "SELECT pg_terminate_backend(" + pid[0][0].textValue() + ")", {}, nullptr,
                  &err),
              DB_SUCCESS)
        << err;
    EXPECT_EQ(Run(*c, "INSERT INTO prep_t (id) VALUES (?)", {DBValue::Int(2)}), DB_ERROR);
    EXPECT_NE(tran.commitTran(), DB_SUCCESS);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM prep_t"), 0);
}

// A read transaction sees what the server's isolation gives it: on SQLite and at serializable one
// view from its first read on, at read committed (PostgreSQL's default) what was committed when
// each statement began. A write is refused in it either way, and without savepoints a failed read
// spoils it: later reads and the commit fail.
TEST_P(DBPreparedStatementTest, AReadTransactionSeesWhatItsIsolationGivesAndOnlyReads) {
    Exec("CREATE TABLE prep_t (id INTEGER PRIMARY KEY)");
    struct Case {
        std::string options;  // added to the connection string
        int64_t seen;         // rows the second read sees after another connection added one
    };
    std::vector<Case> cases = {{"", onPostgres() ? 2 : 1}};
    if (onPostgres())
        cases.push_back({" options='-cdefault_transaction_isolation=serializable'", 1});
    const std::string count = "SELECT count(*) FROM prep_t";
    std::string err;
    for (const Case& c : cases) {
        SCOPED_TRACE("options: " + c.options);
        Exec("DELETE FROM prep_t");
        Exec("INSERT INTO prep_t (id) VALUES (1)");
        DBConnectInfo info;
        ASSERT_TRUE(ParseConnectionString(connectionString() + c.options, &info, &err)) << err;
        auto reader = DBConnection::Open(info, &err);
        ASSERT_NE(reader, nullptr) << err;
        auto writer = Open();
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(reader->BeginRead(&err), DB_SUCCESS) << err;
        DBRows rows;
        ASSERT_EQ(Run(*reader, count, {}, &rows, &err), DB_SUCCESS) << err;
        EXPECT_EQ(rows.at(0).at(0).intValue(), 1);
        ASSERT_EQ(Run(*writer, "INSERT INTO prep_t (id) VALUES (2)", {}, nullptr, &err), DB_SUCCESS)
            << err;
        ASSERT_EQ(Run(*reader, count, {}, &rows, &err), DB_SUCCESS) << err;
        EXPECT_EQ(rows.at(0).at(0).intValue(), c.seen);
        EXPECT_EQ(Run(*reader, "INSERT INTO prep_t (id) VALUES (3)", {}), DB_ERROR);
        EXPECT_EQ(reader->Commit(&err), DB_SUCCESS) << err;
        // Without savepoints a failed read spoils the read transaction.
        ASSERT_EQ(reader->BeginRead(&err), DB_SUCCESS) << err;
        reader->SetStatementSavepoints(false);
        EXPECT_EQ(Run(*reader, "SELECT id FROM prep_missing", {}), DB_ERROR);
        EXPECT_EQ(Run(*reader, count, {}, &rows), DB_ERROR);
        EXPECT_EQ(reader->Commit(&err), DB_ERROR);
        // With them a failed read is undone alone, and the caller's savepoint works in it.
        ASSERT_EQ(reader->BeginRead(&err), DB_SUCCESS) << err;
        EXPECT_EQ(Run(*reader, "SELECT id FROM prep_missing", {}), DB_ERROR);
        EXPECT_EQ(Run(*reader, "SAVEPOINT mine", {}, nullptr, &err), DB_SUCCESS) << err;
        EXPECT_EQ(Run(*reader, count, {}, &rows, &err), DB_SUCCESS) << err;
        EXPECT_EQ(Run(*reader, "RELEASE SAVEPOINT mine", {}, nullptr, &err), DB_SUCCESS) << err;
        EXPECT_EQ(reader->Commit(&err), DB_SUCCESS) << err;
        EXPECT_EQ(QueryInt(count), 2);
    }
}

}  // namespace
