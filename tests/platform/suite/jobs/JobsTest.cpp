// Job services: the stop request seen by the job-control client, the progress reporter, and the
// install entry with its recording default and an injected handler.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/suite/jobs/QDJobCtrlClient.h"
#include "platform/suite/packages/HandleInstallUpdateReqONHV.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "tests/platform/suite/ServicesTestHome.h"
#include "tests/support/Process.h"

namespace {

TEST(QDJobCtrlClient, StopRequestIsSeenByTheJobAndCanComeFromAnotherProcess) {
    suitetest::TestHome home;
    // The job object exists before the request is made, so it has to look again at each check and
    // not remember its first answer.
    QDJobCtrlClient job(4711);
    EXPECT_EQ(job.checkQuitFlag(), 0);
    EXPECT_TRUE(QDJobCtrlClient::RequestQuit(4711));
    EXPECT_EQ(job.checkQuitFlag(), 1);
    // A request concerns a single job number; the neighbouring job must not stop.
    EXPECT_EQ(QDJobCtrlClient(4712).checkQuitFlag(), 0);
    EXPECT_TRUE(QDJobCtrlClient::ClearQuit(4711));
    EXPECT_EQ(job.checkQuitFlag(), 0);
    // Another process asks by writing the request file.
    auto r = testsupport::RunShell("touch '" + (home / "run/jobs/4711.quit").string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    // The file made by touch is empty: its presence is the request, not its content.
    EXPECT_EQ(job.checkQuitFlag(), 1);
}

TEST(QDJobCtrlClient, WithoutAHomeNothingIsRequested) {
    platform::base::SetInstanceHome({});
    // The home can still come from the UPD_HOME environment variable after it was cleared, and
    // then there is no way to test its absence.
    if (!platform::base::InstanceHome().empty())
        GTEST_SKIP() << "UPD_HOME is set";
    EXPECT_FALSE(QDJobCtrlClient::RequestQuit(1));
    EXPECT_EQ(QDJobCtrlClient(1).checkQuitFlag(), 0);
}

TEST(QDPatchUpdateClnt, CountersAddUpAcrossThreadsAndArePublished) {
    suitetest::TestHome home;
    QDPatchUpdateClnt progress(99);
    progress.setTotalFilesToDownload(10);
    progress.addFilesDownloaded(3);
    progress.addFilesDownloaded(2);
    EXPECT_EQ(progress.getFilesDownloaded(), 5);
    // The total becomes 10 + 4000 = 4010, and the count ends at 3 + 2 + 4 * 1000 = 4005.
    progress.setTotalFilesToDownload(progress.getTotalFilesToDownload() + 4000);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            // Four threads add to one counter without a lock here; a lost update would leave the
            // sum below 4005.
            for (int j = 0; j < 1000; ++j) progress.addFilesDownloaded(1);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(progress.getFilesDownloaded(), 4005);
    long long done = -1;
    long long total = -1;
    // The counters stay in memory until sendUpdate writes them, so a reader finds nothing before
    // that.
    EXPECT_FALSE(QDPatchUpdateClnt::ReadProgress(99, done, total));
    EXPECT_TRUE(progress.sendUpdate());
    EXPECT_TRUE(QDPatchUpdateClnt::ReadProgress(99, done, total));
    EXPECT_EQ(done, 4005);
    EXPECT_EQ(total, 4010);
    // The file holds the finished count, a space, the total and a line end.
    EXPECT_EQ(testsupport::ReadFile(home / "run/jobs/99.progress"), "4005 4010\n");
}

TEST(HandleInstallUpdateReqONHV, RecordsByDefaultAndCallsAnInjectedHandler) {
    // The recorded calls belong to the whole process, so leftovers of other tests are cleared
    // before counting.
    platform::suite::ClearRecordedInstallUpdateCalls();
    // An invented address that is only passed on and compared; nothing may read through it.
    auto* op = reinterpret_cast<InstallUpdatesOP*>(0x1000);
    EXPECT_TRUE(HandleInstallUpdateReqONHV(op, 7));
    auto calls = platform::suite::RecordedInstallUpdateCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, op);
    EXPECT_EQ(calls[0].value, 7);

    std::vector<long long> seen;
    // An injected handler takes the place of the recording, and its result becomes the result of
    // the call: 12 is accepted and 13 refused.
    platform::suite::SetInstallUpdateHandler([&](InstallUpdatesOP*, long long value) {
        seen.push_back(value);
        return value != 13;
    });
    EXPECT_TRUE(HandleInstallUpdateReqONHV(op, 12));
    EXPECT_FALSE(HandleInstallUpdateReqONHV(op, 13));
    EXPECT_EQ(seen, (std::vector<long long>{12, 13}));
    // An exception from the handler has to end as false and must not reach the caller.
    platform::suite::SetInstallUpdateHandler([](InstallUpdatesOP*, long long) -> bool {
        throw std::runtime_error("install library failed");
    });
    EXPECT_FALSE(HandleInstallUpdateReqONHV(op, 1));
    // An empty handler brings the recording back. Only the calls with 7 and 8 are recorded, as 12,
    // 13 and 1 went to handlers, hence two in total.
    platform::suite::SetInstallUpdateHandler({});
    EXPECT_TRUE(HandleInstallUpdateReqONHV(op, 8));
    EXPECT_EQ(platform::suite::RecordedInstallUpdateCalls().size(), 2u);
}

}  // namespace
