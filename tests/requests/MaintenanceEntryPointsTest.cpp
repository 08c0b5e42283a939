// The exported maintenance entry points, on a home with a database (SQLite, and PostgreSQL when a
// server is up): each runs one member of a default update server and hands its result back.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/ServerSettings.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

class MaintenanceEntryPointsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        upd::server::ForgetNewDownloadDecision();
    }
    void TearDown() override {
        upd::server::ForgetNewDownloadDecision();
        DbEngineTest::TearDown();
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(MaintenanceEntryPointsTest);

// The work of these entries is not in the library yet: they must fail, never report success.
TEST_P(MaintenanceEntryPointsTest, EntriesWithoutTheirWorkFail) {
    QDPI_Focus::setFocus(nullptr);
    // A mode outside 1..4 is refused by the synchronisation itself, after the focus is set.
    EXPECT_FALSE(SyncCacheAndDB("client-03", false, 0));
    EXPECT_EQ(QDPI_Focus::getFocus(), "client-03") << "the focus is set before the work";
    QDPI_Focus::setFocus(nullptr);
    EXPECT_FALSE(SyncCacheAndDB_2(nullptr, false, 5));
    EXPECT_FALSE(fnConvertCache(true, false, false));
    EXPECT_TRUE(m_log.Contains("ConvertCache is not available in this build"));
}

// The baseline entries reset the stored values of their scope; nothing to reset is no failure.
TEST_P(MaintenanceEntryPointsTest, BaselineEntriesResetTheirScope) {
    EXPECT_TRUE(UpdateBaselineStatus());
    EXPECT_TRUE(UpdateBaselineStatusForAppType(5, 0, nullptr));
    EXPECT_TRUE(UpdateBaselineStatusForUA(5, false, nullptr));
    EXPECT_TRUE(m_log.Contains("Updated baseline status for [all clients] successfully") ||
                m_log.Contains("No data was found when resetting baseline status for [all "
                               "clients]"));
}

TEST_P(MaintenanceEntryPointsTest, DisconnectAllLeavesTheDatabaseUsable) {
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, "/srv/a");
    DBConnPoolDisconnectAll();
    std::string dir;
    EXPECT_TRUE(GetHavrelCacheDir(dir, nullptr)) << "a later statement connects again";
    EXPECT_EQ(dir, "/srv/a");
}

}  // namespace
