// The remote caches' download reports kept per job and cache in the database, on both engines:
// the merge and consume rules, the listing by client id, clearing a job or one cache, what a
// report that would overflow or count below zero gets, the reports taken only for a job that
// handed the cache over and waits for its outcome, each cache's share of the bound on the reports
// kept (a cache's own ended downloads whose outcome its job has taken make room, never another
// cache's, nor one a job still waits for), and reports that outlive the process's connections.
// The sample domain holds two remote caches (clients 6 and 7); the
// jobs hand caches over as the sync-up driver does. The rows are read back with sqlite3 or psql.
// (Reports from many threads at once: DownloadReportsThreadsTest.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/db/connection/DBConnectionPool.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/db/reports/DownloadReports.h"
#include "tests/db/reports/SyncStatusSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using UpdatePatches::AkamaiDownloadResp;
using UpdatePatches::AkamaiDownloadStatusResp;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A report: -1 leaves a count or the result code out.
AkamaiDownloadResp Report(int64_t toDownload, int64_t downloaded = -1, int64_t result = -1) {
    AkamaiDownloadResp report;
    if (toDownload >= 0)
        report.SetInt(AkamaiDownloadResp::kFilesToDownload, toDownload);
    if (downloaded >= 0)
        report.SetInt(AkamaiDownloadResp::kFilesDownloaded, downloaded);
    if (result >= 0)
        report.SetInt(AkamaiDownloadResp::kResultCode, result);
    return report;
}

class DownloadReportsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SeedFixture();
    }
    // The kept rows as the engine's own client reads them: "job|client|to download|downloaded|
    // counters set|ended|result" a line, by job and client.
    std::string Rows() {
        std::string rows = CliQuery(
            "SELECT jobId, clientId, filesToDownload, filesDownloaded, countersSet, ended, "
            "resultCode FROM UpdDownloadReports ORDER BY jobId, clientId");
        while (!rows.empty() && rows.back() == '\n') rows.pop_back();
        return rows;
    }
    // The report taken for a job that handed the cache over.
    void Keep(long long job, int client, const AkamaiDownloadResp& report) {
        ASSERT_TRUE(reportstest::HandOver(job, client));
        std::string why;
        ASSERT_TRUE(SetAkamaiDownloadStatus(job, client, report, why)) << why;
    }
    // Why the report is refused for a job that handed the cache over ("" when it is taken).
    std::string Refusal(long long job, int client, const AkamaiDownloadResp& report) {
        EXPECT_TRUE(reportstest::HandOver(job, client));
        std::string why;
        return SetAkamaiDownloadStatus(job, client, report, why) ? std::string() : why;
    }
    // The job's poller records the cache's outcome (in step), as it does once it read the report.
    void TakeOutcome(long long job, int client) {
        ASSERT_TRUE(reportstest::WriteSyncStatus(job, client, reportstest::kInSync,
                                                 upd::db::kContentDeliveryFlag));
    }
    void Limit(long long value) {
        ASSERT_EQ(
            QDPlatformInfo::setNumber(platform::settings::kUpdateFlagsSection,
                                      platform::settings::kMaxContentDeliveryReportsValue, value),
            1);
    }

    platform::log::LogCapture m_log{10};
};

// Reports of one download add up; each is logged on one line with what is kept. Without a result
// code the report is read again and again; the final one is read once. The sides and appliance
// systems a report names are not kept (the handler records them as the cache's content).
TEST_P(DownloadReportsTest, ReportsMergeAndAFinalOneIsReadOnce) {
    AkamaiDownloadResp first = Report(10, 2);
    first.SetObject(AkamaiDownloadResp::kReleaseSides, UpdatePatches::AkamaiReleaseSides());
    first.SetObject(AkamaiDownloadResp::kSucceededApplianceOSes,
                    UpdatePatches::QDApplianceOSInfoList());
    Keep(1106, 6, first);
    Keep(1106, 6, Report(5));
    EXPECT_TRUE(
        m_log.Contains("Appened client [6], jobId[1106] to cached baseline list. Kept: "
                       "files to download [10], downloaded [2], under way"));
    EXPECT_TRUE(
        m_log.Contains("Already existing client = [6], jobId [1106]. Kept: files to "
                       "download [15], downloaded [2], under way"));
    EXPECT_EQ(Rows(), "1106|6|15|2|3|0|0");

    for (int read = 0; read < 3; ++read) {
        AkamaiDownloadResp out;
        ASSERT_TRUE(GetAkamaiDownloadStatus(1106, 6, out)) << read;
        EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kFilesToDownload, 0), 15);
        EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kFilesDownloaded, 0), 2);
        EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kUAClientId, 0), 6);
        EXPECT_FALSE(out.isSet(AkamaiDownloadResp::kResultCode));
        EXPECT_FALSE(out.isSet(AkamaiDownloadResp::kReleaseSides));
        EXPECT_FALSE(out.isSet(AkamaiDownloadResp::kSucceededApplianceOSes));
    }
    Keep(1106, 6, Report(0, 13, 0));
    EXPECT_TRUE(
        m_log.Contains("Kept: files to download [15], downloaded [15], ended with result "
                       "[0]"));
    AkamaiDownloadResp out;
    ASSERT_TRUE(GetAkamaiDownloadStatus(1106, 6, out));
    EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kFilesDownloaded, 0), 15);
    EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kResultCode, -1), 0);
    EXPECT_FALSE(GetAkamaiDownloadStatus(1106, 6, out));  // a final report is read once
    EXPECT_TRUE(m_log.Contains("No status found for client = [6], jobId [1106]"));
    EXPECT_EQ(Rows(), "");

    // A failure kept is never turned into a success by a later report of the same download, however
    // the two reports' sessions interleave.
    Keep(1106, 6, Report(-1, 1, 5));
    Keep(1106, 6, Report(-1, 1, 0));
    EXPECT_EQ(Rows(), "1106|6|0|2|2|1|5");
    EXPECT_TRUE(m_log.Contains(
        "Client [6] reported success for job [1106] after a failure [5]; the failure stands"));
}

// The job's reports come by client id and stay; clearing the job drops only its own, clearing a
// cache only that cache's.
TEST_P(DownloadReportsTest, ListedByClientAndClearedByJobOrCache) {
    for (int client : {9, 3, 5}) Keep(1107, client, Report(client));
    Keep(1108, 3, Report(1));
    AkamaiDownloadStatusResp list;
    ASSERT_TRUE(GetAkamaiDownloadStatusList(1107, list));
    std::vector<AkamaiDownloadResp> reports;
    ASSERT_TRUE(list.GetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, reports));
    ASSERT_EQ(reports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const int client = i == 0 ? 3 : i == 1 ? 5 : 9;
        EXPECT_EQ(reports[i].GetIntOr(AkamaiDownloadResp::kUAClientId, 0), client);
        EXPECT_EQ(reports[i].GetIntOr(AkamaiDownloadResp::kFilesToDownload, 0), client);
        uint64_t job = 0;
        EXPECT_TRUE(reports[i].GetUInt64(AkamaiDownloadResp::kJobId, job));
        EXPECT_EQ(job, 1107u);
    }
    EXPECT_EQ(Rows(), "1107|3|3|0|1|0|0\n1107|5|5|0|1|0|0\n1107|9|9|0|1|0|0\n1108|3|1|0|1|0|0");

    EXPECT_TRUE(ClearAkamaiDownloadStatusOfClient(1107, 5));
    EXPECT_TRUE(ClearAkamaiDownloadStatusOfClient(1107, 4));  // none kept: nothing to do
    EXPECT_EQ(Rows(), "1107|3|3|0|1|0|0\n1107|9|9|0|1|0|0\n1108|3|1|0|1|0|0");
    EXPECT_TRUE(ClearAkamaiDownloadStatus(1107));
    EXPECT_TRUE(m_log.Contains("Cleared downloadStatus for client = [9], jobId [1107]"));
    AkamaiDownloadStatusResp empty;
    ASSERT_TRUE(GetAkamaiDownloadStatusList(1107, empty));
    EXPECT_FALSE(empty.isSet(AkamaiDownloadStatusResp::kDownloadStatus));
    EXPECT_EQ(Rows(), "1108|3|1|0|1|0|0");
}

// A count below zero and a sum beyond the largest 64-bit number are refused with the reason, and
// what was kept stays as it was.
TEST_P(DownloadReportsTest, ACountThatWouldOverflowOrIsNegativeIsRefused) {
    Keep(1109, 6, Report(kMax, 1));
    struct Case {
        AkamaiDownloadResp report;
        const char* reason;
    };
    const Case cases[] = {
        {Report(1),
         "the number of files to download would overflow: [1] added to the "
         "[9223372036854775807] kept"},
        {Report(kMax), "would overflow"},
        {Report(-1, kMax), "the number of files downloaded would overflow"},
        {Report(-1, -1), ""},  // nothing to add: taken
    };
    for (const Case& c : cases) {
        std::string why;
        const bool taken = SetAkamaiDownloadStatus(1109, 6, c.report, why);
        EXPECT_EQ(taken, std::string(c.reason).empty()) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    AkamaiDownloadResp negative;
    negative.SetInt(AkamaiDownloadResp::kFilesDownloaded, -3);
    std::string why;
    EXPECT_FALSE(SetAkamaiDownloadStatus(1109, 6, negative, why));
    EXPECT_EQ(why, "the report gives a negative number of files downloaded [-3]");
    EXPECT_TRUE(
        m_log.Contains("The download report of client [6] for job [1109] is not kept: the "
                       "report gives a negative number of files downloaded [-3]"));
    EXPECT_EQ(Rows(), "1109|6|9223372036854775807|1|3|0|0");
}

// With the bound at 3 and two remote caches, each keeps one report: cache 6's downloads under way
// fill its own share only, and cache 7's finished report is taken beside them.
TEST_P(DownloadReportsTest, OneCachesDownloadsUnderWayDoNotKeepAnothersReportOut) {
    Limit(3);
    Keep(1, 6, Report(2));
    for (long long job : {2, 3})
        EXPECT_NE(
            Refusal(job, 6, Report(2))
                .find("client [6] keeps 1 download report(s), its share of the limit (1 of 3 among "
                      "2 remote cache(s), setting UpdateFlags/nMaxContentDeliveryReports), and "
                      "none of a download that has ended"),
            std::string::npos)
            << job;
    Keep(4, 7, Report(5, 5, 0));
    EXPECT_EQ(Rows(), "1|6|2|0|1|0|0\n4|7|5|5|3|1|0");
    // A kept report takes no further room.
    Keep(1, 6, Report(-1, 1));
    EXPECT_EQ(Rows(), "1|6|2|1|3|0|0\n4|7|5|5|3|1|0");
}

// A cache's new report drops that cache's own report of the download that ended longest ago and
// whose outcome its job has taken, never another cache's, however often the cache reports again
// on its own ended downloads.
TEST_P(DownloadReportsTest, ACacheMakesRoomFromItsOwnEndedDownloadsOnly) {
    Limit(3);
    Keep(10, 7, Report(1, 1, 0));  // cache 7's download ended; its poller has not read it yet
    Keep(11, 6, Report(1, 1, 0));
    Keep(11, 6, Report(-1, -1, 0));  // reported again
    TakeOutcome(11, 6);
    Keep(12, 6, Report(4));
    EXPECT_TRUE(m_log.Contains(
        "Dropped the download report of client [6] for job [11], whose download has ended, to "
        "keep the client within its share of [1] report(s)"));
    EXPECT_EQ(Rows(), "10|7|1|1|3|1|0\n12|6|4|0|1|0|0");
    EXPECT_NE(Refusal(13, 6, Report(1)).find("and none of a download that has ended"),
              std::string::npos);
    EXPECT_EQ(Rows(), "10|7|1|1|3|1|0\n12|6|4|0|1|0|0");
    // With the bound at 4 each cache keeps two.
    Limit(4);
    Keep(13, 6, Report(1));
    EXPECT_EQ(Rows(), "10|7|1|1|3|1|0\n12|6|4|0|1|0|0\n13|6|1|0|1|0|0");
    // A setting out of range is logged and the default bound holds.
    for (long long value : {0LL, -5LL, kMaxDownloadReportsLimit + 1}) {
        Limit(value);
        Keep(100 + value % 1000, 6, Report(1));
        EXPECT_TRUE(m_log.Contains("Setting [UpdateFlags\\nMaxContentDeliveryReports] value [" +
                                   std::to_string(value) +
                                   "] is not a number from [1] to [1000000]; its default is used"));
    }
}

// A cache in two jobs at once whose share is full: the report of the job that ended first stays
// for that job's poller, which has not taken it yet, and the other job's new report is refused
// with the reason; once the first job has taken the cache's outcome, its report makes room.
TEST_P(DownloadReportsTest, AReportItsJobStillWaitsForIsNotDroppedToMakeRoom) {
    Limit(3);  // one report each
    Keep(11, 6, Report(2, 2, 0));
    EXPECT_EQ(
        Refusal(12, 6, Report(4)),
        "client [6] keeps 1 download report(s), its share of the limit (1 of 3 among 2 remote "
        "cache(s), setting UpdateFlags/nMaxContentDeliveryReports), and none of a download "
        "that has ended whose job no longer waits for its outcome (1 ended download(s) not "
        "taken by their job yet, the oldest of job [11])");
    EXPECT_EQ(Rows(), "11|6|2|2|3|1|0");
    AkamaiDownloadStatusResp list;
    ASSERT_TRUE(GetAkamaiDownloadStatusList(11, list));
    std::vector<AkamaiDownloadResp> reports;
    ASSERT_TRUE(list.GetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, reports));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetIntOr(AkamaiDownloadResp::kResultCode, -1), 0);

    TakeOutcome(11, 6);
    Keep(12, 6, Report(4));
    EXPECT_EQ(Rows(), "12|6|4|0|1|0|0");
}

// A report for a job that never handed the cache over, or handed it over in another kind of sync,
// or one whose outcome the poller recorded (and whose reports it cleared) is refused with the
// reason and leaves no row.
TEST_P(DownloadReportsTest, OnlyAJobWaitingForTheCachesOutcomeTakesItsReport) {
    ASSERT_TRUE(reportstest::WriteSyncStatus(21, 6, 0, 1));  // a classic sync
    Keep(22, 6, Report(3));
    ASSERT_TRUE(
        reportstest::WriteSyncStatus(22, 6, reportstest::kInSync, upd::db::kContentDeliveryFlag));
    ASSERT_TRUE(ClearAkamaiDownloadStatus(22));
    struct Case {
        long long job;
        const char* reason;
    } cases[] = {
        {20, "job [20] did not hand client [6] to the content delivery network"},
        {21, "job [21] did not hand client [6] to the content delivery network"},
        {22,
         "the outcome of client [6] in job [22] is recorded already and the job's reports "
         "cleared"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(SetAkamaiDownloadStatus(c.job, 6, Report(1, 1, 0), why)) << c.job;
        EXPECT_EQ(why, c.reason);
        EXPECT_TRUE(m_log.Contains("The download report of client [6] for job [" +
                                   std::to_string(c.job) + "] is not kept: " + c.reason));
    }
    EXPECT_EQ(Rows(), "");
}

// The reports are rows of the database: every connection of the process closed, they are there.
TEST_P(DownloadReportsTest, ReportsOutliveTheProcesssConnections) {
    Keep(1110, 6, Report(4, 4, 0));
    platform::db::DBConnectionPool::Instance().DisconnectAll();
    AkamaiDownloadResp out;
    ASSERT_TRUE(FindAkamaiDownloadStatus(1110, 6, out));
    EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kFilesDownloaded, 0), 4);
    EXPECT_EQ(out.GetIntOr(AkamaiDownloadResp::kResultCode, -1), 0);
    EXPECT_EQ(Rows(), "1110|6|4|4|3|1|0");  // finding consumes nothing
}

UPD_DB_ENGINES(DownloadReportsTest);

}  // namespace
