// Registration of a new statement with its caller's transaction: the lock around it, the failure
// path (logged, never reported, and the statement refuses to run outside the transaction) and
// statements built without a transaction.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/LogCapture.h"
#include "src/db/DBRegistration.h"
#include "src/db/tables/PatchClientStatus.h"
#include "src/db/tables/SimAllVeltraneRel.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/BoundFamilies.h"

namespace dbbind {
namespace {

// Shared by all the registrars below and reset by ScopedRegistrar's constructor, so a count covers
// just the lifetime of the current scope.
int g_registrarCalls = 0;

int FailingRegistrar(DBtran*, DBtable*) {
    ++g_registrarCalls;
    return platform::db::DB_ERROR;
}
int ThrowingRegistrar(DBtran*, DBtable*) {
    ++g_registrarCalls;
    throw std::runtime_error("cannot record the statement");
}
// Counts and then really records the statement with the transaction, for tests that need the
// statement to run.
int CountingRegistrar(DBtran* tran, DBtable* statement) {
    ++g_registrarCalls;
    return tran->addObject(statement);
}

// Installs a registrar for a scope.
class ScopedRegistrar {
  public:
    // SetTranRegistrar returns the registrar it replaces, and the destructor puts that one back.
    // The restore therefore also happens when a failed ASSERT leaves the test early, and later
    // tests do not inherit a failing registrar.
    explicit ScopedRegistrar(upd::db::TranRegistrar r) : m_saved(upd::db::SetTranRegistrar(r)) {
        g_registrarCalls = 0;
    }
    ~ScopedRegistrar() { upd::db::SetTranRegistrar(m_saved); }

  private:
    upd::db::TranRegistrar m_saved;
};

// A lock of the FXCriticalSection kind whose Lock() can fail.
struct FakeLock {
    bool lockSucceeds = true;
    int locks = 0;
    int unlocks = 0;
    bool Lock() {
        ++locks;
        return lockSucceeds;
    }
    void Unlock() { ++unlocks; }
};

TEST(RegistrationLockTest, UnlocksOnlyAfterASuccessfulLock) {
    struct Case {
        bool lockSucceeds;
        int unlocks;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        FakeLock lock;
        lock.lockSucceeds = c.lockSucceeds;
        {
            // The guard has its own block so that its destructor has run before the unlock count
            // is read. After a failed Lock() the guard must not call Unlock(), since it does not
            // hold the lock.
            upd::db::CDBScopedLock<FakeLock> guard(lock);
            EXPECT_EQ(guard.locked(), c.lockSucceeds);
        }
        EXPECT_EQ(lock.locks, 1);
        EXPECT_EQ(lock.unlocks, c.unlocks) << "lock succeeded: " << c.lockSucceeds;
    }
}

TEST(RegistrationLockTest, TheProcessWideLockIsFreeAfterEveryConstructor) {
    DBtran tran;
    { SimAllVeltraneRel s(0, &tran); }
    { SimAllVeltraneRel s(0, nullptr); }
    // A default-constructed thread id means that no thread owns the lock. It is checked after a
    // constructor with a transaction and one without.
    EXPECT_EQ(DBtable::DBCriticalSection.GetLockOwner(), std::thread::id());
}

class RegistrationTest : public dbtest::DbEngineTest {};

TEST_P(RegistrationTest, WithoutATransactionNothingRegistersAndNothingIsLogged) {
    // A registrar that fails makes a mistake visible: if the constructor called it despite the
    // null transaction, the counter would rise and a failure would be logged.
    ScopedRegistrar reg(&FailingRegistrar);
    platform::log::LogCapture cap;
    PatchClientStatus s(nullptr);
    EXPECT_EQ(g_registrarCalls, 0);
    EXPECT_FALSE(cap.Contains("caught an exception"));
    EXPECT_EQ(getOneRow(&s, false, -1, 0), platform::db::DB_NODATA);
}

TEST_P(RegistrationTest, ARegisteredStatementRunsOnItsTransaction) {
    ScopedRegistrar reg(&CountingRegistrar);
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    {
        PatchClientStatus s(&tran);
        EXPECT_EQ(g_registrarCalls, 1);
        s.getDataPtr()->JobStatus = 9;
        s.getDataPtr()->MessageId = 0x44000009;
        EXPECT_EQ(s.rowInsert(false), 0);
    }
    // The statement's block ends before this, so the statement is destroyed while its transaction
    // is still open. The zero count that follows shows that the insert belonged to this
    // transaction, as a write made outside it would have survived.
    ASSERT_EQ(tran.rollbackTran(), 0);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchClientStatus"), 0) << "rolled back with it";
}

TEST_P(RegistrationTest, AFailedRegistrationIsLoggedAndTheStatementRefusesToRun) {
    // A registrar may fail by returning an error or by throwing. Both must end the same way: the
    // constructor completes, the failure is logged, and the statement refuses to run.
    for (upd::db::TranRegistrar registrar : {&FailingRegistrar, &ThrowingRegistrar}) {
        ScopedRegistrar reg(registrar);
        // The capture must exist before the statement, because the line is logged from inside the
        // constructor.
        platform::log::LogCapture cap;
        DBtran tran;
        ASSERT_EQ(tran.startTran(), 0);
        {
            PatchClientStatus s(&tran);
            EXPECT_EQ(g_registrarCalls, 1);
            EXPECT_TRUE(cap.Contains("PatchClientStatus Constructor [0x"));
            EXPECT_TRUE(cap.Contains("], caught an exception"));
            // It must not write outside its caller's transaction.
            s.getDataPtr()->JobStatus = 9;
            EXPECT_EQ(s.rowInsert(false), platform::db::DB_ERROR);
            EXPECT_NE(s.getErrorStr(platform::db::DB_ERROR).find("not registered"),
                      std::string::npos)
                << s.getErrorStr(platform::db::DB_ERROR);
            EXPECT_EQ(getOneRow(&s, false, -1, 0), platform::db::DB_ERROR);
        }
        // Commits on purpose instead of rolling back: had the refused insert slipped into the
        // transaction, the commit would keep it and the count below would be 1.
        ASSERT_EQ(tran.commitTran(false), 0);
        EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchClientStatus"), 0);
    }
}

TEST_P(RegistrationTest, TheLogLineNamesTheFamilysDefinitionAndLine) {
    ScopedRegistrar reg(&FailingRegistrar);
    platform::log::LogCapture cap;
    DBtran tran;
    const FamilyEntry* entry = FindFamily("PatchMultiCache");
    FamilyView v = entry->make(&tran);
    bool found = false;
    for (const std::string& line : cap.Lines()) {
        // Both parts have to be found in the same line, so the lines are searched one by one; two
        // separate Contains checks could be met by two different lines.
        found = found || (line.find("Db/Tbl/PatchMultiCache:548") != std::string::npos &&
                          line.find("PatchMultiCache Constructor [0x") != std::string::npos);
    }
    EXPECT_TRUE(found);
}

UPD_DB_ENGINES(RegistrationTest);

}  // namespace
}  // namespace dbbind
