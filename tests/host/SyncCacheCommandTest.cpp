// upd-host sync-cache run as a real process on a home with a generated cache: its summary, its
// refusals, and a run killed with SIGKILL half-way, after which sqlite3 finds the database sound
// and a new run records the whole cache.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/HeldCalls.h"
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

// Ctrl-C, then SIGTERM, half-way (the second release and OS being stored, the first inside the
// open transaction): the run ends with 128 + the signal's number and says, in the lines every
// stopped command gives, how it was stopped and what it committed, which is what the database
// then holds (records counted before their commit, which the end undid, were once told as
// stored); the next run completes it: the records of the whole cache, the central cache's rows
// and its flags.
TEST_F(SyncCacheCommandTest, AStoppedRunSaysWhatItCommittedAndTheNextRunCompletesIt) {
    const auto generated = RunCommand(GenerateArgs(100));
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const int records = Records();
    const struct {
        int signal;
        std::string how;
    } stops[] = {{SIGINT, "interrupted (Ctrl-C)"}, {SIGTERM, "stopped (SIGTERM)"}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.how);
        const std::string before = Sql("SELECT COUNT(*) FROM PatchINI");
        const std::size_t logFrom = Log().size();
        ChildProcess sync({UPD_HOST_BIN, "sync-cache", "--home", Home()});
        ASSERT_TRUE(WaitFor([&] {
            const std::string log = Log();
            const std::string run = log.substr(std::min(logFrom, log.size()));
            return run.find("Patch count") != run.rfind("Patch count");
        }));
        EXPECT_EQ(sync.Stop(stop.signal), 128 + stop.signal) << sync.Output();
        const std::string output = sync.Output();
        const std::string lead = "sync-cache: " + stop.how + " after ";
        const auto told = output.find(lead);
        ASSERT_NE(told, std::string::npos) << output;
        const std::string files = output.substr(
            told + lead.size(), output.find(' ', told + lead.size()) - told - lead.size());
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI"), files == "0" ? before : files) << output;
        EXPECT_NE(output.find("sync-cache: kept: "), std::string::npos) << output;
        EXPECT_NE(output.find("sync-cache: the next 'upd-host sync-cache' reads the whole cache "
                              "again and completes it\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("synchronised"), std::string::npos) << output;
        EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");

        const auto again = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_NE(again.output.find("releases and OSes stored    4 of 4"), std::string::npos)
            << again.output;
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI"), std::to_string(records));
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), "4");
        EXPECT_EQ(Sql("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "1");
    }
}

// SIGTERM once the synchronisation has returned, every record committed, while the summary is
// read from the database and the cache's folders (held there: what a release-14 update's folder
// holds, which only the summary reads under the new download model, is opened 5 s late, as a
// slow database or disk would make it), and while it is printed to a file (its write held): the
// stop is told in either case, after the summary, or, not waiting for the summary's reading, the
// part of it the progress tells; it says that everything was committed, which the database holds;
// and the exit status is 143. The summary is never lost with the process.
TEST_F(SyncCacheCommandTest, AStopAfterTheLastCommitPrintsTheSummaryAndSaysSo) {
    ASSERT_EQ(RunCommand(GenerateArgs(2)).exitCode, 0);
    ASSERT_EQ(
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()})
            .exitCode,
        0);
    // A release-14 update's folder: the summary counts its INI file, which the synchronisation
    // does not read under the new download model (nor opens its folder).
    std::set<std::string> updates;
    for (const auto& entry : std::filesystem::directory_iterator(
             m_dir / "home" / "SoftwareCache" / "QDUpdates" / "9.0.0" / "Windows" / "Updates"))
        updates.insert(entry.path().string());
    ASSERT_FALSE(updates.empty());
    const std::string output = (m_dir / "output.txt").string();
    // The run stores release 15's two OSes; release 14's are not read under the new model.
    const std::string returned = "The synchronisation completed; reading the summary";
    const struct {
        const char* what;
        HeldCalls held;
        bool summaryWhole;
    } cases[] = {
        {"while the summary is read",
         {"openat", false, std::chrono::seconds(5), {*updates.begin()}},
         false},
        {"while the summary is printed",
         {"write", true, std::chrono::milliseconds(1000), {output}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(output);
        const std::size_t logFrom = Log().size();
        const auto sync =
            StartHolding({UPD_HOST_BIN, "sync-cache", "--home", Home()}, c.held, output);
        // The event the stop waits for: the synchronisation returned (the log says so), or the
        // summary is in the file.
        ASSERT_TRUE(WaitFor([&] {
            if (!sync->Running())
                return true;
            if (c.summaryWhole)
                return ReadFile(output).find("\nrate ") != std::string::npos;
            const std::string log = Log();
            return log.find(returned, std::min(logFrom, log.size())) != std::string::npos;
        }));
        SignalTracee(*sync, SIGTERM);
        EXPECT_EQ(sync->Wait(), 128 + SIGTERM);
        const std::string told = ReadFile(output);
        const std::string records = Sql("SELECT COUNT(*) FROM PatchINI");
        for (const std::string& line :
             {std::string("result                      synchronised\n"),
              "update files stored         " + records + "\n",
              "sync-cache: stopped (SIGTERM) after the synchronisation completed: everything was "
              "committed (" +
                  records + " update file(s), 2 of 2 release(s) and OS(es) stored)\n",
              std::string("sync-cache: kept: every record of this run, as committed (nothing was "
                          "undone)\n"),
              std::string("sync-cache: the next 'upd-host sync-cache' has nothing of this run to "
                          "complete\n")})
            EXPECT_NE(told.find(line), std::string::npos) << line << told;
        EXPECT_EQ(told.find("update records by release") != std::string::npos, c.summaryWhole)
            << told;
        EXPECT_EQ(told.find("the summary above leaves out") == std::string::npos, c.summaryWhole)
            << told;
        EXPECT_EQ(Sql("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "1");
    }
}

// Under the new download model the update INI files of the releases before 15 are not read: the
// summary names the folder and what was not read, and the database holds no record of it; the
// old model reads them and names nothing.
TEST_F(SyncCacheCommandTest, NamesWhatTheDownloadModelDoesNotRead) {
    ASSERT_EQ(RunCommand(GenerateArgs(2)).exitCode, 0);
    const std::string line =
        "not read                    release 14 (QDUpdates/9.0.0): update INI files, old "
        "download model only\n";
    const auto old = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(old.exitCode, 0) << old.output;
    EXPECT_EQ(old.output.find("not read"), std::string::npos) << old.output;
    EXPECT_NE(Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 14"), "0");

    ASSERT_EQ(
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()})
            .exitCode,
        0);
    ASSERT_EQ(RunCommand({"sqlite3", Database(), "DELETE FROM PatchINI"}).exitCode, 0);
    const auto fresh = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_NE(fresh.output.find(line), std::string::npos) << fresh.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 14"), "0") << fresh.output;
    EXPECT_NE(Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 15"), "0") << fresh.output;
    std::istringstream lines(fresh.output);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 100u) << l;
}

// A whole run accounts for every update INI file of the cache (counted by find(1)): those it
// stored, those of the service packs below the newest of their OS (service pack 9 here), and,
// under the new download model, those of release 14, which it does not read; and it says how
// many records it took out and did not store again (release 14's service-pack records, counted
// by sqlite3 before and after).
TEST_F(SyncCacheCommandTest, AccountsForEveryUpdateFileAndEveryDroppedRecord) {
    ASSERT_EQ(RunCommand(GenerateArgs(2)).exitCode, 0);
    // The update INI files below QDUpdates whose path matches `path`.
    const auto count = [&](const std::string& path) {
        auto r = RunShell("find '" + Home() +
                          "/SoftwareCache/QDUpdates' -type f \\( -path '*/Config/update.ini' -o "
                          "-path '*/UpdateINI/*.ini' \\) -path '" +
                          path + "' | wc -l");
        return r.output.substr(0, r.output.find('\n'));
    };
    const std::string all = count("*");
    const std::string ofSP9 = count("*/ServicePacks/SP9/*");
    const auto old = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(old.exitCode, 0) << old.output;
    const std::string stored = Sql("SELECT COUNT(*) FROM PatchINI");
    EXPECT_EQ(std::stoi(all), std::stoi(stored) + std::stoi(ofSP9)) << old.output;
    EXPECT_NE(old.output.find("update files in the cache   " + all + " (QDUpdates)\n"),
              std::string::npos)
        << old.output;
    EXPECT_NE(old.output.find("not recorded                " + ofSP9 +
                              " update file(s) of service packs below the newest of their OS"),
              std::string::npos)
        << old.output;

    const std::string before = Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 14");
    ASSERT_EQ(
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()})
            .exitCode,
        0);
    const auto fresh = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    const std::string after = Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 14");
    ASSERT_NE(before, after) << fresh.output;
    EXPECT_NE(fresh.output.find("dropped                     " +
                                std::to_string(std::stoi(before) - std::stoi(after)) +
                                " update record(s) of release 14: taken out"),
              std::string::npos)
        << fresh.output;
    EXPECT_NE(fresh.output.find("not recorded                " + count("*/QDUpdates/9.0.0/*") +
                                " update file(s) of release 14: update INI files, old download"),
              std::string::npos)
        << fresh.output;
    std::istringstream lines(fresh.output);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 100u) << l;
}

// Release 15 alone, with loose updates and no service pack (the generator writes none with
// "--sp ,"): the new download model reads its update INI files only when a QDUpdates release
// holds a service pack, so it stores no record of them and the summary names the release and
// says so; the old model reads them and names nothing.
TEST_F(SyncCacheCommandTest, NamesTheReleaseFifteenFilesTheNewModelDoesNotRead) {
    const auto generated = RunCommand({UPD_SAMPLECACHE_BIN, "--root", Home() + "/SoftwareCache",
                                       "--kind", "15", "--os", "1,3", "--sp", ",", "--updates", "2",
                                       "--files", "1", "--file-size", "16"});
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const auto old = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(old.exitCode, 0) << old.output;
    EXPECT_EQ(old.output.find("not read"), std::string::npos) << old.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 15"), "4") << old.output;

    ASSERT_EQ(
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()})
            .exitCode,
        0);
    ASSERT_EQ(RunCommand({"sqlite3", Database(), "DELETE FROM PatchINI"}).exitCode, 0);
    const auto fresh = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_NE(fresh.output.find("not read                    release 15 (QDUpdates/10.0.0): "
                                "update INI files: no service pack found\n"),
              std::string::npos)
        << fresh.output;
    EXPECT_NE(fresh.output.find("only when a\n            QDUpdates release holds a service pack"),
              std::string::npos)
        << fresh.output;
    EXPECT_NE(fresh.output.find("skipped                     release 15 (QDUpdates/10.0.0): no "
                                "service pack (the new model needs one)\n"),
              std::string::npos)
        << fresh.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 15"), "0") << fresh.output;
    std::istringstream lines(fresh.output);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 100u) << l;
}

// A cache folder that is missing, empty or holds none of the cache layouts (an unmounted share,
// a mistyped path) is refused before anything is written: the central cache's rows and its
// validity stay as the last sync left them.
TEST_F(SyncCacheCommandTest, RefusesAFolderThatHoldsNoCacheAndChangesNothing) {
    ASSERT_EQ(RunCommand(GenerateArgs(2)).exitCode, 0);
    const auto synced = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(synced.exitCode, 0) << synced.output;
    const std::string rows = Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2");
    ASSERT_NE(rows, "0");
    const auto cache = m_dir / "home" / "SoftwareCache";
    std::filesystem::rename(cache, m_dir / "kept");
    struct Case {
        const char* what;
        std::string prepare;  // a shell command that makes the folder what the case is about
        std::string line;
    };
    const std::string folder = "'" + cache.string() + "'";
    // An empty folder and a file are told apart from a cache by the same check (HostHelpersTest).
    const std::vector<Case> cases = {
        {"missing", "true", "sync-cache: no cache folder at " + cache.string()},
        {"junk", "mkdir -p " + folder + "/QDUpdatesOld && echo x > " + folder + "/readme.txt",
         " is not a software cache"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunShell("rm -rf " + folder + " && " + c.prepare).exitCode, 0) << c.what;
        const auto r = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("nothing was synchronised"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("releases and OSes stored"), std::string::npos) << r.output;
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), rows) << c.what;
        EXPECT_EQ(Sql("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "1");
    }
}

// Under the old download model the side-by-side media of release 16 are not read: the summary
// names the folder and why, and says how to read it; switched by command to the new model, the
// next sync stores it.
TEST_F(SyncCacheCommandTest, NamesTheReleaseFoldersItSkipsAndWhy) {
    const auto generated = RunCommand({UPD_SAMPLECACHE_BIN,
                                       "--root",
                                       Home() + "/SoftwareCache",
                                       "--kind",
                                       "15",
                                       "--kind",
                                       "16",
                                       "--os",
                                       "1,3",
                                       "--sp",
                                       "9",
                                       "--updates",
                                       "1",
                                       "--sp-updates",
                                       "1",
                                       "--files",
                                       "1",
                                       "--file-size",
                                       "16",
                                       "--cu-packs",
                                       "0"});
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const auto old = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(old.exitCode, 0) << old.output;
    EXPECT_NE(old.output.find("synchronised, 1 release folder(s) skipped"), std::string::npos)
        << old.output;
    EXPECT_NE(old.output.find("skipped                     release 16 (QDMedia/11.0.0): read "
                              "only under the new download model\n"),
              std::string::npos)
        << old.output;
    EXPECT_NE(old.output.find("settings set \"Use New Download\" 1"), std::string::npos)
        << old.output;
    std::istringstream lines(old.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND ReleaseId = 16"),
              "0");

    const auto model =
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const auto again = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home()});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("skipped"), std::string::npos) << again.output;
    EXPECT_NE(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND ReleaseId = 16"),
              "0");
    EXPECT_NE(again.output.find("16: " + Sql("SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = 16")),
              std::string::npos)
        << again.output;
}

// A side-by-side cache is read by listing it a few times, not once per operating system the
// catalogue knows and then again for each of them: the sync of a cache of two sides (46 entries)
// under strace lists the media folder fewer than 100 times and names a path of the cache in fewer
// than 150 calls per entry (a run that walked the cache for every OS at every step listed it over
// 500 times and looked at its paths in about 15,000 calls, resolving each path it checked link by
// link from the file system's root). Its rows are those of both sides all the same.
TEST_F(SyncCacheCommandTest, ReadsASideBySideCacheWithoutAWalkPerOperatingSystem) {
    const std::string cache = Home() + "/SoftwareCache";
    const auto generated =
        RunCommand({UPD_SAMPLECACHE_BIN, "--root", cache, "--kind", "16", "--os", "1,3", "--sp",
                    "10", "--updates", "0", "--sp-updates", "0", "--files", "1"});
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const auto model =
        RunCommand({UPD_HOST_BIN, "settings", "set", "Use New Download", "1", "--home", Home()});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const auto entries = RunCommand({"sh", "-c", "find '" + cache + "' | wc -l"});
    ASSERT_EQ(entries.exitCode, 0) << entries.output;
    const long cacheEntries = std::stol(entries.output);

    const std::string trace = (m_dir / "strace.txt").string();
    // The leak check cannot run under a tracer; nothing else of the sanitizers changes.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const auto run = RunCommand(
        {"env",
         std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0",
         "strace", "-f", "-qq", "-o", trace, "-e",
         "trace=openat,newfstatat,lstat,stat,readlink,readlinkat", UPD_HOST_BIN, "sync-cache",
         "--mode", "both", "--home", Home()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("releases and OSes stored    2 of 2"), std::string::npos)
        << run.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), "2");

    long listings = 0;
    long calls = 0;
    std::istringstream in(ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"" + cache) == std::string::npos)
            continue;
        ++calls;
        if (line.find("\"" + cache + "/QDMedia\"") != std::string::npos &&
            line.find("O_DIRECTORY") != std::string::npos)
            ++listings;
    }
    EXPECT_GT(listings, 0) << "strace saw the cache read";
    EXPECT_LT(listings, 100);
    EXPECT_LT(calls, 150 * cacheEntries) << cacheEntries << " entries";
}

}  // namespace
