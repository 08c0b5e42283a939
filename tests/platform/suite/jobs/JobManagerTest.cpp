// The job manager's status rows, remote-cache choices and running jobs.
#include <gtest/gtest.h>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/jobs/QDJobQuery.h"
#include "platform/suite/jobs/QDManageDBForJM.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;

namespace {

// Adds the rows these tests rely on: a client that can be found by id or by name, and two statuses
// with the message id that belongs to each.
class JobManagerTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        // The base class goes first, as the inserts need the database it prepares.
        DbEngineTest::SetUp();
        Exec("INSERT INTO APP_Client (id, name) VALUES (5, 'client5')");
        Exec(
            "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName) VALUES (1, "
            "1140850689, 'Running'), (3, 1140850691, 'Failed')");
    }
};
UPD_DB_ENGINES(JobManagerTest);

// An event message as the library's event container presents it.
struct Message {
    long long id;
    // The status update calls only this method on a message, so a plain struct can stand in for
    // the real type.
    long long GetMessageID() const { return id; }
};

TEST_P(JobManagerTest, StatusesOfJobsAndClients) {
    QDManageDBForJM jm;
    // Without a message the id comes from the PatchClientStatus row of the status: status 1 gives
    // 1140850689.
    EXPECT_TRUE(
        jm.updateZulmarinUpdateStatus(77, 5, 1, nullptr, jm.getDefaultTrelloxID(), nullptr));
    EXPECT_EQ(QueryInt("SELECT messageId FROM JMZulmarinUpdateStatus WHERE jobId = 77"),
              1140850689);
    // Client id 0 means the name decides, and its case does not matter: CLIENT5 finds client 5.
    // Job and client are those of the first call, so the row is updated, not added, and the
    // message's own id wins over the one listed for status 3.
    EXPECT_TRUE(jm.updateZulmarinUpdateStatus(77, 0, 3, Message{0x44000100}, nullptr, 0, "CLIENT5"))
        << "a client given by name";
    int status = 0;
    EXPECT_TRUE(jm.getZulmarinUpdateClientStatus(77, 5, status, nullptr, 0, nullptr));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(QueryInt("SELECT messageId FROM JMZulmarinUpdateStatus WHERE jobId = 77"),
              0x44000100);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM JMZulmarinUpdateStatus"), 1);

    // A job id of 0, or a client that neither id nor name identifies, is refused.
    EXPECT_FALSE(jm.updateZulmarinUpdateStatus(0, 5, 1, nullptr, 2, nullptr)) << "no job";
    EXPECT_FALSE(jm.updateZulmarinUpdateStatus(78, 0, 1, nullptr, 2, "")) << "no client";
    EXPECT_FALSE(jm.updateZulmarinUpdateStatus(78, 0, 1, nullptr, 2, "unknown"));
    EXPECT_FALSE(jm.getZulmarinUpdateClientStatus(78, 5, status, nullptr, 0, nullptr));
    {
        // The transaction ends with the block and is never committed. That job 79 has no row
        // afterwards shows that the update was made inside the transaction it was given.
        DBtran tran(true);
        EXPECT_TRUE(jm.updateZulmarinUpdateStatus(79, 5, 1, &tran, 2, nullptr));
    }
    EXPECT_EQ(QueryInt("SELECT count(*) FROM JMZulmarinUpdateStatus WHERE jobId = 79"), 0);
}

TEST_P(JobManagerTest, StatusListDomainAndRemoteCaches) {
    QDManageDBForJM jm;
    ASSERT_TRUE(jm.PopulateJMStatusList());
    EXPECT_EQ(jm.getJMStatusList().size(), 2u);
    EXPECT_EQ(jm.getJMStatusList().at(3), "Failed");
    // The default is 2 until the global parameter is set; then the stored text "9" takes over.
    EXPECT_EQ(jm.getDefaultTrelloxID(), 2);
    QDGlobalParam::set(QDGlobalParam::kDefaultTrelloxId, "9");
    EXPECT_EQ(jm.getDefaultTrelloxID(), 9);
    EXPECT_TRUE(jm.insertRemoteCacheClient(77, 9, 5, 6, nullptr));
    // A job keeps one cache per client: the second choice replaces cache 6 with 8.
    EXPECT_TRUE(jm.insertRemoteCacheClient(77, 9, 5, 8, nullptr));
    EXPECT_EQ(QueryInt("SELECT cacheClientId FROM JMRemoteCacheClient WHERE jobId = 77"), 8);
    EXPECT_FALSE(jm.insertRemoteCacheClient(0, 9, 5, 8, nullptr));
}

TEST_P(JobManagerTest, RunningJobs) {
    // A job counts as running while it has a row in JMJobInfo, so 77 is running, while 78, which
    // has no row, and 0 are not.
    Exec("INSERT INTO JMJobInfo (jobId, trelloxId, opType) VALUES (77, 2, 36)");
    QDJobQuery q;
    EXPECT_EQ(q.init(nullptr), 0);
    EXPECT_TRUE(q.isJobRunning(77));
    EXPECT_FALSE(q.isJobRunning(78));
    EXPECT_FALSE(q.isJobRunning(0));
}

}  // namespace
