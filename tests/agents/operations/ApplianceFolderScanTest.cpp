// The appliance names of the central cache's appliance folder: only non-empty sub-folders of its
// "Windows" and "MSSQL" folders name appliances; files and empty folders are passed over,
// and a missing folder adds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ApplianceFolderScan, OnlyNonEmptySubFoldersNameAppliances) {
    testsupport::TempDir dir;
    const fs::path appliances = dir.path() / "QDAppliance";
    testsupport::WriteFile(appliances / "Windows" / "Win2019" / "patch.msu", "patch");
    testsupport::WriteFile(appliances / "Windows" / "stray.txt", "not an appliance");
    fs::create_directories(appliances / "Windows" / "Win2022");  // empty: no patches
    testsupport::WriteFile(appliances / "MSSQL" / "SQL2019" / "CU1" / "patch.msp", "patch");
    platform::log::LogCapture log{10};
    EvDebug debug;
    std::set<std::string> windows, mssql;
    upd::agents::findAllWinSQLAppliances(appliances.string(), windows, mssql, debug);
    EXPECT_EQ(windows, (std::set<std::string>{"Win2019"}));
    EXPECT_EQ(mssql, (std::set<std::string>{"SQL2019"}));
    EXPECT_TRUE(log.Contains("Appliance folder [" + (appliances / "Windows" / "Win2022").string() +
                             "] is empty, skipping it"));

    // Without an MSSQL folder only the Windows names are found.
    fs::remove_all(appliances / "MSSQL");
    windows.clear();
    mssql.clear();
    upd::agents::findAllWinSQLAppliances(appliances.string(), windows, mssql, debug);
    EXPECT_EQ(windows, (std::set<std::string>{"Win2019"}));
    EXPECT_TRUE(mssql.empty());
    EXPECT_TRUE(log.Contains("is empty, skipping searching MSSQL appliance patches"));
}

}  // namespace
