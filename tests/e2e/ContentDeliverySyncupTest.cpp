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
// place. A site that serves a changed file leaves the cache out of step, without that file; one
// whose file stalls leaves it out of step once the sync-up time-out passed, which the console
// names as the cause.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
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
                      "--packages", "702", "--cert"}},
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
    CommandResult Baseline(const std::string& scale = "0.2") {
        return RunShell("UPD_TIME_SCALE=" + scale + " " + Quoted(UPD_HOST_TESTING_BIN) +
                        " agent baseline cache-16 --home " + Quoted(Home()) + " 2>&1");
    }
    // The remote folder against the site's service pack, what the media list names (the list
    // itself and the cumulative update packs are no install media); empty when they agree.
    std::string Differences() {
        const auto diff = RunCommand({"diff", "-r", "-x", "MediaFiles.xml", "-x", "CU*",
                                      (m_site / m_sp).string(), Remote() + "/" + m_sp});
        return diff.exitCode == 0 ? std::string()
                                  : diff.output + "(exit " + std::to_string(diff.exitCode) + ")";
    }

    // The download source served over HTTPS from `siteRoot` (its answers to the paths holding
    // one of `stalls` stalled after their headers), the host serving, the remote cache's agent
    // set to download by itself, and the peer at the central server's address as its
    // communication service and the remote cache.
    void Prepare(const fs::path& siteRoot, const std::vector<std::string>& stalls = {}) {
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
        // Both run the service pack of the central cache.
        Sql("UPDATE SimInstalledPackages SET HighestSP = 24, SPText = '" +
            m_sp.substr(m_sp.rfind('/') + 1) + "' WHERE ClientId IN (2, " + CacheId() + ")");

        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
        const auto servePort = fs::path(Home()) / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(servePort).empty(); })) << m_server->Output();
        const std::string portFile = (m_dir->path() / "peer.port").string();
        m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Certs(CentralName()), "--root",
            (m_dir->path() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir->path() / "remote-home").string(), "--port-file", portFile, "--report-port",
            Trimmed(ReadFile(servePort)), "--cache-certs", Certs("cache-16"), "--source-ca-file",
            m_certificates.caFile});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        const auto address = Host({"client", "address", CentralName(), "--host", "127.0.0.1",
                                   "--port", Trimmed(ReadFile(portFile))});
        ASSERT_EQ(address.exitCode, 0) << address.output;
    }
    // The lines of the host's logs on the download request and the poll, for a failure's message.
    std::string Logs() {
        return RunShell("grep -rh 'Akamai\\|akamai\\|handleAkamai\\|networkOperationsXML' " +
                        Quoted(Home()) + " --include='*.log' | tail -40")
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

// A remote cache whose download stalls (the site sends a file's headers and then nothing) reports
// no outcome: once no report has changed for the sync-up time-out (here one minute, the operator's
// setting, 1.2 seconds on the scaled clock) the baseline gives it up and fails, and the console's
// cause is that time-out, not what the run logged after it.
TEST_P(ContentDeliverySyncup, ARemoteCacheThatReportsNothingInTimeIsTheCause) {
    ASSERT_NO_FATAL_FAILURE(Prepare(m_site, {"/Windows/BinaryPayload/Base/payload0.dll"}));
    WriteFile(Home() + "/settings.ini", ReadFile(Home() + "/settings.ini") +
                                            "[UpdateFlags]\nnSyncup10PlusUpdatesTimeOutInMin=1\n");
    const auto baseline = Baseline("0.02");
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
