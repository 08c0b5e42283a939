// What agent baseline and agent sync say and record of a remote cache, on a home made by the
// commands alone (init, client add, cert issue, settings, sync-cache, agent add, the central
// server's own report), on SQLite and (when a server is up) PostgreSQL. The central cache is
// generated with one service pack of four OSes (two Windows and two Unix ones, which share their
// family's loose files) and release 15's media; each remote cache is upd-peer serve with the
// cache's own certificate, reached with --peer.
//
// A sync's counts are the files that changed on the remote cache, checked against find and
// diff -r, the same from run to run and the same as the baseline's "would receive" before it.
// A baseline or a sync that compared nothing (a remote cache of release 15, whose configuration
// names nothing; a central server whose version no service pack of its cache fits) records the
// cache as not compared, never as in step, and says why; so does a baseline of a service pack the
// central cache does not hold; once a service pack fits, the sync brings the files and the cache
// is in step. A baseline that cannot reach the cache records it not compared, never leaving an
// earlier match for a sync to trust, and neither command says it counted what no answer counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The central cache: release 16's service pack 10 with two Windows OSes (1, 3) and two Unix ones
// (16, 22), and release 15's media of the same OSes.
std::vector<std::string> SampleArgs(const std::string& root) {
    return {UPD_SAMPLECACHE_BIN,
            "--root",
            root,
            "--seed",
            "7",
            "--kind",
            "16",
            "--kind",
            "15",
            "--sp",
            "10",
            "--os",
            "1,3,16,22",
            "--updates",
            "1",
            "--sp-updates",
            "1",
            "--files",
            "1",
            "--file-size",
            "32"};
}

// What a mutation of the remote cache changed: paths below the folder mutated.
struct Mutation {
    std::vector<std::string> removed, changed, added;
};

class RemoteCacheState : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        m_recipe = {
            "remote-cache-state",
            {{"client", "add", "cache-16", "--release", "16", "--host", "127.0.0.1", "--cert"},
             {"client", "add", "cache-15", "--release", "15", "--host", "127.0.0.1", "--cert"},
             {"cert", "issue", CentralName()}},
            RecipeServer(GetParam()),
            true,
            {{"client", "add", CentralName(), "--add-packages", "--packages", "702"},
             {"settings", "set", "Use New Download", "1"},
             {"sync-cache", "--mode", "both"}}};
        m_recipe.tools = {SampleArgs(std::string(kHomeInTool) + "/SoftwareCache")};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        const auto sp = RunShell("cd '" + Cache() + "' && ls -d QDMedia/*/SP10_*");
        ASSERT_EQ(sp.exitCode, 0) << sp.output;
        m_sp = Trimmed(sp.output);
    }
    void TearDown() override {
        for (auto& child : m_children) child->Stop(SIGKILL);
        m_children.clear();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Cache() const { return Home() + "/SoftwareCache"; }
    std::string Remote(const std::string& cache) const {
        return (m_dir->path() / ("remote-" + cache)).string();
    }
    std::string SpName() const { return m_sp.substr(m_sp.rfind('/') + 1); }
    CommandResult Host(std::vector<std::string> args) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return RunCommand(args);
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    // The remote cache's in-sync state as its agent row holds it.
    std::string InSync(const std::string& cache) {
        return Sql(
            "SELECT a.inSyncWithHV FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
            "a.clientId WHERE c.name = '" +
            cache + "'");
    }
    static std::string FirstLine(const std::string& output) {
        return output.substr(0, output.find('\n'));
    }

    // The central server runs the service pack its cache holds.
    void RunCentralServicePack() { SetCentralVersion(SpName()); }
    // The operator records the central server's version (a service-pack folder name).
    void SetCentralVersion(const std::string& servicePack) {
        const auto set = Host({"settings", "set", "central version", servicePack});
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }
    // The central server reports service pack `level` of its package itself, through upd-host
    // serve (started on the first report).
    void ReportCentralLevel(const std::string& level) {
        if (m_servePort.empty()) {
            m_children.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()}));
            const auto portFile = fs::path(Home()) / "run" / "serve.port";
            ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }))
                << m_children.back()->Output();
            m_servePort = Trimmed(ReadFile(portFile));
        }
        const std::string file = (m_dir->path() / ("central-" + level + ".report")).string();
        WriteFile(file, "package 702 ServicePack:" + level + "\n");
        const auto reported = RunCommand({UPD_PEER_BIN, "report", "--certs",
                                          Home() + "/certs/clients/" + CentralName(), "--port",
                                          m_servePort, "--timeout", "60", file});
        ASSERT_EQ(reported.exitCode, 0) << reported.output;
        ASSERT_TRUE(Has(reported.output, "reply status 0 (stored)")) << reported.output;
    }
    // With the central server's version as the case recorded it, no service pack of the central
    // cache fits the empty remote cache of cache-16: the baseline and the sync each fail with `why`
    // and leave its state unknown, twice, and the folder stays empty. Once `fit` records the
    // service pack the central cache holds, the baseline finds the cache behind and the sync brings
    // the files and records it in step.
    void ExpectNothingComparedUntilItFits(const std::string& why,
                                          const std::function<void()>& fit) {
        const std::string address = StartRemoteCache("cache-16");
        for (const int run : {1, 2}) {
            SCOPED_TRACE("run " + std::to_string(run));
            for (const std::string what : {"baseline", "sync"}) {
                SCOPED_TRACE(what);
                const auto ran = Agent(what, "cache-16", address);
                EXPECT_EQ(ran.exitCode, 1) << ran.output;
                EXPECT_EQ(FirstLine(ran.output),
                          "agent: " + what + " failed: cache-16: nothing compared: " + why)
                    << ran.output;
                EXPECT_FALSE(Has(ran.output, "MATCH_BASELINE")) << ran.output;
                EXPECT_EQ(InSync("cache-16"), "0");
            }
        }
        EXPECT_EQ(Files(Remote("cache-16")), "");

        ASSERT_NO_FATAL_FAILURE(fit());
        const std::string count = std::to_string(Lines(Files(Cache() + "/" + m_sp)));
        const auto baseline = Agent("baseline", "cache-16", address);
        EXPECT_EQ(baseline.exitCode, 0) << baseline.output;
        EXPECT_TRUE(
            Has(baseline.output, "cache-16: would receive " + count + " file(s) and delete 0\n"))
            << baseline.output;
        EXPECT_EQ(InSync("cache-16"), "2");
        const auto synced = Agent("sync", "cache-16", address);
        EXPECT_EQ(synced.exitCode, 0) << synced.output;
        EXPECT_TRUE(Has(synced.output, "agent: sync done\n")) << synced.output;
        EXPECT_EQ(Differences("cache-16"), "");
        EXPECT_EQ(InSync("cache-16"), "1");
    }
    // `cache` holds a remote cache in an empty folder, played by upd-peer serve with its own
    // certificate; the address it listens on ("127.0.0.1:PORT").
    std::string StartRemoteCache(const std::string& cache) {
        fs::create_directories(Remote(cache));
        const auto added = Host({"agent", "add", cache, "--cache-path", Remote(cache)});
        EXPECT_EQ(added.exitCode, 0) << added.output;
        return ServeRemoteCache(cache);
    }
    // upd-peer serve plays the remote cache of `cache` (again); the address it listens on.
    std::string ServeRemoteCache(const std::string& cache) {
        const std::string portFile = (m_dir->path() / (cache + ".port")).string();
        fs::remove(portFile);
        m_children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/" + cache, "--root",
            (m_dir->path() / ("pushed-" + cache)).string(), "--cache-root", Remote(cache),
            "--cache-home", (m_dir->path() / ("home-" + cache)).string(), "--port-file",
            portFile}));
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }))
            << m_children.back()->Output();
        return "127.0.0.1:" + Trimmed(ReadFile(portFile));
    }
    CommandResult Agent(const std::string& what, const std::string& cache,
                        const std::string& address) {
        return Host({"agent", what, cache, "--peer", address});
    }

    // The regular files below a folder, relative to it, sorted, one a line (find's view).
    static std::string Files(const std::string& folder, const std::string& more = {}) {
        return RunShell("cd '" + folder + "' && find . -type f " + more +
                        " | sed 's|^\\./||' | sort")
            .output;
    }
    static std::size_t Lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // The synced service pack of the remote cache against the central cache's; "" when equal.
    std::string Differences(const std::string& cache) {
        const auto diff =
            RunCommand({"diff", "-r", Cache() + "/" + m_sp, Remote(cache) + "/" + m_sp});
        return diff.exitCode == 0 ? std::string()
                                  : diff.output + "(exit " + std::to_string(diff.exitCode) + ")";
    }
    // A file whose time every file written after it passes (see find -newer).
    std::string Stamp(const std::string& name) {
        const std::string stamp = (m_dir->path() / name).string();
        WriteFile(stamp, "");
        const std::string probe = stamp + ".probe";
        EXPECT_TRUE(WaitFor([&] {
            WriteFile(probe, "");
            return fs::last_write_time(probe) > fs::last_write_time(stamp);
        }));
        fs::remove(probe);
        return stamp;
    }
    // The service pack of the remote cache of `cache` loses two files, has two changed and two
    // added, drawn by the seed.
    Mutation Mutate(const std::string& cache, const std::string& seed) {
        const auto mutated = RunCommand(
            {UPD_SAMPLECACHE_BIN, "--mutate-folder", Remote(cache) + "/" + m_sp, "--mutate", seed,
             "--mutate-removed", "2", "--mutate-changed", "2", "--mutate-added", "2"});
        EXPECT_EQ(mutated.exitCode, 0) << mutated.output;
        Mutation made;
        std::istringstream lines(mutated.output);
        for (std::string line; std::getline(lines, line);) {
            for (auto [mark, list] : {std::pair{"mutated: removed ", &made.removed},
                                      std::pair{"mutated: changed ", &made.changed},
                                      std::pair{"mutated: added ", &made.added}})
                if (line.rfind(mark, 0) == 0)
                    list->push_back(line.substr(std::string(mark).size()));
        }
        EXPECT_EQ(made.removed.size() + made.changed.size() + made.added.size(), 6u)
            << mutated.output;
        return made;
    }

    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<TempDir> m_dir;
    std::vector<std::unique_ptr<ChildProcess>> m_children;
    std::string m_sp;         // the service pack's folder below the cache root
    std::string m_servePort;  // upd-host serve's port, once started
};

// An empty remote cache: the baseline would send it every file of the service pack, the sync
// sends each of them once (four requests, one per OS, side by side, the families' shared files
// among them), and the files written are those; the remote folder then holds the service pack.
// Emptied again (a lost disk), the cache is counted and sent the same.
TEST_P(RemoteCacheState, ASyncOfAnEmptyCacheCountsEachFileOnce) {
    ASSERT_NO_FATAL_FAILURE(RunCentralServicePack());
    const std::string address = StartRemoteCache("cache-16");
    const std::string all = Files(Cache() + "/" + m_sp);
    const std::string count = std::to_string(Lines(all));
    ASSERT_GT(Lines(all), 8u);
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto baseline = Agent("baseline", "cache-16", address);
        EXPECT_EQ(baseline.exitCode, 0) << baseline.output;
        EXPECT_TRUE(
            Has(baseline.output, "cache-16: would receive " + count + " file(s) and delete 0\n"))
            << baseline.output;
        EXPECT_EQ(InSync("cache-16"), "2");

        const std::string stamp = Stamp("run" + std::to_string(run) + ".stamp");
        const auto synced = Agent("sync", "cache-16", address);
        ASSERT_EQ(synced.exitCode, 0) << synced.output;
        EXPECT_TRUE(Has(synced.output, "cache-16: 4 request(s) answered, " + count +
                                           " file(s) received, 0 deleted\n"))
            << synced.output;
        EXPECT_EQ(Files(Remote("cache-16"), "-newer '" + stamp + "'"), Files(Remote("cache-16")));
        EXPECT_EQ(Files(Remote("cache-16") + "/" + m_sp), all);
        EXPECT_EQ(Differences("cache-16"), "");
        EXPECT_EQ(InSync("cache-16"), "1");
        fs::remove_all(Remote("cache-16") + "/QDMedia");
    }
}

// The second day, twice: the synced cache lost two files, had two changed and two added (the same
// mutation each time, drawn by one seed from the same files). The baseline counts those, the sync
// sends back exactly the removed and changed files and deletes the added ones, and the second run
// says the same as the first.
TEST_P(RemoteCacheState, ASyncCountsTheFilesThatChangedTheSameEachRun) {
    ASSERT_NO_FATAL_FAILURE(RunCentralServicePack());
    const std::string address = StartRemoteCache("cache-16");
    const auto first = Agent("sync", "cache-16", address);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(Differences("cache-16"), "");

    std::vector<std::string> said;
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Mutation made = Mutate("cache-16", "5");
        ASSERT_NE(Differences("cache-16"), "");
        const auto baseline = Agent("baseline", "cache-16", address);
        EXPECT_EQ(baseline.exitCode, 0) << baseline.output;
        EXPECT_TRUE(Has(baseline.output, "cache-16: would receive 4 file(s) and delete 2\n"))
            << baseline.output;

        const std::string stamp = Stamp("day2-" + std::to_string(run) + ".stamp");
        const auto synced = Agent("sync", "cache-16", address);
        ASSERT_EQ(synced.exitCode, 0) << synced.output;
        const std::string counted =
            "cache-16: 4 request(s) answered, 4 file(s) received, 2 deleted";
        EXPECT_TRUE(Has(synced.output, counted + "\n")) << synced.output;
        // What the sync wrote is what the mutation removed or changed, and the added files are
        // gone: the folder is the central cache's again.
        std::vector<std::string> rewritten = made.removed;
        rewritten.insert(rewritten.end(), made.changed.begin(), made.changed.end());
        std::sort(rewritten.begin(), rewritten.end());
        std::string expected;
        for (const std::string& path : rewritten) expected += path + "\n";
        EXPECT_EQ(Files(Remote("cache-16") + "/" + m_sp, "-newer '" + stamp + "'"), expected);
        for (const std::string& path : made.added)
            EXPECT_FALSE(fs::exists(Remote("cache-16") + "/" + m_sp + "/" + path)) << path;
        EXPECT_EQ(Differences("cache-16"), "");
        EXPECT_EQ(InSync("cache-16"), "1");
        said.push_back(FirstLine(baseline.output.substr(baseline.output.find("cache-16: "))) +
                       " / " + counted);
    }
    EXPECT_EQ(said[0], said[1]);
}

// A remote cache of release 15: the central cache holds media it could be sent (cache-compare
// counts them), but its configuration names nothing for it and release 15 is not synced to remote
// caches, so neither the baseline nor the sync compares anything. Each fails with why, the agent
// row says the state is unknown, and the folder stays empty; the second run says the same.
TEST_P(RemoteCacheState, ARelease15CacheThatNothingIsComparedForIsNotInStep) {
    ASSERT_NO_FATAL_FAILURE(RunCentralServicePack());
    const std::string address = StartRemoteCache("cache-15");
    const auto compared = Host({"cache-compare", "cache-15", "--peer", address});
    ASSERT_EQ(compared.exitCode, 0) << compared.output;
    EXPECT_FALSE(Has(compared.output, "'cache-15' would receive 0 ")) << compared.output;

    const std::string why =
        "cache-15: nothing compared: its content configuration names nothing to sync for it (a "
        "remote cache of release 15 gets no default configuration: only one of the central "
        "server's release 16 does)";
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (const std::string what : {"baseline", "sync"}) {
            SCOPED_TRACE(what);
            const auto ran = Agent(what, "cache-15", address);
            EXPECT_EQ(ran.exitCode, 1) << ran.output;
            EXPECT_EQ(FirstLine(ran.output), "agent: " + what + " failed: " + why) << ran.output;
            EXPECT_FALSE(Has(ran.output, "MATCH_BASELINE")) << ran.output;
            EXPECT_EQ(InSync("cache-15"), "0");
        }
        EXPECT_EQ(Files(Remote("cache-15")), "");
    }
}

// The central server reports service pack 11, which its cache does not hold yet: the cache's
// service pack 10 is older and not configured for the remote cache, so no service pack fits it.
// The baseline and the sync compare nothing and say so, and the cache is not recorded in step.
// Once the central server reports the service pack its cache holds, the baseline finds the empty
// cache behind, and the sync brings the files and records it in step.
TEST_P(RemoteCacheState, ACacheThatNoServicePackFitsIsNotInStepUntilOneDoes) {
    ASSERT_NO_FATAL_FAILURE(ReportCentralLevel("11"));
    ExpectNothingComparedUntilItFits(
        SpName() + " is older than the central server's version and not configured for the cache",
        [&] { ReportCentralLevel("10"); });
}

// The operator records service pack 11 as the central server's version, with its transaction and
// revision, while the central cache holds only service pack 10: the remote cache would be compared
// with a service pack the central cache does not hold, which is comparing it with nothing. The
// baseline says so, as the sync does, and never records the cache in step from its answer of
// nothing to receive; once the version is the service pack the cache holds, both compare.
TEST_P(RemoteCacheState, AServicePackTheCentralCacheLacksIsNotCompared) {
    ASSERT_NO_FATAL_FAILURE(SetCentralVersion("SP11_1_R1"));
    ExpectNothingComparedUntilItFits("the central cache does not hold SP11_1_R1; " + SpName() +
                                         " is older than the central server's version and not "
                                         "configured for the cache",
                                     [&] { SetCentralVersion(SpName()); });
}

// The day after a sync left the cache in step, the remote cache loses a file and is stopped. The
// baseline cannot reach it: it fails with why, counts nothing, and records the cache not compared
// instead of leaving the earlier match in place. The sync that follows does not trust the side rows
// that match wrote: it asks the cache, and fails with why. Once the cache answers again, the sync
// sends it the lost file and records it in step.
TEST_P(RemoteCacheState, AFailedBaselineLeavesTheCacheNotCompared) {
    ASSERT_NO_FATAL_FAILURE(RunCentralServicePack());
    std::string address = StartRemoteCache("cache-16");
    const auto first = Agent("sync", "cache-16", address);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto matched = Agent("baseline", "cache-16", address);
    ASSERT_EQ(matched.exitCode, 0) << matched.output;
    ASSERT_TRUE(Has(matched.output, "cache-16: would receive 0 file(s) and delete 0\n"))
        << matched.output;
    ASSERT_EQ(InSync("cache-16"), "1");

    const std::string held = Files(Remote("cache-16") + "/" + m_sp);
    const std::string lost = held.substr(0, held.find('\n'));
    ASSERT_TRUE(fs::remove(Remote("cache-16") + "/" + m_sp + "/" + lost)) << lost;
    ASSERT_NE(m_children.back()->Stop(SIGKILL), -1);  // the remote cache is down

    const std::string refused = "agent: baseline failed: cache-16: no answer: ";
    const auto baseline = Agent("baseline", "cache-16", address);
    EXPECT_EQ(baseline.exitCode, 1) << baseline.output;
    EXPECT_EQ(FirstLine(baseline.output).rfind(refused, 0), 0u) << baseline.output;
    EXPECT_TRUE(Has(FirstLine(baseline.output), "Connection refused")) << baseline.output;
    EXPECT_FALSE(Has(baseline.output, "counted")) << baseline.output;
    EXPECT_FALSE(Has(baseline.output, "MATCH_BASELINE")) << baseline.output;
    EXPECT_EQ(InSync("cache-16"), "0");

    const auto down = Agent("sync", "cache-16", address);
    EXPECT_EQ(down.exitCode, 1) << down.output;
    EXPECT_EQ(FirstLine(down.output).rfind("agent: sync failed: cache-16: ", 0), 0u) << down.output;
    EXPECT_TRUE(Has(FirstLine(down.output), "Connection refused")) << down.output;
    EXPECT_FALSE(Has(down.output, "no side needed a sync")) << down.output;
    EXPECT_FALSE(Has(down.output, "counted")) << down.output;
    EXPECT_EQ(InSync("cache-16"), "2");  // a sync that failed leaves the cache out of step

    address = ServeRemoteCache("cache-16");
    const auto synced = Agent("sync", "cache-16", address);
    EXPECT_EQ(synced.exitCode, 0) << synced.output;
    EXPECT_TRUE(
        Has(synced.output, "cache-16: 4 request(s) answered, 1 file(s) received, 0 deleted\n"))
        << synced.output;
    EXPECT_EQ(Differences("cache-16"), "");
    EXPECT_EQ(InSync("cache-16"), "1");
}

UPD_HOME_ENGINES(RemoteCacheState);

}  // namespace
