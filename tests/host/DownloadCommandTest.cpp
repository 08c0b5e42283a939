// upd-host download run as a real process on a home, against a download site the sample
// generator wrote, served over HTTPS on loopback by a real server: the source set by command (an
// FTP password stored encrypted, never in the clear), a whole download compared with `diff -r`
// against the cache the generator lays out for the site, a second run that finds nothing to do,
// and the refusals of values the system cannot use. What the run puts in the cache reaches the
// disk before its side is recorded (strace), a run killed before it flushed what it put in place
// records nothing, nothing is written through a link, a source that lies about sizes or sends
// nothing leaves no partial copy, and Ctrl-C and a failed run say how the run ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/download/support/SiteServer.h"
#include "tests/host/HostRecipe.h"
#include "tests/support/HostCommands.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

const char* const kAllSides =
    "SP10_1954_R2:1,SP10_1954_R2:3,SP10_1954_R2:16,SP9_9465_R1:1,SP9_9465_R1:3,SP9_9465_R1:16";

// The generated site (with the appliance patches or without) and the cache it stands for, in
// the folder "site" of a store folder written once per build of the generator. The cases only
// read it: the server serves it and diff compares with it.
fs::path GeneratedSite(bool appliance, bool sizes = false) {
    const fs::path folder =
        PreparedFolder(appliance ? "download-command-site-appliance"
                       : sizes   ? "download-command-site-sizes"
                                 : "download-command-site",
                       {UPD_SAMPLECACHE_BIN}, [appliance, sizes](const fs::path& made) {
                           std::vector<std::string> args{UPD_SAMPLECACHE_BIN,
                                                         "--root",
                                                         (made / "site").string(),
                                                         "--kind",
                                                         "downloadsite",
                                                         "--site-cache",
                                                         "--os",
                                                         "1,3,16",
                                                         "--sp",
                                                         "9,10",
                                                         "--updates",
                                                         "2",
                                                         "--sp-updates",
                                                         "1",
                                                         "--files",
                                                         "1",
                                                         "--file-size",
                                                         "512"};
                           if (appliance)
                               args.push_back("--site-appliance");
                           if (sizes)
                               args.push_back("--site-sizes");
                           auto g = RunCommand(args);
                           return g.exitCode == 0 ? std::string() : g.output;
                       });
    return folder.empty() ? folder : folder / "site";
}

// The home of the downloads: the central server is the client of the name it reaches itself
// under, on the site's service pack 10.
HomeRecipe DownloadRecipe() {
    return HomeRecipe("host-download",
                      {{"client", "add", MachineName(), "--add-packages", "--packages", "702"}}, {},
                      false, {{"settings", "set", "central version", "SP10_1954_R2"}});
}

class DownloadCommandTest : public testing::Test {
  protected:
    std::string Home() const { return (m_dir / "home").string(); }
    std::string Expected() const { return m_expected.string(); }
    CommandResult Host(std::vector<std::string> args) { return RunCommand(HostArgs(args)); }
    std::vector<std::string> HostArgs(std::vector<std::string> args) const {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return args;
    }
    std::string Sql(const std::string& query) {
        auto r = RunCommand({"sqlite3", Home() + "/updatepatches.db", query});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }

    // The site and the cache it stands for; a home whose central server is on the site's service
    // pack 10, the update tables told the generated hotfixes' binary sets; the certificates of
    // the site's server.
    void PrepareSite(bool appliance = false, bool sizes = false) {
        m_expected = GeneratedSite(appliance, sizes);
        ASSERT_FALSE(m_expected.empty());
        ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, DownloadRecipe(), Home()).failure, "");
        ASSERT_EQ(Sql("SELECT net_hostname FROM APP_Client WHERE id = 2"), MachineName() + "\n");
        // The update tables as init made them: the binary sets of the generated hotfixes (1, 3 and
        // 16) are found by the update OS init recorded for each, no row is added by hand.
        std::string error;
        ASSERT_TRUE(downloadtest::MakeTestCertificates((m_dir / "ca").string(), "Host Test CA",
                                                       m_certificates, error))
            << error;
    }

    // The options of a server of the generated site over HTTPS.
    downloadtest::SiteServer::Options Served() const {
        downloadtest::SiteServer::Options options;
        options.protocol = "https";
        options.root = Expected() + "/DownloadSite";
        options.certificates = m_certificates;
        return options;
    }
    CommandResult SetSource(const downloadtest::SiteServer& server) {
        auto set = Host({"download", "source", "--protocol", "https", "--server", server.Address(),
                         "--ca-file", m_certificates.caFile});
        EXPECT_EQ(set.exitCode, 0) << set.output;
        return set;
    }

    TempDir m_dir;
    fs::path m_expected;
    downloadtest::TestCertificates m_certificates;
};

TEST_F(DownloadCommandTest, AWholeDownloadOverHttpsGivesTheSitesCache) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = Expected() + "/DownloadSite";
    options.certificates = m_certificates;
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();

    auto set = Host({"download", "source", "--protocol", "https", "--server", server.Address(),
                     "--ca-file", m_certificates.caFile});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    auto run = Host({"download", "--side", kAllSides});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("SP9_9465_R1:16"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;

    // The per-update install maps and checksum files in a maintenance release's folder are not
    // named by the release's install map, so no download brings them.
    auto diff = RunShell(
        "diff -r -x DownloadSite -x UpdateFileInstallMap.xml -x "
        "UpdateFileInstallMap.xml.description -x updatesChecksum.txt '" +
        Expected() + "' '" + Home() + "/SoftwareCache'");
    EXPECT_EQ(diff.exitCode, 0) << diff.output;

    // The second run also logs its traces: the job is for the newest service pack it fetches,
    // whose folders give the source's server roots.
    setenv("UPD_LOG_LEVEL", "8", 1);
    auto again = Host({"download", "--check-only", "--side", kAllSides});
    unsetenv("UPD_LOG_LEVEL");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("checked 0 files pending"), std::string::npos) << again.output;
    auto roots = RunShell("grep -rh 'Server file root of OS' '" + Home() + "/Log Files'");
    EXPECT_NE(roots.output.find("/SP10_1954_R2/Windows]"), std::string::npos) << roots.output;
    EXPECT_NE(roots.output.find("/SP10_1954_R2/Unix]"), std::string::npos) << roots.output;
    EXPECT_EQ(roots.output.find("/SP9_"), std::string::npos) << roots.output;
}

// With --appliance the Windows, SQL server and Unix appliance patches of the domain's appliance
// clients come too and the Windows configuration is committed; the next check finds nothing.
TEST_F(DownloadCommandTest, TheApplianceOSPatchesComeWithTheirFlag) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite(true));
    Sql("INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'Windows Server 2019', 2), (6, 'SQL Server 2019', 1)");
    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = Expected() + "/DownloadSite";
    options.certificates = m_certificates;
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();
    auto set = Host({"download", "source", "--protocol", "https", "--server", server.Address(),
                     "--ca-file", m_certificates.caFile});
    ASSERT_EQ(set.exitCode, 0) << set.output;

    auto run = Host({"download", "--side", "SP10_1954_R2:3", "--appliance"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Four Windows patches, the SQL server patch and four Unix packages.
    EXPECT_NE(run.output.find("appliance: 9 files pending, 9 fetched; configuration committed"),
              std::string::npos)
        << run.output;
    for (const char* file : {"Windows/Base.msi", "MSSQL/SQLServerPatch.msp",
                             "QDApplianceConfig_Windows.xml", "Unix/repodata.tar"}) {
        auto cmp = RunCommand({"cmp", Expected() + "/DownloadSite/QDAppliance/" + file,
                               Home() + "/SoftwareCache/QDAppliance/" + file});
        EXPECT_EQ(cmp.exitCode, 0) << file << cmp.output;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchApplianceConfig"), "1\n");

    auto again = Host({"download", "--check-only", "--side", "SP10_1954_R2:3", "--appliance"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("appliance: 0 files pending"), std::string::npos) << again.output;
}

// One download at a time per home: while a run fetches (from a source that trickles its file),
// a second run on the same home is refused and names the first one's process; once the first
// has ended, a run is no longer refused.
TEST_F(DownloadCommandTest, OneDownloadAtATimePerHome) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = Expected() + "/DownloadSite";
    options.certificates = m_certificates;
    options.trickle = {"/Windows/version.txt"};
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();
    auto set = Host({"download", "source", "--protocol", "https", "--server", server.Address(),
                     "--ca-file", m_certificates.caFile});
    ASSERT_EQ(set.exitCode, 0) << set.output;

    ChildProcess first(HostArgs({"download", "--side", "SP10_1954_R2:3"}));
    const std::string lock = Home() + "/run/download.lock";
    const std::string pid = std::to_string(first.pid());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(lock) && ReadFile(lock) == pid + "\n"; }))
        << first.Output();
    auto second = Host({"download", "--check-only", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("is being downloaded into by process " + pid), std::string::npos)
        << second.output;
    EXPECT_TRUE(first.Running()) << "the first run goes on: " << first.Output();

    first.Stop(SIGKILL);
    auto third = Host({"download", "--check-only", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(third.output.find("is being downloaded into"), std::string::npos) << third.output;
    EXPECT_NE(third.output.find("SP10_1954_R2:3"), std::string::npos) << third.output;
}

// Setting the source again without --ca-file returns to the system's authorities, and `source`
// shows which authorities are trusted. --help tells the transfer limits and their settings.
TEST_F(DownloadCommandTest, TheSourceWithoutACaFileTrustsTheSystemsAuthorities) {
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), Home()).failure, "");
    const std::string ca = (m_dir / "ca.pem").string();
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    auto with = Host(
        {"download", "source", "--protocol", "https", "--server", "dl.example", "--ca-file", ca});
    ASSERT_EQ(with.exitCode, 0) << with.output;
    auto shown = Host({"download", "source"});
    EXPECT_NE(shown.output.find("CA file     " + ca), std::string::npos) << shown.output;

    for (const char* protocol : {"https", "ftp"}) {
        SCOPED_TRACE(protocol);
        std::vector<std::string> args = {"download", "source",   "--protocol",
                                         protocol,   "--server", "dl.example"};
        if (std::string(protocol) == "ftp")
            args.insert(args.end(), {"--user", "updates"});
        auto without = Host(args);
        ASSERT_EQ(without.exitCode, 0) << without.output;
        EXPECT_NE(without.output.find("checked against the system's authorities"),
                  std::string::npos)
            << without.output;
        shown = Host({"download", "source"});
        EXPECT_NE(shown.output.find("CA file     the system's authorities"), std::string::npos)
            << shown.output;
        EXPECT_EQ(shown.output.find(ca), std::string::npos) << shown.output;
        EXPECT_EQ(ReadFile(Home() + "/settings.ini").find("sDownloadCAFile"), std::string::npos);
        // Back to the file for the next protocol.
        ASSERT_EQ(Host({"download", "source", "--protocol", "https", "--server", "dl.example",
                        "--ca-file", ca})
                      .exitCode,
                  0);
    }

    auto help = Host({"download", "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("slower than 1024 bytes a second for 120 seconds"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("nDownloadLowSpeedBytesPerSec"), std::string::npos) << help.output;
}

// A Windows appliance configuration the run could not fetch is said so, with why (a transfer
// that failed told from a source that does not publish it), and nothing is said committed: the
// run fails and the database records no configuration. One sent without end is cut off at the
// limit of the source's lists (64 MiB) and told as a transfer that failed.
TEST_F(DownloadCommandTest, AnApplianceConfigurationNotFetchedIsNotCommitted) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite(true));
    Sql("INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'Windows Server 2019', 2)");
    const struct {
        const char* status;   // the site's answer, "CODE:TEXT"; "" for none
        const char* endless;  // a path text the site sends without end; "" for none
        const char* line;
    } cases[] = {
        {"500:QDApplianceConfig_Windows.xml", "",
         "; configuration not fetched: the transfer failed (failed 0x8000000f), not committed\n"},
        {"404:QDApplianceConfig_Windows.xml", "",
         "; configuration not fetched: the download source does not publish it, not "
         "committed\n"},
        {"", "QDApplianceConfig_Windows.xml",
         "; configuration not fetched: the transfer failed (failed 0x80000010), not committed\n"},
    };
    for (const auto& [fault, endless, line] : cases) {
        SCOPED_TRACE(std::string(fault) + endless);
        downloadtest::SiteServer::Options options;
        options.protocol = "https";
        options.root = Expected() + "/DownloadSite";
        options.certificates = m_certificates;
        if (*fault != '\0')
            options.statuses = {fault};
        if (*endless != '\0')
            options.endless = {endless};
        downloadtest::SiteServer server(options);
        ASSERT_TRUE(server.Running()) << server.Output();
        auto set = Host({"download", "source", "--protocol", "https", "--server", server.Address(),
                         "--ca-file", m_certificates.caFile});
        ASSERT_EQ(set.exitCode, 0) << set.output;

        auto run = Host({"download", "--side", "SP10_1954_R2:3", "--appliance"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("configuration committed"), std::string::npos) << run.output;
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchApplianceConfig"), "0\n");
        EXPECT_FALSE(
            fs::exists(Home() + "/SoftwareCache/QDAppliance/QDApplianceConfig_Windows.xml"));
        // Nothing of the refused transfer stays beside the configuration's place.
        for (const auto& entry : fs::directory_iterator(Home() + "/SoftwareCache/QDAppliance"))
            EXPECT_EQ(entry.path().filename().string().find("QDApplianceConfig_Windows"),
                      std::string::npos)
                << entry.path();
    }
}

// Runs `command` under strace with `options` (the calls to trace, faults to inject) added, the
// calls written to `trace` with the paths of their descriptors (-y). The leak check cannot run
// under a tracer; nothing else of the sanitizers changes.
std::vector<std::string> Traced(const std::string& trace, const std::vector<std::string>& options,
                                const std::vector<std::string>& command) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {
        "env",
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0",
        "strace",
        "-f",
        "-y",
        "-qq",
        "-o",
        trace};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The path strace names (-y) for the first descriptor of `call` in `line` ("" when none).
std::string FdPath(const std::string& line, const std::string& call) {
    const size_t at = line.find(call + "(");
    const size_t open = at == std::string::npos ? at : line.find('<', at);
    const size_t close = open == std::string::npos ? open : line.find(">", open);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// Every media file a download puts in the cache reaches the disk before its side's mark of an
// incomplete download goes and before the run writes the side's record to the database: a file
// put at a new name by the one flush of the file system (syncfs) after the last rename, or (a
// file that replaces one, or on a kernel before 5.8) by a flush under its partial name before its
// rename; its folder by that flush of the file system, or its own after the rename. A power cut
// cannot leave a recorded side whose files the disk lost. strace shows the order of the calls.
TEST_F(DownloadCommandTest, AFetchedFileReachesTheDiskBeforeItsSideIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    const std::string trace = (m_dir / "strace.txt").string();
    const auto run = RunCommand(Traced(
        trace, {"-e", "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,unlinkat,pwrite64"},
        HostArgs({"download", "--side", "SP10_1954_R2:3"})));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The calls in order.
    std::vector<std::string> lines;
    {
        std::istringstream in(ReadFile(trace));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    struct Placed {
        size_t at;
        std::string folder;
        std::string name;
        bool newName;  // renamed so as to replace no file
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < lines.size(); ++i) {
        // renameat(<folder>, "x.partial", <folder>, "x") or rename("/f/x.partial", "/f/x"), that
        // succeeded.
        const size_t partial = lines[i].find(".partial\", ");
        if (partial == std::string::npos || lines[i].find("rename") == std::string::npos ||
            lines[i].find(") = 0") == std::string::npos)
            continue;
        const size_t quote = lines[i].rfind('"', partial);
        std::string folder = FdPath(lines[i], "renameat");
        std::string name = lines[i].substr(quote + 1, partial - quote - 1);
        if (folder.empty()) {
            folder = fs::path(name).parent_path().string();
            name = fs::path(name).filename().string();
        }
        placed.push_back({i, folder, name, lines[i].find("RENAME_NOREPLACE") != std::string::npos});
    }
    ASSERT_GT(placed.size(), 5u) << run.output;
    const std::string database = fs::canonical(Home() + "/updatepatches.db").string();
    size_t record = placed.back().at;
    while (record < lines.size() &&
           FdPath(lines[record], "pwrite64").rfind(database, 0) == std::string::npos)
        ++record;
    ASSERT_LT(record, lines.size()) << "the run records its sides";
    const std::string os =
        fs::canonical(Home() + "/SoftwareCache/QDMedia/11.0.0/SP10_1954_R2/Windows/BinaryPayload")
            .string();
    size_t unmark = 0;
    while (unmark < lines.size() &&
           !(FdPath(lines[unmark], "unlinkat") == os &&
             lines[unmark].find("\".download-incomplete\"") != std::string::npos))
        ++unmark;
    ASSERT_LT(unmark, record) << "the side's mark goes before its record";
    const std::string cache = fs::canonical(Home() + "/SoftwareCache").string();
    for (const Placed& file : placed) {
        SCOPED_TRACE(file.folder + "/" + file.name);
        bool contentFlushed = false;
        for (size_t i = 0; i < file.at && !contentFlushed; ++i)
            contentFlushed =
                FdPath(lines[i], "fsync") == file.folder + "/" + file.name + ".partial";
        // The file system that holds the cache, flushed whole.
        bool wholeFlushed = false;
        for (size_t i = file.at + 1; i < unmark && !wholeFlushed; ++i)
            wholeFlushed = cache.rfind(FdPath(lines[i], "syncfs"), 0) == 0 &&
                           !FdPath(lines[i], "syncfs").empty();
        bool folderFlushed = wholeFlushed;
        for (size_t i = file.at + 1; i < unmark && !folderFlushed; ++i)
            folderFlushed = FdPath(lines[i], "fsync") == file.folder;
        EXPECT_TRUE(contentFlushed || (file.newName && wholeFlushed));
        EXPECT_TRUE(folderFlushed);
    }
}

// A download killed (SIGKILL) at a chosen call records nothing and removes no mark: once two
// files are renamed to their names with their writeback only started, and once every file is in
// place but before the flush of the file system that the side rests on (the one on the cache's
// folder: strace -P leaves the early flushes, made through folders below it, alone). What a later
// run finds at the files' names is checked against their lists before it counts; it completes the
// side and records it, and the cache then holds the site's files.
TEST_F(DownloadCommandTest, AKillBeforeTheFlushRecordsNothingAndTheNextRunCompletesTheSide) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    const std::string side = "QDMedia/11.0.0/SP10_1954_R2/Windows/BinaryPayload";
    const std::string inCache = Home() + "/SoftwareCache/" + side;
    const struct {
        const char* name;
        bool atFlush;
        const char* inject;
    } points[] = {{"at the third file's rename", false, "inject=renameat2:signal=KILL:when=3"},
                  {"at the flush of the file system", true, "inject=syncfs:signal=KILL"}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        fs::remove_all(Home());
        ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, DownloadRecipe(), Home()).failure, "");
        ASSERT_EQ(SetSource(server).exitCode, 0);
        const std::string cache = fs::canonical(Home() + "/SoftwareCache").string();
        const std::string trace = (m_dir / "killed.txt").string();
        std::vector<std::string> options = {"-e", "trace=syncfs,renameat2", "-e", point.inject};
        if (point.atFlush)
            options.insert(options.end(), {"-P", cache});
        const auto killed =
            RunCommand(Traced(trace, options, HostArgs({"download", "--side", "SP10_1954_R2:3"})));
        EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), "0\n");
        EXPECT_TRUE(fs::exists(inCache + "/.download-incomplete"));
        // Killed where the case says: two files put in place, the third's rename; or every file
        // in place, the flush of the file system on the cache.
        const auto inPlace = RunShell("find '" + inCache +
                                      "' -type f ! -name '*.partial' ! -name "
                                      "'.download-incomplete' | wc -l");
        const std::string calls = ReadFile(trace);
        size_t renames = 0;
        bool cacheFlushed = false;
        std::istringstream lines(calls);
        for (std::string line; std::getline(lines, line);) {
            renames += line.find("renameat2(") != std::string::npos &&
                       line.find(".partial\", ") != std::string::npos;
            cacheFlushed = cacheFlushed || FdPath(line, "syncfs") == cache;
        }
        EXPECT_EQ(cacheFlushed, point.atFlush) << calls;
        if (point.atFlush) {
            EXPECT_GT(std::stoi(inPlace.output), 5) << inPlace.output;
        } else {
            EXPECT_EQ(renames, 3u) << calls;
            EXPECT_EQ(std::stoi(inPlace.output), 2) << inPlace.output;
        }

        auto again = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_FALSE(fs::exists(inCache + "/.download-incomplete"));
        EXPECT_NE(Sql("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), "0\n");
        auto diff = RunShell(
            "diff -r -x UpdateFileInstallMap.xml -x "
            "UpdateFileInstallMap.xml.description -x updatesChecksum.txt '" +
            Expected() + "/" + side + "' '" + inCache + "'");
        EXPECT_EQ(diff.exitCode, 0) << diff.output;
    }
}

// Nothing of a download lands outside the cache through a link: a folder below a service pack's
// OS folder that is a link to a folder elsewhere is refused and left as it is, the files below it
// are not fetched and the side fails, naming why in the log.
TEST_F(DownloadCommandTest, AFolderLinkInTheCacheIsNotWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    const fs::path outside = m_dir / "outside";
    fs::create_directories(outside);
    const fs::path link = fs::path(Home()) /
                          "SoftwareCache/QDMedia/11.0.0/SP10_1954_R2/Windows/BinaryPayload/"
                          "LooseUpdates";
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside, link);

    auto run = Host({"download", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(RunShell("find '" + outside.string() + "' -mindepth 1").output, "");
    EXPECT_NE(RunShell("grep -rh 'a link is in the place of the folder' '" + Home() + "/Log Files'")
                  .output,
              "");
}

// A link in the place of the media folder, or of a release's folder in it, leading out of the
// cache: the run fails before any side is checked, and its console says why (the refused path, as
// logged), not only that the log does; nothing is written through the link, which stays. The next
// run says the same.
TEST_F(DownloadCommandTest, AMediaFolderLinkIsTheCauseOnTheConsole) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    const fs::path media = fs::path(Home()) / "SoftwareCache/QDMedia";
    const fs::path outside = m_dir / "outside";
    for (const fs::path& link : {media, media / "11.0.0"}) {
        SCOPED_TRACE(link.string());
        fs::remove_all(media);
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        for (const int run : {1, 2}) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto r = Host({"download", "--side", "SP10_1954_R2:3"});
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("the run failed, no side checked"), std::string::npos)
                << r.output;
            const std::string cause = "download: cause (logged): Refusing path [" +
                                      (media / "11.0.0/SP10_1954_R2").string() + "]";
            const std::string line = LineWith(r.output, "download: cause (logged): ");
            EXPECT_EQ(line.rfind(cause, 0), 0u) << r.output;
            EXPECT_NE(line.find("] outside the media root [" + Home() + "/SoftwareCache]"),
                      std::string::npos)
                << r.output;
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(RunShell("find '" + outside.string() + "' -mindepth 1").output, "");
        }
    }
}

// A symbolic link at a media file's own name, to a file outside the cache, is never followed out
// of the cache nor replaced: whether the file it leads to has the listed bytes (the check would
// count it as present) or other bytes (the fetch would rename the new file over it), the run
// refuses it and says so, fails, and leaves the link and the file it leads to as they are. So is
// a link in the place of a folder that leads to the listed files. Once the operator takes the
// link away, the next run fetches the files into their places.
TEST_F(DownloadCommandTest, ALinkAtAFilesNameIsRefusedNeitherFollowedNorReplaced) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    auto first = Host({"download", "--side", "SP10_1954_R2:3"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string base = "QDMedia/11.0.0/SP10_1954_R2/Windows/BinaryPayload/Base";
    const fs::path folder = fs::path(Home()) / "SoftwareCache" / base;
    const fs::path file = folder / "payload0.dll";
    const std::string listed = ReadFile(Expected() + "/" + base + "/payload0.dll");
    ASSERT_FALSE(listed.empty());
    const fs::path outside = m_dir / "outside";
    const struct {
        const char* name;
        bool folderLink;    // the link is in the place of the folder Base, else of the file
        std::string bytes;  // of the file outside the cache the link leads to
    } cases[] = {{"a file link to the listed bytes", false, listed},
                 {"a file link to other bytes", false, "not the listed bytes\n"},
                 {"a folder link to the listed files", true, listed}};
    for (const auto& [name, folderLink, bytes] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(outside);
        fs::create_directories(outside);
        std::ofstream(outside / "payload0.dll") << bytes;
        const fs::path link = folderLink ? folder : file;
        fs::remove_all(link);
        fs::create_symlink(folderLink ? outside : outside / "payload0.dll", link);
        const auto before = RunShell("cd '" + outside.string() + "' && ls -l --full-time");

        auto run = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Refusing file [" + file.string() + "]"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find((folderLink ? "a link is in the place of the folder " +
                                                    folder.string() + " on its way"
                                              : std::string("it is a symbolic link")) +
                                  ", which the cache never follows nor replaces"),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadFile((outside / "payload0.dll").string()), bytes);
        EXPECT_EQ(RunShell("cd '" + outside.string() + "' && ls -l --full-time").output,
                  before.output);
        EXPECT_EQ(RunShell("find '" + Home() + "/SoftwareCache' -name '*.partial'").output, "");
        fs::remove(link);
    }
    auto again = Host({"download", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(ReadFile(file.string()), listed);
}

// The same for the appliance files, whose fetch comes without a side's check before it: a link at
// the name of a Windows appliance patch (leading to the listed bytes, which the check would count
// as present) or at the name of the Windows appliance configuration (which the fetched one would
// replace) is refused by the fetch and said so, and left as it is with what it leads to; nothing
// is committed.
TEST_F(DownloadCommandTest, ALinkAtAnApplianceFilesNameIsRefusedByTheFetch) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite(true));
    auto recorded = Host(
        {"client", "appliance", MachineName(), "--os", "Windows Server 2019", "--type", "windows"});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    auto first = Host({"download", "--side", "SP10_1954_R2:3", "--appliance"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(Sql("SELECT COUNT(*) FROM PatchApplianceConfig"), "1\n");
    const struct {
        const char* file;  // below the appliance folder
        const char* line;  // what the run says
    } cases[] = {
        {"Windows/Base.msi", "it is a symbolic link, which the cache never follows nor replaces"},
        {"QDApplianceConfig_Windows.xml",
         "configuration not put in place (failed 0x8000000f): a symbolic link is at its name, "
         "which the cache never follows nor replaces, not committed"},
    };
    for (const auto& [file, line] : cases) {
        SCOPED_TRACE(file);
        const fs::path local = fs::path(Home()) / "SoftwareCache/QDAppliance" / file;
        const fs::path outside = m_dir / "outside";
        fs::remove(outside);
        fs::copy_file(local, outside);
        const std::string bytes = ReadFile(outside.string());
        fs::remove(local);
        fs::create_symlink(outside, local);

        auto run = Host({"download", "--side", "SP10_1954_R2:3", "--appliance"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("configuration committed"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_symlink(local));
        EXPECT_EQ(fs::read_symlink(local), outside);
        EXPECT_EQ(ReadFile(outside.string()), bytes);
        EXPECT_EQ(RunShell("find '" + Home() +
                           "/SoftwareCache' -name '*.partial' -o -name "
                           "'*.new'")
                      .output,
                  "");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchApplianceConfig"), "1\n");
        fs::remove(local);
        fs::copy_file(outside, local);
    }
}

// A source that tells each file's size and then will not send it (HEAD answers, GET fails with
// 500) fails the run and leaves no partial copy in the cache; the next run, against a source
// that sends, gives the whole cache.
TEST_F(DownloadCommandTest, AFetchThatGetsNoByteLeavesNoPartialCopy) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    {
        downloadtest::SiteServer::Options options = Served();
        options.getStatuses = {"500:/Windows/BinaryPayload/", "500:/Updates/"};
        downloadtest::SiteServer server(options);
        ASSERT_TRUE(server.Running()) << server.Output();
        ASSERT_EQ(SetSource(server).exitCode, 0);
        auto run = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(RunShell("find '" + Home() + "/SoftwareCache' -name '*.partial'").output, "");
    }
    downloadtest::SiteServer server(Served());
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    auto again = Host({"download", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(RunShell("find '" + Home() + "/SoftwareCache' -name '*.partial'").output, "");
}

// A source that says a file is far larger than it is (200 MiB told for a file of 512 bytes) and
// then sends it without end: where the media list gives the file's size, that size bounds the
// transfer, whatever the source tells; the file fails, its side fails, nothing of it stays. Where
// no list gives a size (a hotfix), the size the source tells may not pass the limit the settings
// name: over it, the file is refused before it is asked for. --help says which bound holds.
TEST_F(DownloadCommandTest, AFileIsBoundedByItsListedSizeElseByTheTellingAndTheLimit) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite(false, true));
    const std::string requests = (m_dir / "requests.txt").string();
    const struct {
        const char* file;   // a path text of the site
        const char* limit;  // nDownloadMaxUnlistedFileBytes; null: not set
        const char* logged;
        bool asked;  // whether the file is asked for (GET)
    } cases[] = {
        {"BinaryPayload/Base/payload0.dll", nullptr, "is larger than [512] bytes, refused", true},
        {"winx64_11.0.0B80_1033.bin", "1048576",
         "The source tells [209715200] bytes for [WinX64/V11B80/Updates/winx64_11.0.0B80_1033.bin"
         "], more than the [1048576] a file whose list gives no size may have",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(requests);
        if (c.limit != nullptr)
            std::ofstream(Home() + "/settings.ini", std::ios::app)
                << "[UpdateFlags]\nnDownloadMaxUnlistedFileBytes=" << c.limit << "\n";
        downloadtest::SiteServer::Options options = Served();
        options.headSizes = {std::string(c.file) + ":209715200"};
        options.endless = {c.file};
        options.requestLog = requests;
        downloadtest::SiteServer server(options);
        ASSERT_TRUE(server.Running()) << server.Output();
        ASSERT_EQ(SetSource(server).exitCode, 0);
        auto run = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(
            RunShell("grep -rhF '" + std::string(c.logged) + "' '" + Home() + "/Log Files'").output,
            "")
            << c.logged;
        EXPECT_EQ(ReadFile(requests).find(c.file) != std::string::npos, c.asked);
        EXPECT_EQ(RunShell("find '" + Home() + "/SoftwareCache' -name '*" +
                           fs::path(c.file).filename().string() + "*'")
                      .output,
                  "");
    }
    auto help = Host({"download", "--help"});
    EXPECT_NE(help.output.find("a file whose list gives its size may not grow past it"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("nDownloadMaxUnlistedFileBytes (bytes, 8589934592 unless set)"),
              std::string::npos)
        << help.output;
}

// Ctrl-C, and then SIGTERM, while a file is in transfer (from a source that trickles it) end the
// run with exit status 128 + the signal's number and say, as every stopped command does, how it
// was stopped, what it fetched, what it keeps (the partial copy of the file in transfer, as many
// as are left on the disk) and what the next run does; nothing of the run is recorded. The next
// run resumes the copy from where it stopped and completes the side.
TEST_F(DownloadCommandTest, CtrlCSaysWhatTheRunDidKeptAndWhatTheNextRunDoes) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    // A hotfix: the side's media and maintenance release come before it.
    const char* const kTrickled = "WinX64/V11B80/Updates/winx64_11.0.0B80_1033.bin";
    const std::string partial =
        Home() +
        "/SoftwareCache/QDMedia/11.0.0/SP10_1954_R2/Windows/"
        "BinaryPayload/LooseUpdates/Updates/winx64_11.0.0B80_1033.bin.partial";
    const struct {
        int signal;
        const char* how;
    } stops[] = {{SIGINT, "interrupted (Ctrl-C)"}, {SIGTERM, "stopped (SIGTERM)"}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.how);
        const std::uintmax_t before = fs::exists(partial) ? fs::file_size(partial) : 0;
        downloadtest::SiteServer::Options options = Served();
        options.trickle = {kTrickled};
        downloadtest::SiteServer server(options);
        ASSERT_TRUE(server.Running()) << server.Output();
        ASSERT_EQ(SetSource(server).exitCode, 0);
        ChildProcess run(HostArgs({"download", "--side", "SP10_1954_R2:3"}));
        ASSERT_TRUE(WaitFor([&] {
            std::error_code error;
            return fs::file_size(partial, error) >= before + 5 && !error;
        })) << run.Output();
        EXPECT_EQ(run.Stop(stop.signal), 128 + stop.signal) << run.Output();
        const std::string output = run.Output();
        EXPECT_NE(output.find(std::string("download: ") + stop.how + " while fetching: "),
                  std::string::npos)
            << output;
        // As many fetched as the cache holds files, each in its place (the writer lock the
        // stopped run held stays as its file, for the next run to take).
        const auto inPlace = RunShell("find '" + Home() +
                                      "/SoftwareCache' -type f ! -name '*.partial' ! -name "
                                      "'.download-incomplete' ! -name CacheWriter.lock | wc -l")
                                 .output;
        // The second run has only the trickled file left to fetch.
        if (stop.signal == SIGINT) {
            EXPECT_NE(output.find("while fetching: " + inPlace.substr(0, inPlace.find('\n')) +
                                  " of 32 file(s) fetched ("),
                      std::string::npos)
                << output << inPlace;
            EXPECT_NE(output.find("each checked and in its place\n"), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find("while fetching: none of 1 file(s) fetched yet\n"),
                      std::string::npos)
                << output;
        }
        const auto onDisk =
            RunShell("find '" + Home() + "/SoftwareCache' -name '*.partial' | wc -l").output;
        EXPECT_NE(
            output.find("download: kept: " + onDisk.substr(0, onDisk.find('\n')) + " partial cop"),
            std::string::npos)
            << output << onDisk;
        EXPECT_NE(output.find("download: no side of this run was recorded in the database\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("download: the next 'upd-host download' checks the cache again and "
                              "fetches only what is missing, resuming the partial copies\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(RunShell("find '" + Home() + "/SoftwareCache' -name '*.partial' -empty").output,
                  "");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchCacheContent WHERE ClientId = 2"), "0\n");
    }
    const std::uintmax_t kept = fs::file_size(partial);
    downloadtest::SiteServer::Options options = Served();
    options.requestLog = (m_dir / "requests.txt").string();
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    auto again = Host({"download", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(ReadFile(options.requestLog)
                  .find(std::string(kTrickled) + " bytes=" + std::to_string(kept) + "-"),
              std::string::npos)
        << ReadFile(options.requestLog);
    EXPECT_FALSE(fs::exists(partial));
}

// A side that fails on a checksum (the site sends a payload file that is not the one its list
// names) fails the run, and the run says the status it ended with, as every failed run does.
TEST_F(DownloadCommandTest, ARunFailedOnAChecksumSaysItsStatus) {
    ASSERT_NO_FATAL_FAILURE(PrepareSite());
    const fs::path site = m_dir / "site";
    fs::copy(Expected() + "/DownloadSite", site, fs::copy_options::recursive);
    const fs::path payload =
        site / "QDMedia/11.0.0/SP10_1954_R2/Windows/BinaryPayload/Base/payload0.dll";
    const std::string bytes = ReadFile(payload.string());
    ASSERT_FALSE(bytes.empty());
    fs::remove(payload);
    std::ofstream(payload, std::ios::binary) << std::string(bytes.size(), 'X');
    downloadtest::SiteServer::Options options = Served();
    options.root = site.string();
    downloadtest::SiteServer server(options);
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_EQ(SetSource(server).exitCode, 0);
    auto run = Host({"download", "--side", "SP10_1954_R2:3"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("failed 0x80000010"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("download: the job ended with status 0x80000010 (the log says why)"),
              std::string::npos)
        << run.output;
}

// An FTP source's password is read from a file and stored encrypted; `source` shows only that
// one is stored. Values the system cannot use are refused and change nothing.
TEST_F(DownloadCommandTest, TheSourceIsSetByCommandWithItsPasswordEncrypted) {
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), Home()).failure, "");
    const std::string file = (m_dir / "password").string();
    std::ofstream(file) << "s3cret-Passw0rd\n";
    auto set = Host({"download", "source", "--protocol", "ftp", "--server", "127.0.0.1:2121",
                     "--user", "updates", "--password-file", file, "--passive"});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    const std::string stored = Sql("SELECT FTPPassword FROM PatchDownloadConfig WHERE id = 1");
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_GT(stored.size(), 8u);
    // What follows only reads the source or is refused: it runs side by side.
    const std::vector<std::vector<std::string>> refused = {
        {"--protocol", "gopher", "--server", "example.com"},
        {"--protocol", "https", "--server", "https://example.com"},
        {"--protocol", "https", "--server", "user:pw@example.com"},
        {"--protocol", "https", "--server", "example.com", "--lists", "file:///etc"},
        {"--protocol", "ftp", "--server", "example.com"},
    };
    std::vector<std::vector<std::string>> commands = {HostArgs({"download", "source"}),
                                                      HostArgs({"download", "--side", "SP10:1"})};
    for (const auto& args : refused) {
        std::vector<std::string> command = {"download", "source"};
        command.insert(command.end(), args.begin(), args.end());
        commands.push_back(HostArgs(command));
    }
    const auto runs = RunCommands(commands);
    const auto& show = runs[0];
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_NE(show.output.find("stored encrypted"), std::string::npos) << show.output;
    EXPECT_EQ(show.output.find("s3cret"), std::string::npos);
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(runs[2 + i].exitCode, 2) << refused[i][1] << " " << refused[i][3];
    EXPECT_EQ(Sql("SELECT DownloadProtocol FROM PatchDownloadConfig WHERE id = 1"), "FTP\n");
    const auto& bad = runs[1];
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("is not SP<n>_<transaction>_R<revision>:<OS id>"), std::string::npos)
        << bad.output;
}

}  // namespace
