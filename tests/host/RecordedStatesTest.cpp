// What `status` and `events` show of the jobs' recorded states: `events` lists the job states
// the update jobs recorded beside the events table, and `status` says when a client's newest job
// recorded no final state. The states are rows as the jobs write them, put in with sqlite3.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/HostRecipe.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

TEST(RecordedStates, EventsAndStatusShowTheJobsRecordedStates) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home).failure, "");
    // No event and no job yet: said so, and no table of job states.
    auto events = RunCommand({UPD_HOST_BIN, "events", "--home", home});
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_EQ(events.output, "events: no events recorded\n");
    // Two jobs of client 2: an install that ended, then a remove-updates job whose last state is
    // its launch (0x440000D3).
    const auto sql = RunCommand(
        {"sqlite3", home + "/updatepatches.db",
         "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, jobStatus, messageId) VALUES "
         "(7, 2, 0, 1140850769), (8, 2, 0, 1140850899)"});
    ASSERT_EQ(sql.exitCode, 0) << sql.output;
    const auto runs = RunCommands(
        {{UPD_HOST_BIN, "events", "--home", home}, {UPD_HOST_BIN, "status", "--home", home}});
    events = runs[0];
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_NE(events.output.find("events: no events recorded\n\njob states the update jobs "
                                 "recorded (newest job first):\n"),
              std::string::npos)
        << events.output;
    const auto eight = events.output.find("\n  8  ");
    const auto seven = events.output.find("\n  7  ");
    ASSERT_NE(eight, std::string::npos) << events.output;
    ASSERT_LT(eight, seven) << events.output;
    EXPECT_NE(events.output.find("remove updates launched (0x440000D3)", eight), std::string::npos)
        << events.output;
    EXPECT_NE(events.output.find("updates installed (0x44000051)", seven), std::string::npos)
        << events.output;
    const auto& status = runs[1];
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("remove updates launched (0x440000D3, no final state recorded)"),
              std::string::npos)
        << status.output;
}

}  // namespace
