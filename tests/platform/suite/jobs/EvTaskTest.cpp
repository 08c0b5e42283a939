// Scheduled jobs through the job manager's task object, stored in the database: the job row and
// its schedule, ids unique across connections and processes, and failures that store nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/suite/jobs/EvTask.h"
#include "platform/suite/jobs/QDJobQuery.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"

namespace {

// The parent hands its database and home to the child process through these two environment
// variables. The child test skips itself when either is missing, as in a normal run of the whole
// suite.
constexpr const char* kChildDb = "UPD_TEST_JOB_CHILD_DB";
constexpr const char* kChildHome = "UPD_TEST_JOB_CHILD_HOME";
constexpr int kJobsPerCreator = 10;

// Creates `count` jobs of operation type 4026; their ids, or none when one failed.
std::vector<long long> CreateJobs(int count) {
    EvTask task(0, 0, nullptr, false);
    TMMsg::JobOption options;
    UpdatePatches::CacheHierarchy pattern;  // any message stands for the schedule here
    std::vector<long long> ids;
    // The same vector goes into each call, and createScheduleJob appends the new id to it, so
    // after the loop it holds the ids in order of creation.
    for (int i = 0; i < count; ++i) {
        std::string error;
        if (task.createScheduleJob(1, 4026, ids, error, 1, {}, pattern, options, 0, 0, false, 1, "",
                                   "") != 0) {
            // ASSERT macros need a function returning void. The failure is therefore recorded by
            // hand, and the empty list makes the callers' checks on the ids fail too.
            ADD_FAILURE() << error;
            return {};
        }
    }
    return ids;
}

class EvTaskTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(EvTaskTest);

TEST_P(EvTaskTest, StoresTheJobAndItsScheduleAndReadsThemBack) {
    EvTask task(0, 0, nullptr, false);
    TMMsg::JobOption options;
    UpdatePatches::CacheHierarchy pattern;
    // A recognisable text in the pattern, searched for again once the job has been read back.
    pattern.SetString(UpdatePatches::CacheHierarchy::kName, "one time, now");
    EvMessageEntities entity;
    entity.m_entity[0] = 3;
    entity.m_entity[3] = -7;
    std::vector<long long> ids;
    std::string error;
    ASSERT_EQ(task.createScheduleJob(1, 4026, ids, error, 1, {entity, {}}, pattern, options, 0, 0,
                                     false, 1, "first", "second"),
              0)
        << error;
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_GT(ids[0], 0);
    std::vector<long long> second;
    ASSERT_EQ(task.createScheduleJob(2, 4027, second, error, 0, {}, pattern, options, 0, 0, false,
                                     1, "", ""),
              0);
    EXPECT_GT(second.at(0), ids[0]);

    const std::string id = std::to_string(ids[0]);
    // No argument of the call gives trelloxId a 2; it equals the default that getDefaultTrelloxID
    // returns while no parameter overrides it.
    EXPECT_EQ(CliQuery("SELECT opType, subOpType, trelloxId FROM JMJobInfo WHERE jobId = " + id),
              "4026|1|2\n");
    // Entity groups are stored as one text, with commas inside a group and semicolons between
    // groups. The entity with 3 first and -7 last becomes 3,0,0,-7, and the default one follows as
    // 0,0,0,0.
    EXPECT_EQ(CliQuery("SELECT taskType, taskOption, entities, firstText FROM UpdJobSchedule "
                       "WHERE jobId = " +
                       id),
              "1|1|3,0,0,-7;0,0,0,0|first\n");
    EXPECT_TRUE(QDJobQuery().isJobRunning(ids[0])) << "a created job has a job row";

    // The jobs are expected in the order of their ids, so the first entry is the one created
    // first.
    const auto jobs = EvTask::GetScheduledJobs();
    ASSERT_EQ(jobs.size(), 2u);
    const auto& job = jobs[0];
    EXPECT_EQ(job.jobId, ids[0]);
    EXPECT_EQ(job.subTaskType, 1);
    EXPECT_EQ(job.taskOperationType, 4026);
    EXPECT_EQ(job.taskType, 1);
    EXPECT_EQ(job.option, 1);
    ASSERT_EQ(job.entities.size(), 2u);
    EXPECT_EQ(job.entities[0], entity);
    EXPECT_EQ(job.secondText, "second");
    // The pattern and the options come back as text, so only a telling fragment of each is checked
    // rather than the full format.
    EXPECT_NE(job.pattern.find("one time, now"), std::string::npos) << job.pattern;
    EXPECT_NE(job.jobOptions.find("JobOption"), std::string::npos) << job.jobOptions;
    EXPECT_EQ(jobs[1].taskOperationType, 4027);
}

TEST_P(EvTaskTest, DamagedEntityGroupsInAStoredScheduleAreSkipped) {
    const auto ids = CreateJobs(1);
    ASSERT_EQ(ids.size(), 1u);
    // Six groups, of which the first and the last are sound. Between them are a number too large
    // for 32 bits, a group of three, one with a letter, and one of five. Each is dropped on its
    // own without spoiling its neighbours, which leaves two.
    Exec(
        "UPDATE UpdJobSchedule SET entities = '1,2,3,4;99999999999,0,0,0;1,2,3;x,1,2,3;"
        "5,6,7,8,9;-1,0,0,2' WHERE jobId = " +
        std::to_string(ids[0]));
    const auto jobs = EvTask::GetScheduledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].entities.size(), 2u);
    EXPECT_EQ(jobs[0].entities[0].m_entity[3], 4);
    EXPECT_EQ(jobs[0].entities[1].m_entity[0], -1);
    EXPECT_EQ(jobs[0].entities[1].m_entity[3], 2);
}

TEST_P(EvTaskTest, IdsStayAboveJobsTheJobManagerWroteItself) {
    // Writes a job row directly, without EvTask. New ids have to continue above the highest one
    // present, so after 77 come 78 and 79.
    Exec("INSERT INTO JMJobInfo (jobId, trelloxId, opType) VALUES (77, 2, 36)");
    const auto ids = CreateJobs(2);
    EXPECT_EQ(ids, (std::vector<long long>{78, 79}));
}

// A job started to run now has a job row and no schedule; it ends by losing its row. Its id is
// never given again, as the remote caches' sync statuses of the job stay behind it.
TEST_P(EvTaskTest, RunningJobsAreNumberedWithTheScheduledOnesAndNeverReuseAnId) {
    const auto scheduled = CreateJobs(1);
    ASSERT_EQ(scheduled.size(), 1u);
    long long first = 0;
    long long second = 0;
    std::string error;
    // Running jobs draw from the same sequence as scheduled ones: if the scheduled job got 1,
    // these two get 2 and 3.
    ASSERT_EQ(EvTask::startRunningJob(4040, first, error), 0) << error;
    ASSERT_EQ(EvTask::startRunningJob(4040, second, error), 0) << error;
    EXPECT_EQ(first, scheduled[0] + 1);
    EXPECT_EQ(second, first + 1);
    const std::string id = std::to_string(second);
    EXPECT_EQ(CliQuery("SELECT opType FROM JMJobInfo WHERE jobId = " + id), "4040\n");
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM UpdJobSchedule WHERE jobId = " + id), "0\n");
    EXPECT_TRUE(QDJobQuery().isJobRunning(second));
    EXPECT_TRUE(EvTask::GetScheduledJobs().size() == 1u) << "a running job has no schedule";

    // The last job ran a sync-up and ended: its statuses stay, its number is not given again.
    Exec("INSERT INTO PatchUASyncStatus (jobId, clientId, status, flag, modified) VALUES (" + id +
         ", 6, 0, 2, 0)");
    // Ending the job deletes its row, which is all that isJobRunning goes by.
    EXPECT_TRUE(EvTask::endRunningJob(second));
    EXPECT_FALSE(QDJobQuery().isJobRunning(second));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM JMJobInfo WHERE jobId = " + id), "0\n");
    long long third = 0;
    // The highest id left in JMJobInfo is now first, so numbering by the job rows alone would give
    // out second again. With ids 1, 2 and 3 and job 3 ended, the next must be 4, and the scheduled
    // job after it 5.
    ASSERT_EQ(EvTask::startRunningJob(4040, third, error), 0) << error;
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(CreateJobs(1), (std::vector<long long>{third + 1}));
}

// Run as a second process by the test below: creates jobs on the database it is given.
TEST(EvTaskChild, CreatesJobsForTheParent) {
    const char* db = std::getenv(kChildDb);
    const char* home = std::getenv(kChildHome);
    if (db == nullptr || home == nullptr)
        GTEST_SKIP() << "runs only as the child of CreatorsInTwoProcessesGetDistinctIds";
    // The child makes no database of its own: it takes over the parent's home and connection
    // before it creates anything, so that both processes number their jobs in the same tables.
    platform::base::SetInstanceHome(home);
    platform::db::SetDBConnectionString(db);
    // The parent looks for the word job-id in this output and reads the number after it, so the
    // two sides must keep the same format.
    for (long long id : CreateJobs(kJobsPerCreator)) std::cout << "job-id " << id << std::endl;
}

TEST_P(EvTaskTest, CreatorsInTwoProcessesGetDistinctIds) {
    // The variables are set before the child is made, so that it inherits them, and removed before
    // the second thread starts, as changing the environment is not safe while other threads may
    // read it.
    setenv(kChildDb, connectionString().c_str(), 1);
    setenv(kChildHome, home().str().c_str(), 1);
    // On Linux this link leads to the running test binary, so the child is the same program, and
    // the filter limits it to the one test written for it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::ChildProcess child({self, "--gtest_filter=EvTaskChild.*"});
    unsetenv(kChildDb);
    unsetenv(kChildHome);

    // Two connections of this process and the child's, all at once.
    std::vector<long long> mine;
    std::vector<long long> other;
    // One creator runs in this thread and one in the new one, each filling its own vector. The
    // other vector may be read only after the join.
    std::thread second([&] { other = CreateJobs(kJobsPerCreator); });
    mine = CreateJobs(kJobsPerCreator);
    second.join();
    ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << child.Output();

    // A set drops duplicates, so an id given out twice would make the total smaller than 30.
    std::set<long long> all(mine.begin(), mine.end());
    all.insert(other.begin(), other.end());
    std::istringstream lines(child.Output());
    int fromChild = 0;
    for (std::string word; lines >> word;) {
        // The child's output also holds the test framework's own lines; only a word that follows
        // job-id is taken as a number.
        if (word == "job-id" && lines >> word) {
            all.insert(std::stoll(word));
            ++fromChild;
        }
    }
    // A skipped child also exits with 0, so its ids are counted separately to prove that it really
    // created its ten jobs.
    EXPECT_EQ(fromChild, kJobsPerCreator) << child.Output();
    EXPECT_EQ(all.size(), 3u * kJobsPerCreator);
    // The same is checked in the tables: three creators with ten jobs each must leave 30 different
    // job ids and 30 schedules.
    EXPECT_EQ(QueryInt("SELECT count(DISTINCT jobId) FROM JMJobInfo"), 3 * kJobsPerCreator);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM UpdJobSchedule"), 3 * kJobsPerCreator);
}

TEST_P(EvTaskTest, RefusesWhatIsNotAMessage) {
    EvTask task(0, 0, nullptr, false);
    std::vector<long long> ids;
    std::string error;
    // A bare base object carries no concrete message, so it cannot serve as a schedule pattern.
    // The call has to refuse it, say which argument was wrong, and leave neither an id nor a
    // schedule row.
    CNMessageBase none;
    TMMsg::JobOption options;
    EXPECT_NE(
        task.createScheduleJob(1, 4026, ids, error, 1, {}, none, options, 0, 0, false, 1, "", ""),
        0);
    EXPECT_TRUE(ids.empty());
    EXPECT_NE(error.find("schedule pattern"), std::string::npos);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM UpdJobSchedule"), 0);
}

TEST_P(EvTaskTest, ADatabaseThatCannotStoreTheJobStoresNothing) {
    // The job row cannot be written: the schedule row written before it is undone too.
    Exec("DROP TABLE JMJobInfo");
    platform::log::LogCapture log;
    EvTask task(0, 0, nullptr, false);
    TMMsg::JobOption options;
    UpdatePatches::CacheHierarchy pattern;
    std::vector<long long> ids;
    std::string error;
    EXPECT_NE(task.createScheduleJob(1, 4026, ids, error, 1, {}, pattern, options, 0, 0, false, 1,
                                     "", ""),
              0);
    // The caller must not be left with the id of a job that was never stored.
    EXPECT_TRUE(ids.empty());
    EXPECT_NE(error.find("The job could not be stored"), std::string::npos) << error;
    EXPECT_TRUE(log.Contains("The job could not be stored"));
    // The schedule table still exists, so a count of 0 shows that its row was undone together with
    // the failed job row.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM UpdJobSchedule"), 0);
    EXPECT_TRUE(EvTask::GetScheduledJobs().empty()) << "the job row is gone, reading fails";
}

}  // namespace
