// A remote cache brought in step through the content delivery network, as an operator runs it, on
// SQLite and (when a server is up) PostgreSQL. The central cache holds a service pack of release
// 16 (the same bytes a generated download site publishes, served over HTTPS by a local server);
// the remote cache's client runs feature release 24 and is set to download by itself (upd-host
// agent download-itself). upd-host agent baseline hands it to the content delivery network: the
// central server sends the download request to its own address, where upd-peer serve plays both
// the central server's communication service and the remote cache. The remote cache fetches the
// service pack's media from the site, each file checked against the site's list, and reports its
// progress and result to upd-host serve with its own certificate; the poller of the baseline run
// asks for the job's reports through the communication service, records the outcome and clears
// them. The remote folder is compared with diff -r against the site, the rows read back with
// sqlite3 or psql. A second baseline runs in a job of its own and finds the cache's files in
// place. A site that serves a changed file leaves the cache out of step, without that file.
// The reports are kept in the home's database, so a restart of upd-host serve between the cache's
// report and the poll loses nothing; through --peer the poll asks the remote cache itself, as the
// request did. Only the reports of the cache for the job that handed it over are kept for the job,
// while the job waits for its outcome; what the cache reports of its own content (sent with
// upd-peer ask) is recorded all the same, and other clients' reports are refused. A site whose file
// stalls leaves the cache out of step once the sync-up time-out passed, which the console names as
// the cause.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/download/support/SiteServer.h"
#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHome.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The media of the central cache and of the site: one service pack of release 16 for 64-bit
// Windows, feature release 24, so that the remote cache may download by itself.
std::vector<std::string> MediaArgs(const std::string& root, const std::string& kind) {
    return {UPD_SAMPLECACHE_BIN,
            "--root",
            root,
            "--kind",
            kind,
            "--os",
            "3",
            "--sp",
            "24",
            "--updates",
            "0",
            "--sp-updates",
            "0",
            "--files",
            "2",
            "--file-size",
            "512"};
}

// The download site, written once per build of the generator; the cases only read it.
fs::path GeneratedSite() {
    const fs::path folder =
        PreparedFolder("content-delivery-site", {UPD_SAMPLECACHE_BIN}, [](const fs::path& made) {
            const auto r = RunCommand(MediaArgs((made / "site").string(), "downloadsite"));
            return r.exitCode == 0 ? std::string() : r.output;
        });
    return folder.empty() ? folder : folder / "site" / "DownloadSite";
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ContentDeliverySyncup : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        if (const std::string why = downloadtest::SiteServer::Unavailable("https"); !why.empty())
            GTEST_SKIP() << why;
        m_site = GeneratedSite();
        ASSERT_FALSE(m_site.empty());
        m_dir = std::make_unique<TempDir>();
        m_recipe = {"content-delivery-syncup",
                    {{"client", "add", "cache-16", "--release", "16", "--host", "127.0.0.1",
                      "--packages", "702", "--cert"},
                     {"client", "add", "plain-1", "--cert"}},
                    RecipeServer(GetParam()),
                    false,
                    {{"client", "add", CentralName(), "--add-packages", "--packages", "702"},
                     {"cert", "issue", CentralName()},
                     {"settings", "set", "Use New Download", "1"},
                     {"sync-cache", "--mode", "both"}}};
        m_recipe.tools = {MediaArgs(std::string(kHomeInTool) + "/SoftwareCache", "16")};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        if (m_held)
            m_held->Stop(SIGKILL);
        m_held.reset();
        if (m_siteServer && m_siteStopped)
            ::kill(m_siteServer->Pid(), SIGCONT);
        for (auto* child : {&m_peer, &m_server}) {
            if (*child)
                (*child)->Stop(SIGKILL);
            child->reset();
        }
        m_siteServer.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Remote() const { return (m_dir->path() / "remote").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    CommandResult Host(std::vector<std::string> args) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return RunCommand(args);
    }
    // upd-host agent baseline, its poll's 5-second pauses made 1 second (the time scale, which
    // only the test build's host takes), or `scale` of them.
    CommandResult Baseline(const std::string& options = "", const std::string& scale = "0.2") {
        return RunShell("UPD_TIME_SCALE=" + scale + " " + Quoted(UPD_HOST_TESTING_BIN) +
                        " agent baseline cache-16 " + options + " --home " + Quoted(Home()) +
                        " 2>&1");
    }
    // The remote folder against the site's service pack, what the media list names (the list
    // itself and the cumulative update packs are no install media); empty when they agree.
    std::string Differences() {
        const auto diff = RunCommand({"diff", "-r", "-x", "MediaFiles.xml", "-x", "CU*",
                                      (m_site / m_sp).string(), Remote() + "/" + m_sp});
        return diff.exitCode == 0 ? std::string()
                                  : diff.output + "(exit " + std::to_string(diff.exitCode) + ")";
    }

    // The download source served over HTTPS from `siteRoot`, the host serving, the remote cache's
    // agent set to download by itself, and the peer at the central server's address as its
    // communication service and the remote cache. With `peerRoute` the peer is the remote cache
    // alone, with the cache's certificate, reached by --peer; no central address is set, so the
    // central server's own address (this machine's name at the default port) answers nothing.
    // The site's answers to the paths holding one of `stalls` stall after their headers.
    void Prepare(const fs::path& siteRoot, bool peerRoute = false,
                 const std::vector<std::string>& stalls = {}) {
        const auto sp = RunShell("cd " + Quoted(siteRoot.string()) + " && ls -d QDMedia/*/SP24_*");
        ASSERT_EQ(sp.exitCode, 0) << sp.output;
        m_sp = Trimmed(sp.output);
        std::string error;
        ASSERT_TRUE(downloadtest::MakeTestCertificates(
            (m_dir->path() / "tls").string(), "Content Delivery CA", m_certificates, error))
            << error;
        downloadtest::SiteServer::Options options;
        options.protocol = "https";
        options.root = siteRoot.string();
        options.certificates = m_certificates;
        options.stalls = stalls;
        m_siteServer = std::make_unique<downloadtest::SiteServer>(options);
        ASSERT_TRUE(m_siteServer->Running()) << m_siteServer->Output();

        fs::create_directories(Remote());
        const auto done = RunCommands(
            {{UPD_HOST_BIN, "download", "source", "--protocol", "https", "--server",
              m_siteServer->Address(), "--ca-file", m_certificates.caFile, "--home", Home()},
             {UPD_HOST_BIN, "agent", "add", "cache-16", "--cache-path", Remote(), "--home",
              Home()}});
        for (const auto& r : done) ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto itself = Host({"agent", "download-itself", "cache-16", "on"});
        ASSERT_EQ(itself.exitCode, 0) << itself.output;
        EXPECT_TRUE(Has(itself.output, "fetches its media itself")) << itself.output;
        // Both run the service pack of the central cache: the operator records the central
        // server's version, and the remote cache's client reports it (with its transaction and
        // revision, as the folder names them) to upd-host serve.
        const std::string servicePack = m_sp.substr(m_sp.rfind('/') + 1);
        const auto version = Host({"settings", "set", "central version", servicePack});
        ASSERT_EQ(version.exitCode, 0) << version.output;

        ASSERT_NO_FATAL_FAILURE(StartServe("0"));
        const std::string report = (m_dir->path() / "cache-16.report").string();
        WriteFile(report, "package 702 ServicePack:" + servicePack.substr(2) + "\n");
        const auto reported =
            RunCommand({UPD_PEER_BIN, "report", "--certs", Certs("cache-16"), "--port", m_servePort,
                        "--timeout", PeerTimeout(), report});
        ASSERT_EQ(reported.exitCode, 0) << reported.output;
        ASSERT_TRUE(Has(reported.output, "reply status 0 (stored)")) << reported.output;
        ASSERT_EQ(Sql("SELECT ClientId, HighestSP, SPText FROM SimInstalledPackages WHERE "
                      "simPackageID = 702 AND ClientId IN (2, " +
                      CacheId() + ") ORDER BY ClientId"),
                  "2|24|" + servicePack + "\n" + CacheId() + "|24|" + servicePack);
        const std::string portFile = (m_dir->path() / "peer.port").string();
        m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Certs(peerRoute ? "cache-16" : CentralName()),
            "--root", (m_dir->path() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir->path() / "remote-home").string(), "--port-file", portFile, "--report-port",
            m_servePort, "--cache-certs", Certs("cache-16"), "--source-ca-file",
            m_certificates.caFile,
            // A case that stops the site holds the cache's download at its TLS handshake: the
            // download stays under way however long a loaded machine makes the case.
            "--source-connect-timeout", "3600"});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        m_peerPort = Trimmed(ReadFile(portFile));
        if (peerRoute)
            return;
        const auto address =
            Host({"client", "address", CentralName(), "--host", "127.0.0.1", "--port", m_peerPort});
        ASSERT_EQ(address.exitCode, 0) << address.output;
    }
    // upd-host serve on the port given ("0": any free one, which m_servePort then holds).
    void StartServe(const std::string& port) {
        const auto servePort = fs::path(Home()) / "run" / "serve.port";
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home(), "--port", port});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(servePort).empty(); })) << m_server->Output();
        m_servePort = Trimmed(ReadFile(servePort));
    }
    // Ends upd-host serve as an operator does (SIGTERM) and waits for its end.
    void StopServe() {
        ASSERT_EQ(m_server->Stop(SIGTERM), 0) << m_server->Output();
        m_serveOutput += m_server->Output();
        m_server.reset();
    }
    // The settings the library reads from the home's settings.ini: a section of values added.
    void AddSettings(const std::string& section) {
        const fs::path settings = fs::path(Home()) / "settings.ini";
        WriteFile(settings, ReadFile(settings) + section);
    }
    // upd-peer ask as `client` (its certificate) to upd-host serve: the questions' replies.
    CommandResult Ask(const std::string& client, std::vector<std::string> words) {
        words.insert(words.begin(), {UPD_PEER_BIN, "ask", "--certs", Certs(client), "--port",
                                     m_servePort, "--timeout", PeerTimeout()});
        return RunCommand(words);
    }
    // A baseline held while its job waits for the cache's outcome: the site stops answering, so
    // the cache's own download never ends, and once the run's poll has asked for the job's reports
    // the run is stopped until the case ends. The job that handed the cache over.
    std::string HoldBaseline() {
        const std::string asked = "passed a download status request on to the update service";
        const std::size_t before = Count(m_peer->Output(), asked);
        EXPECT_EQ(::kill(m_siteServer->Pid(), SIGSTOP), 0);
        m_siteStopped = true;
        m_held = std::make_unique<ChildProcess>(
            std::vector<std::string>{"env", "UPD_TIME_SCALE=0.1", UPD_HOST_TESTING_BIN, "agent",
                                     "baseline", "cache-16", "--home", Home()});
        const bool polled = WaitFor([&] { return Count(m_peer->Output(), asked) > before; });
        ::kill(m_held->pid(), SIGSTOP);
        EXPECT_TRUE(polled) << m_peer->Output() << m_held->Output();
        return HandedOverJob();
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The job of the last run that handed the cache to the content delivery network.
    std::string HandedOverJob() {
        return Sql("SELECT MAX(jobId) FROM PatchUASyncStatus WHERE flag = 2 AND clientId = " +
                   CacheId());
    }
    // The reports kept for the client: "job|to download|downloaded|ended|result" a line.
    std::string KeptReports(const std::string& clientId) {
        return Sql(
            "SELECT jobId, filesToDownload, filesDownloaded, ended, resultCode FROM "
            "UpdDownloadReports WHERE clientId = " +
            clientId + " ORDER BY jobId");
    }
    // The lines of the host's logs on the download request and the poll, for a failure's message.
    std::string Logs() {
        return RunShell("grep -rh 'Akamai\\|akamai\\|handleAkamai\\|networkOperationsXML' " +
                        Quoted(Home()) + " --include='*.log' | tail -40")
            .output;
    }
    // The lines the download-result handler logged in the host's logs so far.
    std::string HandlerLog() {
        return RunShell("grep -rh 'Write lock directory\\|UA for client Id\\|PatchApplianceOS' " +
                        Quoted(Home()) + " --include='*.log'")
            .output;
    }
    std::string CacheId() { return Sql("SELECT id FROM APP_Client WHERE name = 'cache-16'"); }
    std::string AgentRow() {
        return Sql(
            "SELECT PackageStatus, InSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = " +
            CacheId());
    }
    // The sync status of the cache in each job, oldest first: "<status>|<flag>" a line.
    std::string JobStatuses() {
        return Sql("SELECT status, flag FROM PatchUASyncStatus WHERE clientId = " + CacheId() +
                   " ORDER BY jobId");
    }

    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<TempDir> m_dir;
    fs::path m_site;
    std::string m_sp;  // the service pack's folder below a cache root ("QDMedia/11.0.0/SP24_...")
    downloadtest::TestCertificates m_certificates;
    std::unique_ptr<downloadtest::SiteServer> m_siteServer;
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_peer;
    std::unique_ptr<ChildProcess> m_held;  // a baseline stopped while its job waits (HoldBaseline)
    bool m_siteStopped = false;
    std::string m_servePort;
    std::string m_peerPort;
    std::string m_serveOutput;  // what the servers stopped so far printed
};

const std::string kInSync = "1140850752";     // 0x44000040, as the database keeps it
const std::string kNotInSync = "1140850762";  // 0x4400004A

// The empty remote cache downloads the service pack and is recorded in step; the next baseline,
// a job of its own, finds its files in place and records it in step again.
TEST_P(ContentDeliverySyncup, TheRemoteCacheDownloadsItsMediaAndIsInStep) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    const auto first = Baseline();
    ASSERT_EQ(first.exitCode, 0) << first.output << m_peer->Output() << m_server->Output()
                                 << Logs();
    EXPECT_TRUE(Has(first.output, "agent: baseline done\n")) << first.output;
    EXPECT_TRUE(Has(first.output, "cache-16: handed to the content delivery network\n"))
        << first.output;
    EXPECT_TRUE(Has(first.output, "cache-16: synced from the content delivery network\n"))
        << first.output;
    EXPECT_TRUE(Has(first.output, "MATCH_BASELINE")) << first.output;
    EXPECT_EQ(Differences(), "");
    EXPECT_TRUE(Has(m_peer->Output(), ": 10 files fetched, OS arrived: 3, result 0"))
        << m_peer->Output();
    EXPECT_EQ(AgentRow(), "1|1");
    EXPECT_EQ(JobStatuses(), kInSync + "|2");
    // The side that arrived is the cache's content now; the run's job has ended.
    EXPECT_EQ(Sql("SELECT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = " + CacheId()),
              "16|3");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM JMJobInfo"), "0");

    const auto second = Baseline();
    ASSERT_EQ(second.exitCode, 0) << second.output << m_peer->Output();
    EXPECT_TRUE(Has(second.output, "cache-16: synced from the content delivery network\n"))
        << second.output;
    EXPECT_TRUE(Has(m_peer->Output(), ": 0 files to fetch")) << m_peer->Output();
    EXPECT_TRUE(Has(m_peer->Output(), ": 0 files fetched, OS arrived: 3, result 0"))
        << m_peer->Output();
    EXPECT_EQ(JobStatuses(), kInSync + "|2\n" + kInSync + "|2");
    EXPECT_EQ(Differences(), "");
    EXPECT_EQ(AgentRow(), "1|1");
}

// The operator records service pack 25 as the central server's version while the central cache
// holds only service pack 24, which is older and not configured for the remote cache: there is
// nothing the cache could be handed to fetch. The baseline hands it nothing (its answer of nothing
// fetched would read as a cache in step), compares it the classic way, which compares nothing, and
// says why; the cache is not recorded in step and its folder stays empty, on the second run too.
// Once the version is the service pack the central cache holds, the cache fetches it.
TEST_P(ContentDeliverySyncup, ACacheHandedNothingToFetchIsNotInStep) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    const std::string servicePack = m_sp.substr(m_sp.rfind('/') + 1);
    const auto lacking = Host({"settings", "set", "central version", "SP25_1_R1"});
    ASSERT_EQ(lacking.exitCode, 0) << lacking.output;
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto baseline = Baseline();
        EXPECT_EQ(baseline.exitCode, 1) << baseline.output << m_peer->Output();
        EXPECT_EQ(baseline.output.substr(0, baseline.output.find('\n')),
                  "agent: baseline failed: cache-16: nothing compared: the central cache does not "
                  "hold SP25_1_R1; " +
                      servicePack +
                      " is older than the central server's version and not configured for the "
                      "cache")
            << baseline.output;
        EXPECT_FALSE(Has(baseline.output, "handed to the content delivery network"))
            << baseline.output;
        EXPECT_FALSE(Has(baseline.output, "MATCH_BASELINE")) << baseline.output;
        EXPECT_FALSE(Has(m_peer->Output(), "nothing to fetch")) << m_peer->Output();
        EXPECT_EQ(
            Sql("SELECT InSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = " + CacheId()),
            "0");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchUASyncStatus WHERE status = " + kInSync +
                      " AND clientId = " + CacheId()),
                  "0");
        EXPECT_EQ(RunShell("find " + Quoted(Remote()) + " -type f").output, "");
    }

    const auto fits = Host({"settings", "set", "central version", servicePack});
    ASSERT_EQ(fits.exitCode, 0) << fits.output;
    const auto baseline = Baseline();
    ASSERT_EQ(baseline.exitCode, 0) << baseline.output << m_peer->Output();
    EXPECT_TRUE(Has(baseline.output, "cache-16: synced from the content delivery network\n"))
        << baseline.output;
    EXPECT_EQ(Differences(), "");
    EXPECT_EQ(AgentRow(), "1|1");
}

// A site whose file does not match its list: the file never enters the remote cache, the cache
// reports the side failed, and the baseline says so on its first line and ends 1.
TEST_P(ContentDeliverySyncup, AFileThatDoesNotMatchItsListLeavesTheCacheOutOfStep) {
    const fs::path site = m_dir->path() / "site";
    const auto copied = RunCommand({"cp", "-r", m_site.string(), site.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    ASSERT_NO_FATAL_FAILURE(Prepare(site));
    const std::string changed = m_sp + "/Windows/BinaryPayload/Base/payload0.dll";
    WriteFile(site / changed, "not the payload the list names\n");

    const auto baseline = Baseline();
    EXPECT_EQ(baseline.exitCode, 1) << baseline.output;
    EXPECT_EQ(baseline.output.substr(0, baseline.output.find('\n')),
              "agent: baseline failed: cache-16: not synced from the content delivery network: "
              "the remote cache reported a failed download, or none in time (see the log)")
        << baseline.output;
    EXPECT_TRUE(Has(m_peer->Output(), "does not match its checksum")) << m_peer->Output();
    EXPECT_TRUE(Has(m_peer->Output(), "OS failed: 3, result 1")) << m_peer->Output();
    EXPECT_FALSE(fs::exists(Remote() + "/" + changed));
    EXPECT_FALSE(fs::exists(Remote() + "/" + changed + ".partial"));
    EXPECT_EQ(AgentRow(), "0|2");
    EXPECT_EQ(JobStatuses(), kNotInSync + "|2");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = " + CacheId()), "0");
}

// The remote cache's reports are kept in the home's database by upd-host serve: a serve that stops
// and starts again between the cache's last report and the poll still answers it, and the cache is
// recorded in step. The download waits (the site stopped) until the poll has asked once, and the
// baseline is held between two polls; then the site serves, the cache reports its end, serve
// restarts, and the baseline goes on. A run that lost the reports would ask until the sync-up
// time-out and end not synced. The time-out runs on while the baseline is held, so it is ten
// minutes (60 s on the run's clock): the site's files, serve's stop and its start fit in it on a
// loaded machine.
TEST_P(ContentDeliverySyncup, AReportTakenBeforeTheServerRestartsIsPolledAfterIt) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    AddSettings("[UpdateFlags]\nnSyncup10PlusUpdatesTimeOutInMin=10\n");
    ASSERT_EQ(::kill(m_siteServer->Pid(), SIGSTOP), 0);
    ChildProcess baseline({"env", "UPD_TIME_SCALE=0.1", UPD_HOST_TESTING_BIN, "agent", "baseline",
                           "cache-16", "--home", Home()});
    const std::string asked = "passed a download status request on to the update service";
    const bool polled = WaitFor([&] { return Has(m_peer->Output(), asked); });
    ::kill(baseline.pid(), SIGSTOP);
    ::kill(m_siteServer->Pid(), SIGCONT);
    ASSERT_TRUE(polled) << m_peer->Output() << baseline.Output();
    const std::string job = HandedOverJob();
    const std::string ended =
        "reported job " + job + ": " + m_sp + ": 10 files fetched, OS arrived: 3, result 0";
    ASSERT_TRUE(WaitFor([&] { return Has(m_peer->Output(), ended); })) << m_peer->Output();
    EXPECT_EQ(KeptReports(CacheId()), job + "|10|10|1|0");

    ASSERT_NO_FATAL_FAILURE(StopServe());
    ASSERT_NO_FATAL_FAILURE(StartServe(m_servePort));
    ::kill(baseline.pid(), SIGCONT);
    EXPECT_EQ(baseline.Wait(), 0) << baseline.Output() << m_peer->Output() << Logs();
    EXPECT_TRUE(Has(baseline.Output(), "cache-16: synced from the content delivery network\n"))
        << baseline.Output();
    EXPECT_EQ(AgentRow(), "1|1");
    EXPECT_EQ(JobStatuses(), kInSync + "|2");
    EXPECT_EQ(Differences(), "");
    EXPECT_EQ(KeptReports(CacheId()), "");  // the poll cleared the job's reports
}

// Through --peer the download request goes to the remote cache itself, and so do the poll's
// status queries, which the cache passes on to upd-host serve; the central server's own address
// (never set here) is asked nothing. While serve is down the cache's reports are not taken and the
// cache refuses the queries it cannot pass on: the baseline's first line says that the outcome
// could not be asked, where and why, not that the download failed. With serve up again, the next
// baseline (a job of its own) finds the files in place and records the cache in step.
TEST_P(ContentDeliverySyncup, ThroughAPeerThePollGoesWhereTheRequestWent) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site, true));
    ASSERT_NO_FATAL_FAILURE(StopServe());
    const std::string peer = "--peer 127.0.0.1:" + m_peerPort;
    const auto refused = Baseline(peer);
    EXPECT_EQ(refused.exitCode, 1) << refused.output << m_peer->Output();
    EXPECT_EQ(refused.output.substr(0, refused.output.find('\n')),
              "agent: baseline failed: cache-16: not synced from the content delivery network: "
              "its download status could not be asked at 127.0.0.1:" +
                  m_peerPort +
                  ", so its outcome is unknown: the status request was refused: the central "
                  "server's update service cannot be reached (see the log)")
        << refused.output;
    EXPECT_TRUE(Has(m_peer->Output(), "not taken: cannot attach to the central server"))
        << m_peer->Output();
    EXPECT_EQ(AgentRow(), "0|2");
    EXPECT_EQ(JobStatuses(), kNotInSync + "|2");

    ASSERT_NO_FATAL_FAILURE(StartServe(m_servePort));
    const auto synced = Baseline(peer);
    ASSERT_EQ(synced.exitCode, 0) << synced.output << m_peer->Output() << Logs();
    EXPECT_TRUE(
        Has(synced.output, "agent: requests sent to the remote cache at 127.0.0.1:" + m_peerPort))
        << synced.output;
    EXPECT_TRUE(Has(synced.output, "cache-16: synced from the content delivery network\n"))
        << synced.output;
    EXPECT_TRUE(Has(m_peer->Output(), ": 0 files fetched, OS arrived: 3, result 0"))
        << m_peer->Output();
    EXPECT_EQ(AgentRow(), "1|1");
    EXPECT_EQ(JobStatuses(), kNotInSync + "|2\n" + kInSync + "|2");
    EXPECT_EQ(Differences(), "");
}

// A side of a download result: its operating system, and whether it failed.
struct Side {
    int osId;
    int failed;
};

// The sides of service pack 24 of release 16 (transaction 100, revision 7) in a download result;
// with `minor` false its minor is not set (else 1, "SP24a").
std::string ReleaseSidesXml(const std::vector<Side>& sides, bool minor = true) {
    std::string xml = "<releaseSides><AkamaiReleaseSides><spVersion><SPVersion spNumber=\"24\"" +
                      std::string(minor ? " spMinor=\"1\"" : "") +
                      " revisionId=\"7\" transactionId=\"100\" RelId=\"16\"/></spVersion>"
                      "<osConfigs>";
    for (const Side& side : sides)
        xml += "<OSConfig osId=\"" + std::to_string(side.osId) + "\" failed=\"" +
               std::to_string(side.failed) + "\"/>";
    return xml + "</osConfigs></AkamaiReleaseSides></releaseSides>";
}

// The appliance systems (of type 1) of one list of a download result, "succeededApplianceOSes" or
// "failedApplianceOSes"; nothing when there are none.
std::string AppliancesXml(const std::string& field, const std::vector<std::string>& names) {
    if (names.empty())
        return "";
    std::string xml = "<" + field + "><QDApplianceOSInfoList><osInfoList>";
    for (const std::string& name : names)
        xml += "<QDApplianceOSInfo name=\"" + name + "\" type=\"1\"/>";
    return xml + "</osInfoList></QDApplianceOSInfoList></" + field + ">";
}

// A download result of client `clientId` for `job` (none when empty) with `body` (its sides and
// appliance systems), as upd-peer ask sends it from a file; `more` are further attributes.
std::string DownloadResultXml(const std::string& clientId, const std::string& job,
                              const std::string& body, const std::string& more = "") {
    return "<AkamaiDownloadResp uaClientId=\"" + clientId + "\"" +
           (job.empty() ? "" : " jobId=\"" + job + "\"") + more + " resultCode=\"0\">" + body +
           "</AkamaiDownloadResp>";
}

// A download result with one side that arrived (OS `osId`, repeated `sides` times).
std::string ResultXml(const std::string& clientId, const std::string& job, int sides, int osId = 3,
                      const std::string& more = "") {
    return DownloadResultXml(
        clientId, job,
        ReleaseSidesXml(std::vector<Side>(static_cast<std::size_t>(sides), Side{osId, 0})), more);
}

// Once a baseline handed cache-16 over in a job, only cache-16's reports for that job are kept for
// the job's poller, while the job waits for its outcome; what cache-16 reports of its own content
// is recorded whatever becomes of that bookkeeping. A client that holds no remote cache
// (registered with upd-host client add) reporting a download of its own, and a result listing more
// sides than there are operating systems, are refused whole with the reason and nothing of them is
// written. cache-16's results for a job that never handed it over, late for the job that recorded
// its outcome and cleared its reports, for a job no job can be (-1, 0, past the job ids) or for
// none (as the content delivery network's own result comes) each record their side, a side's
// write locks go, and the reply says why no job's poller keeps the result (none for no job). A
// result whose count would overflow what is kept for the job is not kept for the job's poller,
// but the side that arrived is the cache's content all the same.
TEST_P(ContentDeliverySyncup, ACachesContentIsRecordedWhateverBecomesOfItsReport) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    const auto first = Baseline();
    ASSERT_EQ(first.exitCode, 0) << first.output << m_peer->Output() << Logs();
    const std::string cleared = HandedOverJob();
    const std::string job = HoldBaseline();
    ASSERT_NE(job, cleared);
    const std::string cache = CacheId();
    const std::string plain = Sql("SELECT id FROM APP_Client WHERE name = 'plain-1'");
    const std::string other = std::to_string(std::stoll(job) + 1000);
    const std::string content =
        "SELECT OSId FROM PatchMultiCache WHERE ClientId = " + cache + " ORDER BY OSId";
    ASSERT_EQ(Sql(content), "3");
    // A stale write lock on the side the late result names.
    const fs::path lateLocks =
        fs::path(Home()) / "Deployment/SwCacheLocks/cache-16/SP24a_100_R7/linux-x86/WriteLocks";
    fs::create_directories(lateLocks);
    WriteFile(lateLocks / "P999999996_J0.lock", "cache-16");
    struct Case {
        std::string client, clientId, job;
        int sides, osId;
        std::string reason;  // the reply's error text; "" for none
    };
    const std::string notKept = "The download result of client [" + cache + "] ";
    const std::string oneSide =
        "; recorded as the cache's content: sides arrived [1], failed [0]; appliance systems "
        "valid [0], invalid [0]";
    const Case cases[] = {
        {"plain-1", plain, job, 1, 10,
         "Client [" + plain +
             "] [plain-1] holds no remote cache; its download result was not recorded"},
        {"cache-16", cache, job, 36, 10,
         notKept + "lists [36] sides of one service pack, more than there are operating systems; "
                   "nothing was recorded"},
        {"cache-16", cache, other, 1, 14,
         notKept + "for job [" + other + "] cannot be kept: job [" + other +
             "] did not hand client [" + cache + "] to the content delivery network" + oneSide},
        {"cache-16", cache, cleared, 1, 15,
         notKept + "for job [" + cleared + "] cannot be kept: the outcome of client [" + cache +
             "] in job [" + cleared + "] is recorded already and the job's reports cleared" +
             oneSide},
        {"cache-16", cache, "-1", 1, 16,
         notKept + "names job [-1], which no job can be, so it is kept for no job's poller" +
             oneSide},
        {"cache-16", cache, "0", 1, 17,
         notKept + "names job [0], which no job can be, so it is kept for no job's poller" +
             oneSide},
        {"cache-16", cache, "4294967296", 1, 18,
         notKept +
             "names job [4294967296], which no job can be, so it is kept for no job's poller" +
             oneSide},
        {"cache-16", cache, "", 1, 19, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client + " job [" + c.job + "] OS " + std::to_string(c.osId));
        const std::string file = (m_dir->path() / ("result" + std::to_string(n++))).string();
        WriteFile(file, ResultXml(c.clientId, c.job, c.sides, c.osId));
        const auto asked = Ask(c.client, {"@" + file});
        EXPECT_EQ(asked.exitCode, c.reason.empty() ? 0 : 1) << asked.output;
        if (c.reason.empty())
            EXPECT_FALSE(Has(asked.output, "errorStr=")) << asked.output;
        else
            EXPECT_TRUE(Has(asked.output, "errorCode=1\n  errorStr=" + c.reason + "\n"))
                << asked.output;
    }
    EXPECT_EQ(Sql(content), "3\n14\n15\n16\n17\n18\n19");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = " + plain), "0");
    EXPECT_FALSE(fs::exists(lateLocks));
    EXPECT_EQ(KeptReports(plain), "");
    EXPECT_EQ(KeptReports(cache), "");

    const std::vector<std::string> huge = {"AkamaiDownloadResp", "uaClientId=" + cache,
                                           "jobId=" + job, "filesToDownload=9223372036854775807"};
    const auto kept = Ask("cache-16", huge);
    EXPECT_EQ(kept.exitCode, 0) << kept.output;
    const std::string overflowing = (m_dir->path() / "overflowing").string();
    WriteFile(overflowing, ResultXml(cache, job, 1, 9, " filesToDownload=\"9223372036854775807\""));
    const auto overflow = Ask("cache-16", {"@" + overflowing});
    EXPECT_EQ(overflow.exitCode, 1) << overflow.output;
    EXPECT_TRUE(Has(overflow.output, "errorStr=The download result of client [" + cache +
                                         "] for job [" + job +
                                         "] cannot be kept: the number of files to download "
                                         "would overflow"))
        << overflow.output;
    EXPECT_TRUE(Has(overflow.output, oneSide)) << overflow.output;
    EXPECT_EQ(KeptReports(cache), job + "|9223372036854775807|0|0|0");
    EXPECT_EQ(Sql("SELECT OSId FROM PatchMultiCache WHERE ClientId = " + cache + " AND OSId = 9"),
              "9");
}

// cache-16's results for the job that handed it over (and waits for its outcome) are recorded: the
// sides that arrived become its content, the appliance system that arrived is marked, and only the
// host's own and stale write locks are released. The job's reports add up and are answered to the
// central server whole, to the cache for its own and to any other client not at all; a result the
// host could not record in full (an OS no system has) is kept as failed, and the cache's later
// success does not undo it; the cache clears its own report.
TEST_P(ContentDeliverySyncup, AHandedOverCachesResultsAreRecordedAndAnswered) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    const std::string job = HoldBaseline();
    const std::string cache = CacheId();
    auto status = [&](const std::string& operation) {
        return std::vector<std::string>{"AkamaiDownloadReq", "jobId=" + job,
                                        "operation=" + operation};
    };
    auto report = [&](std::initializer_list<std::string> fields) {
        std::vector<std::string> words{"AkamaiDownloadResp", "uaClientId=" + cache, "jobId=" + job};
        words.insert(words.end(), fields);
        return words;
    };
    auto join = [](std::vector<std::vector<std::string>> questions) {
        std::vector<std::string> words;
        for (auto& question : questions) {
            if (!words.empty())
                words.push_back("+");
            words.insert(words.end(), question.begin(), question.end());
        }
        return words;
    };
    auto out =
        Ask("cache-16", join({report({"filesToDownload=10"}), report({"filesDownloaded=4"})}));
    EXPECT_EQ(out.exitCode, 0) << out.output;
    out = Ask(CentralName(), status("3"));
    EXPECT_TRUE(Has(out.output,
                    "downloadStatus.count=1\n  downloadStatus[0].filesToDownload=10\n"
                    "  downloadStatus[0].filesDownloaded=4\n  downloadStatus[0]."
                    "uaClientId=" +
                        cache + "\n"))
        << out.output;
    // Another client sees and clears nothing of the job; the cache sees its own report.
    out = Ask("plain-1", join({status("3"), status("4")}));
    EXPECT_FALSE(Has(out.output, "downloadStatus")) << out.output;
    out = Ask("cache-16", status("3"));
    EXPECT_TRUE(Has(out.output, "downloadStatus[0].uaClientId=" + cache)) << out.output;

    // SP24a (transaction 100, revision 7) of release 16: WinX64 and linux arrived, Windows failed,
    // OS 40 does not exist; one appliance system arrived.
    const fs::path root = fs::path(Home()) / "Deployment" / "SwCacheLocks" / "cache-16";
    const fs::path arrived = root / "SP24a_100_R7" / "WinX64" / "WriteLocks";
    const fs::path failed = root / "SP24a_100_R7" / "Windows" / "WriteLocks";
    const fs::path appliance = root / "SP-1_0_R0" / "WriteLocks";
    const fs::path staleOnly = root / "SP24a_100_R7" / "linux" / "WriteLocks";
    for (const auto& folder : {arrived, failed, appliance, staleOnly})
        fs::create_directories(folder);
    // A lock that a live process holds, a stale one beside it, and the host's own.
    ChildProcess holder({"sleep", "infinity"});
    WriteFile(arrived / ("P" + std::to_string(holder.pid()) + "_J0.lock"), "cache-16");
    WriteFile(arrived / "P999999999_J0.lock", "cache-16");
    WriteFile(arrived / ("P" + std::to_string(m_server->pid()) + "_J0.lock"), "cache-16");
    WriteFile(failed / "P999999998_J0.lock", "cache-16");
    WriteFile(appliance / "P999999997_J0.lock", "cache-16");
    WriteFile(staleOnly / "P999999996_J0.lock", "cache-16");
    const std::string result = (m_dir->path() / "result.xml").string();
    WriteFile(result, DownloadResultXml(cache, job,
                                        ReleaseSidesXml({{3, 0}, {1, 1}, {40, 0}, {9, 0}}) +
                                            AppliancesXml("succeededApplianceOSes", {"SUSE"})));
    out = Ask("cache-16", {"@" + result});
    EXPECT_TRUE(
        Has(out.output, "errorCode=1\n  errorStr=Unknown operating system id in UA side status"))
        << out.output;
    EXPECT_EQ(Sql("SELECT OSId FROM PatchMultiCache WHERE ClientId = " + cache + " AND OSId = 9"),
              "9");
    EXPECT_EQ(Sql("SELECT clientId, bExistInCache FROM patchApplianceOS WHERE name = 'SUSE'"),
              cache + "|1");
    EXPECT_TRUE(fs::exists(arrived / ("P" + std::to_string(holder.pid()) + "_J0.lock")));
    EXPECT_FALSE(fs::exists(arrived / "P999999999_J0.lock"));
    EXPECT_FALSE(fs::exists(arrived / ("P" + std::to_string(m_server->pid()) + "_J0.lock")));
    EXPECT_FALSE(fs::exists(staleOnly));
    EXPECT_FALSE(fs::exists(appliance));
    EXPECT_TRUE(fs::exists(failed / "P999999998_J0.lock"));
    holder.Stop(SIGTERM);

    // The cache's success after that does not undo the failure kept for it.
    out = Ask("cache-16", report({"filesDownloaded=6", "resultCode=0"}));
    EXPECT_EQ(out.exitCode, 0) << out.output;
    out = Ask(CentralName(), status("3"));
    EXPECT_TRUE(Has(out.output, "downloadStatus[0].filesDownloaded=10\n")) << out.output;
    EXPECT_TRUE(Has(out.output, "downloadStatus[0].resultCode=1\n")) << out.output;
    EXPECT_TRUE(Has(Logs(), "the failure stands")) << Logs();
    // The cache clears its own report; then the central server finds none.
    out = Ask("cache-16", status("4"));
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(KeptReports(cache), "");
    out = Ask(CentralName(), status("3"));
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_FALSE(Has(out.output, "downloadStatus")) << out.output;
}

// How a download result's sides and appliance systems meet what an earlier result recorded and the
// write-lock folders in place, in one session, each case on operating systems of its own: an
// earlier result (all arrived) makes the cache's content entries, then the write-lock folders are
// made (each with a stale lock), then the result comes. Failed sides lose their entries and keep
// their folders; the sides that arrived become one content record and lose their folders; one
// failed appliance system keeps the appliance folder; a folder that does not exist gets no log
// line; a service pack whose minor is not set is named without it (SP24, not SP24a) in the folders,
// the log lines and the entries it clears, and its content record is the version as it came.
TEST_P(ContentDeliverySyncup, AResultsSidesClearRecordAndReleaseWhatTheyName) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site));
    const std::string cache = CacheId();
    const fs::path root = fs::path(Home()) / "Deployment" / "SwCacheLocks" / "cache-16";
    // Every member has a default, so that a case names only what it holds.
    struct Case {
        std::string name{};
        bool minor = true;                   // whether the service pack's minor is set
        std::vector<Side> before{};          // the earlier result's sides, all arrived
        std::vector<std::string> present{};  // appliance systems the earlier result names
        std::vector<Side> sides{};           // the result's sides
        std::vector<std::string> succeeded{}, failed{};  // and its appliance systems
        std::vector<std::string> made{};  // write-lock folders made before the result (below root)
        std::vector<std::string> gone{};  // those of them the result deletes
        std::vector<std::string> missing{};  // folders of sides that arrived, never made
        std::string content{};     // "OSId|HighestSP|transaction|revision" of the cache's records
        std::string appliances{};  // "name|bExistInCache" of the case's appliance systems
        std::vector<std::string> lines{};  // lines the handler logs
    };
    const std::string id = "] UA for client Id[" + cache + "] ";
    const Case cases[] = {
        {.name = "all sides failed",
         .before = {{3, 0}, {1, 0}},
         .sides = {{3, 1}, {1, 1}},
         .made = {"SP24a_100_R7/WinX64/WriteLocks", "SP24a_100_R7/Windows/WriteLocks"},
         .lines = {"Side [SP24a_100_R7:3" + id + "Failed to sync.",
                   "Side [SP24a_100_R7:1" + id + "Failed to sync."}},
        {.name = "one arrived, one failed",
         .before = {{9, 0}},
         .sides = {{15, 0}, {9, 1}},
         .made = {"SP24a_100_R7/linux-x86/WriteLocks", "SP24a_100_R7/linux/WriteLocks"},
         .gone = {"SP24a_100_R7/linux-x86/WriteLocks"},
         .content = "15|24a|100|7",
         .lines = {"Side [SP24a_100_R7:15" + id + "is Successfully synced.",
                   "Side [SP24a_100_R7:9" + id + "Failed to sync."}},
        {.name = "one appliance system failed",
         .present = {"SUSE", "RHEL"},
         .succeeded = {"SUSE"},
         .failed = {"RHEL"},
         .made = {"SP-1_0_R0/WriteLocks"},
         .appliances = "RHEL|0\nSUSE|1"},
        {.name = "a side's folder is missing",
         .sides = {{16, 0}, {17, 0}},
         .made = {"SP24a_100_R7/linux-ppc64/WriteLocks"},
         .gone = {"SP24a_100_R7/linux-ppc64/WriteLocks"},
         .missing = {"SP24a_100_R7/linux-x8664/WriteLocks"},
         .content = "16|24a|100|7\n17|24a|100|7"},
        {.name = "the minor is not set",
         .minor = false,
         .before = {{20, 0}},
         .sides = {{20, 1}, {21, 0}},
         .made = {"SP24_100_R7/hp-ia64/WriteLocks", "SP24_100_R7/hp-risc/WriteLocks"},
         .gone = {"SP24_100_R7/hp-risc/WriteLocks"},
         .content = "21|24|100|7",
         .lines = {"Side [SP24_100_R7:20" + id + "Failed to sync.",
                   "Side [SP24_100_R7:21" + id + "is Successfully synced."}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ask = [&](const std::string& body) {
            const std::string file = (m_dir->path() / ("sides" + std::to_string(n++))).string();
            WriteFile(file, DownloadResultXml(cache, "", body));
            const auto asked = Ask("cache-16", {"@" + file});
            EXPECT_EQ(asked.exitCode, 0) << asked.output;
            EXPECT_FALSE(Has(asked.output, "errorStr=")) << asked.output;
        };
        std::string oses;
        for (const auto* sides : {&c.before, &c.sides})
            for (const Side& side : *sides)
                oses += (oses.empty() ? "" : ", ") + std::to_string(side.osId);
        const std::string content =
            "SELECT M.OSId, M.HighestSP, V.TransactionId, V.Revision FROM PatchMultiCache M LEFT "
            "JOIN PatchSPVersion V ON V.id = M.SPVersionId WHERE M.ClientId = " +
            cache + " AND M.OSId IN (" + (oses.empty() ? "-1" : oses) + ") ORDER BY M.OSId";
        if (!c.before.empty() || !c.present.empty())
            ask((c.before.empty() ? "" : ReleaseSidesXml(c.before, c.minor)) +
                AppliancesXml("succeededApplianceOSes", c.present));
        // The earlier result's entries are there before the result clears any.
        const std::string before = Sql(content);
        for (const Side& side : c.before)
            EXPECT_TRUE(Has(before, std::to_string(side.osId) + "|")) << before;
        for (const std::string& folder : c.made) {
            fs::create_directories(root / folder);
            WriteFile(root / folder / "P999999995_J0.lock", "cache-16");
        }
        ask((c.sides.empty() ? "" : ReleaseSidesXml(c.sides, c.minor)) +
            AppliancesXml("succeededApplianceOSes", c.succeeded) +
            AppliancesXml("failedApplianceOSes", c.failed));

        EXPECT_EQ(Sql(content), c.content);
        if (!c.appliances.empty()) {
            EXPECT_EQ(Sql("SELECT name, bExistInCache FROM patchApplianceOS WHERE clientId = " +
                          cache + " ORDER BY name"),
                      c.appliances);
        }
        const std::string log = HandlerLog();
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
        for (const std::string& folder : c.made) {
            const bool goes = std::find(c.gone.begin(), c.gone.end(), folder) != c.gone.end();
            SCOPED_TRACE(folder);
            EXPECT_EQ(fs::exists(root / folder), !goes);
            EXPECT_EQ(Has(log, "Deleted Write lock directory [" + (root / folder).string() + "]"),
                      goes)
                << log;
            EXPECT_FALSE(Has(
                log, "Unable to delete Write lock directory [" + (root / folder).string() + "]"))
                << log;
        }
        for (const std::string& folder : c.missing) {
            EXPECT_FALSE(fs::exists(root / folder));
            EXPECT_FALSE(Has(log, folder)) << log;
        }
    }
}

// A remote cache whose download stalls (the site sends a file's headers and then nothing) reports
// no outcome: once no report has changed for the sync-up time-out (here one minute, the operator's
// setting, 1.2 seconds on the scaled clock) the baseline gives it up and fails, and the console's
// cause is that time-out, not what the run logged after it.
TEST_P(ContentDeliverySyncup, ARemoteCacheThatReportsNothingInTimeIsTheCause) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site, false, {"/Windows/BinaryPayload/Base/payload0.dll"}));
    WriteFile(Home() + "/settings.ini", ReadFile(Home() + "/settings.ini") +
                                            "[UpdateFlags]\nnSyncup10PlusUpdatesTimeOutInMin=1\n");
    const auto baseline = Baseline("", "0.02");
    EXPECT_EQ(baseline.exitCode, 1) << baseline.output;
    EXPECT_EQ(baseline.output.substr(0, baseline.output.find('\n')),
              "agent: baseline failed: cache-16: not synced from the content delivery network: "
              "the remote cache reported a failed download, or none in time (see the log)")
        << baseline.output;
    EXPECT_TRUE(Has(baseline.output,
                    "\nagent: cause (logged): No download report changed for [60] seconds; the "
                    "remote caches that have not reported are taken as not synced\n"))
        << baseline.output << Logs();
    EXPECT_EQ(JobStatuses(), kNotInSync + "|2");
}

UPD_HOME_ENGINES(ContentDeliverySyncup);

}  // namespace
