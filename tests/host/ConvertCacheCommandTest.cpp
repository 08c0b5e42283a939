// upd-host convert-cache run as a real process on a home whose software cache the sample
// generator wrote in the old fixed layout (one service pack per family folder), on both engines:
// the summary and the dry run; runs killed with SIGKILL at several points of the conversion, after
// which a new run ends in the tree of an uninterrupted one; and a disk that fills up half-way,
// after which nothing of the cache is lost and a run with room completes the conversion. Trees
// are compared with diff -r, the rows the conversion writes are read with sqlite3 or psql.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The generator's options of the old-layout cache (and, with --side-by-side, of the converted
// one): a service pack of each family with four OS folders and two hotfixes of the service pack
// below per OS, which the conversion drops. The binaries are large enough (about 80 MB in all)
// that each copy and removal lasts long enough to be seen and killed in the middle.
std::vector<std::string> CacheArgs(const std::string& root, bool sideBySide) {
    std::vector<std::string> args = {UPD_SAMPLECACHE_BIN,
                                     "--root",
                                     root,
                                     "--kind",
                                     "16fixed",
                                     "--os",
                                     "1,3,16,22",
                                     "--sp",
                                     "10",
                                     "--stale-hotfixes",
                                     "2",
                                     "--updates",
                                     "6",
                                     "--files",
                                     "3",
                                     "--file-size",
                                     "1000000"};
    if (sideBySide)
        args.push_back("--side-by-side");
    return args;
}

// `diff -r` of two folders: "" when they are the same, else what differs.
std::string DiffTrees(const fs::path& a, const fs::path& b, const std::string& options = {}) {
    const auto r = RunShell("diff -r " + options + " '" + a.string() + "' '" + b.string() + "'");
    return r.exitCode == 0 ? std::string() : (r.output.empty() ? "diff failed" : r.output);
}

// The old-layout cache ("old") and the tree its conversion ends in ("converted"), written once per
// build of the generator and shared by every case (ctest runs each case as a process of its own,
// and each tree takes seconds of a sanitized generator).
fs::path GeneratedTrees() {
    return PreparedFolder("convert-cache-trees", {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
        const auto r = RunCommands({CacheArgs((folder / "old").string(), false),
                                    CacheArgs((folder / "converted").string(), true)});
        std::string failure;
        for (const auto& one : r)
            if (one.exitCode != 0)
                failure += one.output;
        return failure;
    });
}

class ConvertCacheCommandTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_trees = GeneratedTrees();
        ASSERT_FALSE(m_trees.empty());
        m_dir = std::make_unique<TempDir>();
        m_recipe = HomeRecipe("convert-cache", {}, RecipeServer(GetParam()));
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        // The conversion into side-by-side service-pack folders belongs to the new download model.
        Sql("INSERT INTO VtGlobalParam (name, value, modified) VALUES ('Use New Download', '1', "
            "0)");
    }
    void TearDown() override {
        if (m_mounted)
            RunCommand({"umount", "-l", Cache().string()});
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    fs::path Cache() const { return fs::path(Home()) / "SoftwareCache"; }
    fs::path Release() const { return Cache() / "QDMedia" / "11.0.0"; }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    // The home's cache becomes a copy of the generated old-layout cache.
    void CopyOldLayout() {
        fs::create_directories(Cache());
        const auto r =
            RunShell("cp -a '" + (Trees() / "old").string() + "/.' '" + Cache().string() + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::vector<std::string> ConvertArgs(bool dryRun = false) const {
        std::vector<std::string> args = {UPD_HOST_BIN, "convert-cache", "--home", Home()};
        if (dryRun)
            args.push_back("--dry-run");
        return args;
    }
    // What differs between the home's cache and the tree of an uninterrupted conversion.
    std::string DiffFromConverted() const {
        return DiffTrees(Trees() / "converted" / "QDMedia", Cache() / "QDMedia");
    }
    // The sides the conversion records for the central server: one per OS folder.
    std::string Sides() { return Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"); }
    std::string SPRoot() const { return (Release() / "SP10_9465_R1").string(); }

    // Starts a conversion, kills it with SIGKILL once `point` holds, and runs it again: the new run
    // ends in the tree and the rows of an uninterrupted one.
    template <typename Point>
    void KillAtAndRunAgain(const char* name, Point point) {
        CopyOldLayout();
        ChildProcess run(ConvertArgs());
        ASSERT_TRUE(WaitFor([&] { return point() || !run.Running(); })) << name;
        ASSERT_EQ(run.Stop(SIGKILL), 128 + SIGKILL)
            << name << ": the run ended before it was killed\n"
            << run.Output();
        EXPECT_TRUE(fs::exists(Cache() / "ConvertCache.pending"))
            << name << ": killed in the middle, the journal stays";
        EXPECT_NE(DiffFromConverted(), "") << name;
        std::cout << "killed at " << name << "; left in the release folder:";
        for (const auto& entry : fs::directory_iterator(Release()))
            std::cout << " " << entry.path().filename().string();
        std::cout << "\n";

        const auto again = RunCommand(ConvertArgs());
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_NE(again.output.find("result: converted"), std::string::npos) << again.output;
        EXPECT_EQ(DiffFromConverted(), "") << name;
        EXPECT_FALSE(fs::exists(Cache() / "ConvertCache.pending")) << name;
        EXPECT_EQ(Sides(), "4") << name;
    }
    // Mounts a tmpfs of `megabytes` over the home's cache folder; false with the reason when this
    // machine does not let the test do it.
    bool MountSmallDisk(int megabytes, std::string& reason) {
        if (::geteuid() != 0) {
            reason = "mounting a small tmpfs needs root";
            return false;
        }
        fs::create_directories(Cache());
        const auto r =
            RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(megabytes) + "m",
                        "tmpfs", Cache().string()});
        if (r.exitCode != 0) {
            reason = "mount -t tmpfs failed: " + r.output;
            return false;
        }
        m_mounted = true;
        return true;
    }

    const fs::path& Trees() const { return m_trees; }

    fs::path m_trees;
    std::unique_ptr<TempDir> m_dir;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
    bool m_mounted = false;
};
UPD_HOME_ENGINES(ConvertCacheCommandTest);

// The dry run says what a run would do and changes nothing; a bad option is refused.
TEST_P(ConvertCacheCommandTest, DryRunChangesNothing) {
    CopyOldLayout();
    const std::string sidesBefore = Sides();
    const auto quick = RunCommands(
        {ConvertArgs(true), {UPD_HOST_BIN, "convert-cache", "--home", Home(), "--bogus"}});
    const auto& dry = quick[0];
    ASSERT_EQ(dry.exitCode, 0) << dry.output;
    for (const char* line :
         {"dry run: nothing was changed\n", "would move (4)\n", "would skip (0)\n",
          "would remove (10)\n", "result: dry run, nothing was changed\n"})
        EXPECT_NE(dry.output.find(line), std::string::npos) << line << dry.output;
    EXPECT_EQ(dry.output.find("result: converted"), std::string::npos) << dry.output;
    EXPECT_EQ(DiffTrees(Trees() / "old", Cache()), "");
    EXPECT_EQ(Sides(), sidesBefore);
    EXPECT_EQ(quick[1].exitCode, 2) << quick[1].output;
    EXPECT_NE(quick[1].output.find("unrecognised option '--bogus'"), std::string::npos)
        << quick[1].output;
}

// A dry run only reads: a user who may only read the home gets the same plan, and nothing of the
// home changes (the cache, the database, the settings, the logs).
TEST_P(ConvertCacheCommandTest, DryRunWorksForAUserWhoMayOnlyRead) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    CopyOldLayout();
    ASSERT_EQ(
        RunShell("chmod 0755 '" + m_dir->path().string() + "' && chmod -R a+rX '" + Home() + "'")
            .exitCode,
        0);
    const std::string listing = "cd '" + Home() +
                                "' && find . -path ./SoftwareCache -prune -o -printf '%p %s "
                                "%T@\\n' | sort";
    const auto before = RunShell(listing);
    std::vector<std::string> args = {"runuser", "-u", "nobody", "--"};
    for (const std::string& arg : ConvertArgs(true)) args.push_back(arg);
    const auto dry = RunCommand(args);
    EXPECT_EQ(dry.exitCode, 0) << dry.output;
    for (const char* line : {"dry run: nothing was changed\n", "would move (4)\n",
                             "result: dry run, nothing was changed\n"})
        EXPECT_NE(dry.output.find(line), std::string::npos) << line << dry.output;
    EXPECT_EQ(DiffTrees(Trees() / "old", Cache()), "");
    EXPECT_EQ(RunShell(listing).output, before.output);
}

// The run converts and prints the lists the dry run names; a run without a cache folder fails
// with exit status 1.
TEST_P(ConvertCacheCommandTest, SummaryAndExitStatus) {
    CopyOldLayout();
    const auto run = RunCommand(ConvertArgs());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line :
         {std::string("moved (4)\n"), std::string("skipped (0)\n"), std::string("removed (10)\n"),
          "  " + (Release() / "Windows" / "BinaryPayload32").string() + "\n      " + SPRoot() +
              "/Windows/BinaryPayload32\n",
          "  " + (Release() / "Unix").string() + "\n      carried over to " + SPRoot() + "/Unix\n",
          std::string("result: converted (or nothing to convert)\n")})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find("dry run"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no progress line off a terminal";
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");

    Sql("DELETE FROM VtGlobalParam WHERE name = 'Patch Directory'");
    const auto failed = RunCommand(ConvertArgs());
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("result: failed (see the log)"), std::string::npos)
        << failed.output;
    EXPECT_EQ(DiffFromConverted(), "");
}

// Killed while an OS folder is being copied into the service pack's media root.
TEST_P(ConvertCacheCommandTest, KilledWhileCopyingAnOSFolder) {
    KillAtAndRunAgain("an OS folder's copy", [&] {
        for (const char* family : {"Windows", "Unix"}) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(fs::path(SPRoot()) / family, error))
                if (entry.path().filename().string().find("_copying") != std::string::npos)
                    return true;
        }
        return false;
    });
}

// Killed once the Windows family was carried over and the Unix one is under way.
// A further run finds nothing left to convert.
TEST_P(ConvertCacheCommandTest, KilledBetweenTheFamilies) {
    KillAtAndRunAgain("the Unix family's start", [&] { return fs::exists(SPRoot() + "/Unix"); });
    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("moved (0)\n"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("no old-layout cache to convert"), std::string::npos)
        << again.output;
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");
}

// Killed while a carried-over family folder is being removed.
TEST_P(ConvertCacheCommandTest, KilledWhileRemovingASource) {
    KillAtAndRunAgain("a source's removal", [&] {
        return fs::exists(Release() / "Windows.convert-removing") ||
               fs::exists(Release() / "Unix.convert-removing");
    });
}

// The disk fills up while the Windows family is copied: the run fails, every file of the cache is
// still in its old place (but the hotfixes the conversion drops), and a run with room ends in the
// tree of an uninterrupted conversion.
TEST_P(ConvertCacheCommandTest, FullDiskLosesNothing) {
    std::string reason;
    // The old cache (about 80 MB) and about half of a family's copy fit.
    if (!MountSmallDisk(100, reason))
        GTEST_SKIP() << reason;
    CopyOldLayout();
    const auto full = RunCommand(ConvertArgs());
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("result: failed (see the log)"), std::string::npos) << full.output;
    EXPECT_NE(
        ReadFile(fs::path(Home()) / "Log Files" / "upd-host.log").find("No space left on device"),
        std::string::npos)
        << "the copy ran out of room";
    for (const char* family : {"Windows", "Unix"})
        EXPECT_EQ(DiffTrees(Trees() / "old" / "QDMedia" / "11.0.0" / family, Release() / family,
                            "-x '*-SP9_*'"),
                  "")
            << family;
    EXPECT_EQ(Sides(), "0");

    const auto remount =
        RunCommand({"mount", "-o", "remount,size=400m", "tmpfs", Cache().string()});
    ASSERT_EQ(remount.exitCode, 0) << remount.output;
    const auto roomy = RunCommand(ConvertArgs());
    ASSERT_EQ(roomy.exitCode, 0) << roomy.output;
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");
}

}  // namespace
