// The sync-up of a remote cache as an operator runs it, on SQLite and (when a server is up)
// PostgreSQL: a generated central cache of the side-by-side layout synchronised into the database
// under the new download model, and a remote cache of release 16 over an empty folder. The
// central server sends its cache requests to its own address, where its communication service
// passes them on to the remote cache; upd-peer serve plays both there, with the central server's
// certificate. upd-host agent baseline records that the cache is out of step, upd-host agent sync
// brings it in step, and a second baseline finds it so. On the second day the synced cache has
// lost a file and has another changed (the sample generator's mutation): the baseline finds it
// behind, a sync brings it level, and a third sync sends nothing and says so; the same again
// with the remote cache asking for its own sync (upd-peer cache-request sync against upd-host
// serve). The remote folder is compared with diff -r against what the central cache holds for the
// synced service pack, the agent row read back with sqlite3 or psql. Each day is a case of its
// own: the central cache, generated and synchronised once into the prepared home, comes with every
// copy of it, and a second day starts from a remote folder that holds what the first day's sync
// left there (a copy of the central cache's service pack).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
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

// The central cache.
std::vector<std::string> SampleArgs(const std::string& root) {
    return {UPD_SAMPLECACHE_BIN,
            "--root",
            root,
            "--seed",
            "7",
            "--kind",
            "16",
            "--sp",
            "10",
            "--os",
            "3,16",
            "--updates",
            "1",
            "--sp-updates",
            "1",
            "--files",
            "1",
            "--file-size",
            "32"};
}

class RemoteCacheSyncup : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        // The central cache is generated into the prepared home and synchronised into its
        // database under the new download model (which alone reads the side-by-side layout and
        // writes the central server's side rows); the central server has its packages and its
        // certificate.
        m_recipe = {
            "remote-cache-syncup",
            {{"client", "add", "cache-16", "--release", "16", "--host", "127.0.0.1", "--cert"}},
            RecipeServer(GetParam()),
            false,
            {{"client", "add", CentralName(), "--add-packages", "--packages", "702"},
             {"cert", "issue", CentralName()},
             {"settings", "set", "Use New Download", "1"},
             {"sync-cache", "--mode", "both"}}};
        m_recipe.tools = {SampleArgs(std::string(kHomeInTool) + "/SoftwareCache")};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        for (auto* child : {&m_peer, &m_server}) {
            if (*child)
                (*child)->Stop(SIGKILL);
            child->reset();
        }
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Cache() const { return Home() + "/SoftwareCache"; }
    std::string Remote() const { return (m_dir->path() / "remote").string(); }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    std::string InSync() {
        return Sql(
            "SELECT a.inSyncWithHV FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
            "a.clientId WHERE c.name = 'cache-16'");
    }
    CommandResult Agent(const std::string& what) {
        return RunCommand({UPD_HOST_BIN, "agent", what, "cache-16", "--home", Home()});
    }
    // The remote folder against the central cache's synced service pack; empty when they agree.
    std::string Differences() {
        const auto diff = RunCommand({"diff", "-r", Cache() + "/" + m_sp, Remote() + "/" + m_sp});
        return diff.exitCode == 0 ? std::string()
                                  : diff.output + "(exit " + std::to_string(diff.exitCode) + ")";
    }
    // The synced remote cache loses a file of its WinX64 payload and has another changed.
    void Mutate(const std::string& seed) {
        const auto mutated =
            RunCommand({UPD_SAMPLECACHE_BIN, "--mutate-folder",
                        Remote() + "/" + m_sp + "/Windows/BinaryPayload", "--mutate", seed,
                        "--mutate-removed", "1", "--mutate-changed", "1", "--mutate-added", "0"});
        ASSERT_EQ(mutated.exitCode, 0) << mutated.output;
        ASSERT_TRUE(Has(mutated.output, "mutated: removed ")) << mutated.output;
        ASSERT_TRUE(Has(mutated.output, "mutated: changed ")) << mutated.output;
        ASSERT_FALSE(Differences().empty());
    }
    // The files below the remote folder newer than `stamp`, one a line.
    std::string NewerThan(const std::string& stamp) {
        return RunShell("find '" + Remote() + "' -type f -newer '" + stamp + "'").output;
    }
    std::string Stamp(const std::string& name) {
        const std::string stamp = (m_dir->path() / name).string();
        WriteFile(stamp, "");
        // A file written in the same clock tick as the stamp would not be newer than it: the
        // stamp is ready once a file written now is.
        const std::string probe = stamp + ".probe";
        EXPECT_TRUE(WaitFor([&] {
            WriteFile(probe, "");
            return fs::last_write_time(probe) > fs::last_write_time(stamp);
        }));
        fs::remove(probe);
        return stamp;
    }
    std::string Logs() {
        return RunShell("grep -rh 'SyncupUpdateAgents\\|HandleSyncupReq' '" + Home() +
                        "' --include='*.log' | tail -40")
            .output;
    }

    // The remote cache's agent and the peer that answers at the central server's address as the
    // remote cache; the central server runs the cache's service pack. `synced`: the remote
    // folder holds what a sync leaves there, the central cache's service pack.
    void Prepare(bool synced = false) {
        fs::create_directories(Remote());
        const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
        ASSERT_EQ(central, CentralName());
        const auto agent = RunCommand(
            {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path", Remote(), "--home", Home()});
        ASSERT_EQ(agent.exitCode, 0) << agent.output;
        const std::string portFile = (m_dir->path() / "remote.port").string();
        m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/" + central, "--root",
            (m_dir->path() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir->path() / "remote-home").string(), "--port-file", portFile});
        ASSERT_NE(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND IsSPValid = 1"),
                  "0");
        // The central server runs the service pack its cache holds.
        const auto spFolders = RunShell("cd '" + Cache() + "' && ls -d QDMedia/*/SP10_*");
        ASSERT_EQ(spFolders.exitCode, 0) << spFolders.output;
        m_sp = Trimmed(spFolders.output);
        if (synced) {
            fs::create_directories(fs::path(Remote() + "/" + m_sp).parent_path());
            const auto copied =
                RunCommand({"cp", "-r", Cache() + "/" + m_sp, Remote() + "/" + m_sp});
            ASSERT_EQ(copied.exitCode, 0) << copied.output;
            ASSERT_EQ(Differences(), "");
        }
        const auto version = RunCommand({UPD_HOST_BIN, "settings", "set", "central version",
                                         m_sp.substr(m_sp.rfind('/') + 1), "--home", Home()});
        ASSERT_EQ(version.exitCode, 0) << version.output;
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        // The central server's address is the peer's.
        m_centralPort = Trimmed(ReadFile(portFile));
        Sql("UPDATE APP_Client SET net_hostname = '127.0.0.1', qddPort = " + m_centralPort +
            " WHERE id = 2");
    }

    // upd-host serve on the home, once it listens.
    void Serve() {
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
        const auto portFile = fs::path(Home()) / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    // The remote cache's own sync request of the serving host.
    std::vector<std::string> Ask() const {
        return {UPD_PEER_BIN,
                "cache-request",
                "sync",
                "--certs",
                Home() + "/certs/clients/cache-16",
                "--port",
                m_port,
                "--timeout",
                "60"};
    }
    // What the remote cache reported of the sync requests it answered, from the n-th on.
    std::vector<std::string> Answers(std::size_t from) const {
        std::vector<std::string> lines;
        const std::string out = m_peer->Output();
        for (std::size_t at = out.find("answered the sync request: "); at != std::string::npos;
             at = out.find("answered the sync request: ", at + 1))
            lines.push_back(out.substr(at, out.find('\n', at) - at));
        return std::vector<std::string>(lines.begin() + std::min(from, lines.size()), lines.end());
    }

    // What an agent command counts for cache-16 at the synced service pack: a baseline the
    // service pack with every OS folder the cache's content configuration names that the central
    // cache holds (its two sides: the other OSes would be compared with nothing), a sync each side
    // the central cache holds (Windows, then Unix).
    std::vector<std::string> BaselineScope() const {
        return {"release 16 " + SpName() + " OS 3,16"};
    }
    std::vector<std::string> SyncScope() const {
        return {"release 16 " + SpName() + " OS 3", "release 16 " + SpName() + " OS 16"};
    }
    std::string SpName() const { return m_sp.substr(m_sp.rfind('/') + 1); }
    // The scopes an agent command's output says it counted for cache-16, in their order.
    static std::vector<std::string> Counted(const std::string& output) {
        const std::string mark = "cache-16: counted ";
        std::vector<std::string> scopes;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(mark, 0) == 0)
                scopes.push_back(line.substr(mark.size()));
        return scopes;
    }

    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_peer;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_sp;           // the synced service pack's folder below the cache root
    std::string m_port;         // upd-host serve's port
    std::string m_centralPort;  // the port of the central server's address (the peer's)
};

// The road with the agent commands, the first day: an empty remote cache found out of step and
// synced.
TEST_P(RemoteCacheSyncup, TheFirstDaysBaselineAndSync) {
    ASSERT_NO_FATAL_FAILURE(Prepare());

    // An empty remote cache is out of step.
    const auto first = Agent("baseline");
    EXPECT_EQ(first.exitCode, 0) << first.output << m_peer->Output();
    EXPECT_TRUE(Has(first.output, "agent: baseline done")) << first.output;
    EXPECT_TRUE(Has(first.output, "BELOW_BASELINE")) << first.output;
    EXPECT_EQ(Counted(first.output), BaselineScope()) << first.output;
    EXPECT_EQ(InSync(), "2");

    const auto synced = Agent("sync");
    ASSERT_EQ(synced.exitCode, 0) << synced.output << m_peer->Output();
    EXPECT_TRUE(Has(synced.output, "agent: sync done")) << synced.output;
    EXPECT_TRUE(Has(synced.output, " file(s) received, ")) << synced.output;
    EXPECT_TRUE(Has(synced.output, "MATCH_BASELINE")) << synced.output;
    EXPECT_EQ(Counted(synced.output), SyncScope()) << synced.output;
    EXPECT_EQ(InSync(), "1");
    // The remote folder holds what the central cache holds for the synced service pack.
    EXPECT_EQ(Differences(), "") << synced.output << Logs();
}

// The second day of the road: the synced cache lost a file and had another changed. The baseline
// finds the cache behind by those two files, and a sync brings it level.
TEST_P(RemoteCacheSyncup, TheSecondDaysBaselineAndSyncs) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    ASSERT_NO_FATAL_FAILURE(Mutate("3"));
    const auto behind = Agent("baseline");
    EXPECT_EQ(behind.exitCode, 0) << behind.output << m_peer->Output();
    EXPECT_TRUE(Has(behind.output, "cache-16: would receive 2 file(s) and delete 0"))
        << behind.output;
    EXPECT_TRUE(Has(behind.output, "BELOW_BASELINE")) << behind.output;
    EXPECT_EQ(Counted(behind.output), BaselineScope()) << behind.output;
    EXPECT_EQ(InSync(), "2");

    // The sync brings it level; the row says so.
    const auto level = Agent("sync");
    ASSERT_EQ(level.exitCode, 0) << level.output << m_peer->Output();
    EXPECT_TRUE(Has(level.output, " file(s) received, ")) << level.output;
    EXPECT_EQ(Counted(level.output), SyncScope()) << level.output;
    EXPECT_EQ(Differences(), "") << level.output << Logs();
    EXPECT_EQ(InSync(), "1");
}

// A cache a sync left level with the central cache: a later sync has nothing to send a request
// for, or, once the records of what it holds are gone, is answered with nothing to transfer; the
// baseline matches.
TEST_P(RemoteCacheSyncup, ALevelCacheIsSentNothing) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    const auto level = Agent("sync");
    ASSERT_EQ(level.exitCode, 0) << level.output << m_peer->Output();
    EXPECT_EQ(Differences(), "") << level.output << Logs();
    EXPECT_EQ(InSync(), "1");

    // Both sides of the sync recorded themselves as held and the baseline matched: a third sync
    // has nothing to send a request for, says so, and touches no file.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache m JOIN APP_Client c ON c.id = m.ClientId "
                  "WHERE c.name = 'cache-16' AND m.IsSPValid = 1 AND m.OSId IN (3, 16)"),
              "2");
    // Without a port of its own, the central server's session service is reached at the
    // system's session port, and the route line says so.
    Sql("UPDATE APP_Client SET qddPort = NULL WHERE id = 2");
    const std::string stamp = Stamp("third.stamp");
    const auto third = Agent("sync");
    ASSERT_EQ(third.exitCode, 0) << third.output << m_peer->Output();
    EXPECT_TRUE(Has(third.output, "agent: sync done")) << third.output;
    EXPECT_TRUE(Has(third.output,
                    "cache-16: no side needed a sync, no request sent (the records say the cache "
                    "holds every side; 'upd-host agent baseline cache-16' checks the cache "
                    "itself)"))
        << third.output;
    EXPECT_TRUE(Has(third.output,
                    "agent: requests sent through the central server's own session service at "
                    "127.0.0.1:8400\n"))
        << third.output;
    EXPECT_EQ(NewerThan(stamp), "");
    EXPECT_EQ(Differences(), "");
    Sql("UPDATE APP_Client SET qddPort = " + m_centralPort + " WHERE id = 2");

    // The central cache's next synchronisation drops what the remote caches were recorded to
    // hold, as here: the sides are sent again, and the cache, in step, receives nothing.
    Sql("DELETE FROM PatchMultiCache WHERE ClientId <> 2");
    const auto fourth = Agent("sync");
    ASSERT_EQ(fourth.exitCode, 0) << fourth.output << m_peer->Output();
    EXPECT_TRUE(Has(fourth.output,
                    "cache-16: 2 request(s) answered, nothing transferred, the cache was in step "
                    "already"))
        << fourth.output;
    EXPECT_EQ(NewerThan(stamp), "");

    const auto last = Agent("baseline");
    EXPECT_EQ(last.exitCode, 0) << last.output << m_peer->Output();
    EXPECT_TRUE(Has(last.output, "cache-16: would receive 0 file(s) and delete 0")) << last.output;
    EXPECT_TRUE(Has(last.output, "MATCH_BASELINE")) << last.output;
}

// The remote cache asking for its own sync (0x3C00001B) of the serving host, the first day: the
// empty cache asks and is synced.
TEST_P(RemoteCacheSyncup, TheCacheAsksForItsOwnFirstSync) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Serve());
    const auto first = RunCommand(Ask());
    ASSERT_EQ(first.exitCode, 0) << first.output << m_server->Output();
    EXPECT_TRUE(Has(first.output, "reply 0x3C00001C status 0")) << first.output;
    EXPECT_EQ(Differences(), "") << first.output << Logs();
    EXPECT_EQ(InSync(), "1");
}

// The second day: the baseline finds the synced cache behind, the cache asks, and is brought
// level; asked again, it receives nothing.
TEST_P(RemoteCacheSyncup, TheCacheAsksForItsOwnSyncAgain) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    ASSERT_NO_FATAL_FAILURE(Serve());
    const auto ask = Ask();
    ASSERT_NO_FATAL_FAILURE(Mutate("3"));
    const auto behind = Agent("baseline");
    EXPECT_TRUE(Has(behind.output, "cache-16: would receive 2 file(s) and delete 0"))
        << behind.output;
    const std::size_t before = Answers(0).size();
    const auto level = RunCommand(ask);
    ASSERT_EQ(level.exitCode, 0) << level.output << m_server->Output();
    EXPECT_TRUE(Has(level.output, "reply 0x3C00001C status 0")) << level.output;
    EXPECT_EQ(Differences(), "") << level.output << Logs();
    EXPECT_EQ(InSync(), "1");
    bool received = false;
    for (const std::string& line : Answers(before))
        received = received || !Has(line, " 0 file(s) received");
    EXPECT_TRUE(received) << m_peer->Output();

    // Asked again, the cache receives nothing: every request it answers says so, no file changes.
    const std::string stamp = Stamp("again.stamp");
    const std::size_t done = Answers(0).size();
    const auto again = RunCommand(ask);
    ASSERT_EQ(again.exitCode, 0) << again.output << m_server->Output();
    EXPECT_TRUE(Has(again.output, "reply 0x3C00001C status 0")) << again.output;
    for (const std::string& line : Answers(done))
        EXPECT_TRUE(Has(line, " 0 file(s) received, 0 deleted")) << line;
    EXPECT_EQ(NewerThan(stamp), "");
    EXPECT_EQ(InSync(), "1");
}

// The remote cache gone: the agent commands fail, with the reason on their first line, and its
// own request is answered as failed.
TEST_P(RemoteCacheSyncup, TheCacheGoneFailsEveryRequest) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    ASSERT_NO_FATAL_FAILURE(Serve());
    const auto ask = Ask();
    // The sync has sides to send: the central cache's next synchronisation drops what the remote
    // caches were recorded to hold, as here.
    m_peer->Stop(SIGKILL);
    m_peer.reset();
    Sql("DELETE FROM PatchMultiCache WHERE ClientId <> 2");
    for (const std::string what : {"baseline", "sync"}) {
        SCOPED_TRACE(what);
        const auto gone = Agent(what);
        EXPECT_EQ(gone.exitCode, 1) << gone.output;
        const std::string firstLine = gone.output.substr(0, gone.output.find('\n'));
        EXPECT_EQ(firstLine.rfind("agent: " + what + " failed: cache-16: ", 0), 0u) << gone.output;
        EXPECT_TRUE(Has(firstLine, "Connection refused")) << gone.output;
    }
    // Its own request is answered as failed.
    const auto unreachable = RunCommand(ask);
    EXPECT_TRUE(Has(unreachable.output, "reply 0x3C00001C status 1")) << unreachable.output;
}

// Bad input: no such cache, an empty name; each one clear line and its exit status. A central
// server without an address is named as such on the route line.
TEST_P(RemoteCacheSyncup, RefusesWhatItCannotRun) {
    const auto none = RunCommand({UPD_HOST_BIN, "agent", "baseline", "nosuch", "--home", Home()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("'nosuch' holds no remote cache"), std::string::npos) << none.output;
    const auto missing = RunCommand({UPD_HOST_BIN, "agent", "baseline", "--home", Home()});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    const auto empty = RunCommand({UPD_HOST_BIN, "agent", "sync", "--name", "", "--home", Home()});
    EXPECT_EQ(empty.exitCode, 2) << empty.output;
    // A central server without an address: the route line says that none is set and how to set
    // it.
    Sql("UPDATE APP_Client SET net_hostname = '' WHERE id = 2");
    const auto nowhere = RunCommand({UPD_HOST_BIN, "agent", "sync", "--home", Home()});
    EXPECT_TRUE(Has(nowhere.output,
                    "agent: requests sent through the central server's own session service, "
                    "whose address is not set (upd-host settings set \"central address\" HOST)\n"))
        << nowhere.output;
    const auto help = RunCommand({UPD_HOST_BIN, "agent", "sync", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("in step with the central cache"), std::string::npos) << help.output;
}

// The software-cache operations with the agent commands: upd-peer serve plays cache-16 itself
// (with its own certificate) over a remote folder that holds the central cache's service pack. A
// delete that the remote cache refuses (it serves another folder than the agent's cache path)
// tells the remote cache's reason on the console and in the log, and deletes nothing. A test
// reaches the folder, a delete of the feature release removes its folder (checked with find),
// and remove ends the role (the agent row read back), a second remove finding nothing to do.
TEST_P(RemoteCacheSyncup, TestDeleteAndRemoveTheRemoteCache) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_EQ(RunCommand({"cp", "-r", Cache() + "/QDMedia", Remote() + "/"}).exitCode, 0);
    {
        const std::string strangerPort = (m_dir->path() / "stranger.port").string();
        fs::create_directories(m_dir->path() / "another-cache");
        ChildProcess stranger(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16", "--root",
            (m_dir->path() / "pushed-stranger").string(), "--cache-root",
            (m_dir->path() / "another-cache").string(), "--port-file", strangerPort});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(strangerPort).empty(); })) << stranger.Output();
        const auto address =
            RunCommand({UPD_HOST_BIN, "client", "address", "cache-16", "--host", "127.0.0.1",
                        "--port", Trimmed(ReadFile(strangerPort)), "--home", Home()});
        ASSERT_EQ(address.exitCode, 0) << address.output;
        const auto refused = RunCommand(
            {UPD_HOST_BIN, "agent", "delete", "cache-16", "--list", "11.10", "--home", Home()});
        EXPECT_EQ(refused.exitCode, 1) << refused.output << stranger.Output();
        const std::string reason =
            "Refused: the cache path " + Remote() + " is not this remote cache's folder";
        EXPECT_EQ(refused.output.substr(0, refused.output.find('\n')),
                  "agent: delete of 'cache-16' failed: " + reason + " (0x44000101)")
            << refused.output;
        EXPECT_TRUE(Has(refused.output, "agent: log: " + Home() + "/Log Files/")) << refused.output;
        EXPECT_EQ(RunShell("grep -rlF \"" + reason + "\" '" + Home() + "/Log Files'").exitCode, 0);
        EXPECT_NE(RunCommand({"find", Remote() + "/QDMedia", "-name", "SP10_*"}).output, "");
        EXPECT_EQ(stranger.Stop(SIGTERM), 0) << stranger.Output();
    }
    const std::string portFile = (m_dir->path() / "cache16.port").string();
    m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
        UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16", "--root",
        (m_dir->path() / "pushed16").string(), "--cache-root", Remote(), "--cache-home",
        (m_dir->path() / "cache16-home").string(), "--port-file", portFile});
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
    Sql("UPDATE APP_Client SET net_hostname = '127.0.0.1', qddPort = " +
        Trimmed(ReadFile(portFile)) + " WHERE name = 'cache-16'");

    const auto tested = Agent("test");
    EXPECT_EQ(tested.exitCode, 0) << tested.output << m_server->Output();
    EXPECT_TRUE(Has(tested.output, "agent: test of 'cache-16' succeeded")) << tested.output;

    // Release 16 is major version 11; the service pack's number is the feature release.
    const auto deleted = RunCommand(
        {UPD_HOST_BIN, "agent", "delete", "cache-16", "--list", "11.10", "--home", Home()});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.output << m_server->Output();
    EXPECT_TRUE(Has(deleted.output, "agent: delete of 'cache-16' succeeded")) << deleted.output;
    EXPECT_EQ(RunCommand({"find", Remote() + "/QDMedia", "-name", "SP10_*"}).output, "");
    EXPECT_TRUE(fs::exists(Cache() + "/" + m_sp)) << "the central cache keeps its own";

    const auto removed = Agent("remove");
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_TRUE(Has(removed.output, "'cache-16' is no longer a remote cache")) << removed.output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
                  "a.clientId WHERE c.name = 'cache-16'"),
              "0");
    const auto again = Agent("remove");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "held no remote cache; nothing to do")) << again.output;
    const auto gone = Agent("test");
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(Has(gone.output, "'cache-16' holds no remote cache")) << gone.output;
}

// The remote cache reached itself, though the central server's own address answers nothing: at
// an address given with --peer, or at the one 'client address' recorded with --direct. Each run
// says how it reached the cache and what it counted; through the central server it fails.
TEST_P(RemoteCacheSyncup, BaselineAndSyncReachTheRemoteCacheItself) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    const std::string portFile = (m_dir->path() / "direct.port").string();
    ChildProcess direct({UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16",
                         "--root", (m_dir->path() / "pushed-direct").string(), "--cache-root",
                         Remote(), "--cache-home", (m_dir->path() / "remote-home-direct").string(),
                         "--port-file", portFile});
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << direct.Output();
    const std::string address = "127.0.0.1:" + Trimmed(ReadFile(portFile));
    m_peer->Stop(SIGKILL);
    m_peer.reset();

    const auto viaPeer = RunCommand(
        {UPD_HOST_BIN, "agent", "baseline", "cache-16", "--peer", address, "--home", Home()});
    EXPECT_EQ(viaPeer.exitCode, 0) << viaPeer.output << direct.Output();
    EXPECT_TRUE(Has(viaPeer.output, "agent: requests sent to the remote cache at " + address))
        << viaPeer.output;
    EXPECT_TRUE(Has(viaPeer.output, "cache-16: would receive 0 file(s) and delete 0"))
        << viaPeer.output;
    EXPECT_TRUE(Has(viaPeer.output,
                    "cache-16: counted release 16 " + m_sp.substr(m_sp.rfind('/') + 1) + " OS "))
        << viaPeer.output;
    EXPECT_EQ(Counted(viaPeer.output), BaselineScope()) << viaPeer.output;
    EXPECT_EQ(InSync(), "1");

    const auto recorded =
        RunCommand({UPD_HOST_BIN, "client", "address", "cache-16", "--host", "127.0.0.1", "--port",
                    address.substr(address.find(':') + 1), "--home", Home()});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    const auto atRecorded =
        RunCommand({UPD_HOST_BIN, "agent", "baseline", "cache-16", "--direct", "--home", Home()});
    EXPECT_EQ(atRecorded.exitCode, 0) << atRecorded.output << direct.Output();
    EXPECT_TRUE(Has(atRecorded.output, "each remote cache at its recorded address"))
        << atRecorded.output;
    EXPECT_EQ(Counted(atRecorded.output), BaselineScope()) << atRecorded.output;

    const auto through = Agent("baseline");
    EXPECT_EQ(through.exitCode, 1) << through.output;
    EXPECT_TRUE(Has(through.output,
                    "agent: requests sent through the central server's own session service at "
                    "127.0.0.1:" +
                        m_centralPort + "\n"))
        << through.output;
    const auto refused =
        RunCommand({UPD_HOST_BIN, "agent", "sync", "--peer", address, "--home", Home()});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
}

// agent sync reaches the remote cache itself while the central server's own address answers
// nothing: each time the files arrive (diff -r against the central cache, and files written by
// the run) and the rows say the cache holds both sides and is in step. The remote cache is
// upd-peer serve with cache-16's certificate at an address of its own; the peer at the central
// server's address is stopped. Returns that address's port.
std::string StartRemoteCacheItself(const fs::path& dir, const std::string& home,
                                   const std::string& remote,
                                   std::unique_ptr<ChildProcess>& direct) {
    const std::string portFile = (dir / "direct.port").string();
    direct = std::make_unique<ChildProcess>(std::vector<std::string>{
        UPD_PEER_BIN, "serve", "--certs", home + "/certs/clients/cache-16", "--root",
        (dir / "pushed-direct").string(), "--cache-root", remote, "--cache-home",
        (dir / "remote-home-direct").string(), "--port-file", portFile});
    EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << direct->Output();
    return Trimmed(ReadFile(portFile));
}

const char* const kHeldSides =
    "SELECT COUNT(*) FROM PatchMultiCache m JOIN APP_Client c ON c.id = m.ClientId WHERE c.name = "
    "'cache-16' AND m.IsSPValid = 1 AND m.OSId IN (3, 16)";

// The first day at HOST:PORT given with --peer: the empty cache is synced.
TEST_P(RemoteCacheSyncup, SyncReachesTheRemoteCacheAtTheAddressGiven) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    std::unique_ptr<ChildProcess> direct;
    const std::string port = StartRemoteCacheItself(m_dir->path(), Home(), Remote(), direct);
    ASSERT_FALSE(port.empty());
    const std::string address = "127.0.0.1:" + port;
    m_peer->Stop(SIGKILL);
    m_peer.reset();
    ASSERT_NE(Differences(), "");

    const std::string stamp = Stamp("first.stamp");
    const auto synced = RunCommand(
        {UPD_HOST_BIN, "agent", "sync", "cache-16", "--peer", address, "--home", Home()});
    ASSERT_EQ(synced.exitCode, 0) << synced.output << direct->Output();
    EXPECT_TRUE(Has(synced.output, "agent: requests sent to the remote cache at " + address))
        << synced.output;
    EXPECT_TRUE(Has(synced.output, " file(s) received, ")) << synced.output;
    EXPECT_EQ(Counted(synced.output), SyncScope()) << synced.output;
    EXPECT_EQ(Differences(), "") << synced.output << Logs();
    EXPECT_NE(NewerThan(stamp), "");
    EXPECT_EQ(InSync(), "1");
    EXPECT_EQ(Sql(kHeldSides), "2");
}

// The second day at the address 'client address' recorded, with --direct: the synced cache lost
// a file and had another changed, and the records of what it holds were dropped (as the central
// cache's next synchronisation does); the sync brings it level.
TEST_P(RemoteCacheSyncup, SyncReachesTheRemoteCacheAtItsRecordedAddress) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    std::unique_ptr<ChildProcess> direct;
    const std::string port = StartRemoteCacheItself(m_dir->path(), Home(), Remote(), direct);
    ASSERT_FALSE(port.empty());
    m_peer->Stop(SIGKILL);
    m_peer.reset();
    ASSERT_NO_FATAL_FAILURE(Mutate("3"));
    Sql("DELETE FROM PatchMultiCache WHERE ClientId <> 2");
    const auto recorded = RunCommand({UPD_HOST_BIN, "client", "address", "cache-16", "--host",
                                      "127.0.0.1", "--port", port, "--home", Home()});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;

    const std::string stamp = Stamp("second.stamp");
    const auto synced =
        RunCommand({UPD_HOST_BIN, "agent", "sync", "cache-16", "--direct", "--home", Home()});
    ASSERT_EQ(synced.exitCode, 0) << synced.output << direct->Output();
    EXPECT_TRUE(Has(synced.output, "each remote cache at its recorded address")) << synced.output;
    EXPECT_TRUE(Has(synced.output, " file(s) received, ")) << synced.output;
    EXPECT_EQ(Counted(synced.output), SyncScope()) << synced.output;
    EXPECT_EQ(Differences(), "") << synced.output << Logs();
    EXPECT_NE(NewerThan(stamp), "");
    EXPECT_EQ(InSync(), "1");
    EXPECT_EQ(Sql(kHeldSides), "2");
}

// The central server's own report gives the baseline, on a home made by init and host commands
// only (no row added by SQL): the central server's client reports the service pack its cache
// holds over TLS (as a report gives it, without transaction and revision), and agent baseline
// then finds the central cache's service pack and compares the empty remote cache with it; agent
// sync brings the cache level with it.
TEST_P(RemoteCacheSyncup, TheCentralServersOwnReportGivesTheBaseline) {
    fs::create_directories(Remote());
    const auto spFolders = RunShell("cd '" + Cache() + "' && ls -d QDMedia/*/SP10_*");
    ASSERT_EQ(spFolders.exitCode, 0) << spFolders.output;
    m_sp = Trimmed(spFolders.output);
    const auto agent = RunCommand(
        {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path", Remote(), "--home", Home()});
    ASSERT_EQ(agent.exitCode, 0) << agent.output;
    std::unique_ptr<ChildProcess> direct;
    const std::string port = StartRemoteCacheItself(m_dir->path(), Home(), Remote(), direct);
    ASSERT_FALSE(port.empty());
    ASSERT_NO_FATAL_FAILURE(Serve());

    // The central server's client reports service pack 10 of package 702; the stored level keeps
    // its release, 16.
    const std::string report = (m_dir->path() / "central.report").string();
    WriteFile(report, "package 702 ServicePack:10\n");
    const auto reported =
        RunCommand({UPD_PEER_BIN, "report", "--certs", Home() + "/certs/clients/" + CentralName(),
                    "--port", m_port, "--timeout", "60", report});
    ASSERT_EQ(reported.exitCode, 0) << reported.output << m_server->Output();
    EXPECT_TRUE(Has(reported.output, "reply status 0 (stored)")) << reported.output;
    EXPECT_EQ(Sql("SELECT ReleaseId, HighestSP FROM SimInstalledPackages WHERE ClientId = 2 AND "
                  "simPackageID = 702"),
              "16|10");

    // The baseline compares the central cache's service pack (every OS folder the cache's
    // configuration names) and finds the empty cache below it by every file of the service pack.
    const std::string address = "127.0.0.1:" + port;
    const auto files = RunShell("find '" + Cache() + "/" + m_sp + "' -type f | wc -l");
    const auto baseline = RunCommand(
        {UPD_HOST_BIN, "agent", "baseline", "cache-16", "--peer", address, "--home", Home()});
    ASSERT_EQ(baseline.exitCode, 0) << baseline.output << direct->Output() << Logs();
    EXPECT_TRUE(Has(baseline.output, "agent: baseline done")) << baseline.output;
    EXPECT_TRUE(Has(baseline.output,
                    "cache-16: would receive " + Trimmed(files.output) + " file(s) and delete 0"))
        << baseline.output;
    EXPECT_TRUE(Has(baseline.output, "BELOW_BASELINE")) << baseline.output;
    EXPECT_EQ(Counted(baseline.output), BaselineScope()) << baseline.output;
    EXPECT_EQ(InSync(), "2");

    // The sync sends the service pack's two sides; the remote folder then holds what the central
    // cache holds for it.
    const auto synced = RunCommand(
        {UPD_HOST_BIN, "agent", "sync", "cache-16", "--peer", address, "--home", Home()});
    ASSERT_EQ(synced.exitCode, 0) << synced.output << direct->Output() << Logs();
    EXPECT_TRUE(Has(synced.output, "agent: sync done")) << synced.output;
    EXPECT_EQ(Counted(synced.output), SyncScope()) << synced.output;
    EXPECT_EQ(Differences(), "") << synced.output << Logs();
    EXPECT_EQ(InSync(), "1");
    EXPECT_EQ(Sql(kHeldSides), "2");
}

UPD_HOME_ENGINES(RemoteCacheSyncup);

}  // namespace
