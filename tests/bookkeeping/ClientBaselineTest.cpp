// Clients' baseline status: the fold precedence as a table, and the resets and folds over the
// installed-package records of a seeded database (SQLite, and PostgreSQL when a server is up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/connection/DBtran.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/clients/ClientProperties.h"
#include "src/bookkeeping/BaselineFold.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using platform::db::DBValue;
using upd::bookkeeping::DecideBaselineStatus;

// Calls the fold directly with hand-made inputs, so the order of precedence is checked without a
// database. The flags are an OR of the status codes found among a client's packages, and the
// current value is what comes back when no input decides.
TEST(BaselineFold, PrecedenceTable) {
    struct Case {
        bool seen;
        bool unknown;
        int flags;
        int release;
        bool ignoreDiag;
        int current;
        int expected;
    };
    // The release matters only for flag 16, and only when diagnostics are not ignored. Flags 2 |
    // 16 give 16 at release 14 but 2 at release 15, while 16 without 2 still gives 16 at release
    // 15.
    const std::vector<Case> cases = {
        {false, false, 0, 16, true, 0, 8},     // nothing installed
        {true, true, 1, 16, true, 0, 0},       // 1 and 0
        {true, false, 1 | 4, 16, true, 0, 4},  // 1 and 4
        {true, false, 2 | 8, 16, true, 0, 8},  // 2 and 8
        {true, false, 2 | 16, 14, false, 0, 16},
        {true, false, 2 | 16, 15, false, 0, 2},
        {true, false, 2 | 16, 14, true, 0, 2},
        {true, false, 2 | 16, 15, true, 0, 2},
        {true, false, 16, 15, false, 0, 16},
        {true, false, 16 | 1, 15, true, 0, 1},
        {true, false, 32, 16, true, 0, 0},  // other software alone: unchanged
        {true, false, 32, 16, true, 4, 4},
        {true, true, 2, 16, true, 0, 2},             // below outranks unknown
        {true, false, 8 | 16 | 2, 14, false, 0, 8},  // not applicable outranks everything
        {true, true, 16, 15, false, 0, 16},          // a counted diagnostic outranks unknown
        {true, true, 4 | 1, 16, true, 0, 0},         // unknown outranks above and at
        {true, false, 16, 14, true, 4, 4},           // an ignored diagnostic alone: unchanged
        {true, false, 16 | 4, 14, true, 0, 4},
        {false, true, 2, 16, true, 1, 8},  // nothing listed wins over any flag
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            DecideBaselineStatus(c.seen, c.unknown, c.flags, c.release, c.ignoreDiag, c.current),
            c.expected)
            << "flags " << c.flags << " release " << c.release << " ignore " << c.ignoreDiag;
}

class ClientBaselineTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    // The values are bound in column order, not parameter order: the name goes in before the
    // baseline. Swapping the last two would put the text into Baseline.
    void AddPackage(int client, int package, int baseline, const char* name = "") {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (?, ?, 16, 32, 0, ?, "
            "?, 1, '32')",
            {DBValue::Int(client), DBValue::Int(package), DBValue::Text(name),
             DBValue::Int(baseline)});
    }
    // A client without rows sums to 0 through COALESCE, the same answer as a client whose rows
    // were all reset. Tests that expect 0 therefore need a nonzero row beforehand.
    int64_t Baselines(int client) {
        return QueryInt(
            "SELECT COALESCE(SUM(Baseline), 0) FROM SimInstalledPackages WHERE "
            "ClientId = ?",
            {DBValue::Int(client)});
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ClientBaselineTest);

TEST_P(ClientBaselineTest, FoldReadsStoredRows) {
    CQDPatchesUpdateDBServer server;
    _BaselineStatus status;
    server.GetUpdateStatus(5, status, true);
    EXPECT_EQ(status.m_status, 1);  // the seeded package of client 5 is at the baseline
    EXPECT_EQ(status.m_text3, "Base");

    // The client now holds the codes 1 and 2, which fold to 2.
    AddPackage(5, 702, 2);
    _BaselineStatus below;
    server.GetUpdateStatus(5, below, true);
    EXPECT_EQ(below.m_status, 2);

    // Starting from 4 proves that the result is written even when the client has no packages: the
    // fold replaces it with 8 instead of leaving it alone.
    _BaselineStatus nothing;
    nothing.m_status = 4;
    server.GetUpdateStatus(6, nothing, true);
    EXPECT_EQ(nothing.m_status, 8);
    EXPECT_EQ(nothing.m_text3, "cache6");
}

// Client 2's own row alone would fold to 1, so a result of 2 shows that the row of client 8, its
// active node, was read.
TEST_P(ClientBaselineTest, VirtualClientFoldsItsActiveNodeFirst) {
    AddPackage(8, 1, 2, "");
    AddPackage(2, 1, 1, "");
    CQDPatchesUpdateDBServer server;
    _BaselineStatus status;
    server.GetUpdateStatus(2, status, true);
    EXPECT_EQ(status.m_status, 2);
    EXPECT_TRUE(m_log.Contains("Reading the package list of active physical node["));
}

TEST_P(ClientBaselineTest, OnePackageCopiesItsTexts) {
    CQDPatchesUpdateDBServer server;
    _BaselineStatus status;
    server.GetUpdateStatus(5, 1, status);
    EXPECT_EQ(status.m_status, 1);
    EXPECT_EQ(status.m_text1, "SPSP24a_100_R7");
    // A package the client does not have leaves the caller's status as it was, unlike the fold
    // over a whole client, which answers 8 when nothing is listed.
    _BaselineStatus none;
    none.m_status = 4;
    server.GetUpdateStatus(5, 999, none);
    EXPECT_EQ(none.m_status, 4);
}

// The scope widens step by step: one package, one client, then all clients. Client 6 starts at 4 +
// 4 = 8 and drops to 4, then to 0. Client 5 stays at 1 until the last step, which shows that the
// narrower resets do not spill over.
TEST_P(ClientBaselineTest, ResetsByScope) {
    AddPackage(6, 1, 4);
    AddPackage(6, 702, 4);
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.UpdateBaselineStatusSIM90(6, 702, nullptr, true));
    EXPECT_EQ(Baselines(6), 4);
    EXPECT_EQ(Baselines(5), 1);
    EXPECT_TRUE(m_log.Contains("Updated baseline status for [client 6 and SIMPKGID 702]"));
    // Package id 0 stands for every package of the client.
    EXPECT_TRUE(server.UpdateBaselineStatusSIM90(6, 0, nullptr, true));
    EXPECT_EQ(Baselines(6), 0);
    EXPECT_EQ(Baselines(5), 1);
    EXPECT_TRUE(UpdateBaselineStatus());
    EXPECT_EQ(Baselines(5), 0);
    EXPECT_TRUE(m_log.Contains("Updated baseline status for [all clients]"));
}

TEST_P(ClientBaselineTest, CallersTransactionIsLeftToTheCaller) {
    CQDPatchesUpdateDBServer server;
    {
        // The server works on the transaction it is handed and must not commit it. If it did, the
        // rollback below would have nothing left to undo.
        DBtran tran;
        ASSERT_EQ(tran.startTran(), 0);
        EXPECT_TRUE(server.UpdateBaselineStatusForUA(2, false, &tran));
        EXPECT_TRUE(m_log.Contains("software cache agent and associated clients"));
        tran.rollbackTran();
    }
    EXPECT_EQ(Baselines(5), 1);
    // With no transaction passed, the reset takes effect without any further step by the caller.
    EXPECT_TRUE(server.UpdateBaselineStatusForHV(false, nullptr));
    EXPECT_EQ(Baselines(5), 0);
}

// The order is what counts here: the reset has to come before the fold. Folding the rows as added,
// 1 and 2, would store 2 instead of 0.
TEST_P(ClientBaselineTest, OneClientResetsFoldsAndStoresOnOneTransaction) {
    AddPackage(5, 702, 2);
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.UpdateBaselineStatusForClient(5, false, nullptr));
    EXPECT_EQ(Baselines(5), 0);
    // Starts at a value that is no status, so the 0 below must come from the stored property.
    int stored = -1;
    EXPECT_EQ(ClientProperties(5).getBaselineInfo(stored), 0);
    EXPECT_EQ(stored, 0);  // every package reset to unknown
    // The installed-update summary is refreshed with the status.
    EXPECT_FALSE(m_log.Contains("3. Failed to populate update summary string in database"));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledUpdateSummary WHERE ClientId = 5"), 1);
}

// A folded status that cannot be stored is logged; the reset stands and is reported as done.
TEST_P(ClientBaselineTest, OneClientWhoseStatusCannotBeStoredKeepsTheReset) {
    AddPackage(5, 702, 2);
    // The triggers refuse only the BaselineStatus property, so other client properties can still
    // be written. PostgreSQL needs a separate trigger function, whose quotes are doubled because
    // its body is itself a string literal; SQLite takes the body inline.
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_status() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN IF "
            "NEW.attrName = ''BaselineStatus'' THEN RAISE EXCEPTION ''no status''; END IF; RETURN "
            "NEW; END'");
        // Both operations are covered because storing a property may add a row or change an
        // existing one.
        for (const char* op : {"INSERT", "UPDATE"})
            Exec(std::string("CREATE TRIGGER refuse_status_") + op + " BEFORE " + op +
                 " ON APP_ClientProp FOR EACH ROW EXECUTE FUNCTION refuse_status()");
    } else {
        for (const char* op : {"INSERT", "UPDATE"})
            Exec(std::string("CREATE TRIGGER refuse_status_") + op + " BEFORE " + op +
                 " ON APP_ClientProp WHEN NEW.attrName = 'BaselineStatus' BEGIN SELECT "
                 "RAISE(ABORT, 'no status'); END");
    }
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.UpdateBaselineStatusForClient(5, false, nullptr));
    // The status in the message is 0, not 2, because the fold ran on rows that were already reset.
    EXPECT_TRUE(m_log.Contains("Failed to store the baseline status [0] of client [5]"));
    EXPECT_EQ(Baselines(5), 0);  // the reset was committed
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledUpdateSummary WHERE ClientId = 5"), 1);
}

}  // namespace
