// The poller of the content-delivery downloads against upd-peer serve playing the central server
// that keeps the remote caches' reports, on both engines: outcomes recorded once, rows and job
// sync statuses checked with sqlite3 or psql, progress that never goes back, a failed query, an
// empty run, caches entered while the poll runs, a cache that never reports, queries that go where
// a direct route's requests went, and a failed query told with where it went and why.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "src/agents/contentdelivery/PollAkamaiDownloadStatus.h"
#include "src/shared/records/JobEventIds.h"
#include "tests/agents/contentdelivery/ContentDeliveryTestSupport.h"

namespace cdntest {
namespace {

constexpr int64_t kJob = 77;
// The job statuses as the database keeps them (signed 32-bit).
const std::string kSynced = std::to_string(upd::events::kEventInSync);
const std::string kNotSynced = std::to_string(upd::events::kEventNotInSync);
const char* const kStatusTag = "0x1733097F";

class PollDownloadStatusTest : public ContentDeliveryTest {
  protected:
    void SetUp() override {
        ContentDeliveryTest::SetUp();
        if (HasFatalFailure())
            return;
        // A second remote cache beside client 6, and both rows as the download request leaves
        // them: below the baseline, packages invalid.
        Exec("UPDATE PatchUpdateAgentInfo SET isDeleted = 0 WHERE clientId = 7");
        Exec(
            "UPDATE PatchUpdateAgentInfo SET PackageStatus = 0, InSyncWithHV = 2 "
            "WHERE clientId IN (6, 7)");
    }

    // Polls on this thread until the poll ends; the scaled clock makes the 5-second pause 50 ms.
    void Poll(AkamaiDownloadMap& downloads, QDPatchUpdateClnt* progress, bool done = true) {
        platform::clock::ScopedTimeScale fast(0.01);
        bool unused = false;
        PollAkamaiDownloadStatus(&downloads, progress, &unused, &done, kJob);
    }
    std::string Row(int clientId) {
        return Cli(
            "SELECT PackageStatus, InSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = " +
            std::to_string(clientId));
    }
    std::string SyncStatus(int clientId) {
        return Cli("SELECT status, flag FROM PatchUASyncStatus WHERE jobId = " +
                   std::to_string(kJob) + " AND clientId = " + std::to_string(clientId));
    }
    // The operations of the status requests the peer received, in order ("3" query, "4" clear).
    std::vector<std::string> Operations() {
        std::vector<std::string> operations;
        for (const std::string& payload : m_peer->Received(kStatusTag)) {
            const auto at = payload.find("operation=\"");
            operations.push_back(at == std::string::npos ? "?" : payload.substr(at + 11, 1));
        }
        return operations;
    }
};

// Two caches report progress, then one succeeds and one fails: each outcome lands in the map, the
// job sync status (flag 2) and the cache's row; the progress client gets the growth of the sums.
TEST_P(PollDownloadStatusTest, RecordsEachOutcomeAndFeedsProgress) {
    StartPeer(
        "status 6:10/0 7:4/-\n"
        "status 6:10/5 7:4/4=0\n"
        "status 6:10/10=3 7:4/4=0\n");
    AkamaiDownloadMap downloads{{6, 0}, {7, 0}};
    QDPatchUpdateClnt progress(kJob);
    Poll(downloads, &progress);

    EXPECT_EQ(downloads[6], kAkamaiDownloadNotSynced);
    EXPECT_EQ(downloads[7], kAkamaiDownloadSynced);
    EXPECT_EQ(SyncStatus(6), kNotSynced + "|2");
    EXPECT_EQ(SyncStatus(7), kSynced + "|2");
    EXPECT_EQ(Row(6), "0|2");
    EXPECT_EQ(Row(7), "1|1");
    EXPECT_EQ(progress.getTotalFilesToDownload(), 14);
    EXPECT_EQ(progress.getFilesDownloaded(), 14);
    long long downloaded = 0;
    long long total = 0;
    ASSERT_TRUE(QDPatchUpdateClnt::ReadProgress(kJob, downloaded, total));
    EXPECT_EQ(downloaded, 14);
    EXPECT_EQ(total, 14);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"3", "3", "3", "4"})) << m_peer->Output();
    EXPECT_TRUE(m_log.Contains("UA with client Id[7] is Successfully synced."));
    EXPECT_TRUE(m_log.Contains("Error [3] Occurred while syncing UA with client Id[6]"));
    EXPECT_TRUE(
        m_log.Contains("set files to download [14], previously Total files to download [0]"));
    EXPECT_TRUE(m_log.Contains("Add files count [5], previously transferred [9]"));
    EXPECT_TRUE(m_log.Contains("Successfully to cleared AkamaiDownloadStatus"));
}

// A cache listed twice with a result is recorded once (the first); a cache listed without a
// result keeps the poll going; counters that shrink report nothing, and what comes back later
// counts only beyond the highest count of that cache.
TEST_P(PollDownloadStatusTest, RecordsOnceWaitsForResultsAndNeverGoesBack) {
    StartPeer(
        "status 6:8/6=0 6:8/6=5 7:4/1\n"
        "status 6:2/2=0 7:4/0\n"
        "status 7:4/4=0\n");
    AkamaiDownloadMap downloads{{6, 0}, {7, 0}};
    QDPatchUpdateClnt progress(kJob);
    Poll(downloads, &progress);

    EXPECT_EQ(downloads[6], kAkamaiDownloadSynced);
    EXPECT_EQ(downloads[7], kAkamaiDownloadSynced);
    EXPECT_EQ(SyncStatus(6), kSynced + "|2");
    EXPECT_EQ(Row(6), "1|1");
    EXPECT_EQ(m_log.Count("client Id[6]"), 1u);
    // 20 and 13 first; then cache 6 shrinks to 2/2 and cache 7 to 4/0 (nothing); then cache 7
    // downloaded 4, three more than the most it had reported.
    EXPECT_EQ(progress.getTotalFilesToDownload(), 20);
    EXPECT_EQ(progress.getFilesDownloaded(), 16);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"3", "3", "3", "4"})) << m_peer->Output();
}

// A failed status query ends the poll: every cache that has not reported is not synced in the
// job's sync status only, and the job's reports are still cleared. A result that names no cache
// is ignored.
TEST_P(PollDownloadStatusTest, FailedQueryGivesUpTheOutstandingCaches) {
    StartPeer(
        "status 7:1/1=0 0:2/2=5\n"
        "status fail\n");
    AkamaiDownloadMap downloads{{6, 0}, {7, 0}};
    Poll(downloads, nullptr);

    EXPECT_EQ(downloads[6], kAkamaiDownloadNotSynced);
    EXPECT_EQ(downloads[7], kAkamaiDownloadSynced);
    EXPECT_EQ(SyncStatus(6), kNotSynced + "|2");
    EXPECT_EQ(Row(6), "0|2");  // as the request left it
    EXPECT_EQ(Row(7), "1|1");
    EXPECT_TRUE(m_log.Contains("Failed to receive XML response for AkamaiDownloadStatusResp"));
    EXPECT_TRUE(m_log.Contains("Ignoring a download result without a valid client id [0]"));
    EXPECT_EQ(downloads.size(), 2u);
    EXPECT_EQ(Operations(), (std::vector<std::string>{"3", "3", "4"})) << m_peer->Output();
}

// With nothing entered and the host done, the poll ends at once: no query, only the clear.
TEST_P(PollDownloadStatusTest, EmptyRunOnlyClears) {
    StartPeer("status 6:1/1=0\n");
    AkamaiDownloadMap downloads;
    Poll(downloads, nullptr);
    EXPECT_EQ(Operations(), std::vector<std::string>{"4"}) << m_peer->Output();
    EXPECT_TRUE(downloads.empty());
}

// Without a central server to ask, the caches are given up and the clear fails (logged).
TEST_P(PollDownloadStatusTest, UnreachableCentralServer) {
    ASSERT_EQ(QDPlatformInfo::setString(platform::settings::kBaseSection,
                                        platform::settings::kHavrelHostNameMangledValue,
                                        "127.0.0.1*peer-01*1"),
              1);
    AkamaiDownloadMap downloads{{6, 0}};
    Poll(downloads, nullptr);
    EXPECT_EQ(downloads[6], kAkamaiDownloadNotSynced);
    EXPECT_EQ(SyncStatus(6), kNotSynced + "|2");
    EXPECT_TRUE(m_log.Contains("Failed to clear AkamaiDownloadStatus"));
}

// Without a mangled host name in the settings the poller asks the central server where its own
// client row says it is (an operator's "central address" and "central port"), as the driver's
// download requests do, not the default port of the machine's name.
TEST_P(PollDownloadStatusTest, AsksTheCentralServerAtItsClientRowsAddress) {
    StartPeer("status 6:2/2=0\n");
    ASSERT_EQ(QDPlatformInfo::setString(platform::settings::kBaseSection,
                                        platform::settings::kHavrelHostNameMangledValue, ""),
              1);
    const std::string mangled = m_peer->Host();
    Exec(
        "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? WHERE "
        "id = 2",
        {DBValue::Int(std::stoi(mangled.substr(mangled.rfind('*') + 1)))});
    AkamaiDownloadMap downloads{{6, 0}};
    Poll(downloads, nullptr);
    EXPECT_EQ(downloads[6], kAkamaiDownloadSynced) << m_peer->Output();
    EXPECT_EQ(Operations(), (std::vector<std::string>{"3", "4"}));
}

// The driver enters a cache while the poll runs and the host sets the done flag later, both
// under the map's lock: the poll keeps going until both happened and the cache reported.
TEST_P(PollDownloadStatusTest, CachesEnteredWhileThePollRuns) {
    StartPeer("status 6:3/3=0\n");
    platform::clock::ScopedTimeScale fast(0.01);
    AkamaiDownloadMap downloads;
    bool done = false;
    bool unused = false;
    std::thread poller(
        [&] { PollAkamaiDownloadStatus(&downloads, nullptr, &unused, &done, kJob); });
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        downloads.emplace(6, 0);
    }
    // The poll goes on (the done flag is not set) until the cache's result is in.
    EXPECT_TRUE(testsupport::WaitFor([&] {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        return downloads[6] == kAkamaiDownloadSynced;
    }));
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        done = true;
    }
    poller.join();
    EXPECT_EQ(SyncStatus(6), kSynced + "|2");
    EXPECT_EQ(Operations().back(), "4");
}

// A cache that never reports a result is given up once no report has changed for the sync-up
// time-out (here one minute, 600 ms on the scaled clock).
TEST_P(PollDownloadStatusTest, SilentCacheIsGivenUpAfterTheSyncupTimeout) {
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nSyncup10PlusUpdatesTimeOutInMin", 1), 1);
    StartPeer("status 6:5/1\n");
    AkamaiDownloadMap downloads{{6, 0}};
    Poll(downloads, nullptr);
    EXPECT_EQ(downloads[6], kAkamaiDownloadNotSynced);
    EXPECT_EQ(SyncStatus(6), kNotSynced + "|2");
    EXPECT_EQ(Row(6), "0|2");
    EXPECT_TRUE(m_log.Contains("No download report changed for [60] seconds"));
    EXPECT_EQ(Operations().back(), "4");
}

// Counts no download has (the largest numbers, a cache listed twice, a negative count) hold the
// progress at the largest number and never wrap it; the cache's result is recorded.
TEST_P(PollDownloadStatusTest, CountsBeyondAnyDownloadDoNotWrapTheProgress) {
    StartPeer(
        "status 6:9223372036854775807/9223372036854775807 "
        "6:9223372036854775807/9223372036854775807 7:-5/-5\n"
        "status 6:9223372036854775807/9223372036854775807=0 7:1/1=0\n");
    AkamaiDownloadMap downloads{{6, 0}, {7, 0}};
    QDPatchUpdateClnt progress(kJob);
    Poll(downloads, &progress);
    EXPECT_EQ(downloads[6], kAkamaiDownloadSynced) << m_peer->Output();
    EXPECT_EQ(downloads[7], kAkamaiDownloadSynced);
    EXPECT_EQ(progress.getTotalFilesToDownload(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(progress.getFilesDownloaded(), std::numeric_limits<int64_t>::max());
}

// On a direct route the status queries go where the download requests went, and the central
// server (out of reach here) is asked nothing: to the address recorded for the cache's client, or
// to the peer the route names (with the cache's client name). Each poll ends with the cache
// reported, and says where it asked.
TEST_P(PollDownloadStatusTest, OnADirectRouteTheQueriesGoWhereTheRequestsWent) {
    StartPeer("status 6:2/2=0\n");
    ASSERT_EQ(QDPlatformInfo::setString(platform::settings::kBaseSection,
                                        platform::settings::kHavrelHostNameMangledValue,
                                        "127.0.0.1*peer-01*1"),
              1);
    const std::string mangled = m_peer->Host();
    const std::string port = mangled.substr(mangled.rfind('*') + 1);
    // The cache's client is the peer, as its certificate names it, at the address recorded.
    Exec(
        "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? WHERE "
        "id = 6",
        {DBValue::Int(std::stoi(port))});
    const SyncupRoute routes[] = {{true, "", ""}, {true, "127.0.0.1", port}};
    for (const SyncupRoute& route : routes) {
        SCOPED_TRACE(route.peerHost.empty() ? "the recorded address" : "the peer");
        AkamaiDownloadMap downloads{{6, 0}};
        bool done = true;
        platform::clock::ScopedTimeScale fast(0.01);
        const AkamaiDownloadPollEnd end =
            PollAkamaiDownloadStatusAt(&downloads, nullptr, &done, kJob, route);
        EXPECT_EQ(end.kind, AkamaiDownloadPollEnd::Kind::Reported) << end.reason;
        EXPECT_EQ(end.where, "127.0.0.1:" + port);
        EXPECT_EQ(downloads[6], kAkamaiDownloadSynced) << m_peer->Output();
        EXPECT_TRUE(
            m_log.Contains("The status queries go where the download requests went: "
                           "[127.0.0.1*peer-01*" +
                           port + "]"));
    }
    EXPECT_EQ(Operations(), (std::vector<std::string>{"3", "4", "3", "4"}));
}

// A status query that fails ends the poll with where it went and why: an address that refuses the
// connection, and a communication service that refuses the query with its reason (upd-peer serve
// passing status queries on to an update service that is not there).
TEST_P(PollDownloadStatusTest, AFailedQuerySaysWhereAndWhy) {
    fs::create_directories(Dir());
    const std::string portFile = (Dir() / "relay.port").string();
    testsupport::ChildProcess relay(
        {UPD_PEER_BIN, "serve", "--certs",
         (remotetest::CertificateStore() / "certs" / "clients" / "peer-01").string(), "--root",
         (Dir() / "root").string(), "--port-file", portFile, "--report-port", "1"});
    ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(portFile).empty(); }))
        << relay.Output();
    std::string relayPort = testsupport::ReadFile(portFile);
    relayPort.erase(relayPort.find_last_not_of(" \n") + 1);
    // The cache's client is the relay, as its certificate names it.
    Exec("UPDATE APP_Client SET name = 'peer-01' WHERE id = 6");
    struct Case {
        std::string port;
        std::string reason;  // how the reason begins
    };
    const Case cases[] = {{"1", "Failed to connect to the remote machine"},
                          {relayPort, "the status request was refused: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        AkamaiDownloadMap downloads{{6, 0}};
        bool done = true;
        platform::clock::ScopedTimeScale fast(0.01);
        const AkamaiDownloadPollEnd end = PollAkamaiDownloadStatusAt(
            &downloads, nullptr, &done, kJob, SyncupRoute{true, "127.0.0.1", c.port});
        EXPECT_EQ(end.kind, AkamaiDownloadPollEnd::Kind::QueryFailed);
        EXPECT_EQ(end.where, "127.0.0.1:" + c.port);
        EXPECT_EQ(end.reason.rfind(c.reason, 0), 0u) << end.reason << relay.Output();
        EXPECT_EQ(downloads[6], kAkamaiDownloadNotSynced);
        EXPECT_EQ(SyncStatus(6), kNotSynced + "|2");
    }
    EXPECT_TRUE(testsupport::WaitFor([&] {
        return relay.Output().find("download status request not passed on") != std::string::npos;
    })) << relay.Output();
}

UPD_DB_ENGINES(PollDownloadStatusTest);

}  // namespace
}  // namespace cdntest
