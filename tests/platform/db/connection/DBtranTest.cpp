// Transactions: commit, rollback on destruction, registration, concurrency and failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/table/DBFetch.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/db/support/TestBindings.h"

using namespace platform::db;
using namespace dbtest;

namespace {

class DBtranTest : public DbEngineTest {
  protected:
    // Inserts one row through the given transaction, or outside any when tran is null, and returns
    // the result of the insert. The status serves as the key, so tests pass distinct values unless
    // they want a duplicate.
    static int InsertStatus(DBtran* tran, int status) {
        StatusTable t(tran);
        t.getDataPtr()->JobStatus = status;
        std::strcpy(t.getDataPtr()->ShortName, "s");
        return t.rowInsert(false);
    }
    // Counts outside the test's transactions, so only committed rows are seen.
    int64_t Count() { return QueryInt("SELECT count(*) FROM PatchClientStatus"); }
};
UPD_DB_ENGINES(DBtranTest);

TEST_P(DBtranTest, CommitKeepsAndDestructionRollsBack) {
    {
        DBtran tran(false);
        ASSERT_EQ(tran.startTran(), DB_SUCCESS) << tran.getLastError();
        ASSERT_EQ(InsertStatus(&tran, 1), DB_SUCCESS);
        ASSERT_EQ(tran.commitTran(false), DB_SUCCESS);
        // commitTran(false) leaves no transaction open, so a new one has to be started before the
        // next insert.
        ASSERT_EQ(tran.startTran(), DB_SUCCESS);
        ASSERT_EQ(InsertStatus(&tran, 2), DB_SUCCESS);
        EXPECT_EQ(Count(), 1) << "another connection does not see uncommitted rows";
    }
    EXPECT_EQ(Count(), 1) << "the uncommitted row is rolled back by the destructor";
    {
        // Passing true starts the transaction in the constructor; passing false leaves that to
        // startTran.
        DBtran tran(true);
        ASSERT_TRUE(tran.isStarted());
        ASSERT_EQ(InsertStatus(&tran, 3), DB_SUCCESS);
        EXPECT_EQ(tran.rollbackTran(), DB_SUCCESS);
    }
    EXPECT_EQ(Count(), 1);
    DBtran tran(false);
    EXPECT_EQ(tran.commitTran(false), DB_ERROR) << "nothing started";
    ASSERT_EQ(tran.startTran(), DB_SUCCESS);
    EXPECT_EQ(tran.startTran(), DB_ERROR) << "already started";
}

TEST_P(DBtranTest, StatementsSeeTheirOwnTransaction) {
    DBtran tran(true);
    ASSERT_EQ(InsertStatus(&tran, 4), DB_SUCCESS);
    StatusTable inside(&tran);
    // The row with status 4 is not committed yet, so it can be found only through the transaction
    // that wrote it.
    inside.setWhere("JobStatus = %d", 4);
    EXPECT_EQ(getOneRow(&inside, false, -1, 0), DB_SUCCESS);
    EXPECT_EQ(getOneRow(&inside, true, -1, 0), DB_SUCCESS) << "with a row lock";
    ASSERT_EQ(tran.commitTran(true), DB_SUCCESS) << "commit and start again";
    EXPECT_TRUE(tran.isStarted());
}

// A statement built on a transaction whose registration failed.
struct Unregistered : DBtable {
    // The base class receives the transaction, but nothing here registers the statement with it;
    // addObject does that later in the test.
    explicit Unregistered(DBtran* t) : DBtable("PatchClientStatus", 0, t) {
        m_type = 1;
        // The columns are bound to the address of row, so the bound storage lives and dies with
        // this object.
        bindRowStruct(kStatusColumns, &row, sizeof row);
    }
    StatusRow row{};
};

TEST_P(DBtranTest, AnUnregisteredStatementRefusesToRun) {
    DBtran tran(true);
    Unregistered u(&tran);
    EXPECT_EQ(getOneRow(&u, false, -1, 0), DB_ERROR);
    EXPECT_NE(u.getErrorStr(DB_ERROR).find("not registered"), std::string::npos);
    EXPECT_EQ(u.rowInsert(false), DB_ERROR);
    // Registration is all that was lacking: the same fetch now reaches the database and finds no
    // row, which also shows that the refused insert wrote nothing.
    EXPECT_EQ(u.addObject(&tran), DB_SUCCESS);
    EXPECT_EQ(getOneRow(&u, false, -1, 0), DB_NODATA);
}

TEST_P(DBtranTest, AStatementOutlivingItsTransactionFails) {
    // Held by pointer so that the transaction can be destroyed while the statement on it is still
    // alive.
    auto tran = std::make_unique<DBtran>(true);
    StatusTable t(tran.get());
    tran.reset();
    EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_ERROR);
    EXPECT_NE(t.getErrorStr(DB_ERROR).find("transaction has already ended"), std::string::npos);
}

TEST_P(DBtranTest, AFailedStatementInsideATransactionIsUndoneAlone) {
    DBtran tran(true);
    ASSERT_EQ(InsertStatus(&tran, 5), DB_SUCCESS);
    // PostgreSQL by itself refuses every further statement in a transaction after one fails, so
    // the next insert succeeds only if the failed one was undone separately. Rows 5 and 6 are then
    // both committed.
    EXPECT_EQ(InsertStatus(&tran, 5), DB_ERROR) << "duplicate key";
    ASSERT_EQ(InsertStatus(&tran, 6), DB_SUCCESS) << "the transaction is still usable";
    ASSERT_EQ(tran.commitTran(false), DB_SUCCESS);
    EXPECT_EQ(Count(), 2);
}

TEST_P(DBtranTest, AFailingProcedureLeavesNothingHalfWritten) {
    // The procedure writes row 77 and then reports failure, so that row must vanish both when the
    // call stands alone and when it runs inside a caller's transaction.
    RegisterDBProcedure("UpdTestHalfWrite", DBProcedureAccess::Writes, [](DBProcedureCall& call) {
        std::string err;
        call.connection.Execute("INSERT INTO PatchClientStatus (JobStatus) VALUES (77)", {},
                                nullptr, &err);
        call.error = "failing after a write";
        return static_cast<int>(DB_ERROR);
    });
    {
        TextProcedure p("UpdTestHalfWrite", nullptr);
        EXPECT_EQ(getOneRow(&p, false, -1, 0), DB_ERROR);
        EXPECT_EQ(p.getErrorStr(DB_ERROR), "failing after a write");
    }
    {
        // Inside a transaction only the procedure's own work is undone: row 1, written before the
        // call, survives the commit.
        DBtran tran(true);
        ASSERT_EQ(InsertStatus(&tran, 1), DB_SUCCESS);
        TextProcedure p("UpdTestHalfWrite", &tran);
        EXPECT_EQ(getOneRow(&p, false, -1, 0), DB_ERROR);
        ASSERT_EQ(tran.commitTran(false), DB_SUCCESS);
    }
    EXPECT_EQ(QueryInt("SELECT count(*) FROM PatchClientStatus WHERE JobStatus = 77"), 0);
    EXPECT_EQ(Count(), 1);
}

TEST_P(DBtranTest, AThreadNeverWaitsForItsOwnWriteTransaction) {
    // This transaction stays open while the same thread tries to write elsewhere. SQLite allows
    // one writer at a time, so waiting here could never end: the thread that must commit would be
    // the one waiting.
    DBtran tran(true);
    ASSERT_EQ(InsertStatus(&tran, 1), DB_SUCCESS);
    // The same thread writes outside its transaction: a second connection.
    const int rc = InsertStatus(nullptr, 2);
    if (onPostgres()) {
        EXPECT_EQ(rc, DB_SUCCESS) << "PostgreSQL locks rows, not the database";
    } else {
        EXPECT_EQ(rc, DB_ERROR);
        StatusTable probe(nullptr);
        probe.getDataPtr()->JobStatus = 3;
        EXPECT_EQ(probe.rowInsert(false), DB_ERROR);
        EXPECT_NE(probe.getErrorStr(DB_ERROR).find("would wait for itself"), std::string::npos);
        // Starting a second transaction is refused as well, before any statement is run on it.
        DBtran second(false);
        EXPECT_EQ(second.startTran(), DB_ERROR);
    }
    StatusTable reader(nullptr);
    // The result differs by engine: on PostgreSQL row 2 is committed and found, on SQLite there is
    // no committed row. Hence the test only excludes an error.
    EXPECT_NE(getOneRow(&reader, false, -1, 0), DB_ERROR) << "reading is never refused";
    ASSERT_EQ(tran.commitTran(false), DB_SUCCESS);
    EXPECT_EQ(InsertStatus(nullptr, 4), DB_SUCCESS) << "after the commit the thread may write";
}

TEST_P(DBtranTest, TwoConnectionsInTwoTransactions) {
    DBtran first(true);
    ASSERT_EQ(InsertStatus(&first, 1), DB_SUCCESS);
    // The value -1 means not yet known; the main thread spins on seenBefore until the count has
    // been stored.
    std::atomic<int> secondResult{-1};
    std::atomic<int64_t> seenBefore{-1};
    std::thread other([&] {
        StatusTable reader(nullptr);
        int counter = 0;
        int64_t n = 0;
        while (getNextRow(&reader, &counter, -1, 0) == DB_SUCCESS) ++n;
        // Stored before the second transaction starts, because on SQLite that start waits for a
        // commit which the main thread makes only after seeing this value.
        seenBefore = n;
        DBtran second(false);
        int rc = second.startTran();  // on SQLite: waits until the first commits
        if (rc == DB_SUCCESS)
            rc = InsertStatus(&second, 2);
        if (rc == DB_SUCCESS)
            rc = second.commitTran(false);
        secondResult = rc;
    });
    // The other thread must have read before the first commits on PostgreSQL; on SQLite its
    // write waits for this commit either way.
    while (seenBefore.load() < 0) std::this_thread::yield();
    ASSERT_EQ(first.commitTran(false), DB_SUCCESS);
    other.join();
    // The first row was still uncommitted when the other thread read, so it counted none.
    EXPECT_EQ(seenBefore.load(), 0);
    EXPECT_EQ(secondResult.load(), DB_SUCCESS);
    EXPECT_EQ(Count(), 2);
}

TEST_P(DBtranTest, ManyThreadsWriteThroughTheirOwnTransactions) {
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                DBtran tran(false);
                // Keys never collide between threads: thread 2 at step 3 inserts 1000 + 2 * 15 + 3
                // = 1033, and all keys together run from 1000 to 1089.
                if (tran.startTran() != DB_SUCCESS ||
                    InsertStatus(&tran, 1000 + t * kEach + i) != DB_SUCCESS ||
                    tran.commitTran(false) != DB_SUCCESS) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // All 6 * 15 = 90 rows must be there, so a write lost without an error would also be noticed.
    EXPECT_EQ(Count(), kThreads * kEach);
}

}  // namespace
