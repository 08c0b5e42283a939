// The remote caches' download reports written from many threads at once, on both engines: no
// count is lost (run under ThreadSanitizer too). The rows are read back with sqlite3 or psql.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "src/db/reports/DownloadReports.h"
#include "tests/db/reports/SyncStatusSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using UpdatePatches::AkamaiDownloadResp;

AkamaiDownloadResp Report(int position, int64_t count) {
    AkamaiDownloadResp report;
    report.SetInt(position, count);
    return report;
}

class DownloadReportsThreadsTest : public dbtest::DbEngineTest {};

// Threads adding to one report and to reports of their own at once lose no count (run under
// ThreadSanitizer too).
TEST_P(DownloadReportsThreadsTest, ReportsFromManyThreadsAllCount) {
    for (int client : {6, 10, 11, 12, 13}) ASSERT_TRUE(reportstest::HandOver(1111, client));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                std::string why;
                EXPECT_TRUE(SetAkamaiDownloadStatus(
                    1111, 6, Report(AkamaiDownloadResp::kFilesToDownload, 1), why))
                    << why;
                EXPECT_TRUE(SetAkamaiDownloadStatus(
                    1111, 10 + t, Report(AkamaiDownloadResp::kFilesDownloaded, 2), why))
                    << why;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string rows = CliQuery(
        "SELECT jobId, clientId, filesToDownload, filesDownloaded, countersSet, ended, "
        "resultCode FROM UpdDownloadReports ORDER BY jobId, clientId");
    EXPECT_EQ(rows,
              "1111|6|100|0|1|0|0\n1111|10|0|50|2|0|0\n1111|11|0|50|2|0|0\n1111|12|0|50|2|0|0\n"
              "1111|13|0|50|2|0|0\n");
}

UPD_DB_ENGINES(DownloadReportsThreadsTest);

}  // namespace
