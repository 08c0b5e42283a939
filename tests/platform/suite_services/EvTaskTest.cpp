// Scheduled jobs through the job manager's task object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msg/UpdateMessages.h"
#include "platform/suite/EvTask.h"

namespace {

// Creates jobs through EvTask and reads them back from the static job list, checking that ids grow
// and that the pattern and options are kept as text. A second test passes a bare base message as
// the pattern and expects a refusal that names it.
TEST(EvTask, CreatesAScheduledJobAndStoresItsMessages) {
    EvTask task(0, 0, nullptr, false);
    TMMsg::JobOption options;
    UpdatePatches::CacheHierarchy pattern;  // any message stands for the schedule here
    pattern.SetString(UpdatePatches::CacheHierarchy::kName, "one time, now");
    std::vector<long long> ids;
    std::string error;
    // The list is static and may already hold jobs from other tests, so the checks count from
    // here.
    const auto before = EvTask::GetScheduledJobs().size();
    ASSERT_EQ(task.createScheduleJob(1, 4026, ids, error, 1, {}, pattern, options, 0, 0, false, 1,
                                     "", ""),
              0)
        << error;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_GT(ids[0], 0);
    std::vector<long long> second;
    ASSERT_EQ(task.createScheduleJob(1, 4026, second, error, 1, {}, pattern, options, 0, 0, false,
                                     1, "", ""),
              0);
    EXPECT_GT(second.at(0), ids[0]);

    const auto jobs = EvTask::GetScheduledJobs();
    ASSERT_EQ(jobs.size(), before + 2);
    // New jobs go to the end, so the old size is the index of the first one.
    const auto& job = jobs[before];
    EXPECT_EQ(job.jobId, ids[0]);
    EXPECT_EQ(job.subTaskType, 1);
    EXPECT_EQ(job.taskOperationType, 4026);
    EXPECT_EQ(job.taskType, 1);
    EXPECT_NE(job.pattern.find("one time, now"), std::string::npos) << job.pattern;
    EXPECT_NE(job.jobOptions.find("JobOption"), std::string::npos) << job.jobOptions;
}

TEST(EvTask, RefusesWhatIsNotAMessage) {
    EvTask task(0, 0, nullptr, false);
    std::vector<long long> ids;
    std::string error;
    CNMessageBase none;
    TMMsg::JobOption options;
    EXPECT_NE(
        task.createScheduleJob(1, 4026, ids, error, 1, {}, none, options, 0, 0, false, 1, "", ""),
        0);
    // A refused call must not hand out a job id.
    EXPECT_TRUE(ids.empty());
    EXPECT_NE(error.find("schedule pattern"), std::string::npos);
}

}  // namespace
