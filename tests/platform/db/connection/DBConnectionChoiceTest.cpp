// Which database a process uses: the override, the environment, the setting, the home's file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/InstanceHome.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/settings/QDPlatformInfo.h"
#include "tests/support/TempDir.h"

using namespace platform::db;

namespace {

// Each step adds a stronger source while the weaker ones stay in place, so every answer shows
// which source wins and not merely which one is present.
TEST(DBConnectionChoice, OverrideThenEnvironmentThenSettingThenHomeFile) {
    testsupport::TempDir home;
    platform::base::SetInstanceHome(home.path());
    const char* saved = std::getenv("UPD_DB");
    // The value is copied because changing the environment may invalidate the pointer from getenv.
    const std::string savedEnv = saved ? saved : "";
    // A variable inherited from the caller would hide the setting and the home's file.
    unsetenv("UPD_DB");
    SetDBConnectionString("");

    EXPECT_EQ(CurrentDBConnectionString(),
              "sqlite3:" + (home.path() / "updatepatches.db").string());
    ASSERT_TRUE(QDPlatformInfo::setString(kDBSettingsSection, kDBConnectionValue,
                                          "host=db.example dbname=upd"));
    DBConnectionPool::Instance().DisconnectAll();  // the setting is read again after this
    EXPECT_EQ(CurrentDBConnectionString(), "host=db.example dbname=upd");
    setenv("UPD_DB", "sqlite3:/elsewhere.db", 1);
    EXPECT_EQ(CurrentDBConnectionString(), "sqlite3:/elsewhere.db");
    SetDBConnectionString("pg:dbname=override");
    EXPECT_EQ(CurrentDBConnectionString(), "pg:dbname=override");

    SetDBConnectionString("");
    // The process's environment outlives this test, so a variable that was absent is removed
    // again, not left set to an empty value.
    if (saved) {
        setenv("UPD_DB", savedEnv.c_str(), 1);
    } else {
        unsetenv("UPD_DB");
    }
    platform::base::SetInstanceHome({});
}

}  // namespace
