// Install-updates jobs as real processes, on SQLite and (when a server is up) PostgreSQL:
// upd-host serve as the central server, upd-peer serve as the clients' patch libraries on
// installations that upd-samplecache generated (and as a remote cache that passes the request on),
// and upd-host job install queueing the clients on the job pool and following them. A client
// installs the updates and reports its level with the job; the level is read back with sqlite3 or
// psql and through upd-host status.
//
// The job pool's 10-second pause between clients is set to none (UPD_JOB_PACING_MS=0, which only
// the test build's host, upd-host-testing, takes): the job command ends when its clients' reports
// have ended the job, and every other wait of the job keeps its real length.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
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

const std::string kUpdatesInstalled = "1140850769";  // 0x44000051
const std::string kInstallFailed = "1140850770";     // 0x44000052
// Nothing listens here: a client or remote cache that is down.
const std::string kNobody = "127.0.0.1:1";

class InstallJobs : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        m_recipe = {"install-jobs",
                    {{"client", "add", "win-a", "--release", "16", "--packages", "702", "--cert"},
                     {"client", "add", "win-b", "--release", "16", "--packages", "702", "--cert"},
                     {"client", "add", "win-c", "--release", "16", "--packages", "702", "--cert"},
                     {"client", "add", "cache-16", "--release", "16", "--cert"}},
                    RecipeServer(GetParam()),
                    true};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
    }
    void TearDown() override {
        m_peers.clear();
        if (m_server)
            m_server->Stop(SIGKILL);
        m_server.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }
    const std::string& ServerPort() {
        if (m_port.empty()) {
            const auto portFile = fs::path(Home()) / "run" / "serve.port";
            EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
            m_port = Trimmed(ReadFile(portFile));
        }
        return m_port;
    }
    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    std::string Installation(const std::string& client) const {
        return (m_dir->path() / client).string();
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    std::string Level(const std::string& client) {
        return Sql(
            "SELECT p.simPackageID, p.HighestSP, p.AdditionalPatches FROM "
            "SimInstalledPackages p JOIN APP_Client c ON c.id = p.ClientId WHERE c.name "
            "= '" +
            client + "' ORDER BY p.simPackageID");
    }
    std::string JobEvent(const std::string& client, int job) {
        return Sql(
            "SELECT j.messageId FROM JMZulmarinUpdateStatus j JOIN APP_Client c ON c.id = "
            "j.clientId WHERE c.name = '" +
            client + "' AND j.jobId = " + std::to_string(job));
    }
    // Generates the client's installation (package 702 with update 11) and plays its patch
    // library; returns its address.
    std::string PlayClient(const std::string& client) {
        const auto r =
            RunCommand({UPD_SAMPLECACHE_BIN, "--client-folder", Installation(client),
                        "--client-packages", "702", "--client-updates", "1", "--file-size", "16"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return Play(client,
                    {"--client-folder", Installation(client), "--report-port", ServerPort()});
    }
    // Plays the remote cache (it keeps no installation of its own); returns its address.
    std::string PlayCache() {
        fs::create_directories(m_dir->path() / "cache");
        return Play("cache-16", {"--cache-root", (m_dir->path() / "cache").string(), "--cache-home",
                                 (m_dir->path() / "cache-home").string()});
    }
    std::string Play(const std::string& name, std::vector<std::string> extra) {
        const std::string portFile = (m_dir->path() / (name + ".port")).string();
        std::vector<std::string> argv{
            UPD_PEER_BIN,           "serve",       "--certs", Certs(name), "--root",
            m_dir->path().string(), "--port-file", portFile,  "--idle",    "20"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto& peer = m_peers[name] = std::make_unique<ChildProcess>(argv);
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << peer->Output();
        return "127.0.0.1:" + Trimmed(ReadFile(portFile));
    }
    CommandResult Install(std::vector<std::string> args) {
        std::vector<std::string> argv{"env", "UPD_JOB_PACING_MS=0", UPD_HOST_TESTING_BIN, "job",
                                      "install"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--poll-ms", "20", "--home", Home()});
        return RunCommand(argv);
    }
    std::string PeerOutput(const std::string& name) { return m_peers.at(name)->Output(); }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::map<std::string, std::unique_ptr<ChildProcess>> m_peers;
    std::string m_port;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
};

// Three clients queued together, the second one down: the first and the third install the
// updates and report their new level, the second fails with its reason.
TEST_P(InstallJobs, ThreeClientsQueuedTogetherAndOneIsDown) {
    const std::string a = PlayClient("win-a");
    const std::string c = PlayClient("win-c");
    const auto job = Install({"win-a,win-b,win-c", "--updates", "21,22", "--job", "31", "--peer",
                              a + "," + kNobody + "," + c});
    EXPECT_EQ(job.exitCode, 1) << job.output;
    for (const std::string client : {"win-a", "win-b", "win-c"})
        EXPECT_NE(job.output.find("job 31 " + client + ": install queued"), std::string::npos)
            << job.output;
    EXPECT_NE(job.output.find("job 31 win-a: updates installed (0x44000051)"), std::string::npos)
        << job.output;
    EXPECT_NE(job.output.find("job 31 win-c: install succeeded"), std::string::npos) << job.output;
    EXPECT_NE(job.output.find("job 31 win-b: install failed: Failed to send update request to "
                              "win-b"),
              std::string::npos)
        << job.output;
    EXPECT_EQ(Level("win-a"), "702|30|11,21,22") << PeerOutput("win-a");
    EXPECT_EQ(Level("win-c"), "702|30|11,21,22") << PeerOutput("win-c");
    EXPECT_EQ(JobEvent("win-a", 31), kUpdatesInstalled);
    EXPECT_EQ(JobEvent("win-b", 31), kInstallFailed);
    EXPECT_EQ(JobEvent("win-c", 31), kUpdatesInstalled);
    EXPECT_TRUE(fs::exists(Installation("win-c") + "/Packages/702/Updates/22.upd"));
}

// A direct install, then the next job through a remote cache: the cache passes the request on to
// the client, which installs the updates and reports to the central server itself; the level
// grows by each job's updates and upd-host status shows it.
TEST_P(InstallJobs, DirectlyThenThroughARemoteCache) {
    const std::string a = PlayClient("win-a");
    const auto direct = Install({"win-a", "--updates", "24", "--job", "41", "--peer", a});
    EXPECT_EQ(direct.exitCode, 0) << direct.output << PeerOutput("win-a");
    EXPECT_EQ(Level("win-a"), "702|30|11,24");

    const std::string cache = PlayCache();
    const auto job = Install({"win-a", "--updates", "25", "--job", "42", "--peer", a, "--via-cache",
                              "cache-16", "--cache-peer", cache});
    EXPECT_EQ(job.exitCode, 0) << job.output << PeerOutput("cache-16") << PeerOutput("win-a");
    EXPECT_NE(job.output.find("job 42 win-a: install queued through cache-16"), std::string::npos)
        << job.output;
    EXPECT_NE(job.output.find("job 42 win-a: install succeeded"), std::string::npos) << job.output;
    EXPECT_NE(PeerOutput("cache-16").find("job 42: install passed on to win-a: status 0"),
              std::string::npos)
        << PeerOutput("cache-16");
    EXPECT_EQ(Level("win-a"), "702|30|11,24,25");
    EXPECT_EQ(JobEvent("win-a", 42), kUpdatesInstalled);
    const auto status = RunCommand({UPD_HOST_BIN, "status", "--client", "win-a", "--home", Home()});
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("updates installed (0x44000051)"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("11, 24, 25"), std::string::npos) << status.output;
}

// A remote cache that cannot be reached fails the job with that reason; the client is untouched.
// A cache that cannot reach its client says so in its refusal.
TEST_P(InstallJobs, UnreachableRemoteCacheOrClientFailsWithItsReason) {
    const std::string a = PlayClient("win-a");
    const auto down = Install({"win-a", "--updates", "25", "--job", "51", "--peer", a,
                               "--via-cache", "cache-16", "--cache-peer", kNobody});
    EXPECT_EQ(down.exitCode, 1) << down.output;
    EXPECT_NE(down.output.find("job 51 win-a: install failed: Failed to send update request to "
                               "cache-16"),
              std::string::npos)
        << down.output;
    EXPECT_EQ(JobEvent("win-a", 51), kInstallFailed);
    EXPECT_FALSE(fs::exists(Installation("win-a") + "/Packages/702/Updates/25.upd"));

    const std::string cache = PlayCache();
    const auto lost = Install({"win-a", "--updates", "25", "--job", "52", "--peer", kNobody,
                               "--via-cache", "cache-16", "--cache-peer", cache});
    EXPECT_EQ(lost.exitCode, 1) << lost.output;
    EXPECT_NE(lost.output.find("job 52 win-a: install failed: Failed to send update request to "
                               "cache-16: cannot reach client win-a"),
              std::string::npos)
        << lost.output << PeerOutput("cache-16");
    EXPECT_EQ(JobEvent("win-a", 52), kInstallFailed);
}

// An install job names its updates: without them it is refused before anything is queued.
TEST_P(InstallJobs, WithoutUpdatesIsRefusedAndQueuesNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"win-a"}, {"win-a", "--updates", ""}, {"win-a", "--updates", ","}};
    for (const auto& args : cases) {
        const auto refused = Install(args);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find("--updates"), std::string::npos) << refused.output;
        EXPECT_EQ(refused.output.find("queued\n"), std::string::npos) << refused.output;
    }
    EXPECT_NE(Install({"win-a"}).output.find("no updates named"), std::string::npos);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM JMZulmarinUpdateStatus"), "0");
}

UPD_HOME_ENGINES(InstallJobs);

}  // namespace
