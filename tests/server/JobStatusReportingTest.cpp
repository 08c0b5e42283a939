// The job-status rows written for the job manager, on both engines.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "src/server/JobStatusReporting.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// Calls the functions that store a job's status for a client against the seeded fixture database,
// and checks three things: the returned 1 or 0, the row in JMZulmarinUpdateStatus and the captured
// log lines. An event is turned into a status in the New forms, while the older form takes the
// status number directly. The fixture sets the focus to "hv" before each test, and calls whose
// last argument is empty depend on it.
constexpr int kRunningEvent = 0x44000005;
constexpr int kFailedEvent = 0x44000012;

class JobStatusReportingTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        QDPI_Focus::setFocus("hv");
    }
    // The focus is set through a static call and would outlive this fixture, so it is cleared
    // before the database is taken down.
    void TearDown() override {
        QDPI_Focus::setFocus(nullptr);
        DbEngineTest::TearDown();
    }
    // Counts first, so that a missing row gives -1 and cannot be mistaken for a stored status.
    int64_t StoredStatus(int jobId, int clientId) {
        return QueryInt(
                   "SELECT COUNT(*) FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
                   "clientId = ?",
                   {platform::db::DBValue::Int(jobId), platform::db::DBValue::Int(clientId)}) == 0
                   ? -1
                   : QueryInt(
                         "SELECT jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
                         "clientId = ?",
                         {platform::db::DBValue::Int(jobId), platform::db::DBValue::Int(clientId)});
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(JobStatusReportingTest);

TEST_P(JobStatusReportingTest, EventSelectsTheStatusByIdOrByName) {
    EXPECT_EQ(fnHVUpdateDBJMStatusNew(77, EvMessageContainer(kRunningEvent), 5, "client5", "", ""),
              1);
    EXPECT_EQ(StoredStatus(77, 5), 1);
    EXPECT_TRUE(m_log.Contains("Client status [ Running] set successfully"));
    // Client id 0 makes the name decide, and "CLIENT5" finds client5 despite its case. The same
    // row, job 77 and client 5, goes from status 1 to 2.
    EXPECT_EQ(fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(77, kFailedEvent, 0, "CLIENT5",
                                                              "disk full", "hv"),
              1);
    EXPECT_EQ(StoredStatus(77, 5), 2);
    EXPECT_TRUE(m_log.Contains("Client [CLIENT5] has failed or pending with error [disk full]"));
}

TEST_P(JobStatusReportingTest, RefusalsWriteNothing) {
    struct Case {
        long long job;
        int event;
        int client;
        const char* name;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {0, kRunningEvent, 5, "client5", "cannot be used to update JMZulmarinUpdateStatus"},
        {-1, kRunningEvent, 5, "client5", "cannot be used to update JMZulmarinUpdateStatus"},
        {77, kRunningEvent, 0, "", "cannot be used to update JMZulmarinUpdateStatus"},
        {77, kRunningEvent, 0, "nobody", "Failed to compute ClientID for [ nobody ]"},
        {77, 0x44009999, 5, "client5", "Fail to get job status for evMsg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            fnHVUpdateDBJMStatusNew(c.job, EvMessageContainer(c.event), c.client, c.name, "", ""),
            0)
            << c.logged;
        EXPECT_TRUE(m_log.Contains(c.logged)) << c.logged;
    }
    // Counts the whole table, so a row written under an unexpected job or client would show as
    // well.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM JMZulmarinUpdateStatus"), 0);
}

TEST_P(JobStatusReportingTest, NoFocusAnywhereGivesZeroWithoutALine) {
    // With the fixture's focus cleared and the last argument empty, the call has no focus from
    // either source.
    QDPI_Focus::setFocus(nullptr);
    const size_t before = m_log.Lines().size();
    EXPECT_EQ(fnHVUpdateDBJMStatusNew(77, EvMessageContainer(kRunningEvent), 5, "client5", "", ""),
              0);
    EXPECT_EQ(m_log.Lines().size(), before);
    EXPECT_EQ(fnHVUpdateDBJMStatus(77, 1, 5, "client5", "", ""), 0);
}

TEST_P(JobStatusReportingTest, NumericFormLooksTheNameUp) {
    // The empty name is logged but does not stop the write: client id 5 is enough, and status 3 is
    // stored as given.
    EXPECT_EQ(fnHVUpdateDBJMStatus(77, 3, 5, "", "", "hv"), 1);
    EXPECT_EQ(StoredStatus(77, 5), 3);
    EXPECT_TRUE(m_log.Contains("ClientName is null for clientId [5]"));
    EXPECT_EQ(fnHVUpdateDBJMStatus(0, 3, 5, "", "", "hv"), 0);
}

TEST_P(JobStatusReportingTest, ManySessionsOfOneInstanceKeepTheFocus) {
    std::vector<std::thread> sessions;
    std::vector<int> results(8, 0);
    for (int i = 0; i < 8; ++i)
        sessions.emplace_back([&, i] {
            results[i] = fnHVUpdateDBJMStatusNew(100 + i, EvMessageContainer(kRunningEvent), 5,
                                                 "client5", "", "hv");
        });
    for (auto& t : sessions) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], 1) << i;
    EXPECT_EQ(QDPI_Focus::getFocus(), "hv");
}

}  // namespace
