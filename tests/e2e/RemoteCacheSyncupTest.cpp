// The sync-up of a remote cache as an operator runs it, on SQLite and (when a server is up)
// PostgreSQL: a generated central cache of the side-by-side layout synchronised into the database
// under the new download model, and a remote cache of release 16 over an empty folder. The
// central server sends its cache requests to its own address, where its communication service
// passes them on to the remote cache; upd-peer serve plays both there, with the central server's
// certificate. upd-host agent baseline records that the cache is out of step, upd-host agent sync
// brings it in step, and a second baseline finds it so. The remote folder is compared with diff -r
// against what the central cache holds for the synced service pack, the agent row read back with
// sqlite3 or psql.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of("\n") + 1);
    return text;
}

class RemoteCacheSyncup : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        m_recipe = {
            "remote-cache-syncup",
            {{"client", "add", "cache-16", "--release", "16", "--host", "127.0.0.1", "--cert"}},
            RecipeServer(GetParam())};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        if (m_peer)
            m_peer->Stop(SIGKILL);
        m_peer.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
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

    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_peer;
};

// The whole road.
TEST_P(RemoteCacheSyncup, BaselineSyncBaseline) {
    const std::string cache = Home() + "/SoftwareCache";
    const std::string remote = (m_dir->path() / "remote").string();
    fs::create_directories(remote);
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    // The central cache: release 16 media of one service pack for two OSes; the central server's
    // own installed packages give its version, and its certificate goes to the peer that answers
    // at its address.
    for (const auto& r :
         RunCommands({{UPD_SAMPLECACHE_BIN, "--root", cache, "--seed", "7", "--kind", "16", "--sp",
                       "10", "--os", "3,16", "--updates", "1", "--sp-updates", "1", "--files", "1",
                       "--file-size", "32"},
                      {UPD_HOST_BIN, "client", "add", central, "--add-packages", "--packages",
                       "702", "--home", Home()},
                      {UPD_HOST_BIN, "cert", "issue", central, "--home", Home()},
                      {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path", remote, "--home",
                       Home()}}))
        ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string portFile = (m_dir->path() / "remote.port").string();
    m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
        UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/" + central, "--root",
        (m_dir->path() / "pushed").string(), "--cache-root", remote, "--cache-home",
        (m_dir->path() / "remote-home").string(), "--port-file", portFile});
    // The side-by-side layout is read, and the central server's side rows written, only under
    // the new download model.
    Sql("INSERT INTO VtGlobalParam (name, value) VALUES ('Use New Download', '1')");
    const auto sync = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    ASSERT_NE(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND IsSPValid = 1"), "0")
        << sync.output;
    // The central server runs the service pack its cache holds.
    const auto spFolders = RunShell("cd '" + cache + "' && ls -d QDMedia/*/SP10_*");
    ASSERT_EQ(spFolders.exitCode, 0) << spFolders.output;
    const std::string sp = Trimmed(spFolders.output);
    Sql("UPDATE SimInstalledPackages SET HighestSP = 10, SPText = '" +
        sp.substr(sp.rfind('/') + 1) + "' WHERE ClientId = 2");
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
    // The central server's address is the peer's.
    Sql("UPDATE APP_Client SET net_hostname = '127.0.0.1', qddPort = " +
        Trimmed(ReadFile(portFile)) + " WHERE id = 2");

    // An empty remote cache is out of step.
    const auto first = Agent("baseline");
    EXPECT_EQ(first.exitCode, 0) << first.output << m_peer->Output();
    EXPECT_NE(first.output.find("agent: baseline done"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("BELOW_BASELINE"), std::string::npos) << first.output;
    EXPECT_EQ(InSync(), "2");

    const auto synced = Agent("sync");
    ASSERT_EQ(synced.exitCode, 0) << synced.output << m_peer->Output();
    EXPECT_NE(synced.output.find("agent: sync done"), std::string::npos) << synced.output;
    EXPECT_NE(synced.output.find("MATCH_BASELINE"), std::string::npos) << synced.output;
    EXPECT_EQ(InSync(), "1");
    // The remote folder holds what the central cache holds for the synced service pack.
    const auto diff = RunCommand({"diff", "-r", cache + "/" + sp, remote + "/" + sp});
    EXPECT_EQ(diff.exitCode, 0) << diff.output << synced.output
                                << RunShell("grep -rh 'SyncupUpdateAgents\\|HandleSyncupReq' '" +
                                            Home() + "' --include='*.log' | tail -40")
                                       .output;

    const auto second = Agent("baseline");
    EXPECT_EQ(second.exitCode, 0) << second.output << m_peer->Output();
    EXPECT_NE(second.output.find("agent: baseline done"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("MATCH_BASELINE"), std::string::npos) << second.output;
}

// Bad input: no such cache, an empty name; each one clear line and its exit status.
TEST_P(RemoteCacheSyncup, RefusesWhatItCannotRun) {
    const auto none = RunCommand({UPD_HOST_BIN, "agent", "baseline", "nosuch", "--home", Home()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("'nosuch' holds no remote cache"), std::string::npos) << none.output;
    const auto missing = RunCommand({UPD_HOST_BIN, "agent", "baseline", "--home", Home()});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    const auto empty = RunCommand({UPD_HOST_BIN, "agent", "sync", "--name", "", "--home", Home()});
    EXPECT_EQ(empty.exitCode, 2) << empty.output;
    const auto help = RunCommand({UPD_HOST_BIN, "agent", "sync", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("in step with the central cache"), std::string::npos) << help.output;
}

UPD_HOME_ENGINES(RemoteCacheSyncup);

}  // namespace
