// Following an uninstall to its end: a completed job whose package has left the records, a job
// that ended without completion, a package that stays installed (and the job then counts as
// failed), the time-out, and the Unix roads (a package already gone, the base packages followed
// in one wait). Every case sets the job manager's status before the wait starts, so nothing races
// the scaled pauses; the scale only shortens the fixed pauses of 60 and 120 seconds.
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/jobs/JobsTestSupport.h"
#include "tests/support/Process.h"

namespace {

using jobstest::JobsDbTest;

constexpr const char* kBetweenPackagesPause = "seconds before the next package";

class UninstallPollingTest : public JobsDbTest {
  protected:
    void SetUp() override {
        JobsDbTest::SetUp();
        platform::clock::SetTimeScale(0.00002);
    }
    void TearDown() override {
        platform::clock::SetTimeScale(1);
        JobsDbTest::TearDown();
    }
    bool Follow(int packageId, bool isUnix, JMClientStatus& status) {
        CQDPatchesUpdateDBServer server("hv.example.com", 1, "client5.example.com", 0, nullptr,
                                        kJobId, 0, false);
        const bool gone =
            server.CheckStatusForUnInstallJob(kJobId, kClient, packageId, status, isUnix);
        m_jobFailed = server.isUninstallJobFail(kClient);
        return gone;
    }
    bool m_jobFailed = false;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(UninstallPollingTest);

TEST_P(UninstallPollingTest, TheJobStatusRoadEndsWithTheRecords) {
    // A job the job manager ended for the client, or whose state cannot be read, records how
    // it ended: the wait ends failed, and the job must not stay at the state it had.
    struct Case {
        int status;  // 0: the job holds no state for the client
        int state;
        bool installed;
        bool gone;
        int64_t event;  // the job's status event afterwards
    } cases[] = {
        {4013, 4, false, true, 0},           // completed, package gone
        {4003, 4, false, true, 0},           // completed, reboot needed
        {7, 1, false, true, 0},              // state completed
        {4013, 4, true, false, 0x440000D8},  // completed, but the package stays
        {7, 4, true, false, 0x440000AB},     // never completes: time-out
        {7, 0, true, false, upd::events::kEventUninstallEndedOnClient},  // ended as failed
        {7, 2, true, false, upd::events::kEventJobInterrupted},          // killed
        {7, 3, true, false, upd::events::kEventAttachFailed},            // unreachable
        {0, 0, true, false, upd::events::kEventUninstallStateUnreadable},
    };
    for (const Case& c : cases) {
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        Exec("DELETE FROM SimInstalledPackages WHERE simPackageID = 702");
        if (c.status != 0)
            SetJobStatus(kClient, c.status, c.state);
        if (c.installed)
            InstallPackage(kClient, 702);
        JMClientStatus status;
        EXPECT_EQ(Follow(702, false, status), c.gone) << c.status << "/" << c.state;
        EXPECT_EQ(status.m_clientStatus, c.status) << "the status read at the last poll";
        EXPECT_EQ(StatusEvent(kClient), c.event) << c.status << "/" << c.state;
        EXPECT_EQ(m_jobFailed, c.event == 0x440000D8);
    }
    // The three packages that left the records were each followed by the pause between
    // packages.
    EXPECT_EQ(m_log.Count(kBetweenPackagesPause), 3u);
    EXPECT_TRUE(m_log.Contains("Package still exists in DB.....Attempt[60]"));
    EXPECT_FALSE(m_log.Contains("Package still exists in DB.....Attempt[61]"));
    EXPECT_TRUE(
        m_log.Contains(" Timeout while trying to uninstall package [ 702 ] for client [ 5 "
                       "]. Check Install.log on the client "));
}

TEST_P(UninstallPollingTest, TheBasePackageIsFollowedInTheRecords) {
    // Package 1 of a Windows client is followed in the records whatever the job status says.
    SetJobStatus(kClient, 7, 4);
    JMClientStatus status;
    EXPECT_FALSE(Follow(1, false, status)) << "still installed: times out";
    EXPECT_EQ(StatusEvent(kClient), 0x440000AB);
    EXPECT_TRUE(m_log.Contains("Uninstalling last package [ "));
    Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 5 AND simPackageID = 1");
    SetJobStatus(kClient, 7, 4);
    EXPECT_TRUE(Follow(1, false, status));
}

TEST_P(UninstallPollingTest, UnixPackagesGoneAndTheBasePair) {
    SetJobStatus(kClient, 7, 4);
    JMClientStatus status;
    // Not in the client's list: gone at once, without polling and without the pause between
    // packages.
    EXPECT_TRUE(Follow(702, true, status));
    EXPECT_EQ(m_log.Count(kBetweenPackagesPause), 0u);
    EXPECT_FALSE(m_log.Contains("Unable to get the status"));
    // 1002 leaves the records while it is followed, 1003 stays: the wait moves on to 1003 and
    // times out on it. The records change once the wait has begun (its first line is written).
    platform::clock::SetTimeScale(0.0005);
    InstallPackage(kClient, 1002);
    InstallPackage(kClient, 1003);
    const auto removeOnceFollowed = [this](const char* which) {
        return std::thread([this, which] {
            ASSERT_TRUE(testsupport::WaitFor([this] { return m_log.Contains("] ID [ 1002 ]"); }));
            Exec(std::string("DELETE FROM SimInstalledPackages WHERE simPackageID IN (") + which +
                 ")");
        });
    };
    std::thread remover = removeOnceFollowed("1002");
    EXPECT_FALSE(Follow(1002, true, status));
    remover.join();
    EXPECT_TRUE(m_log.Contains(" Timeout while trying to uninstall package [ 1003 ] for client"));
    // Both leave: done.
    m_log.Clear();
    InstallPackage(kClient, 1002);
    SetJobStatus(kClient, 7, 4);
    remover = removeOnceFollowed("1002, 1003");
    EXPECT_TRUE(Follow(1002, true, status));
    remover.join();
}

// A read error of the installed-package records is not taken for a package that is gone: the
// Unix wait fails at once with the reason, and the uninstall members fail at their selection
// with the reason instead of skipping every package as uninstalled and reporting the job done.
// Each records the failure and its reason as the client's end in the job.
TEST_P(UninstallPollingTest, ReadErrorsAreNotTakenForGone) {
    InstallPackage(kClient, 702);
    SetJobStatus(kClient, 4013, 4);
    Exec("ALTER TABLE SimInstalledPackages RENAME TO SimInstalledPackagesAway");
    JMClientStatus status;
    EXPECT_FALSE(Follow(702, true, status));
    EXPECT_TRUE(
        m_log.Contains("Unable to read the installed packages of client [ 5 ] with DB "
                       "Error [ 1000 ]; package [ 702 ] is not followed"));
    EXPECT_EQ(m_log.Count(kBetweenPackagesPause), 0u);
    EXPECT_EQ(StatusEvent(kClient), upd::events::kEventUninstallRecordsUnreadable);

    // The client said it is done (4013), or the base package is followed in the records: whether
    // the package left cannot be read, and the job ends failed with that reason rather than at
    // what the client said.
    for (int package : {702, 1}) {
        SCOPED_TRACE(package);
        m_log.Clear();
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        SetJobStatus(kClient, 4013, 4);
        EXPECT_FALSE(Follow(package, false, status));
        EXPECT_TRUE(m_log.Contains("Unable to read install state of pacakge [ " +
                                   std::to_string(package) + " ] for client [ 5 ]"));
        EXPECT_FALSE(m_log.Contains("Package still exists in DB"));
        EXPECT_EQ(StatusEvent(kClient), upd::events::kEventUninstallRecordsUnreadable);
    }

    // Release 15 (one package at a time) and 16 (all at once), Windows and Unix.
    for (int release : {15, 16}) {
        Exec("UPDATE APP_Client SET releaseId = ? WHERE id = 5",
             {platform::db::DBValue::Int(release)});
        for (bool unixClient : {false, true}) {
            SCOPED_TRACE(std::to_string(release) + (unixClient ? " unix" : " windows"));
            m_log.Clear();
            Exec("DELETE FROM JMZulmarinUpdateStatus");
            CQDPatchesUpdateDBServer server("hv.example.com", 1, "client5.example.com", 0, nullptr,
                                            kJobId, 0, false);
            bool quit = false;
            const bool done =
                unixClient ? server.RemoveSoftwareUnixWrapper(
                                 kClient, {702}, UpdatePatches::PerformOperationOnRemoteClient(),
                                 quit, false)
                           : server.RemoveSoftwareWrapper(kClient, {702}, quit, false);
            EXPECT_FALSE(done);
            EXPECT_TRUE(m_log.Contains("is installed on client [5]; the uninstall fails"))
                << m_log.Lines().size();
            EXPECT_FALSE(m_log.Contains("is already uninstalled or not installed"));
            EXPECT_FALSE(m_log.Contains("attach"));
            EXPECT_NE(StatusEvent(kClient), upd::events::kEventUninstallDone);
            EXPECT_NE(StatusEvent(kClient), upd::events::kEventNothingToUninstall);
            EXPECT_EQ(StatusEvent(kClient), upd::events::kEventUninstallRecordsUnreadable);
        }
    }
    Exec("ALTER TABLE SimInstalledPackagesAway RENAME TO SimInstalledPackages");
}

// A Windows uninstall whose server knows no address of the client (or no name of its own) to
// attach with cannot begin: the job records that the client is not reachable instead of no
// state at all, and nothing was started.
TEST_P(UninstallPollingTest, UninstallWithoutAnAddressRecordsWhy) {
    InstallPackage(kClient, 702);
    for (int release : {15, 16}) {
        SCOPED_TRACE(release);
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        Exec("UPDATE APP_Client SET releaseId = ? WHERE id = 5",
             {platform::db::DBValue::Int(release)});
        CQDPatchesUpdateDBServer server("hv.example.com", 1, "", 0, nullptr, kJobId, 0, false);
        bool quit = false;
        EXPECT_FALSE(server.RemoveSoftwareWrapper(kClient, {702}, quit, false));
        EXPECT_EQ(StatusEvent(kClient), upd::events::kEventAttachFailed);
        EXPECT_FALSE(m_log.Contains("attach ,check"));
    }
}

}  // namespace
