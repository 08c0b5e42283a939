// The central server's day as an operator runs it, on SQLite and (when a server is up)
// PostgreSQL: a generated central cache in all three layouts synchronised with upd-host
// sync-cache; clients of releases 14, 15 and 16 (the one of release 15 also a remote cache)
// reporting their patch levels and asking their questions over mutual TLS to upd-host serve;
// upd-host status and events; a remote cache out of step (a mutated copy of the central cache,
// served by upd-peer) answering the checksum request of upd-host cache-compare. The rows are read
// back with sqlite3 or psql in queries of their own, the cache on disk with diff and find.
//
// Every case starts from a copy of one home made once (upd-host init, the three clients and the
// remote cache), so each case pays only for the road it checks.
#include <gtest/gtest.h>
#include <signal.h>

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

// The generated cache: all three layouts on the generator's operating systems, two service
// packs, small files.
std::vector<std::string> SampleCacheArgs(const std::string& root) {
    return {UPD_SAMPLECACHE_BIN,
            "--root",
            root,
            "--seed",
            "7",
            "--sp",
            "9,10",
            "--updates",
            "2",
            "--sp-updates",
            "2",
            "--files",
            "1",
            "--file-size",
            "32"};
}

class CentralServerDay : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        m_recipe = {
            "central-server-day",
            {{"client", "add", "office-14", "--release", "14", "--packages", "702", "--cert"},
             {"client", "add", "branch-15", "--release", "15", "--packages", "702", "--cert"},
             {"client", "add", "lab-16", "--release", "16", "--os", "Linux", "--add-os",
              "--binary-set", "7", "--packages", "702", "--cert"},
             {"client", "add", "cache-16", "--release", "16", "--cert"}},
            RecipeServer(GetParam()),
            true,
            {{"agent", "add", "branch-15", "--cache-path", "/srv/updates/branch-15", "--user",
              "cacheuser"}}};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        if (m_server)
            m_server->Stop(SIGKILL);
        m_server.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    // The engine's own client's answer: rows on lines, columns separated by '|'.
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    std::string Central() { return Sql("SELECT name FROM APP_Client WHERE id = 2"); }

    // Starts the server, and meanwhile registers the central server as a reporting client when
    // the case has it report.
    void Serve(bool centralReports) {
        const std::string central = Central();
        ASSERT_FALSE(central.empty());
        std::unique_ptr<ChildProcess> add;
        if (centralReports)
            add = std::make_unique<ChildProcess>(
                std::vector<std::string>{UPD_HOST_BIN, "client", "add", central, "--add-packages",
                                         "--packages", "702", "--cert", "--home", Home()});
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
        if (add) {
            ASSERT_EQ(add->Wait(), 0) << add->Output();
        }
        const auto portFile = fs::path(Home()) / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    // The command line of upd-peer with the client's certificate against the server.
    std::vector<std::string> PeerArgs(const std::string& client, std::vector<std::string> args) {
        args.insert(args.begin() + 1,
                    {"--certs", Certs(client), "--port", m_port, "--timeout", "20"});
        args.insert(args.begin(), UPD_PEER_BIN);
        return args;
    }
    std::vector<std::string> ReportArgs(const std::string& client, const std::string& level) {
        const std::string file = (m_dir->path() / (client + ".report")).string();
        WriteFile(file, level);
        return PeerArgs(client, {"report", file});
    }
    // Runs the peers side by side (their sessions do not depend on one another); their outputs.
    std::vector<std::string> Peers(const std::vector<std::vector<std::string>>& argvs) {
        std::vector<std::string> outputs;
        for (const auto& r : RunCommands(argvs)) {
            // What the host refuses fails the peer, with the host's reason on its last line.
            const bool refused =
                r.output.find("\nask: refused: ") != std::string::npos ||
                r.output.find("\ncache-request: the host refused") != std::string::npos ||
                r.output.find("\nreport: the host did not store") != std::string::npos;
            EXPECT_EQ(r.exitCode, refused ? 1 : 0) << r.output << m_server->Output();
            outputs.push_back(r.output);
        }
        return outputs;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
};

TEST_P(CentralServerDay, SyncCacheStoresTheCentralCacheAndItsValidity) {
    const std::string cache = Home() + "/SoftwareCache";
    const std::string reference = (m_dir->path() / "reference").string();
    auto manifestArgs = SampleCacheArgs(cache);
    manifestArgs.insert(manifestArgs.end(),
                        {"--manifest", (m_dir->path() / "manifest.txt").string()});
    const auto generated = RunCommands({manifestArgs, SampleCacheArgs(reference)});
    ASSERT_EQ(generated[0].exitCode, 0) << generated[0].output;
    ASSERT_EQ(generated[1].exitCode, 0) << generated[1].output;

    // A stamp newer than every generated file: no file of the cache may be newer after the sync.
    const std::string stamp = (m_dir->path() / "stamp").string();
    WriteFile(stamp, "");
    const auto sync = RunCommand({UPD_HOST_BIN, "sync-cache", "--home", Home(), "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_NE(sync.output.find("synchronised"), std::string::npos) << sync.output;
    EXPECT_EQ(sync.output.find('\r'), std::string::npos) << "no progress line off a terminal";

    // Content rows for every release of the three layouts, a stored set per release and OS of the
    // central cache.
    EXPECT_EQ(Sql("SELECT DISTINCT ReleaseId FROM PatchINI ORDER BY ReleaseId"), "14\n15");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), "6");
    // The central cache is valid for updates and packages; the remote cache is out of step.
    EXPECT_EQ(
        Sql("SELECT inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo WHERE clientId = 2"),
        "1|1");
    EXPECT_EQ(Sql("SELECT a.inSyncWithHV FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
                  "a.clientId WHERE c.name = 'branch-15'"),
              "0");

    // The synchronisation reads the cache and changes none of its files. The cache folder itself
    // is left out of the age check: the writer lock's file comes and goes in it while the
    // synchronisation holds the cache, which the diff shows is gone again.
    const auto diff = RunCommand({"diff", "-r", reference, cache});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    const auto found = RunShell("find '" + cache + "' -mindepth 1 -newer '" + stamp + "' | wc -l");
    EXPECT_EQ(Trimmed(found.output), "0") << found.output;

    // status shows both caches' validity.
    const auto status = RunCommand({UPD_HOST_BIN, "status", "--home", Home()});
    ASSERT_EQ(status.exitCode, 0) << status.output;
    const std::string central = LineWith(status.output, "central ");
    EXPECT_NE(central.find("MATCH_BASELINE    valid"), std::string::npos) << status.output;
    const std::string remote = LineWith(status.output, "remote ");
    EXPECT_NE(remote.find("branch-15"), std::string::npos) << status.output;
    EXPECT_NE(remote.find("yes      BASELINE_UNKNOWN  invalid"), std::string::npos)
        << status.output;
    EXPECT_NE(remote.find("/srv/updates/branch-15"), std::string::npos) << status.output;
    // What the stored flag means is said below the table.
    EXPECT_NE(status.output.find("packages \"invalid\": the cache's packages were not checked "
                                 "since the central\n  cache last changed"),
              std::string::npos)
        << status.output;
}

// The clients' reports and their questions are two cases, each from the prepared home: the
// questions and the remote cache's requests do not depend on the levels reported.
TEST_P(CentralServerDay, ClientsReportTheirLevelsOverTls) {
    ASSERT_NO_FATAL_FAILURE(Serve(true));
    // The central server's level is the baseline: it reports first, the clients then together.
    const std::string central = Central();
    const auto baseline = Peers({ReportArgs(central, "package 702 ServicePack:30\n")});
    EXPECT_NE(baseline[0].find("reply status 0 (stored)"), std::string::npos) << baseline[0];
    const auto reports =
        Peers({ReportArgs("office-14", "package 702 ServicePack:24;MissingUpdates:56\n"),
               ReportArgs("branch-15", "package 702 ServicePack:30;AdditionalUpdates:12\n"),
               ReportArgs("lab-16", "package 702 ServicePack:30;AdditionalUpdates:12,34\n")});
    EXPECT_NE(reports[0].find("reply status 100 (stored, below the baseline)"), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[1].find("reply status 0 (stored)"), std::string::npos) << reports[1];
    EXPECT_NE(reports[2].find("reply status 0 (stored)"), std::string::npos) << reports[2];

    // The levels as stored, per client.
    EXPECT_EQ(Sql("SELECT c.name, p.HighestSP, p.AdditionalPatches, p.MissingPatches FROM "
                  "SimInstalledPackages p JOIN APP_Client c ON c.id = p.ClientId WHERE "
                  "p.simPackageID = 702 AND c.id <> 2 ORDER BY c.name"),
              "branch-15|30|12|None\nlab-16|30|12,34|None\noffice-14|24|None|56");
    // Each record keeps its client's release, the central server's own too: the report names the
    // service pack only.
    EXPECT_EQ(Sql("SELECT c.name, p.ReleaseId FROM SimInstalledPackages p JOIN APP_Client c ON "
                  "c.id = p.ClientId WHERE p.simPackageID = 702 AND c.id <> 2 ORDER BY c.name"),
              "branch-15|15\nlab-16|16\noffice-14|14");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SimInstalledPackages p JOIN APP_Client c ON c.id = "
                  "p.ClientId WHERE p.simPackageID = 702 AND p.ReleaseId = c.releaseId"),
              "4");

    // The status table: office-14 below the baseline, the others at it.
    const auto status = RunCommand({UPD_HOST_BIN, "status", "--home", Home()});
    ASSERT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(LineWith(status.output, "office-14").find("BELOW_BASELINE"), std::string::npos)
        << status.output;
    EXPECT_EQ(LineWith(status.output, "lab-16").find("BELOW_BASELINE"), std::string::npos)
        << status.output;
    std::istringstream lines(status.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST_P(CentralServerDay, ClientsAskAndTheRemoteCacheRequestsASyncOverTls) {
    ASSERT_NO_FATAL_FAILURE(Serve(false));
    // The questions and the remote cache's requests, side by side. lab-16's job status is kept
    // with its event; the one it sends in office-14's name is not.
    const auto answers =
        Peers({PeerArgs("lab-16", {"ask", "UAInfoReq", "clientName=lab-16", "+", "ClientJobStatus",
                                   "statusJobId=5001", "statusJobType=2", "clientName=lab-16",
                                   "jmJobStatus=5", "errorEvent=1140850771",
                                   "statusErrorText=disk full", "+", "ClientJobStatus",
                                   "statusJobId=5001", "clientName=office-14", "jmJobStatus=5"}),
               PeerArgs("branch-15", {"cache-request", "sync"}),
               PeerArgs("lab-16", {"cache-request", "sync"})});
    const std::string& asked = answers[0];
    EXPECT_NE(asked.find("uaClientId=2"), std::string::npos) << asked;
    EXPECT_NE(asked.find("does not name the client of this session"), std::string::npos) << asked;
    EXPECT_EQ(Sql("SELECT c.name, j.jobId, j.jobStatus FROM JMZulmarinUpdateStatus j JOIN "
                  "APP_Client c ON c.id = j.clientId ORDER BY c.name"),
              "lab-16|5001|5")
        << asked;
    EXPECT_EQ(Sql("SELECT jobId, messageId FROM UpdEvents WHERE arguments LIKE '%disk full%'"),
              "5001|1140850771");
    const auto events = RunCommand({UPD_HOST_BIN, "events", "--home", Home()});
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_NE(LineWith(events.output, "0x44000053").find("5001"), std::string::npos)
        << events.output;

    // The remote cache asks to be synced now and is answered as one; lab-16 holds no cache. No
    // installed version of the central server is recorded in this home, so no sync-up can run:
    // branch-15 is told that its sync failed, and the host's log says why.
    const std::string& synced = answers[1];
    EXPECT_NE(synced.find("reply 0x3C00001C status 1"), std::string::npos) << synced;
    EXPECT_NE(synced.find("Syncup failed for software cache"), std::string::npos) << synced;
    EXPECT_EQ(synced.find("not configured"), std::string::npos) << synced;
    const auto why = RunShell("grep -h 'Failed to get Havrel installed Version' '" + Home() +
                              "/Log Files/'*.log");
    EXPECT_EQ(why.exitCode, 0) << why.output;
    EXPECT_NE(asked.find("\nask: refused: "), std::string::npos) << asked;
    const std::string& refused = answers[2];
    EXPECT_NE(refused.find("reply 0x3C00001C status 2"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\ncache-request: the host refused the request (status 2)"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("not configured to have a secondary cache"), std::string::npos)
        << refused;
}

// The remote cache cache-16 holds a copy of the central cache that the generator mutated; it
// answers the checksum request, and the compare finds as many files to send and to delete as
// Python's byte comparison of the two folders (the generator mutates only files that a checksum
// walk covers). The caches hold the layouts that remote caches sync, with one service pack, so
// that the two walks stay short.
TEST_P(CentralServerDay, RemoteCacheAnswersTheChecksumRequest) {
    const std::string cache = Home() + "/SoftwareCache";
    auto cacheArgs = [](const std::string& root) {
        return std::vector<std::string>{UPD_SAMPLECACHE_BIN,
                                        "--root",
                                        root,
                                        "--seed",
                                        "7",
                                        "--kind",
                                        "15",
                                        "--kind",
                                        "16",
                                        "--sp",
                                        "10",
                                        "--updates",
                                        "2",
                                        "--files",
                                        "1",
                                        "--file-size",
                                        "32"};
    };
    const std::string remote = (m_dir->path() / "remote").string();
    fs::create_directories(remote);
    const std::string portFile = (m_dir->path() / "remote.port").string();
    ChildProcess peer({UPD_PEER_BIN, "serve", "--certs", Certs("cache-16"), "--root",
                       (m_dir->path() / "pushed").string(), "--cache-root", remote, "--cache-home",
                       (m_dir->path() / "remote-home").string(), "--port-file", portFile});
    auto mutated = cacheArgs(remote);
    mutated.insert(mutated.end(), {"--mutate", "3"});
    for (const auto& r : RunCommands({cacheArgs(cache),
                                      mutated,
                                      {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path",
                                       remote, "--home", Home()}}))
        ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << peer.Output();

    const auto runs = RunCommands(
        {{UPD_HOST_BIN, "cache-compare", "cache-16", "--home", Home(), "--peer",
          "127.0.0.1:" + Trimmed(ReadFile(portFile))},
         {"python3", "-c",
          "import filecmp, os, sys\n"
          "def files(root):\n"
          "    return {os.path.relpath(os.path.join(d, n), root): os.path.join(d, n)\n"
          "            for d, _, ns in os.walk(root) for n in ns}\n"
          "c, r = files(sys.argv[1]), files(sys.argv[2])\n"
          "print(len([p for p in c if p not in r or not filecmp.cmp(c[p], r[p], False)]),\n"
          "      len([p for p in r if p not in c]))\n",
          cache, remote}});
    const auto& compared = runs[0];
    ASSERT_EQ(compared.exitCode, 0) << compared.output << peer.Output();
    std::istringstream counts(runs[1].output);
    int toSend = -1, toDelete = -1;
    counts >> toSend >> toDelete;
    EXPECT_EQ(toSend, 4) << runs[1].output;
    EXPECT_EQ(toDelete, 2) << runs[1].output;
    const std::string summary = "would receive " + std::to_string(toSend) + " and delete " +
                                std::to_string(toDelete) + " file(s); the remote cache counted " +
                                std::to_string(toSend) + " and " + std::to_string(toDelete);
    EXPECT_NE(compared.output.find(summary), std::string::npos) << compared.output;
    peer.Stop(SIGKILL);
}

UPD_HOME_ENGINES(CentralServerDay);

}  // namespace
