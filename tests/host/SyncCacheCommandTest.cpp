// upd-host sync-cache run as a real process on a home with a generated cache: its summary, its
// refusals, and a run killed with SIGKILL half-way, after which sqlite3 finds the database sound
// and a new run records the whole cache.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

class SyncCacheCommandTest : public testing::Test {
  protected:
    // A copy of the home the host tests copy (tests/host/HostRecipe.h).
    void SetUp() override {
        ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), Home()).failure, "");
    }
    std::string Home() const { return (m_dir / "home").string(); }
    std::string Database() const { return Home() + "/updatepatches.db"; }
    std::string Sql(const std::string& query) {
        auto r = RunCommand({"sqlite3", Database(), query});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
        return r.output;
    }
    std::string Manifest() const { return (m_dir / "manifest.txt").string(); }
    // The generator's command line for the cache, with its manifest.
    std::vector<std::string> GenerateArgs(int updatesPerOS) const {
        return {UPD_SAMPLECACHE_BIN,
                "--root",
                Home() + "/SoftwareCache",
                "--kind",
                "14",
                "--kind",
                "15",
                "--os",
                "1,3",
                "--sp",
                "9,10",
                "--updates",
                std::to_string(updatesPerOS),
                "--sp-updates",
                "2",
                "--files",
                "1",
                "--file-size",
                "16",
                "--manifest",
                Manifest()};
    }
    // How many INI records a whole sync of the generated cache stores: every loose update and
    // every update of the highest service pack ("10").
    int Records() const {
        std::istringstream in(ReadFile(Manifest()));
        int records = 0;
        for (std::string line; std::getline(in, line);) {
            const bool loose = line.rfind("unit\tupdate\t", 0) == 0;
            const bool ofHighestSP =
                line.rfind("unit\tspupdate\t", 0) == 0 && line.find("\t10\t") != std::string::npos;
            if (loose || ofHighestSP)
                ++records;
        }
        return records;
    }
    std::string Log() const { return ReadFile(m_dir / "home" / "Log Files" / "upd-host.log"); }

    TempDir m_dir;
};

TEST_F(SyncCacheCommandTest, SyncsTheHomesCacheAndPrintsASummary) {
    // The generator, the refusal and the help run side by side: each process start is the larger
    // part of the test's time.
    const auto quick = RunCommands({GenerateArgs(3),
                                    {UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "all"},
                                    {UPD_HOST_BIN, "sync-cache", "--help"}});
    ASSERT_EQ(quick[0].exitCode, 0) << quick[0].output;
    const int records = Records();
    const auto& refused = quick[1];
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.output.find("sync-cache: unknown mode 'all'"), std::string::npos)
        << refused.output;
    EXPECT_EQ(quick[2].exitCode, 0);

    auto r = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("synchronised"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("releases and OSes stored    4 of 4"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\r"), std::string::npos) << "no progress line off a terminal";
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI"), std::to_string(records));
    EXPECT_EQ(
        Sql("SELECT inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo WHERE clientId = 2"),
        "1|1");
}

// A cache folder that is missing, or holds no cache (a share that is not mounted), is refused in
// one line: synced, it would read as an empty cache and every row of the cache would go.
TEST_F(SyncCacheCommandTest, RefusesAMissingCacheAndKeepsTheRows) {
    ASSERT_EQ(RunCommand(GenerateArgs(3)).exitCode, 0);
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"}).exitCode,
              0);
    const std::string rows = Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2");
    ASSERT_EQ(rows, "4");
    const std::filesystem::path cache = m_dir / "home" / "SoftwareCache";
    std::filesystem::rename(cache, m_dir / "away");
    auto missing = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"});
    std::filesystem::create_directories(cache);
    auto empty = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"});
    for (const auto& [r, reason] : {std::pair{&missing, "no cache folder at"},
                                    std::pair{&empty, "is not a software cache"}}) {
        EXPECT_EQ(r->exitCode, 1) << r->output;
        EXPECT_NE(r->output.find(reason), std::string::npos) << r->output;
        EXPECT_EQ(std::count(r->output.begin(), r->output.end(), '\n'), 1) << r->output;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), rows);
}

// A run killed half-way leaves each transaction whole: the INI records are all there or none,
// the database passes its integrity check, the flags say the picture is not valid, and a new run
// records the whole cache.
TEST_F(SyncCacheCommandTest, KilledRunLeavesTheDatabaseSoundAndANewRunCompletesIt) {
    const auto generated = RunCommand(GenerateArgs(30));
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const int records = Records();
    ChildProcess sync({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    // The second stored set is being built: the first is inside the open transaction.
    ASSERT_TRUE(WaitFor([&] { return Log().find("Patch count") != Log().rfind("Patch count"); }));
    EXPECT_EQ(sync.Stop(SIGKILL), 128 + SIGKILL);

    EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
    const std::string stored = Sql("SELECT COUNT(*) FROM PatchINI");
    EXPECT_TRUE(stored == "0" || stored == std::to_string(records)) << stored;
    std::cout << "killed run left " << stored << " of " << records << " INI records\n";
    if (stored == "0") {
        EXPECT_EQ(Sql("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "0");
    }

    auto again = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI"), std::to_string(records));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), "4");
    EXPECT_EQ(Sql("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "1");
}

}  // namespace
