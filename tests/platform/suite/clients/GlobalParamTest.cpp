/*
 * Stores named parameters in the test database and reads them back as text, as numbers and through
 * the dedicated getters. The first reads run before anything is set, to pin down what a missing
 * parameter returns. Later steps build on the values and rows that earlier ones left, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "platform/db/DBStatus.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;

namespace {

class GlobalParamTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(GlobalParamTest);

TEST_P(GlobalParamTest, TextsAndNumbers) {
    std::string text = "unchanged";
    int n = -1;
    EXPECT_EQ(QDGlobalParam::get("Patch Visibility Level", text), DB_NODATA);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(QDGlobalParam::get("Patch Visibility Level", n), DB_NODATA);
    // Numbers may be stored in hexadecimal: 0x1f is 1 * 16 + 15 = 31.
    ASSERT_EQ(QDGlobalParam::set("Patch Visibility Level", "0x1f"), DB_SUCCESS);
    EXPECT_EQ(QDGlobalParam::get("patch visibility LEVEL", n), DB_SUCCESS) << "any case";
    EXPECT_EQ(n, 31);
    ASSERT_EQ(QDGlobalParam::set("PatchSPAdditionalDelayDays", "12"), DB_SUCCESS);
    EXPECT_EQ(QDGlobalParam::get("PatchSPAdditionalDelayDays", n), DB_SUCCESS);
    EXPECT_EQ(n, 12);
    // Storing accepts this text; only the numeric read fails, with DB_ERROR rather than DB_NODATA,
    // and n keeps the 12 of the earlier read.
    ASSERT_EQ(QDGlobalParam::set("PatchSPAdditionalDelayDays", "twelve"), DB_SUCCESS);
    EXPECT_EQ(QDGlobalParam::get("PatchSPAdditionalDelayDays", n), DB_ERROR);
    EXPECT_EQ(n, 12);
    // Pasted into a statement unescaped, the quote would end the literal and the rest would run as
    // SQL.
    const std::string quoted = "/media/it's'; DROP TABLE VtGlobalParam; --";
    ASSERT_EQ(QDGlobalParam::set("AdditionalSyncMediaPath@client5", quoted), DB_SUCCESS);
    EXPECT_EQ(QDGlobalParam::getProperty("AdditionalSyncMediaPath@client5", text), DB_SUCCESS);
    EXPECT_EQ(text, quoted);
    // Four successful sets used three names, so the second PatchSPAdditionalDelayDays replaced its
    // row.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM VtGlobalParam"), 3) << "the table is intact";
}

TEST_P(GlobalParamTest, TheCentralPatchDirectoryAndTheDownloadSwitch) {
    // Starts as true so that the false below can only come from the call.
    bool useNew = true;
    EXPECT_EQ(QDGlobalParam::getUseNewDownload(useNew), DB_SUCCESS);
    EXPECT_FALSE(useNew) << "missing means the old download";
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "1");
    EXPECT_EQ(QDGlobalParam::getUseNewDownload(useNew), DB_SUCCESS);
    EXPECT_TRUE(useNew);
    std::string dir;
    EXPECT_EQ(QDGlobalParam::getHavrelPatchDirectory(dir), DB_NODATA);
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, "/home/SoftwareCache");
    QDGlobalParam::set(QDGlobalParam::kPatchDirectoryPassword, "enc:v1:abc");
    EXPECT_EQ(QDGlobalParam::getHavrelPatchDirectory(dir), DB_SUCCESS);
    EXPECT_EQ(dir, "/home/SoftwareCache");
    std::string stored;
    EXPECT_EQ(QDGlobalParam::getHavrelPatchDirectoryPassword(stored), DB_SUCCESS);
    EXPECT_EQ(stored, "enc:v1:abc") << "handed over as stored, never decrypted here";
}

}  // namespace
