// A central server's week on one home, on SQLite and (when a server is up) PostgreSQL, one case per
// part of a day (Monday and Tuesday in two, Friday in three) so that each stays short; the cases
// are chained: each goes on from the home the one before left (ctest runs the earlier ones first,
// see CMakeLists.txt).
//   Monday     a service pack downloaded over HTTPS from a generated download site into the empty
//              central cache; then synchronised into the database; the host serves, a client
//              reports.
//   Tuesday    two remote caches (upd-peer over empty folders) synced level with the central
//              cache, the second by a second host that shares the first one's database.
//   Wednesday  one of them lost a file and had another changed: found behind, synced again.
//   Thursday   an install job and a remove-updates job on a client played by upd-peer.
//   Friday     an older service pack in the old fixed layout converted and synchronised; then the
//              second remote cache serves an appliance and its next sync brings the appliance
//              patches.
// The rows are read back with sqlite3 or psql, the trees compared with diff -r. What each road
// checks in depth is left to its own tests: here the steps follow one another on one home.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/download/support/SiteServer.h"
#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// `diff -r` of two folders: "" when they are the same, else what differs.
std::string DiffTrees(const std::string& a, const std::string& b) {
    const auto r = RunCommand({"diff", "-r", a, b});
    return r.exitCode == 0 ? std::string() : r.output + "(exit " + std::to_string(r.exitCode) + ")";
}

// The role, enabled flag and in-sync state of a remote cache in the caches' table of upd-host
// status ("remote yes MATCH_BASELINE"); "" when the table has no row of it.
std::string CacheState(const std::string& status, const std::string& cache) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id, name, role, enabled, state;
        words >> id >> name >> role >> enabled >> state;
        if (name == cache && (role == "remote" || role == "central"))
            return role + " " + enabled + " " + state;
    }
    return "";
}

constexpr int kLastDay = 9;

class CentralServerWeek : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_store =
            fs::path(UPD_WEEK_STORE) / (GetParam() == Engine::SQLite ? "SQLite" : "PostgreSQL");
        m_central = CentralName();
        m_recipe = {
            "central-server-week",
            {{"client", "add", m_central, "--add-packages", "--packages", "702", "--cert"},
             {"client", "add", "office-14", "--release", "14", "--packages", "702", "--cert"},
             {"client", "add", "sync-16", "--release", "16", "--host", "127.0.0.1"},
             {"client", "add", "hub-16", "--release", "16", "--host", "127.0.0.1"}},
            RecipeServer(GetParam()),
            true};
    }
    void TearDown() override {
        m_peers.clear();
        if (m_server)
            m_server->Stop(SIGKILL);
        m_server.reset();
        if (m_day == 0)
            return;
        if (!HasFailure())
            WriteFile(m_store / "day", std::to_string(m_day));
        // The week is over: its database goes; the folder stays for a look until the next week.
        // A day that failed leaves both as they are, and the next week's Monday removes them.
        if (m_day == kLastDay && !HasFailure())
            DropCopiedDatabase(m_recipe, StoredCopy());
    }

    // Monday makes the home anew (a copy of the prepared one); every other day goes on from the
    // home the day before left, and refuses to run on any other.
    void BeginDay(int day) {
        if (day == 1) {
            DropCopiedDatabase(m_recipe, StoredCopy());
            fs::remove_all(m_store);
            fs::create_directories(m_store);
            const CopiedHome copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
            ASSERT_EQ(copy.failure, "");
            WriteFile(m_store / "database", copy.database);
            WriteFile(m_store / "connection", copy.connection);
        } else {
            ASSERT_EQ(Trimmed(ReadFile(m_store / "day")), std::to_string(day - 1))
                << "day " << day << " goes on from the home day " << day - 1 << " left in "
                << m_store.string() << "; ctest runs the earlier days first";
        }
        // Until this day ends well, no later day may take the home.
        WriteFile(m_store / "day", "");
        m_day = day;
        m_connection = Trimmed(ReadFile(m_store / "connection"));
    }
    CopiedHome StoredCopy() const {
        CopiedHome copy;
        copy.database = Trimmed(ReadFile(m_store / "database"));
        return copy;
    }

    std::string Home() const { return (m_store / "home").string(); }
    // The second host's home, on the first one's database.
    std::string SecondHome() const { return (m_store / "second").string(); }
    std::string Cache() const { return Home() + "/SoftwareCache"; }
    std::string Remote(const std::string& name) const { return (m_store / name).string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_connection, query);
    }
    CommandResult Host(std::vector<std::string> args, const std::string& home = {}) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", home.empty() ? Home() : home});
        return RunCommand(args);
    }
    std::vector<std::string> HostArgs(std::vector<std::string> args) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return args;
    }
    // Runs commands side by side; each must succeed.
    void AllSucceed(const std::vector<std::vector<std::string>>& argvs) {
        for (const auto& r : RunCommands(argvs)) ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The central service pack's folder below the cache root, as Monday's download left it.
    std::string ServicePack() {
        const auto found = RunShell("cd '" + Cache() + "' && ls -d QDMedia/*/SP10_*");
        EXPECT_EQ(found.exitCode, 0) << found.output;
        return Trimmed(found.output);
    }
    std::string InSync(const std::string& cache) {
        return Sql(
            "SELECT a.inSyncWithHV FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
            "a.clientId WHERE c.name = '" +
            cache + "'");
    }

    // Starts upd-host serve; the port file of an earlier day's server goes first.
    void StartServer() {
        fs::remove(fs::path(Home()) / "run" / "serve.port");
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
    }
    // Starts upd-host serve (unless it was started already) and waits until it listens.
    void Serve() {
        if (!m_server)
            StartServer();
        const auto portFile = fs::path(Home()) / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    // Starts upd-peer serve under `certs`'s certificate with `extra` options; the file its port
    // lands in.
    std::string StartPeer(const std::string& name, const std::string& certs,
                          std::vector<std::string> extra) {
        const std::string portFile = (m_store / (name + ".port")).string();
        fs::remove(portFile);
        std::vector<std::string> argv{UPD_PEER_BIN,  "serve",
                                      "--certs",     Certs(certs),
                                      "--root",      (m_store / (name + "-pushed")).string(),
                                      "--port-file", portFile};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_peers.push_back(std::make_unique<ChildProcess>(argv));
        return portFile;
    }
    // The port of the peer started last but `back` once it listens.
    std::string PortOf(const std::string& portFile, std::size_t back = 0) {
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }))
            << m_peers.at(m_peers.size() - 1 - back)->Output();
        return Trimmed(ReadFile(portFile));
    }
    // A remote cache over its folder, played at the central server's own address (where its
    // communication service passes the cache requests on) with the central server's certificate;
    // the file its port lands in.
    std::string StartRemoteCache(const std::string& name) {
        fs::create_directories(Remote(name));
        return StartPeer(name, m_central,
                         {"--cache-root", Remote(name), "--cache-home", Remote(name + "-home")});
    }
    // The central server's address names the peer at `port`.
    void CentralAt(const std::string& port) {
        const auto r =
            Host({"client", "address", m_central, "--host", "127.0.0.1", "--port", port});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::string Output(std::size_t peer) const { return m_peers.at(peer)->Output(); }

    fs::path m_store;
    std::string m_central;
    std::string m_connection;
    HomeRecipe m_recipe;
    int m_day = 0;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
    std::vector<std::unique_ptr<ChildProcess>> m_peers;
};

// The download site of Monday and (--site-cache) the cache a complete download of it leaves, in
// the folder "site" of a store folder written once per build of the generator; the week only
// reads it.
fs::path GeneratedSite() {
    const fs::path folder =
        PreparedFolder("central-server-week-site", {UPD_SAMPLECACHE_BIN}, [](const fs::path& made) {
            const auto r =
                RunCommand({UPD_SAMPLECACHE_BIN, "--root", (made / "site").string(), "--kind",
                            "downloadsite", "--site-cache", "--os", "3", "--sp", "10", "--updates",
                            "0", "--sp-updates", "0", "--files", "2", "--file-size", "512"});
            return r.exitCode == 0 ? std::string() : r.output;
        });
    return folder.empty() ? folder : folder / "site";
}

// The service pack folder of the download site below its root ("QDMedia/11.0.0/SP10_..."); the
// home of the week comes with the new download model chosen and the central server on that
// service pack.
std::string SiteServicePack(const std::string& site, HomeRecipe& recipe) {
    const auto sp = RunShell("cd '" + site + "/DownloadSite' && ls -d QDMedia/*/SP10_*");
    EXPECT_EQ(sp.exitCode, 0) << sp.output;
    const std::string servicePack = Trimmed(sp.output);
    const std::string spName = servicePack.substr(servicePack.rfind('/') + 1);
    recipe.afterwards = {{"settings", "set", "Use New Download", "1"},
                         {"settings", "set", "central version", spName}};
    return servicePack;
}

// Before the week: the download site and the week's prepared home are made (once per build of
// the programs that make them), so that Monday's case holds only Monday's work. A copy of the home
// is made and removed again.
TEST_P(CentralServerWeek, Day0SiteAndHomeReady) {
    const fs::path generated = GeneratedSite();
    ASSERT_FALSE(generated.empty());
    ASSERT_FALSE(SiteServicePack(generated.string(), m_recipe).empty());
    TempDir scratch;
    const CopiedHome copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, scratch.path() / "home");
    EXPECT_EQ(copy.failure, "");
    EXPECT_TRUE(fs::exists(scratch.path() / "home" / "settings.ini"));
    DropCopiedDatabase(m_recipe, copy);
}

// Monday morning: a service pack of the download site is downloaded over HTTPS into the empty
// central cache, as the site's complete download would leave it.
TEST_P(CentralServerWeek, Day1DownloadOverHttps) {
    const fs::path generated = GeneratedSite();
    ASSERT_FALSE(generated.empty());
    const std::string site = generated.string();
    const std::string servicePack = SiteServicePack(site, m_recipe);
    ASSERT_FALSE(servicePack.empty());
    const std::string spName = servicePack.substr(servicePack.rfind('/') + 1);
    ASSERT_NO_FATAL_FAILURE(BeginDay(1));
    downloadtest::TestCertificates certificates;
    std::string error;
    ASSERT_TRUE(downloadtest::MakeTestCertificates((m_store / "tls").string(), "Week Site CA",
                                                   certificates, error))
        << error;

    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = site + "/DownloadSite";
    options.certificates = certificates;
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();
    const auto source = Host({"download", "source", "--protocol", "https", "--server",
                              server.Address(), "--ca-file", certificates.caFile});
    ASSERT_EQ(source.exitCode, 0) << source.output;
    const auto download = Host({"download", "--side", spName + ":3"});
    ASSERT_EQ(download.exitCode, 0) << download.output << server.Output();
    EXPECT_EQ(DiffTrees(site + "/" + servicePack, Cache() + "/" + servicePack), "");
}

// Monday afternoon: the central cache is synchronised into the database while the host starts
// serving and a second host joins the instance on the same database; a client reports its level
// over TLS.
TEST_P(CentralServerWeek, Day2SyncCacheServeAndReports) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(2));
    StartServer();
    // The second host joins the instance with its certificates and reads the central cache
    // through the same folder (here a link to it).
    ASSERT_EQ(RunShell("mkdir -p '" + SecondHome() + "/certs' && cp -a '" + Home() + "/certs/.' '" +
                       SecondHome() + "/certs/' && ln -s '" + Cache() + "' '" + SecondHome() +
                       "/SoftwareCache'")
                  .exitCode,
              0);
    const std::string database =
        GetParam() == Engine::SQLite ? Home() + "/updatepatches.db" : m_connection;
    const auto done =
        RunCommands({HostArgs({"sync-cache", "--mode", "both"}),
                     {UPD_HOST_BIN, "init", "--home", SecondHome(), "--database", database}});
    const auto& sync = done[0];
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    ASSERT_EQ(done[1].exitCode, 0) << done[1].output;
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND IsSPValid = 1"), "1")
        << sync.output;

    ASSERT_NO_FATAL_FAILURE(Serve());
    const std::string office = (m_store / "office-14.report").string();
    WriteFile(office, "package 702 ServicePack:24;MissingUpdates:56\n");
    const auto report = RunCommand(
        {UPD_PEER_BIN, "report", "--certs", Certs("office-14"), "--port", m_port, office});
    EXPECT_EQ(report.exitCode, 0) << report.output << m_server->Output();
    EXPECT_EQ(Sql("SELECT c.name, p.HighestSP, p.MissingPatches FROM SimInstalledPackages p JOIN "
                  "APP_Client c ON c.id = p.ClientId WHERE p.simPackageID = 702 AND c.name = "
                  "'office-14'"),
              "office-14|24|56");
}

// Tuesday morning: two remote caches are registered and the first one is synced level.
TEST_P(CentralServerWeek, Day3FirstRemoteCacheSyncedLevel) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(3));
    const std::string syncFile = StartRemoteCache("sync-16");
    // The caches are registered while the central server's address is set to the first one.
    const std::string syncPort = PortOf(syncFile);
    ASSERT_NO_FATAL_FAILURE(AllSucceed(
        {HostArgs({"agent", "add", "sync-16", "--cache-path", Remote("sync-16")}),
         HostArgs({"agent", "add", "hub-16", "--cache-path", Remote("hub-16")}),
         HostArgs({"client", "address", m_central, "--host", "127.0.0.1", "--port", syncPort})}));
    const auto first = Host({"agent", "sync", "sync-16"});
    ASSERT_EQ(first.exitCode, 0) << first.output << Output(0);
    const std::string sp = ServicePack();
    EXPECT_EQ(DiffTrees(Cache() + "/" + sp, Remote("sync-16") + "/" + sp), "");
    EXPECT_EQ(InSync("sync-16"), "1");
}

// Tuesday afternoon: the second host, on the first one's database, syncs the second cache, and
// its status shows both level.
TEST_P(CentralServerWeek, Day4SecondHostSyncsTheSecondCache) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(4));
    ASSERT_NO_FATAL_FAILURE(CentralAt(PortOf(StartRemoteCache("hub-16"))));
    const auto second = Host({"agent", "sync", "hub-16"}, SecondHome());
    ASSERT_EQ(second.exitCode, 0) << second.output << Output(0);

    const std::string sp = ServicePack();
    for (const std::string cache : {"sync-16", "hub-16"}) {
        SCOPED_TRACE(cache);
        EXPECT_EQ(DiffTrees(Cache() + "/" + sp, Remote(cache) + "/" + sp), "");
        EXPECT_EQ(InSync(cache), "1");
    }
    const auto status = Host({"status"}, SecondHome());
    ASSERT_EQ(status.exitCode, 0) << status.output;
    for (const std::string cache : {"sync-16", "hub-16"})
        EXPECT_EQ(CacheState(status.output, cache), "remote yes MATCH_BASELINE") << status.output;
}

// Wednesday: sync-16 lost a file and had another changed; the baseline finds it behind, a sync
// brings it level again, and hub-16 stays level.
TEST_P(CentralServerWeek, Day5OneCacheChangedAndSyncedAgain) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(5));
    const std::string sp = ServicePack();
    const auto payload =
        RunShell("cd '" + Remote("sync-16") + "' && ls -d " + sp + "/*/BinaryPayload* | head -1");
    ASSERT_EQ(payload.exitCode, 0) << payload.output;
    const auto mutated = RunCommand(
        {UPD_SAMPLECACHE_BIN, "--mutate-folder", Remote("sync-16") + "/" + Trimmed(payload.output),
         "--mutate", "3", "--mutate-removed", "1", "--mutate-changed", "1", "--mutate-added", "0"});
    ASSERT_EQ(mutated.exitCode, 0) << mutated.output;
    ASSERT_NE(DiffTrees(Cache() + "/" + sp, Remote("sync-16") + "/" + sp), "");

    ASSERT_NO_FATAL_FAILURE(CentralAt(PortOf(StartRemoteCache("sync-16"))));
    const auto behind = Host({"agent", "baseline", "sync-16"});
    EXPECT_EQ(behind.exitCode, 0) << behind.output << Output(0);
    EXPECT_TRUE(Has(behind.output, "sync-16: would receive 2 file(s) and delete 0"))
        << behind.output;
    EXPECT_EQ(InSync("sync-16"), "2");
    const auto level = Host({"agent", "sync", "sync-16"});
    ASSERT_EQ(level.exitCode, 0) << level.output << Output(0);
    EXPECT_EQ(DiffTrees(Cache() + "/" + sp, Remote("sync-16") + "/" + sp), "");
    EXPECT_EQ(Sql("SELECT c.name, a.inSyncWithHV FROM PatchUpdateAgentInfo a JOIN APP_Client c ON "
                  "c.id = a.clientId WHERE c.name IN ('sync-16', 'hub-16') ORDER BY c.name"),
              "hub-16|1\nsync-16|1");
}

// Thursday: office-14's patch library (upd-peer on a generated installation) installs two
// updates and has them taken off again; each job ends through the client's report.
TEST_P(CentralServerWeek, Day6InstallAndRemoveUpdatesJobs) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(6));
    StartServer();
    const std::string installation = (m_store / "office-14-installation").string();
    // The installation as the generator writes it without updates: what the removal leaves.
    const std::string reference = (m_store / "office-14-without-updates").string();
    auto generate = [](const std::string& folder, const char* updates) {
        return std::vector<std::string>{UPD_SAMPLECACHE_BIN,
                                        "--client-folder",
                                        folder,
                                        "--client-packages",
                                        "702",
                                        "--client-updates",
                                        updates,
                                        "--file-size",
                                        "16"};
    };
    ASSERT_NO_FATAL_FAILURE(AllSucceed({generate(installation, "1"), generate(reference, "0")}));
    ASSERT_NO_FATAL_FAILURE(Serve());
    const std::string office =
        "127.0.0.1:" +
        PortOf(StartPeer("office-14", "office-14",
                         {"--client-folder", installation, "--report-port", m_port}));

    // The job pool pauses 10 seconds after each client it queues; this job has one client, so
    // the pause is set to none (UPD_JOB_PACING_MS, which only the test build's host takes) and
    // the command ends when the client's report has ended the job. Every other wait keeps its
    // real length.
    const auto install = RunCommand({"env", "UPD_JOB_PACING_MS=0", UPD_HOST_TESTING_BIN, "job",
                                     "install", "office-14", "--updates", "21,22", "--job", "61",
                                     "--peer", office, "--poll-ms", "20", "--home", Home()});
    ASSERT_EQ(install.exitCode, 0) << install.output << Output(0);
    // A client of release 14 has its list stored with a closing comma.
    EXPECT_EQ(Sql("SELECT RTRIM(p.AdditionalPatches, ',') FROM SimInstalledPackages p JOIN "
                  "APP_Client c ON c.id = p.ClientId WHERE c.name = 'office-14' AND "
                  "p.simPackageID = 702"),
              "11,21,22");
    EXPECT_TRUE(fs::exists(installation + "/Packages/702/Updates/22.upd"));
    // The console shows the list without the closing comma.
    const auto level = Host({"status", "--client", "office-14"});
    EXPECT_NE(level.output.find(" 11, 21, 22\n"), std::string::npos) << level.output;
    EXPECT_EQ(level.output.find("22,"), std::string::npos) << level.output;

    const auto removed = Host(
        {"job", "remove-updates", "office-14", "--job", "62", "--peer", office, "--poll-ms", "20"});
    ASSERT_EQ(removed.exitCode, 0) << removed.output << Output(0);
    EXPECT_EQ(Sql("SELECT j.jobId FROM JMZulmarinUpdateStatus j JOIN APP_Client c ON c.id = "
                  "j.clientId WHERE c.name = 'office-14' ORDER BY j.jobId"),
              "61\n62");
    EXPECT_EQ(Sql("SELECT p.AdditionalPatches FROM SimInstalledPackages p JOIN APP_Client c ON "
                  "c.id = p.ClientId WHERE c.name = 'office-14' AND p.simPackageID = 702"),
              "None")
        << Output(0);
    EXPECT_EQ(DiffTrees(reference, installation), "");
}

// Friday morning: an older service pack of release 16 in the old fixed layout is converted into
// the tree the generator lays out side by side.
TEST_P(CentralServerWeek, Day7ConversionOfAnOldLayout) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(7));
    const std::string converted = (m_store / "converted").string();
    auto oldLayout = [](const std::string& root) {
        return std::vector<std::string>{UPD_SAMPLECACHE_BIN,
                                        "--root",
                                        root,
                                        "--kind",
                                        "16fixed",
                                        "--sp",
                                        "8",
                                        "--seed",
                                        "2",
                                        "--stale-hotfixes",
                                        "1",
                                        "--files",
                                        "1",
                                        "--file-size",
                                        "64"};
    };
    auto sideBySide = oldLayout(converted);
    sideBySide.push_back("--side-by-side");
    ASSERT_NO_FATAL_FAILURE(AllSucceed({oldLayout(Cache()), sideBySide}));

    const auto convert = Host({"convert-cache"});
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const auto sp8 = RunShell("cd '" + converted + "' && ls -d QDMedia/*/SP8_*");
    ASSERT_EQ(sp8.exitCode, 0) << sp8.output;
    const std::string servicePack8 = Trimmed(sp8.output);
    EXPECT_EQ(DiffTrees(converted + "/" + servicePack8, Cache() + "/" + servicePack8), "");
    // The family folders of the old layout are gone: the release holds the two service packs.
    const std::string sp10 = ServicePack();
    const auto release = RunShell("ls '" + Cache() + "/" + sp10.substr(0, sp10.rfind('/')) + "'");
    EXPECT_EQ(Trimmed(release.output), sp10.substr(sp10.rfind('/') + 1) + "\n" +
                                           servicePack8.substr(servicePack8.rfind('/') + 1));
}

// Friday noon: the converted cache is synchronised: the central cache records service pack 8's
// sides.
TEST_P(CentralServerWeek, Day8ConvertedCacheSynchronised) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(8));
    const auto sync = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    // Service pack 8's sides, one per OS folder it came with; service pack 10 stays the highest
    // of WinX64.
    EXPECT_EQ(Sql("SELECT OSId || ':' || HighestSP FROM PatchMultiCache WHERE ClientId = 2 AND "
                  "IsSPValid = 1 ORDER BY OSId"),
              "1:8\n3:10\n16:8\n22:8")
        << sync.output;
}

// Friday afternoon: hub-16 serves an appliance of edition Windows Server 2019; the central cache
// gets its appliance folder, and hub-16's next sync (by the second host) brings it that edition's
// configuration and patches and nothing of the other editions.
TEST_P(CentralServerWeek, Day9ApplianceRemoteCache) {
    ASSERT_NO_FATAL_FAILURE(BeginDay(9));
    const std::string hubFile = StartRemoteCache("hub-16");
    ASSERT_NO_FATAL_FAILURE(
        AllSucceed({{UPD_SAMPLECACHE_BIN, "--root", Cache(), "--kind", "appliance", "--seed", "3",
                     "--file-size", "64"},
                    HostArgs({"client", "appliance", "hub-16", "--os", "Windows Server 2019"})}));
    ASSERT_NO_FATAL_FAILURE(CentralAt(PortOf(hubFile)));
    const auto appliance = Host({"agent", "sync", "hub-16"}, SecondHome());
    ASSERT_EQ(appliance.exitCode, 0) << appliance.output << Output(0);
    // What the edition needs: its configuration and its patches, as the central cache holds them.
    const std::string expected = (m_store / "expected-appliance").string();
    const auto copied = RunShell("cd '" + Cache() + "/QDAppliance' && mkdir -p '" + expected +
                                 "' && cp --parents QDApplianceConfig_Windows.xml Windows/*.msi '" +
                                 expected + "'");
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    EXPECT_EQ(DiffTrees(expected, Remote("hub-16") + "/QDAppliance"), "") << Output(0);
    EXPECT_EQ(Sql("SELECT a.type, a.name FROM PatchApplianceOS a JOIN APP_Client c ON c.id = "
                  "a.clientId WHERE c.name = 'hub-16'"),
              "2|Windows Server 2019");
    EXPECT_EQ(InSync("hub-16"), "1");
}

UPD_HOME_ENGINES(CentralServerWeek);

}  // namespace
