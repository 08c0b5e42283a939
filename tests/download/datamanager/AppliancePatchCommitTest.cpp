// The appliance operating systems of the domain and the commit of a downloaded appliance
// configuration file, on both engines: what reaches the database (read back with the engine's own
// client), when the file and its folder are removed, and the failures that are, and are not,
// reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

constexpr const char* kConfigText =
    "<ApplianceConfig><Patch name=\"KB5031364\" os=\"Windows Server 2019\"/></ApplianceConfig>";

// Runs the case in another working folder, for paths without a folder part.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const fs::path& folder) : m_previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() {
        std::error_code ec;
        fs::current_path(m_previous, ec);
    }

  private:
    fs::path m_previous;
};

class AppliancePatchCommitTest : public pdmtest::PatchDataManagerTest {
  protected:
    void SetUp() override {
        PatchDataManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = home().path() / "Appliance";
        fs::create_directories(m_folder);
        m_config = m_folder / "QDApplianceConfig_Windows.xml";
        WriteFile(m_config);
    }

    void WriteFile(const fs::path& file) { std::ofstream(file) << kConfigText; }

    void AddAppliances() {
        Exec(
            "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES "
            "(6, 'Windows Server 2022', 2), (5, 'Windows Server 2019', 2), (6, 'SQL Server "
            "2019', 1), (6, 'rhel-8.6', 0)");
    }

    std::string Committed() { return Cli("SELECT Versions, ConfigXml FROM PatchApplianceConfig"); }

    fs::path m_folder;
    fs::path m_config;
};
UPD_DB_ENGINES(AppliancePatchCommitTest);

TEST_P(AppliancePatchCommitTest, TheDomainsAppliancesAreSortedByKind) {
    AddAppliances();
    bool flag = true;
    Names windows{"kept"};
    Names mssql;
    ASSERT_EQ(m_manager->HasApplianceClient(flag, windows, mssql), 0u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(windows, (Names{"Windows Server 2019", "Windows Server 2022", "kept"}));
    EXPECT_EQ(mssql, (Names{"SQL Server 2019"}));
    EXPECT_TRUE(m_log.Contains("Skipping non-Windows OS [0]"));
    EXPECT_TRUE(
        m_log.Contains("Found Windows Appliance OSes [Windows Server 2019, Windows Server "
                       "2022, kept]"));
    EXPECT_TRUE(m_log.Contains("Found MSSQL version [SQL Server 2019]"));
}

TEST_P(AppliancePatchCommitTest, WithAppliancesTheFileIsCommittedAndKept) {
    AddAppliances();
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string()), 0u);
    EXPECT_EQ(Committed(), std::string("Windows Server 2019,Windows Server 2022,SQL Server 2019|") +
                               kConfigText);
    // The eligibility was refreshed: every committed version is in use in the domain.
    EXPECT_EQ(Cli("SELECT Name, IsEligible, MainOSType FROM PatchApplianceVersion ORDER BY Name"),
              "SQL Server 2019|1|1\nWindows Server 2019|1|2\nWindows Server 2022|1|2");
    EXPECT_TRUE(fs::exists(m_config));
    EXPECT_TRUE(m_log.Contains("Successfully updated the eligibility flag for appliance patches"));
}

TEST_P(AppliancePatchCommitTest, TheCallersNamesMakeTheVersionList) {
    struct Case {
        Names windows;
        Names mssql;
        std::string versions;
    };
    const Case cases[] = {
        {{"Windows B", "Windows A"}, {}, "Windows A,Windows B"},
        {{}, {"SQL 2019"}, "SQL 2019"},
        {{"W"}, {"S"}, "W,S"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string(), c.windows, c.mssql), 0u);
        EXPECT_EQ(Committed(), c.versions + "|" + kConfigText);
        EXPECT_TRUE(fs::exists(m_config));
    }
}

TEST_P(AppliancePatchCommitTest, WithoutAppliancesTheFileAndItsEmptyFolderGo) {
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string()), 0u);
    EXPECT_EQ(Committed(), std::string("|") + kConfigText) << "committed with no versions";
    EXPECT_FALSE(fs::exists(m_config));
    EXPECT_FALSE(fs::exists(m_folder));
    EXPECT_TRUE(m_log.Contains("Deleting emtpy appliance folder [" + m_folder.string() + "]"));
}

TEST_P(AppliancePatchCommitTest, AFolderWithOtherContentStays) {
    WriteFile(m_folder / "other.xml");
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string(), {}, {}), 0u);
    EXPECT_FALSE(fs::exists(m_config));
    EXPECT_TRUE(fs::exists(m_folder / "other.xml"));
    EXPECT_TRUE(m_log.Contains("Appliance folder [" + m_folder.string() +
                               "] is not empty, skipping the deletion"));
}

TEST_P(AppliancePatchCommitTest, APathIsSplitAtItsLastSeparatorOfEitherKind) {
    ScopedWorkingFolder here(home().path());
    // No folder part: the file goes, no folder is touched.
    WriteFile("plain.xml");
    EXPECT_EQ(m_manager->DoAppliancePatchCommit("plain.xml", {}, {}), 0u);
    EXPECT_FALSE(fs::exists("plain.xml"));
    EXPECT_TRUE(
        m_log.Contains("Invalid appliance config file path [plain.xml] found, skipping the "
                       "deletion"));
    // A backslash separates too: the folder tested is the text before it.
    fs::create_directory("Win");
    WriteFile("Win\\config.xml");
    EXPECT_EQ(m_manager->DoAppliancePatchCommit("Win\\config.xml", {}, {}), 0u);
    EXPECT_FALSE(fs::exists("Win\\config.xml"));
    EXPECT_FALSE(fs::exists("Win")) << "the empty folder before the backslash is removed";
}

TEST_P(AppliancePatchCommitTest, NothingToCommitIsNoFailure) {
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(""), 0u);
    EXPECT_TRUE(m_log.Contains("Appliance config file is empty, continuing"));
    const std::string missing = (m_folder / "missing.xml").string();
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(missing, {"W"}, {}), 0u);
    EXPECT_TRUE(m_log.Contains("Appliance clients found but cannot read from configuration xml [" +
                               missing + "], continuing"));
    EXPECT_EQ(Committed(), "");
    EXPECT_TRUE(fs::exists(m_config));
}

TEST_P(AppliancePatchCommitTest, DatabaseFailures) {
    // The appliance query failing means nothing to commit.
    Exec("DROP TABLE simClientApplianceOS");
    bool flag = false;
    Names windows, mssql;
    EXPECT_EQ(m_manager->HasApplianceClient(flag, windows, mssql), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to open query on appliance clients with error ["));
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string()), 0u);
    EXPECT_TRUE(m_log.Contains("Cannot query DB to see if Appliance client exists, continuing"));
    EXPECT_EQ(Committed(), "");
    EXPECT_TRUE(fs::exists(m_config));

    // The eligibility update (which looks the committed versions up among the domain's
    // appliances) failing is reported.
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string(), {"W"}, {}), 1000u);
    EXPECT_TRUE(m_log.Contains(
        "Failed to update eligibility flag for appliance patches in DB with error [1000:"));
    EXPECT_TRUE(fs::exists(m_config));

    // The commit failing is reported.
    Exec("DROP TABLE PatchApplianceConfig");
    EXPECT_EQ(m_manager->DoAppliancePatchCommit(m_config.string(), {"W"}, {}), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to commit appliance patches to DB with error [1000:"));
    EXPECT_TRUE(fs::exists(m_config));
}

}  // namespace

namespace {

// A commit whose second half (the eligibility) fails leaves what an earlier commit stored: the
// configuration, its versions and their eligibility are one written set.
TEST_P(AppliancePatchCommitTest, AFailureInTheMiddleOfTheCommitLeavesTheEarlierCommit) {
    AddAppliances();
    ASSERT_EQ(m_manager->DoAppliancePatchCommit(m_config.string(), {"Windows Server 2019"}, {}),
              0u);
    const std::string before = Committed();
    const std::string eligibleBefore =
        Cli("SELECT Name, MainOSType, IsEligible FROM PatchApplianceVersion ORDER BY Name");
    EXPECT_EQ(eligibleBefore, "Windows Server 2019|2|1");

    // The eligibility reads the domain's appliances: gone, it fails after the commit wrote.
    Cli("ALTER TABLE simClientApplianceOS RENAME TO simClientApplianceOSAway");
    WriteFile(m_config);
    EXPECT_EQ(
        m_manager->DoAppliancePatchCommit(
            m_config.string(), {"Windows Server 2022", "Windows Server 2025"}, {"SQL Server 2019"}),
        1000u);
    EXPECT_TRUE(m_log.Contains("Successfully commit appliance patches"));
    EXPECT_EQ(Committed(), before);
    EXPECT_EQ(Cli("SELECT Name, MainOSType, IsEligible FROM PatchApplianceVersion ORDER BY Name"),
              eligibleBefore);

    // Back in place, the same commit goes through whole.
    Cli("ALTER TABLE simClientApplianceOSAway RENAME TO simClientApplianceOS");
    EXPECT_EQ(
        m_manager->DoAppliancePatchCommit(
            m_config.string(), {"Windows Server 2022", "Windows Server 2025"}, {"SQL Server 2019"}),
        0u);
    EXPECT_EQ(Cli("SELECT Name, IsEligible FROM PatchApplianceVersion ORDER BY Name"),
              "SQL Server 2019|1\nWindows Server 2022|1\nWindows Server 2025|0");
}

}  // namespace
