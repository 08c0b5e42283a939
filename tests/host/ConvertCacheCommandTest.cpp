// upd-host convert-cache run as a real process on a home whose software cache the sample
// generator wrote in the old fixed layout (one service pack per family folder), on both engines:
// the summary and the dry run; runs killed with SIGKILL at several points of the conversion, after
// which a new run ends in the tree of an uninterrupted one; and a disk that fills up half-way,
// after which nothing of the cache is lost and a run with room completes the conversion. Trees
// are compared with diff -r, the rows the conversion writes are read with sqlite3 or psql.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HeldCalls.h"
#include "tests/support/HomeEngine.h"
#include "tests/support/OtherUser.h"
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

// A staging cache beside the regular one: the regular cache holds service pack 9 with a loose file
// in each family folder, the staging cache service pack 10 (and, with --side-by-side, both where a
// conversion puts them). The loose file is a few megabytes: a run that is to be killed while it
// copies one reads it slowly (StartWithSlowReads).
constexpr int64_t kCommonFileSize = 2000000;
std::vector<std::vector<std::string>> StagingArgs(const std::string& root, bool sideBySide) {
    std::vector<std::vector<std::string>> runs;
    for (const bool staging : {false, true}) {
        std::vector<std::string> args = {UPD_SAMPLECACHE_BIN, "--root", root,       "--kind",
                                         "16fixed",           "--os",   "1,3,16,22"};
        for (const std::string& arg :
             {std::string("--updates"), std::string("2"), std::string("--files"), std::string("2"),
              std::string("--file-size"), std::string("100000")})
            args.push_back(arg);
        if (staging) {
            for (const char* arg : {"--sp", "10", "--seed", "5"}) args.push_back(arg);
            if (!sideBySide)
                args.push_back("--staging");
        } else {
            for (const char* arg : {"--sp", "9", "--seed", "4"}) args.push_back(arg);
            args.push_back("--common-file-size");
            args.push_back(std::to_string(kCommonFileSize));
        }
        if (sideBySide)
            args.push_back("--side-by-side");
        runs.push_back(args);
    }
    return runs;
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

// The regular and staging caches of StagingArgs ("old") and the tree their conversion ends in
// ("converted"), written once per build of the generator. The two runs of one tree write into one
// folder, so each tree's runs go one after the other.
fs::path GeneratedStagingTrees() {
    // The loose file's size in the name: a store made for another size is not taken.
    const std::string name = "convert-cache-staging-trees-" + std::to_string(kCommonFileSize);
    return PreparedFolder(name, {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
        std::string failure;
        const auto old = StagingArgs((folder / "old").string(), false);
        const auto converted = StagingArgs((folder / "converted").string(), true);
        for (size_t i = 0; i < old.size(); ++i)
            for (const auto& one : RunCommands({old[i], converted[i]}))
                if (one.exitCode != 0)
                    failure += one.output;
        return failure;
    });
}

// A regular cache and a staging cache of the same service pack with the same media ("old"), and
// the tree their conversion ends in ("converted"), written once per build of the generator.
std::vector<std::string> SameServicePackArgs(const std::string& root, bool staging,
                                             bool sideBySide) {
    std::vector<std::string> args = {UPD_SAMPLECACHE_BIN,
                                     "--root",
                                     root,
                                     "--kind",
                                     "16fixed",
                                     "--os",
                                     "1,3,16",
                                     "--sp",
                                     "10",
                                     "--seed",
                                     "7",
                                     "--updates",
                                     "1",
                                     "--files",
                                     "1",
                                     "--file-size",
                                     "1000"};
    if (staging)
        args.push_back("--staging");
    if (sideBySide)
        args.push_back("--side-by-side");
    return args;
}
fs::path GeneratedSameServicePackTrees() {
    return PreparedFolder(
        "convert-cache-same-sp-trees", {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
            std::string failure;
            const std::string old = (folder / "old").string();
            for (const auto& one :
                 RunCommands({SameServicePackArgs(old, false, false),
                              SameServicePackArgs((folder / "converted").string(), false, true)}))
                if (one.exitCode != 0)
                    failure += one.output;
            const auto staging = RunCommand(SameServicePackArgs(old, true, false));
            if (staging.exitCode != 0)
                failure += staging.output;
            return failure;
        });
}

// A staging cache of service pack 10 with a loose file of a few megabytes in each family folder,
// waiting to be moved into an empty regular cache without the new download model ("old"), and the
// regular cache the move makes of it ("moved": the same media below QDMedia), written once per
// build of the generator.
constexpr int64_t kStagedCommonFileSize = 2000000;
std::vector<std::string> LegacyArgs(const std::string& root, bool staging) {
    std::vector<std::string> args = {UPD_SAMPLECACHE_BIN,
                                     "--root",
                                     root,
                                     "--kind",
                                     "16fixed",
                                     "--os",
                                     "1,3,16,22",
                                     "--sp",
                                     "10",
                                     "--seed",
                                     "5",
                                     "--updates",
                                     "2",
                                     "--files",
                                     "2",
                                     "--file-size",
                                     "100000",
                                     "--common-file-size",
                                     std::to_string(kStagedCommonFileSize)};
    if (staging)
        args.push_back("--staging");
    return args;
}
fs::path GeneratedLegacyTrees() {
    return PreparedFolder(
        "convert-cache-legacy-trees-" + std::to_string(kStagedCommonFileSize),
        {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
            std::string failure;
            for (const auto& one : RunCommands({LegacyArgs((folder / "old").string(), true),
                                                LegacyArgs((folder / "moved").string(), false)}))
                if (one.exitCode != 0)
                    failure += one.output;
            return failure;
        });
}

// A regular cache of the Windows OS folders only (few small files) whose Unix family folder holds
// no OS folder: empty ("empty") or with a notes file of the operator's ("notes"), written once per
// build of the generator.
fs::path GeneratedBareFamilyTrees() {
    return PreparedFolder("convert-cache-bare-family-trees", {UPD_SAMPLECACHE_BIN},
                          [](const fs::path& folder) {
                              std::string failure;
                              std::vector<std::vector<std::string>> runs;
                              for (const char* name : {"empty", "notes"}) {
                                  std::vector<std::string> args = {UPD_SAMPLECACHE_BIN,
                                                                   "--root",
                                                                   (folder / name).string(),
                                                                   "--kind",
                                                                   "16fixed",
                                                                   "--os",
                                                                   "1,3",
                                                                   "--sp",
                                                                   "10",
                                                                   "--updates",
                                                                   "1",
                                                                   "--files",
                                                                   "1",
                                                                   "--file-size",
                                                                   "1000",
                                                                   "--bare-families"};
                                  if (std::string(name) == "notes") {
                                      args.push_back("--bare-family-file");
                                      args.push_back("notes.txt");
                                  }
                                  runs.push_back(args);
                              }
                              for (const auto& one : RunCommands(runs))
                                  if (one.exitCode != 0)
                                      failure += one.output;
                              return failure;
                          });
}

// Reading strace's lines (strace -y): the path of the descriptor an fsync flushed ("" for other
// calls), the quoted paths of a call, and the first line from `from` on that `pred` holds for
// (the number of lines when none does).
std::string Flushed(const std::string& line) {
    const size_t at = line.find("fsync(");
    const size_t open = line.find('<', at);
    const size_t close = line.find(">)", open);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos)
        return "";
    return line.substr(open + 1, close - open - 1);
}
std::vector<std::string> QuotedPaths(const std::string& line) {
    std::vector<std::string> paths;
    for (size_t open = line.find('"'); open != std::string::npos;) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos)
            break;
        paths.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
    }
    return paths;
}
template <typename Pred>
size_t FirstLine(const std::vector<std::string>& lines, Pred pred, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (pred(lines[i]))
            return i;
    return lines.size();
}
bool IsRename(const std::string& line) {
    return line.rfind("rename", 0) == 0 || line.find(" rename") != std::string::npos;
}
bool IsRemoval(const std::string& line) {
    for (const char* call : {"unlink(", "unlinkat(", "rmdir("})
        if (line.find(call) != std::string::npos)
            return true;
    return false;
}

// Where a file replaced durably at `path` shows in a trace: its text flushed under the name beside
// it, that name renamed to `path`, then `folder` flushed (each lines.size() when missing).
struct DurableReplace {
    size_t written, renamed, named;
};
DurableReplace DurableReplaceOf(const std::vector<std::string>& lines, const std::string& path,
                                const std::string& folder) {
    const std::string beside = path + ".convert-incoming";
    DurableReplace at{};
    at.written = FirstLine(lines, [&](const std::string& line) { return Flushed(line) == beside; });
    at.renamed = FirstLine(
        lines,
        [&](const std::string& line) {
            const auto paths = QuotedPaths(line);
            return IsRename(line) && paths.size() == 2 && paths[0] == beside && paths[1] == path;
        },
        at.written);
    at.named = FirstLine(
        lines, [&](const std::string& line) { return Flushed(line) == folder; }, at.renamed);
    return at;
}
// The first folder a conversion renames away for removal.
size_t FirstRemovalAside(const std::vector<std::string>& lines) {
    return FirstLine(lines, [](const std::string& line) {
        return IsRename(line) && line.find(".convert-removing\"") != std::string::npos;
    });
}

// How long strace holds each read of a slowed file (64 KiB, as a copy reads): a copy of a file of
// kCommonFileSize lasts over a second, which a test that waits for a copy under way sees in time
// on a busy machine.
constexpr int kSlowReadMicroseconds = 40000;

// Starts `command` under strace, which holds each read of the files `slowed` for
// kSlowReadMicroseconds and leaves every other call as it is, so that a copy of one of them can
// be seen under way and killed in the middle without a file of a hundred megabytes. The leak
// check cannot run under a tracer; nothing else of the sanitizers changes.
std::unique_ptr<ChildProcess> StartWithSlowReads(const std::vector<std::string>& command,
                                                 const std::vector<fs::path>& slowed) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {
        "env",
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0",
        "strace",
        "-f",
        "-qq",
        "--seccomp-bpf",
        "-o",
        "/dev/null",
        "-e",
        "trace=read",
        "-e",
        "inject=read:delay_exit=" + std::to_string(kSlowReadMicroseconds)};
    for (const fs::path& file : slowed) {
        args.push_back("-P");
        args.push_back(file.string());
    }
    args.insert(args.end(), command.begin(), command.end());
    return std::make_unique<ChildProcess>(args);
}

// Kills the program strace runs for `traced` (StartWithSlowReads) with SIGKILL, found as the
// tracer's child; strace then ends as its tracee did. The exit code of `traced`: 128 + SIGKILL
// when the program was still running.
int KillTracee(ChildProcess& traced) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the parent is the second field after the last ')'.
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == traced.pid())
            ::kill(std::stoi(name), SIGKILL);
    }
    return traced.Wait();
}

class ConvertCacheCommandTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // The conversion into side-by-side service-pack folders belongs to the new download model.
        PrepareHome(HomeRecipe("convert-cache", {{"settings", "set", "Use New Download", "1"}},
                               RecipeServer(GetParam())));
    }
    void PrepareHome(const HomeRecipe& recipe) {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_trees = GeneratedTrees();
        ASSERT_FALSE(m_trees.empty());
        m_dir = std::make_unique<TempDir>();
        m_recipe = recipe;
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        if (!m_dir)
            return;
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
    // The home's cache becomes a copy of the regular and staging caches of StagingArgs.
    void CopyStagingLayout() {
        const fs::path trees = GeneratedStagingTrees();
        ASSERT_FALSE(trees.empty());
        fs::create_directories(Cache());
        const auto r =
            RunShell("cp -a '" + (trees / "old").string() + "/.' '" + Cache().string() + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The service pack's folder of the release whose name begins with `prefix` ("SP9_").
    fs::path ServicePackFolder(const std::string& prefix) const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Release(), error))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                return entry.path();
        return {};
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

    // A run that failed for lack of room on the small disk mounted over the cache names that disk,
    // not the home's, which has room. The copy that filled it is gone when the run ends.
    void ExpectTheCacheDiskNamed(const std::string& output) const {
        const std::regex named("\nconvert-cache: the disk mounted at " + Cache().string() +
                               " ran out of room \\([0-9]+ bytes free now\\): check its free "
                               "space\n");
        EXPECT_TRUE(std::regex_search(output, named)) << output;
        EXPECT_EQ(output.find("disk holding"), std::string::npos) << output;
    }

    // Runs `command` under strace, which records the calls that write a name or flush to the disk
    // (with the path of each descriptor), and hands back its lines; the command must succeed.
    void RunTraced(const std::vector<std::string>& command, std::vector<std::string>& lines) {
        const std::string trace = (m_dir->path() / "strace.txt").string();
        // The leak check cannot run under a tracer; nothing else of the sanitizers changes.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> args = {
            "env",
            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                ":detect_leaks=0",
            "strace",
            "-f",
            "-y",
            "-qq",
            "-o",
            trace,
            "-e",
            "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,rmdir"};
        for (const std::string& arg : command) args.push_back(arg);
        const auto run = RunCommand(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        lines.clear();
        std::istringstream in(ReadFile(trace));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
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
    OtherUserCommand host = CopyForOtherUser(m_dir->path() / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const auto before = RunShell(listing);
    const auto args = ConvertArgs(true);
    host.command.insert(host.command.end(), args.begin() + 1, args.end());
    const auto dry = RunCommand(host.command);
    EXPECT_EQ(dry.exitCode, 0) << dry.output;
    for (const char* line : {"dry run: nothing was changed\n", "would move (4)\n",
                             "result: dry run, nothing was changed\n"})
        EXPECT_NE(dry.output.find(line), std::string::npos) << line << dry.output;
    EXPECT_EQ(DiffTrees(Trees() / "old", Cache()), "");
    EXPECT_EQ(RunShell(listing).output, before.output);
}

// The run converts, prints the lists the dry run names and ends saying that it converted and how
// much; the next run says that there was nothing to convert; a run on a home whose cache folder is
// not configured fails with exit status 1.
TEST_P(ConvertCacheCommandTest, SummaryAndExitStatus) {
    CopyOldLayout();
    const auto run = RunCommand(ConvertArgs());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line :
         {std::string("moved (4)\n"), std::string("skipped (0)\n"), std::string("removed (10)\n"),
          "  " + (Release() / "Windows" / "BinaryPayload32").string() + "\n      " + SPRoot() +
              "/Windows/BinaryPayload32\n",
          "  " + (Release() / "Unix").string() + "\n      carried over to " + SPRoot() + "/Unix\n",
          std::string("result: converted (4 moved, 10 removed, 4 side(s) recorded)\n")})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find("dry run"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("nothing to convert"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no progress line off a terminal";
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");

    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("moved (0)\nskipped (1)\n"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("result: nothing to convert (nothing was changed)\n"),
              std::string::npos)
        << again.output;
    EXPECT_EQ(again.output.find("result: converted"), std::string::npos) << again.output;
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");

    Sql("DELETE FROM VtGlobalParam WHERE name = 'Patch Directory'");
    const auto failed = RunCommand(ConvertArgs());
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("result: failed (see the log)"), std::string::npos)
        << failed.output;
    EXPECT_NE(failed.output.find(
                  "convert-cache: cause (logged): Failed to get Havrel Patch Directory Location\n"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(DiffFromConverted(), "");
}

// A cache folder that the settings name but that does not exist holds nothing to convert: the
// run (and the dry run) says so and succeeds, takes no lock and creates nothing.
TEST_P(ConvertCacheCommandTest, AMissingCacheFolderHasNothingToConvert) {
    fs::remove_all(Cache());
    const auto runs = RunCommands({ConvertArgs(), ConvertArgs(true)});
    for (const auto& run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("CacheWriter.lock"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("is in use by"), std::string::npos) << run.output;
    }
    EXPECT_NE(runs[0].output.find("result: nothing to convert (nothing was changed)\n"),
              std::string::npos)
        << runs[0].output;
    EXPECT_NE(runs[1].output.find("result: dry run, nothing was changed\n"), std::string::npos)
        << runs[1].output;
    EXPECT_FALSE(fs::exists(Cache()));
    EXPECT_EQ(Sides(), "0");
}

// A Unix family folder that holds no OS folder carries nothing over. Empty, it is removed; with
// a file of its own, it stays with it and the summary says so. Either way the Windows family is
// converted, its sides are recorded, and the next run finds nothing to convert.
TEST_P(ConvertCacheCommandTest, AFamilyFolderWithoutOSFoldersDoesNotStopTheConversion) {
    const fs::path trees = GeneratedBareFamilyTrees();
    ASSERT_FALSE(trees.empty());
    for (const char* name : {"empty", "notes"}) {
        SCOPED_TRACE(name);
        const bool notes = std::string(name) == "notes";
        fs::remove_all(Cache());
        fs::create_directories(Cache());
        ASSERT_EQ(RunShell("cp -a '" + (trees / name).string() + "/.' '" + Cache().string() + "'")
                      .exitCode,
                  0);
        ASSERT_TRUE(fs::is_directory(Release() / "Unix"));
        const auto run = RunCommand(ConvertArgs());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string unix = (Release() / "Unix").string();
        const std::string said =
            notes ? "skipped (1)\n  " + unix +
                        "\n      holds no OS folder to carry over; kept with the 1 entry it holds "
                        "(notes.txt)\n"
                  : "  " + unix + "\n      held no OS folder; nothing to carry over\n";
        for (const std::string& line :
             {std::string("moved (2)\n"), said, std::string("2 side(s) recorded)\n")})
            EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
        EXPECT_EQ(fs::exists(Release() / "Unix"), notes);
        if (notes) {
            EXPECT_EQ(ReadFile(Release() / "Unix" / "notes.txt"), "left here by hand\n");
        }
        EXPECT_FALSE(fs::exists(Release() / "Windows"));
        EXPECT_TRUE(
            fs::is_directory(fs::path(ServicePackFolder("SP10_")) / "Windows" / "BinaryPayload"));
        EXPECT_FALSE(fs::exists(Cache() / "ConvertCache.pending"));
        EXPECT_EQ(Sides(), "2") << "a row per OS of the release";

        const auto again = RunCommand(ConvertArgs());
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_NE(again.output.find("result: nothing to convert (nothing was changed)\n"),
                  std::string::npos)
            << again.output;
        EXPECT_EQ(Sides(), "2");
    }
}

// Killed while an OS folder is being copied into the service pack's media root.
TEST_P(ConvertCacheCommandTest, KilledWhileCopyingAnOSFolder) {
    KillAtAndRunAgain("an OS folder's copy", [&] {
        for (const char* family : {"Windows", "Unix"}) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(fs::path(SPRoot()) / family, error))
                if (entry.path().filename().string().find(".convert-incoming") != std::string::npos)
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
    EXPECT_NE(again.output.find("result: nothing to convert"), std::string::npos) << again.output;
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");
}

// Ctrl-C while an OS folder is copied: the run ends with exit status 130 and says what it
// finished, what it leaves in the cache (its journal, the copy under way) and what the next run
// does; the next run does that and ends in the tree of an uninterrupted one.
TEST_P(ConvertCacheCommandTest, CtrlCSaysWhatItKeptAndWhatTheNextRunDoes) {
    CopyOldLayout();
    ChildProcess run(ConvertArgs());
    fs::path copy;
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        for (const char* family : {"Windows", "Unix"})
            for (const auto& entry : fs::directory_iterator(fs::path(SPRoot()) / family, error))
                if (entry.path().filename().string().ends_with(".convert-incoming")) {
                    copy = entry.path();
                    return true;
                }
        return !run.Running();
    }));
    ASSERT_EQ(run.Stop(SIGINT), 130) << run.Output();
    const std::string output = run.Output();
    for (const std::string& line :
         {std::string("convert-cache: interrupted (Ctrl-C) after carrying over "),
          std::string(" of 4 OS folder(s) and removing "),
          "; it was copying " + Release().string() + "/",
          "convert-cache: kept: " + (Cache() / "ConvertCache.pending").string() +
              ", which says what is being converted\n",
          std::string(" (a copy or removal under way)\n"),
          std::string("convert-cache: the next 'upd-host convert-cache' removes the copies under "
                      "way and carries on from where this run stopped")})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    EXPECT_NE(output.find("convert-cache: kept: " + SPRoot() + "/"), std::string::npos)
        << "the copy under way is named\n"
        << output;
    EXPECT_EQ(output.find("result:"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(Cache() / "ConvertCache.pending"));

    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("result: converted"), std::string::npos) << again.output;
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");
    EXPECT_FALSE(fs::exists(copy));
}

// SIGTERM ends a run as Ctrl-C does, told as such, with its own exit status, in the lines every
// stopped command gives and nothing else: what it did, what it kept (the journal, which is on the
// disk) and what the next run does. Every line names SIGTERM where it names the signal, none
// Ctrl-C.
TEST_P(ConvertCacheCommandTest, SigtermIsToldAsSuch) {
    CopyOldLayout();
    ChildProcess run(ConvertArgs());
    // Stopped once an OS folder is being copied: the journal was written and flushed before.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        for (const char* family : {"Windows", "Unix"})
            for (const auto& entry : fs::directory_iterator(fs::path(SPRoot()) / family, error))
                if (entry.path().filename().string().ends_with(".convert-incoming"))
                    return true;
        return !run.Running();
    }));
    ASSERT_EQ(run.Stop(SIGTERM), 143) << run.Output();
    const std::string output = run.Output();
    const std::regex ending(
        "(convert-cache: stopped \\(SIGTERM\\): waiting for the OS folder being put in place\n)?"
        "convert-cache: stopped \\(SIGTERM\\) after carrying over [0-4] of 4 OS folder\\(s\\) "
        "and removing [0-9]+ folder\\(s\\)[^\n]*\n"
        "(convert-cache: kept: [^\n]+\n)+"
        "convert-cache: the next 'upd-host convert-cache' removes the copies under way and "
        "carries on from where this run stopped[^\n]*\n");
    EXPECT_TRUE(std::regex_match(output, ending)) << output;
    EXPECT_EQ(output.find("Ctrl-C"), std::string::npos) << output;
    const fs::path journal = Cache() / "ConvertCache.pending";
    EXPECT_NE(output.find("\nconvert-cache: kept: " + journal.string() +
                          ", which says what is being converted\n"),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(journal));
}

// Ctrl-C once both Windows OS folders are in their place: the run counts every OS folder that is
// complete at its place when it stops, the one whose copy was just put there (and is being
// flushed) included.
TEST_P(ConvertCacheCommandTest, CtrlCCountsTheOSFoldersCompleteInPlace) {
    CopyOldLayout();
    ChildProcess run(ConvertArgs());
    const fs::path second = fs::path(SPRoot()) / "Windows" / "BinaryPayload";
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(second) || !run.Running(); }));
    ASSERT_EQ(run.Stop(SIGINT), 130) << run.Output();
    const fs::path converted = Trees() / "converted" / "QDMedia" / "11.0.0" / "SP10_9465_R1";
    int complete = 0;
    for (const char* family : {"Windows", "Unix"}) {
        for (const auto& entry : fs::directory_iterator(converted / family)) {
            const fs::path place = fs::path(SPRoot()) / family / entry.path().filename();
            if (entry.is_directory() && fs::is_directory(place) &&
                DiffTrees(entry.path(), place).empty())
                ++complete;
        }
    }
    EXPECT_GE(complete, 2);
    EXPECT_NE(
        run.Output().find(" carrying over " + std::to_string(complete) + " of 4 OS folder(s)"),
        std::string::npos)
        << complete << " complete in place\n"
        << run.Output();
}

// A stop names the step under way, not the last one begun: held in the flush of the first OS
// folder put whole in place (its folder's fsync), it is flushing that folder, not copying it;
// held as the Windows family folder, every OS folder of it carried over, is renamed away for its
// removal, it is removing that folder, not copying its last OS folder. The counts say as much.
TEST_P(ConvertCacheCommandTest, AStopNamesTheStepUnderWay) {
    const std::string windows = SPRoot() + "/Windows";
    const std::string log = Home() + "/Log Files/upd-host.log";
    const std::string output = (m_dir->path() / "output.txt").string();
    size_t logFrom = 0;  // where the case's own lines begin
    const struct {
        const char* what;
        HeldCalls held;
        std::function<bool()> reached;
        std::string count, step;
    } cases[] = {
        {"an OS folder's flush",
         {"fsync", false, std::chrono::milliseconds(1500), {windows + "/BinaryPayload32"}},
         [&] { return fs::is_directory(windows + "/BinaryPayload32"); },
         " after carrying over 1 of 4 OS folder(s)",
         "; it was flushing " + windows + "/BinaryPayload32 to the disk\n"},
        {"a family folder's removal",
         {"rename,renameat,renameat2",
          false,
          std::chrono::milliseconds(1500),
          {(Release() / "Windows").string()}},
         [&] {
             return ReadFile(log).find(
                        "Starting to delete old cache [" + (Release() / "Windows").string() + "]",
                        logFrom) != std::string::npos;
         },
         " after carrying over 2 of 4 OS folder(s)",
         "; it was removing " + (Release() / "Windows").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Cache());
        fs::remove(output);
        CopyOldLayout();
        logFrom = ReadFile(log).size();
        const auto run = StartHolding(ConvertArgs(), c.held, output);
        ASSERT_TRUE(WaitFor([&] { return c.reached() || !run->Running(); }));
        SignalTracee(*run, SIGTERM);
        EXPECT_EQ(run->Wait(), 143);
        const std::string told = ReadFile(output);
        const size_t first = told.find("convert-cache: stopped (SIGTERM)" + c.count);
        ASSERT_NE(first, std::string::npos) << told;
        // The same line goes on with the folders removed (the stale hotfixes among them).
        EXPECT_EQ(told.find(c.step, first), told.find('\n', first) + 1 - c.step.size()) << told;
    }
}

// A run killed once both Windows OS folders are whole at their place: the next run does not copy
// them again (their files keep their inodes), and ends in the tree of an uninterrupted run.
TEST_P(ConvertCacheCommandTest, WhatIsWholeInPlaceIsNotCopiedAgain) {
    CopyOldLayout();
    ChildProcess run(ConvertArgs());
    const fs::path windows = fs::path(SPRoot()) / "Windows";
    ASSERT_TRUE(
        WaitFor([&] { return fs::is_directory(windows / "BinaryPayload") || !run.Running(); }));
    ASSERT_EQ(run.Stop(SIGKILL), 128 + SIGKILL) << run.Output();
    std::map<std::string, ino_t> inodes;
    for (const auto& entry : fs::recursive_directory_iterator(windows / "BinaryPayload32")) {
        struct stat info {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0)
            inodes[entry.path().string()] = info.st_ino;
    }
    ASSERT_FALSE(inodes.empty());

    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("result: converted"), std::string::npos) << again.output;
    for (const auto& [path, inode] : inodes) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_ino, inode) << path << " was copied again";
    }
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
    // The cause is on the console, as the first error of the step that failed logged it.
    const size_t cause = full.output.find("convert-cache: cause (logged): ");
    ASSERT_NE(cause, std::string::npos) << full.output;
    EXPECT_NE(full.output.find("No space left on device", cause), std::string::npos) << full.output;
    ExpectTheCacheDiskNamed(full.output);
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

// Killed while the regular cache is carried over after the staging cache, in the middle of a large
// loose file: the copy under way never takes the file's name, so the next run copies it again and
// ends in the tree of an uninterrupted run; and its summary says "already carried over from the
// staging cache" of nothing, since no folder of service pack 9 came from there.
TEST_P(ConvertCacheCommandTest, KilledWhileCarryingTheRegularCacheOver) {
    CopyStagingLayout();
    const auto run = StartWithSlowReads(ConvertArgs(), {Release() / "Windows" / "CommonMedia.bin",
                                                        Release() / "Unix" / "CommonMedia.bin"});
    // A copy of the loose file (under whatever name) that has some of its bytes, not all.
    const auto cutOff = [&] {
        const fs::path root = ServicePackFolder("SP9_");
        std::error_code error;
        if (root.empty())
            return false;
        for (const auto& entry : fs::directory_iterator(root / "Windows", error)) {
            const std::string name = entry.path().filename().string();
            const auto size = fs::file_size(entry.path(), error);
            if (name.rfind("CommonMedia.bin", 0) == 0 && !error && size > 0 &&
                size < static_cast<uintmax_t>(kCommonFileSize))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return cutOff() || !run->Running(); }));
    ASSERT_EQ(KillTracee(*run), 128 + SIGKILL) << "the run ended before it was killed\n"
                                               << run->Output();
    EXPECT_TRUE(fs::exists(Cache() / "ConvertCache.pending"));

    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("result: converted"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("already carried over from the staging cache"), std::string::npos)
        << again.output;
    EXPECT_EQ(DiffTrees(GeneratedStagingTrees() / "converted" / "QDMedia", Cache() / "QDMedia"),
              "");
    EXPECT_FALSE(fs::exists(Cache() / "ConvertCache.pending"));
    EXPECT_EQ(Sides(), "4") << "a row per OS of the release";
}

// A regular cache beside a staging cache of the same service pack: where the regular cache holds
// a folder whose name the staging cache holds as a file or as a link, or a file whose name it
// holds with other bytes, the regular family folder cannot be carried over whole. It stays with
// everything it holds, the summary names each clash and why, and the run fails; the other family
// is carried over. The next run fails the same way; once the operator has moved the staging
// cache's side of each clash away, a run carries the rest over.
TEST_P(ConvertCacheCommandTest, ClashesWithTheStagingCacheKeepTheRegularFamily) {
    const fs::path trees = GeneratedSameServicePackTrees();
    ASSERT_FALSE(trees.empty());
    fs::create_directories(Cache());
    ASSERT_EQ(
        RunShell("cp -a '" + (trees / "old").string() + "/.' '" + Cache().string() + "'").exitCode,
        0);
    const fs::path regular = Release() / "Windows";
    const fs::path staging = Cache() / "QDMedia-Staging" / "11.0.0" / "Windows";
    fs::create_directories(regular / "BinaryPayload" / "ExtraDocs");
    WriteFile(regular / "BinaryPayload" / "ExtraDocs" / "a.bin", "regular's a\n");
    fs::create_directories(regular / "BinaryPayload" / "MoreDocs");
    WriteFile(regular / "BinaryPayload" / "MoreDocs" / "b.bin", "regular's b\n");
    WriteFile(regular / "notes.txt", "regular's notes\n");
    WriteFile(staging / "BinaryPayload" / "ExtraDocs", "staging's file\n");
    fs::create_symlink("LooseUpdates", staging / "BinaryPayload" / "MoreDocs");
    WriteFile(staging / "notes.txt", "staging's notes\n");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto failed = RunCommand(ConvertArgs());
        EXPECT_EQ(failed.exitCode, 1) << failed.output;
        const fs::path place = ServicePackFolder("SP10_") / "Windows";
        for (const std::string& line :
             {"  " + (regular / "BinaryPayload" / "ExtraDocs").string() +
                  "\n      a folder; at its place [" +
                  (place / "BinaryPayload" / "ExtraDocs").string() +
                  "] is a file, which cannot be merged into; kept with " + regular.string() + "\n",
              "  " + (regular / "BinaryPayload" / "MoreDocs").string() +
                  "\n      a folder; at its place [" +
                  (place / "BinaryPayload" / "MoreDocs").string() +
                  "] is a symbolic link, which cannot be merged into; kept with " +
                  regular.string() + "\n",
              "  " + (regular / "notes.txt").string() + "\n      a file; the file at its place [" +
                  (place / "notes.txt").string() + "] holds other bytes; kept with " +
                  regular.string() + "\n",
              std::string("result: failed")})
            EXPECT_NE(failed.output.find(line), std::string::npos) << line << failed.output;
        EXPECT_NE(failed.output.find("convert-cache: the conversion failed: 3 entries of " +
                                     regular.string() + " clash with what is at their place"),
                  std::string::npos)
            << failed.output;
        // The folder that holds the clashes is not said to be carried over.
        EXPECT_EQ(failed.output.find("  " + (regular / "BinaryPayload").string() + "\n"),
                  std::string::npos)
            << failed.output;
        // The regular Windows family is whole in its place; the Unix one and the staging cache
        // were carried over; nothing is recorded yet and the journal stays for the next run.
        EXPECT_EQ(DiffTrees(trees / "old" / "QDMedia" / "11.0.0" / "Windows", regular,
                            "-x ExtraDocs -x MoreDocs -x notes.txt"),
                  "");
        EXPECT_EQ(ReadFile(regular / "BinaryPayload" / "ExtraDocs" / "a.bin"), "regular's a\n");
        EXPECT_EQ(ReadFile(regular / "BinaryPayload" / "MoreDocs" / "b.bin"), "regular's b\n");
        EXPECT_EQ(ReadFile(regular / "notes.txt"), "regular's notes\n");
        EXPECT_FALSE(fs::exists(Release() / "Unix"));
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_EQ(Sides(), "0");
        EXPECT_TRUE(fs::exists(Cache() / "ConvertCache.pending"));
    }

    // The operator moves the staging cache's side of each clash away.
    const fs::path place = ServicePackFolder("SP10_") / "Windows";
    for (const fs::path& path : {place / "BinaryPayload" / "ExtraDocs",
                                 place / "BinaryPayload" / "MoreDocs", place / "notes.txt"})
        ASSERT_TRUE(fs::remove(path)) << path;
    const auto converted = RunCommand(ConvertArgs());
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_NE(converted.output.find("result: converted"), std::string::npos) << converted.output;
    EXPECT_FALSE(fs::exists(regular));
    EXPECT_EQ(ReadFile(place / "BinaryPayload" / "ExtraDocs" / "a.bin"), "regular's a\n");
    EXPECT_EQ(ReadFile(place / "BinaryPayload" / "MoreDocs" / "b.bin"), "regular's b\n");
    EXPECT_EQ(ReadFile(place / "notes.txt"), "regular's notes\n");
    EXPECT_EQ(DiffTrees(trees / "converted" / "QDMedia", Cache() / "QDMedia",
                        "-x ExtraDocs -x MoreDocs -x notes.txt"),
              "");
    EXPECT_FALSE(fs::exists(Cache() / "ConvertCache.pending"));
    EXPECT_EQ(Sides(), "3") << "a row per OS of the release";
}

// A second conversion while one runs (here stopped in its middle) is refused at once and names
// the process that holds the cache, and so are a synchronisation and a download of the cache
// (each of which would read what the conversion has half moved); the first then ends as an
// uninterrupted run does, and the synchronisation runs once it has.
TEST_P(ConvertCacheCommandTest, ASecondConversionIsRefusedWhileOneRuns) {
    CopyOldLayout();
    ChildProcess first(ConvertArgs());
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(Cache() / "ConvertCache.pending") || !first.Running(); }));
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    const std::vector<std::string> home = {"--home", Home()};
    std::vector<std::string> sync = {UPD_HOST_BIN, "sync-cache", "--mode", "both"};
    std::vector<std::string> download = {UPD_HOST_BIN, "download"};
    sync.insert(sync.end(), home.begin(), home.end());
    download.insert(download.end(), home.begin(), home.end());
    const auto others = RunCommands({ConvertArgs(), sync, download});
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    for (const auto& second : others) {
        EXPECT_EQ(second.exitCode, 1) << second.output;
        EXPECT_NE(second.output.find("is in use by process " + std::to_string(first.pid()) +
                                     " (upd-host) since "),
                  std::string::npos)
            << second.output;
        EXPECT_NE(second.output.find(" for a conversion"), std::string::npos) << second.output;
    }
    ASSERT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(DiffFromConverted(), "");
    EXPECT_EQ(Sides(), "4");
    EXPECT_FALSE(fs::exists(Cache() / "CacheWriter.lock"));
    const auto synced = RunCommand(sync);
    EXPECT_EQ(synced.exitCode, 0) << synced.output;
    EXPECT_EQ(Sides(), "4");
}

// Before a source folder is removed, every file and folder copied from it, and the folders that
// name them up to the release folder, are flushed to the disk (fsync), so that a power cut cannot
// leave empty copies of a removed source. strace shows the order of the calls.
TEST_P(ConvertCacheCommandTest, CopiesReachTheDiskBeforeTheirSourceGoes) {
    CopyOldLayout();
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(RunTraced(ConvertArgs(), lines));
    for (const char* family : {"Windows", "Unix"}) {
        SCOPED_TRACE(family);
        const std::string removal = (Release() / family).string() + ".convert-removing\"";
        size_t end = 0;
        while (end < lines.size() && (lines[end].find("rename") == std::string::npos ||
                                      lines[end].find(removal) == std::string::npos))
            ++end;
        ASSERT_LT(end, lines.size()) << "the source was never removed";
        std::set<std::string> flushed;
        for (size_t i = 0; i < end; ++i) {
            const size_t at = lines[i].find("fsync(");
            const size_t open = lines[i].find('<', at);
            const size_t close = lines[i].find(">)", open);
            if (at != std::string::npos && open != std::string::npos && close != std::string::npos)
                flushed.insert(lines[i].substr(open + 1, close - open - 1));
        }
        std::vector<fs::path> copied = {Release(), SPRoot(), fs::path(SPRoot()) / family};
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(SPRoot()) / family))
            if (!entry.is_symlink())
                copied.push_back(entry.path());
        for (const fs::path& path : copied) EXPECT_EQ(flushed.count(path.string()), 1u) << path;
    }
}

// The journal a resumed run reads is on the disk, with the cache folder that names it, before
// anything it stands for is removed: written beside its place, flushed, renamed, the cache folder
// flushed. And a folder renamed away for removal is out of its place for good (its folder
// flushed) before anything below it is deleted. strace shows the order of the calls.
TEST_P(ConvertCacheCommandTest, TheJournalAndEachRemovalAreOnTheDiskBeforeTheyAreReliedOn) {
    CopyOldLayout();
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(RunTraced(ConvertArgs(), lines));
    const auto [written, renamed, named] =
        DurableReplaceOf(lines, (Cache() / "ConvertCache.pending").string(), Cache().string());
    const size_t firstRemoval = FirstRemovalAside(lines);
    ASSERT_LT(firstRemoval, lines.size()) << "nothing was removed";
    EXPECT_LT(written, firstRemoval) << "the journal's text is flushed before it is renamed";
    EXPECT_LT(renamed, firstRemoval);
    EXPECT_LT(named, firstRemoval) << "the cache folder is flushed once the journal is named";

    int removals = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto paths = QuotedPaths(lines[i]);
        if (!IsRename(lines[i]) || paths.size() != 2 ||
            !fs::path(paths[1]).string().ends_with(".convert-removing"))
            continue;
        ++removals;
        const std::string aside = paths[1];
        const std::string folder = fs::path(aside).parent_path().string();
        const size_t flushed = FirstLine(
            lines, [&](const std::string& line) { return Flushed(line) == folder; }, i);
        const size_t deleted = FirstLine(
            lines,
            [&](const std::string& line) {
                return IsRemoval(line) && line.find(aside) != std::string::npos;
            },
            i);
        EXPECT_LT(flushed, deleted) << aside;
    }
    EXPECT_GE(removals, 10) << "the old family folders and the stale hotfixes";
}

// Without the new download model, convert-cache moves the staging cache into the regular cache.
// The central server runs service pack 24, above the staged one, as the operator records it.
class LegacyStagingMoveCommandTest : public ConvertCacheCommandTest {
  protected:
    void SetUp() override {
        PrepareHome(
            HomeRecipe("convert-cache-legacy",
                       {{"client", "add", CentralName(), "--add-packages", "--packages", "702"},
                        {"settings", "set", "central version", "SP24_100_R1"}},
                       RecipeServer(GetParam())));
        if (IsSkipped() || HasFatalFailure())
            return;
        const fs::path trees = GeneratedLegacyTrees();
        ASSERT_FALSE(trees.empty());
        m_legacy = trees;
        fs::create_directories(Cache());
        const auto r =
            RunShell("cp -a '" + (trees / "old").string() + "/.' '" + Cache().string() + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // What differs between the home's cache and the regular cache an uninterrupted move makes,
    // and what is left below the staging cache's folder.
    std::string DiffFromMoved() const {
        std::string diff = DiffTrees(m_legacy / "moved" / "QDMedia", Cache() / "QDMedia");
        const auto left = RunShell("cd '" + Cache().string() +
                                   "' && find QDMedia-Staging -mindepth 1 2>/dev/null");
        return diff + left.output;
    }
    // The names below the cache that a copy or removal under way carries.
    std::string Leftovers() const {
        return RunShell("cd '" + Cache().string() +
                        "' && find . -name '*.convert-*' -o -name '*.copying' -o -name '*.tmp' "
                        "-o -name '*_copying*' -o -name '*_replaced*'")
            .output;
    }

    // Runs the move, kills it with SIGKILL once `point` holds (unless it is empty), and runs it
    // again: the run moves the staging cache into the regular cache whole, and nothing a copy or
    // removal under way carries is left anywhere in the cache. With `slowLooseFiles` the killed
    // run reads the staging cache's loose files slowly (StartWithSlowReads).
    void MoveKilledAt(const std::function<bool()>& point, bool slowLooseFiles = false) {
        if (point) {
            const fs::path staged = Cache() / "QDMedia-Staging" / "11.0.0";
            std::vector<fs::path> slowed;
            if (slowLooseFiles)
                slowed = {staged / "Windows" / "CommonMedia.bin",
                          staged / "Unix" / "CommonMedia.bin"};
            const auto run = slowed.empty() ? std::make_unique<ChildProcess>(ConvertArgs())
                                            : StartWithSlowReads(ConvertArgs(), slowed);
            ASSERT_TRUE(WaitFor([&] { return point() || !run->Running(); }));
            const int killed = slowed.empty() ? run->Stop(SIGKILL) : KillTracee(*run);
            ASSERT_EQ(killed, 128 + SIGKILL) << "the run ended before it was killed\n"
                                             << run->Output();
            EXPECT_TRUE(fs::exists(Cache() / "StagingMove.pending")) << "killed under way";
            EXPECT_NE(DiffFromMoved(), "");
        }
        const auto run = RunCommand(ConvertArgs());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("result: converted"), std::string::npos) << run.output;
        EXPECT_EQ(DiffFromMoved(), "");
        EXPECT_EQ(Leftovers(), "");
        EXPECT_FALSE(fs::exists(Cache() / "StagingMove.pending"));
    }

    fs::path m_legacy;
};
UPD_HOME_ENGINES(LegacyStagingMoveCommandTest);

// Uninterrupted, the move makes the regular cache of the staged service pack; a further run finds
// nothing left to move.
TEST_P(LegacyStagingMoveCommandTest, TheMoveMakesTheRegularCacheOfTheStagedServicePack) {
    ASSERT_NO_FATAL_FAILURE(MoveKilledAt({}));
    const auto again = RunCommand(ConvertArgs());
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("moved (0)"), std::string::npos) << again.output;
    EXPECT_EQ(DiffFromMoved(), "");
}

// Killed while it copies a family's large loose file into the regular cache.
TEST_P(LegacyStagingMoveCommandTest, KilledWhileCopyingALooseFile) {
    MoveKilledAt(
        [&] {
            std::error_code error;
            for (const char* family : {"Windows", "Unix"}) {
                for (const auto& entry : fs::directory_iterator(Release() / family, error)) {
                    const std::string name = entry.path().filename().string();
                    const auto bytes = fs::file_size(entry.path(), error);
                    if (name.rfind("CommonMedia.bin.", 0) == 0 && !error && bytes > 0 &&
                        bytes < static_cast<uintmax_t>(kStagedCommonFileSize))
                        return true;
                }
            }
            return false;
        },
        true);
}

// Killed while it copies an OS folder beside its place in the regular cache.
TEST_P(LegacyStagingMoveCommandTest, KilledWhileCopyingAnOSFolder) {
    MoveKilledAt([&] {
        std::error_code error;
        for (const char* family : {"Windows", "Unix"})
            for (const auto& entry : fs::directory_iterator(Release() / family, error))
                if (entry.path().filename().string().ends_with(".convert-incoming"))
                    return true;
        return false;
    });
}

// The disk fills up while a staging OS folder is copied: the run fails and its cause is on the
// console, as the copy logged it. The small staging cache is written on the small disk itself.
TEST_P(LegacyStagingMoveCommandTest, AFullDiskIsTheCauseOnTheConsole) {
    std::string reason;
    if (!MountSmallDisk(7, reason))
        GTEST_SKIP() << reason;
    const auto written = RunCommand({UPD_SAMPLECACHE_BIN, "--root", Cache().string(), "--kind",
                                     "16fixed", "--os", "1,3", "--sp", "10", "--updates", "1",
                                     "--files", "2", "--file-size", "700000", "--staging"});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto full = RunCommand(ConvertArgs());
    EXPECT_EQ(full.exitCode, 1) << full.output;
    const size_t cause = full.output.find("convert-cache: cause (logged): ");
    ASSERT_NE(cause, std::string::npos) << full.output;
    EXPECT_NE(full.output.find("No space left on device", cause), std::string::npos) << full.output;
    ExpectTheCacheDiskNamed(full.output);
}

// The mark a stopped move carries on under is on the disk, with the cache folder that names it,
// before the staging status that only the mark overrules turns invalid and before any staging
// folder goes: written beside its place, flushed, renamed, the cache folder flushed. strace shows
// the order of the calls.
TEST_P(LegacyStagingMoveCommandTest, TheMarkIsOnTheDiskBeforeTheStagingStatusChanges) {
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(RunTraced(ConvertArgs(), lines));
    const std::string mark = (Cache() / "StagingMove.pending").string();
    const auto [written, renamed, named] = DurableReplaceOf(lines, mark, Cache().string());
    const std::string settings = Home() + "/settings.ini";
    const size_t statusWritten = FirstLine(lines, [&](const std::string& line) {
        const auto paths = QuotedPaths(line);
        return IsRename(line) && paths.size() == 2 && paths[1] == settings;
    });
    const size_t firstRemoval = FirstRemovalAside(lines);
    ASSERT_LT(statusWritten, lines.size()) << "the staging status was never written";
    ASSERT_LT(firstRemoval, lines.size()) << "no staging folder was removed";
    EXPECT_LT(written, renamed) << "the mark's text is flushed before it is renamed";
    EXPECT_LT(named, statusWritten) << "the cache folder is flushed once the mark is named";
    EXPECT_LT(named, firstRemoval);
    EXPECT_FALSE(fs::exists(mark)) << "the move ended";
}

}  // namespace
