// What upd-host download records when some sides fail, run as a real process on a home of each
// engine against a download site the sample generator wrote (service pack 10), served
// over HTTPS on loopback: a side whose maintenance release cannot be listed fails alone while
// every other side is fetched and recorded; a file two sides share that changed on the site
// fails both, and only the sound side reaches the content rows. A failed side keeps the mark of
// its incomplete download, and sync-cache does not record it until a download completes it.
// Trees are compared with `diff -r` against the cache the generator lays out for the site, rows
// are read with sqlite3 or psql.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/download/support/SiteServer.h"
#include "tests/support/HomeEngine.h"
#include "tests/support/HostCommands.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

const char* const kReleaseFolder = "QDMedia/11.0.0";

// The central cache's content rows, one "SP_transaction_OS" per line.
const char* const kRowsQuery =
    "SELECT SPMajor || '_' || TransactionId || '_' || OSId FROM PatchCacheContent WHERE ClientId "
    "= 2 ORDER BY SPMajor, OSId";

// The site of service pack 10 and the cache a download of it leaves, written once per build of
// the generator and copied by every case (one may change its copy). The fewest files that show
// what the cases check: a binary per side, the shared version file and a maintenance release (its
// install map) per side, no hotfixes or updates.
fs::path GeneratedSite() {
    return PreparedFolder(
        "download-result-site-sp10", {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
            auto g = RunCommand({UPD_SAMPLECACHE_BIN, "--root", folder.string(), "--kind",
                                 "downloadsite", "--site-cache", "--os", "1,3,16", "--sp", "10",
                                 "--updates", "0", "--sp-updates", "0", "--files", "1",
                                 "--file-size", "256"});
            return g.exitCode == 0 ? std::string() : g.output;
        });
}

// The name of service pack 10's folder in the generated cache below `generated`
// ("SP10_<transaction>_R<revision>"), or "" when it has none.
std::string Sp10Name(const fs::path& generated) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(generated / kReleaseFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("SP10_", 0) == 0)
            return name;
    }
    return std::string();
}

// How the site below `generated` is served over HTTPS with `certificates`.
downloadtest::SiteServer::Options SiteOptions(const fs::path& generated,
                                              const downloadtest::TestCertificates& certificates) {
    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = (generated / "DownloadSite").string();
    options.certificates = certificates;
    return options;
}

// Makes the state every case of DownloadRemoteCacheTest starts from on `home`: sides 1 and 3 of
// service pack 10 downloaded from the site below `generated` (GeneratedSite()), served for this
// run only with `certificates`, and recorded by sync-cache. Both come from the store of prepared
// folders, which makes one folder at a time: they are asked for before the home is made.
// Its recipe runs it once per engine and build, and each case copies the home, as a sanitized
// download and sync-cache take many seconds on a busy machine. "" when every command succeeded,
// else what the failing one said.
std::string DownloadAndRecordSidesOneAndThree(const fs::path& generated,
                                              const downloadtest::TestCertificates& certificates,
                                              const fs::path& home) {
    const std::string sp10 = Sp10Name(generated);
    if (sp10.empty())
        return "no service pack 10 in " + generated.string();
    downloadtest::SiteServer server(SiteOptions(generated, certificates));
    if (!server.Running())
        return server.Output();
    const std::vector<std::vector<std::string>> commands{
        {"download", "source", "--protocol", "https", "--server", server.Address(), "--ca-file",
         certificates.caFile},
        {"download", "--side", sp10 + ":1," + sp10 + ":3"},
        {"sync-cache", "--mode", "both"}};
    return RunOnHome(UPD_HOST_BIN, commands, home);
}

class DownloadResultTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        const fs::path generated = GeneratedSite();
        ASSERT_FALSE(generated.empty());
        // Links to the generated files (copies where the store is on another file system): a
        // case that changes a file replaces it.
        const std::string from = "'" + generated.string() + "' '" + Expected() + "'";
        auto g = RunShell("cp -al " + from + " 2>/dev/null || { rm -rf '" + Expected() +
                          "' && cp -a " + from + "; }");
        ASSERT_EQ(g.exitCode, 0) << g.output;
        fs::remove(Expected() + "/.prepared");  // the store's mark
        m_sp10 = Sp10Name(Expected());
        ASSERT_FALSE(m_sp10.empty());
        // The central server is the client of the name it reaches itself under, on service pack
        // 10.
        std::vector<std::vector<std::string>> commands{
            {"client", "add", MachineName(), "--add-packages", "--packages", "702"}};
        if (m_withRemoteCache)
            commands.push_back(
                {"client", "add", "cache-16", "--release", "16", "--host", "127.0.0.1", "--cert"});
        // The home with the remote cache downloads with the new download model, which its
        // cases choose with the settings command.
        std::vector<std::vector<std::string>> afterwards{
            {"settings", "set", "central version", m_sp10}};
        if (m_withRemoteCache)
            afterwards.push_back({"settings", "set", "Use New Download", "1"});
        std::string error;
        ASSERT_TRUE(downloadtest::MakeTestCertificates((m_dir->path() / "ca").string(),
                                                       "Result Test CA", m_certificates, error))
            << error;
        m_recipe =
            HomeRecipe(m_withRemoteCache ? "download-result-remote-cache" : "download-result",
                       commands, RecipeServer(GetParam()), false, afterwards);
        if (m_withRemoteCache) {
            m_recipe.finish = [generated, certificates = m_certificates](const fs::path& home) {
                return DownloadAndRecordSidesOneAndThree(generated, certificates, home);
            };
            m_recipe.finishName = "sides 1 and 3 of service pack 10 downloaded and recorded";
            m_recipe.finishPrograms = {UPD_SAMPLECACHE_BIN};
        }
        // The update tables as init and the commands made them, no row is added by hand.
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        m_remoteCache.reset();
        m_server.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    // Serves the site over HTTPS, answering 404 for paths that hold one of `missing` and sending
    // those that hold one of `trickled` a byte a tenth of a second, and makes it the home's
    // download source.
    // `held` as SiteServer::Options::holds.
    void Serve(std::vector<std::string> missing = {}, std::vector<std::string> trickled = {},
               std::vector<std::string> held = {}) {
        m_server.reset();
        auto options = SiteOptions(Expected(), m_certificates);
        options.trickle = std::move(trickled);
        options.holds = std::move(held);
        for (const std::string& path : missing) options.statuses.push_back("404:" + path);
        m_server = std::make_unique<downloadtest::SiteServer>(options);
        ASSERT_TRUE(m_server->Running()) << m_server->Output();
        auto set = Host({"download", "source", "--protocol", "https", "--server",
                         m_server->Address(), "--ca-file", m_certificates.caFile});
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Cache() const { return Home() + "/SoftwareCache"; }
    std::string Expected() const { return (m_dir->path() / "expected").string(); }
    std::string Sp10Folder() const { return std::string(kReleaseFolder) + "/" + m_sp10; }
    std::string Sp10Sides() const { return m_sp10 + ":1," + m_sp10 + ":3," + m_sp10 + ":16"; }
    // The content row of a side of service pack 10, as kRowsQuery gives it.
    std::string Sp10Row(int os) const {
        return m_sp10.substr(2, m_sp10.find("_R") - 2) + "_" + std::to_string(os);
    }
    std::vector<std::string> HostArgs(std::vector<std::string> args) const {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return args;
    }
    CommandResult Host(std::vector<std::string> args) { return RunCommand(HostArgs(args)); }
    // The partial copies of fetches under way below `folder`.
    static std::vector<fs::path> PartialCopies(const std::string& folder) {
        std::vector<fs::path> copies;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".partial")
                copies.push_back(it->path());
        return copies;
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    // The OS folder of a side of service pack 10 in the cache.
    std::string OSFolder(int os) const {
        const char* folder = os == 1   ? "Windows/BinaryPayload32"
                             : os == 3 ? "Windows/BinaryPayload"
                                       : "Unix/linux-x8664";
        return Cache() + "/" + Sp10Folder() + "/" + folder;
    }
    // Whether the side's OS folder holds the mark of a download that did not complete it.
    bool Marked(int os) const { return fs::exists(OSFolder(os) + "/.download-incomplete"); }
    // The line of the result table that starts with `side`.
    static std::string Row(const std::string& output, const std::string& side) {
        const size_t at = output.find("\n" + side + " ");
        return at == std::string::npos ? std::string()
                                       : output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    }

    // `diff -r` of the home's cache against the generated cache of service pack 10, without the
    // folders `without` below it: "" when they are the same.
    std::string DiffSp10(const std::vector<std::string>& without) {
        const std::string layout = (m_dir->path() / "layout").string();
        fs::remove_all(layout);
        auto copy =
            RunShell("mkdir -p '" + layout + "/" + kReleaseFolder + "' && cp -al '" + Expected() +
                     "/" + Sp10Folder() + "' '" + layout + "/" + kReleaseFolder + "/'");
        if (copy.exitCode != 0)
            return copy.output;
        for (const std::string& folder : without)
            fs::remove_all(layout + "/" + Sp10Folder() + "/" + folder);
        // The per-update install maps and checksum files in a maintenance release's folder are
        // not named by the release's install map, so no download brings them.
        auto diff = RunShell(
            "diff -r -x UpdateFileInstallMap.xml -x UpdateFileInstallMap.xml.description -x "
            "updatesChecksum.txt '" +
            layout + "' '" + Cache() + "'");
        return diff.exitCode == 0 ? std::string() : diff.output + "(diff failed)";
    }

    // The home also registers cache-16, a remote cache of release 16 with its certificate.
    bool m_withRemoteCache = false;
    std::unique_ptr<ChildProcess> m_remoteCache;  // upd-peer serve as cache-16's remote cache
    std::unique_ptr<TempDir> m_dir;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
    downloadtest::TestCertificates m_certificates;
    std::unique_ptr<downloadtest::SiteServer> m_server;
    std::string m_sp10;  // "SP10_<transaction>_R<revision>"
};
UPD_HOME_ENGINES(DownloadResultTest);

// The site cannot give the maintenance release's install map of one side: that side's
// maintenance release fails when it is checked, and the run still fetches everything else of
// every side, records the two whole sides, and ends with status 1 naming the failure. The side
// that failed keeps its mark and is not recorded, as sync-cache would not record it either.
TEST_P(DownloadResultTest, ASideWhoseMaintenanceReleaseCannotBeListedFailsAlone) {
    const std::string pack = "Windows/BinaryPayload32/LooseUpdates/CU1";
    ASSERT_NO_FATAL_FAILURE(
        Serve({Sp10Folder() + "/" + pack + "/Config/CumulativeUpdatePackInstallMap.xml"}));
    auto run = Host({"download", "--side", Sp10Sides()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string failed = Row(run.output, m_sp10 + ":1");
    EXPECT_NE(failed.find("failed 0x80000010"), std::string::npos) << failed << "\n" << run.output;
    EXPECT_NE(failed.find("failed"), std::string::npos) << run.output;
    for (int os : {3, 16}) {
        const std::string row = Row(run.output, m_sp10 + ":" + std::to_string(os));
        EXPECT_EQ(row.find("failed"), std::string::npos) << run.output;
        EXPECT_NE(row.find(" ok"), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find("the job ended with status 0x80000010"), std::string::npos)
        << run.output;
    // The failed side keeps the mark of its incomplete download, the others have none.
    EXPECT_TRUE(Marked(1));
    EXPECT_FALSE(Marked(3));
    EXPECT_FALSE(Marked(16));
    fs::remove(OSFolder(1) + "/.download-incomplete");
    // Everything but the maintenance release that could not be listed is in the cache.
    EXPECT_EQ(DiffSp10({pack}), "");
    EXPECT_FALSE(fs::exists(Cache() + "/" + Sp10Folder() + "/" + pack));
    // The two whole sides' media are recorded.
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(3) + "\n" + Sp10Row(16));
}

// The Windows version file, which both Windows sides list, changed on the site: neither Windows
// side succeeds, and only the Unix side reaches the content rows; a second run with the site
// repaired completes and records them.
TEST_P(DownloadResultTest, AChangedSharedFileRecordsOnlyTheSoundSide) {
    const std::string shared =
        Expected() + "/DownloadSite/" + Sp10Folder() + "/Windows/version.txt";
    fs::remove(shared);  // a link to the generated file: replaced, not written through
    std::ofstream(shared) << "not the listed bytes\n";
    ASSERT_NO_FATAL_FAILURE(Serve());
    auto run = Host({"download", "--side", Sp10Sides()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (int os : {1, 3})
        EXPECT_NE(Row(run.output, m_sp10 + ":" + std::to_string(os)).find("failed"),
                  std::string::npos)
            << run.output;
    EXPECT_EQ(Row(run.output, m_sp10 + ":16").find("failed"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(Cache() + "/" + Sp10Folder() + "/Windows/version.txt"));
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(16));
    // The failed sides keep the mark of their incomplete download; the run that completes them
    // removes it (the tree then equals the generated one).
    EXPECT_TRUE(Marked(1));
    EXPECT_TRUE(Marked(3));
    EXPECT_FALSE(Marked(16));

    fs::remove(shared);
    auto copy = RunCommand(
        {"cp", GeneratedSite().string() + "/DownloadSite/" + Sp10Folder() + "/Windows/version.txt",
         shared});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    auto again = Host({"download", "--side", Sp10Sides()});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(DiffSp10({}), "");
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(1) + "\n" + Sp10Row(3) + "\n" + Sp10Row(16));
}

// A side the download failed is not recorded by the synchronisation that follows it: the site
// serves the 64-bit Windows side's payload with other bytes than its list gives, so side 3 fails
// (its other files are kept for the next run) and side 1 succeeds. sync-cache records side 1
// only and names side 3 with the reason; once a second download completes side 3, the next
// sync-cache records both.
TEST_P(DownloadResultTest, ASideTheDownloadFailedIsNotRecordedBySyncCache) {
    const std::string payload =
        Expected() + "/DownloadSite/" + Sp10Folder() + "/Windows/BinaryPayload/Base/payload0.dll";
    fs::remove(payload);  // a link to the generated file: replaced, not written through
    std::ofstream(payload) << "not the listed bytes\n";
    ASSERT_NO_FATAL_FAILURE(Serve());
    auto model = Host({"settings", "set", "Use New Download", "1"});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const std::string sides = m_sp10 + ":1," + m_sp10 + ":3";

    auto failing = Host({"download", "--side", sides});
    EXPECT_EQ(failing.exitCode, 1) << failing.output;
    EXPECT_NE(Row(failing.output, m_sp10 + ":3").find("failed"), std::string::npos)
        << failing.output;
    EXPECT_EQ(Row(failing.output, m_sp10 + ":1").find("failed"), std::string::npos)
        << failing.output;
    EXPECT_TRUE(Marked(3));
    EXPECT_FALSE(Marked(1));
    EXPECT_TRUE(fs::exists(OSFolder(3) + "/Config/ServicePackConfig.ini"))
        << "the side's sound files are kept for the next run";

    auto sync = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_NE(sync.output.find("synchronised, 1 side(s) not recorded"), std::string::npos)
        << sync.output;
    EXPECT_NE(sync.output.find("not recorded                " + m_sp10 +
                               " WinX64: its last download did not complete"),
              std::string::npos)
        << sync.output;
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(1));

    fs::remove(payload);
    auto copy = RunCommand({"cp",
                            GeneratedSite().string() + "/DownloadSite/" + Sp10Folder() +
                                "/Windows/BinaryPayload/Base/payload0.dll",
                            payload});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    auto completing = Host({"download", "--side", sides});
    EXPECT_EQ(completing.exitCode, 0) << completing.output;
    EXPECT_FALSE(Marked(3));

    auto again = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("not recorded"), std::string::npos) << again.output;
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(1) + "\n" + Sp10Row(3));
}

// An operator makes a folder named ".download-incomplete" in the folder of a side the download
// completed (as mkdir would). It is no mark a download wrote, and it holds nothing: the next
// download removes it with the mark's name, the side is ok, and sync-cache records it. A folder
// of that name that holds a file is not the download's to remove: the download fails the side
// and says why on the console, and the folder keeps what it holds.
TEST_P(DownloadResultTest, AFolderInTheMarksPlaceDoesNotBlockTheSide) {
    ASSERT_NO_FATAL_FAILURE(Serve());
    auto model = Host({"settings", "set", "Use New Download", "1"});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const std::string side = m_sp10 + ":3";
    auto downloaded = Host({"download", "--side", side});
    ASSERT_EQ(downloaded.exitCode, 0) << downloaded.output;
    const std::string mark = OSFolder(3) + "/.download-incomplete";
    ASSERT_EQ(RunShell("mkdir '" + mark + "'").exitCode, 0);

    auto again = Host({"download", "--side", side});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Row(again.output, side).find("failed"), std::string::npos) << again.output;
    EXPECT_FALSE(Marked(3));
    auto sync = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_EQ(sync.output.find("not recorded"), std::string::npos) << sync.output;
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(3));

    ASSERT_EQ(RunShell("mkdir '" + mark + "' && echo kept > '" + mark + "/notes.txt'").exitCode, 0);
    auto refused = Host({"download", "--side", side});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(Row(refused.output, side).find("failed"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("a folder named .download-incomplete that holds entries"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(ReadFile(mark + "/notes.txt"), "kept\n");
}

// A folder of the 64-bit Windows side (its OS folder, its family folder, its service-pack folder)
// is moved away while the download fetches into the side, the mark going with it. The site holds
// the fetch of the side's payload until the folder is moved, and then every other file of the
// Windows folder until the test has looked: the side's later files would go into a folder made
// again without its mark, which sync-cache would record as held with the moved files missing. The
// side is marked again before any of them goes in, so the run fails it and sync-cache leaves it
// out; the next download completes it and sync-cache records it. While the download runs,
// sync-cache and convert-cache are refused and name it.
TEST_P(DownloadResultTest, AFolderMovedAwayDuringTheFetchIsMarkedAgain) {
    const std::string payloadGate = (m_dir->path() / "payload.gate").string();
    const std::string othersGate = (m_dir->path() / "others.gate").string();
    ASSERT_NO_FATAL_FAILURE(
        Serve({}, {}, {"/Windows/BinaryPayload/Base/:" + payloadGate, "/Windows/:" + othersGate}));
    auto model = Host({"settings", "set", "Use New Download", "1"});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const std::string side = m_sp10 + ":3";
    const std::string folders[] = {OSFolder(3), Cache() + "/" + Sp10Folder() + "/Windows",
                                   Cache() + "/" + Sp10Folder()};
    for (size_t i = 0; i < std::size(folders); ++i) {
        const std::string& folder = folders[i];
        fs::remove(payloadGate);
        std::ofstream(othersGate) << "go\n";
        ChildProcess download(HostArgs({"download", "--side", side}));
        // The fetch of the payload is under way (its partial copy taken) and held.
        ASSERT_TRUE(WaitFor([&] { return !PartialCopies(OSFolder(3)).empty(); }))
            << download.Output();
        if (i == 0) {
            const std::string holder =
                "is in use by process " + std::to_string(download.pid()) + " (upd-host) since ";
            for (const auto& refused : RunCommands(
                     {HostArgs({"sync-cache", "--mode", "both"}), HostArgs({"convert-cache"})})) {
                EXPECT_EQ(refused.exitCode, 1) << refused.output;
                EXPECT_NE(refused.output.find(holder), std::string::npos) << refused.output;
                EXPECT_NE(refused.output.find(" for a download"), std::string::npos)
                    << refused.output;
            }
        }
        fs::remove(othersGate);
        const std::string moved = (m_dir->path() / ("moved-" + std::to_string(i))).string();
        fs::rename(folder, moved);
        std::ofstream(payloadGate) << "go\n";
        // The next file of the side is on its way in: its folder is there again, marked first.
        ASSERT_TRUE(WaitFor([&] {
            std::error_code ec;
            return !fs::is_empty(OSFolder(3), ec) && !ec;
        })) << download.Output();
        EXPECT_TRUE(Marked(3)) << folder;
        std::ofstream(othersGate) << "go\n";
        EXPECT_EQ(download.Wait(), 1) << download.Output();
        EXPECT_NE(Row(download.Output(), side).find("failed"), std::string::npos)
            << download.Output();
        // The side the run leaves incomplete keeps its mark.
        EXPECT_TRUE(Marked(3)) << folder << "\n" << download.Output();
        EXPECT_TRUE(fs::exists(moved + "/" + fs::relative(OSFolder(3), folder).string() +
                               "/.download-incomplete"))
            << "the mark went with the moved folder";
        if (i + 1 < std::size(folders))
            fs::remove_all(Cache() + "/" + Sp10Folder());  // the next case starts afresh
    }
    auto sync = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_NE(sync.output.find("not recorded                " + m_sp10 +
                               " WinX64: its last download did not complete"),
              std::string::npos)
        << sync.output;
    EXPECT_EQ(Sql(kRowsQuery), "");

    // The second run, with both gates open (nothing held) on the same site, completes the side,
    // and sync-cache records it.
    ASSERT_TRUE(fs::exists(payloadGate) && fs::exists(othersGate));
    auto completing = Host({"download", "--side", side});
    EXPECT_EQ(completing.exitCode, 0) << completing.output;
    EXPECT_FALSE(Marked(3));
    EXPECT_EQ(DiffSp10({"Windows/BinaryPayload32", "Unix"}), "");
    auto again = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("not recorded"), std::string::npos) << again.output;
    EXPECT_EQ(Sql(kRowsQuery), Sp10Row(3));
}

// The home of DownloadResultTest with a remote cache, cache-16, registered beside the central
// server, the new download model chosen, and sides 1 and 3 of service pack 10 downloaded and
// recorded by sync-cache; its remote cache is upd-peer serve with the cache's own certificate, on
// an empty folder.
class DownloadRemoteCacheTest : public DownloadResultTest {
  protected:
    DownloadRemoteCacheTest() { m_withRemoteCache = true; }

    std::string Remote() const { return (m_dir->path() / "remote-cache-16").string(); }
    // Starts the remote cache and makes it cache-16's: its address ("127.0.0.1:PORT"). The
    // remote cache starts while the home registers its folder.
    std::string StartRemoteCache() {
        fs::create_directories(Remote());
        const std::string portFile = (m_dir->path() / "cache-16.port").string();
        m_remoteCache = std::make_unique<ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/cache-16", "--root",
            (m_dir->path() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (m_dir->path() / "remote-home").string(), "--port-file", portFile});
        const auto added = Host({"agent", "add", "cache-16", "--cache-path", Remote()});
        EXPECT_EQ(added.exitCode, 0) << added.output;
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }))
            << m_remoteCache->Output();
        return "127.0.0.1:" + Trimmed(ReadFile(portFile));
    }
    // The regular files below a folder, relative to it, sorted, one a line (find's view).
    static std::string Files(const std::string& folder) {
        return RunShell("cd '" + folder + "' && find . -type f | sed 's|^\\./||' | sort").output;
    }
    // What a download keeps in the cache for its own work (the mark of an incomplete side, the
    // partial copy of a file in transfer) is no file of any side: with the central cache as it
    // is, cache-compare neither counts nor lists such a file, the baseline does not count one,
    // and the sync that sends the cache to an empty remote cache sends every file the baseline
    // counted and none of them. The 64-bit Windows side is sent when it is recorded as held
    // (`sideThreeHeld`), and not when it is not.
    void ExpectNeitherCountedNorSent(bool sideThreeHeld) {
        const std::string address = StartRemoteCache();
        const auto compared = Host({"cache-compare", "cache-16", "--peer", address});
        ASSERT_EQ(compared.exitCode, 0) << compared.output;
        EXPECT_EQ(compared.output.find(".download-incomplete"), std::string::npos)
            << compared.output;
        EXPECT_EQ(compared.output.find(".partial"), std::string::npos) << compared.output;
        // Every file cache-compare lists (below the Windows folder of service pack 10, the only
        // media of the cache) is a file there, and the count is theirs.
        std::istringstream lines(compared.output);
        size_t listed = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("    ", 0) != 0)
                continue;
            ++listed;
            const fs::path file = Cache() + "/" + Sp10Folder() + "/Windows/" + line.substr(4);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
        }
        EXPECT_GT(listed, 0u) << compared.output;
        EXPECT_EQ(NumberAfter(compared.output, "'cache-16' would receive "), std::to_string(listed))
            << compared.output;

        const auto baseline = Host({"agent", "baseline", "cache-16", "--peer", address});
        EXPECT_EQ(baseline.exitCode, 0) << baseline.output;
        const std::string counted = NumberAfter(baseline.output, "cache-16: would receive ");
        ASSERT_FALSE(counted.empty()) << baseline.output;
        const auto synced = Host({"agent", "sync", "cache-16", "--peer", address});
        EXPECT_EQ(synced.exitCode, 0) << synced.output;
        const std::string written = Files(Remote());
        EXPECT_EQ(written.find(".download-incomplete"), std::string::npos) << written;
        EXPECT_EQ(written.find(".partial"), std::string::npos) << written;
        EXPECT_EQ(written.find("Windows/BinaryPayload/") != std::string::npos, sideThreeHeld)
            << "side 3 is sent only while it is held\n"
            << written;
        EXPECT_EQ(std::to_string(std::count(written.begin(), written.end(), '\n')), counted)
            << written << baseline.output;
    }
    // Sides 1 and 3 as the home's recipe downloaded and recorded them: both recorded as held,
    // neither marked. Returns the sides.
    std::string RecordedSidesOneAndThree() {
        EXPECT_EQ(Sql(kRowsQuery), Sp10Row(1) + "\n" + Sp10Row(3));
        EXPECT_FALSE(Marked(1));
        EXPECT_FALSE(Marked(3));
        return m_sp10 + ":1," + m_sp10 + ":3";
    }
    // Sides 1 and 3 downloaded and recorded by sync-cache; then side 3 loses its payload, and the
    // download that brings it back is stopped by `signal` while that file is in transfer: side 3
    // keeps the mark of its incomplete download and the partial copy of the file, and is still
    // recorded as held (a stopped run records nothing). Returns the stopped run's exit status.
    int StopWhileSideThreeIsFetchedAgain(int signal) {
        const std::string sides = RecordedSidesOneAndThree();
        const std::string lost = OSFolder(3) + "/Base/payload0.dll";
        EXPECT_TRUE(fs::remove(lost));
        Serve({}, {Sp10Folder() + "/Windows/BinaryPayload/Base/payload0.dll"});
        if (HasFatalFailure())
            return -1;
        ChildProcess stopped({UPD_HOST_BIN, "download", "--side", sides, "--home", Home()});
        const std::string partial = lost + ".partial";
        EXPECT_TRUE(WaitFor([&] {
            std::error_code ec;
            return fs::file_size(partial, ec) >= 5 && !ec;
        })) << stopped.Output();
        const int status = stopped.Stop(signal);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(partial))) << stopped.Output();
        EXPECT_TRUE(Marked(3));
        EXPECT_EQ(Sql(kRowsQuery), Sp10Row(1) + "\n" + Sp10Row(3)) << "still recorded as held";
        return status;
    }
    // Both records the central cache keeps of its sides, read in one query: its content rows
    // ("content SP_transaction_OS") and its multi-cache rows ("multi-cache OS"), one a line.
    std::string CentralRecords() {
        return Sql(
            "SELECT 'content ' || SPMajor || '_' || TransactionId || '_' || OSId FROM "
            "PatchCacheContent WHERE ClientId = 2 UNION ALL SELECT 'multi-cache ' || OSId FROM "
            "PatchMultiCache WHERE ClientId = 2 ORDER BY 1");
    }
    // CentralRecords() when side 1 of service pack 10 is recorded alone.
    std::string SideOneRecordedAlone() const { return "content " + Sp10Row(1) + "\nmulti-cache 1"; }
    // The number that follows `before` in `text` ("" when `before` is not there).
    static std::string NumberAfter(const std::string& text, const std::string& before) {
        const size_t at = text.find(before);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + before.size();
        return text.substr(from, text.find_first_not_of("0123456789", from) - from);
    }
};
UPD_HOME_ENGINES(DownloadRemoteCacheTest);

// The 64-bit Windows side, downloaded and recorded by sync-cache, loses its payload; the download
// that should bring it back fails (the site serves other bytes than its list gives), so the side
// keeps the mark of its incomplete download, and the download records it as no longer held: it
// is not sent to a remote cache from incomplete media. The mark is the download's bookkeeping, no
// file of the side: cache-compare neither counts nor lists it, the baseline does not count it,
// and the sync that sends the cache to an empty remote cache sends every file the baseline
// counted, not the mark and nothing of the side.
TEST_P(DownloadRemoteCacheTest, TheMarkOfAnIncompleteSideIsNeitherCountedNorSent) {
    const std::string sides = RecordedSidesOneAndThree();
    ASSERT_FALSE(HasFailure());

    const std::string lost = OSFolder(3) + "/Base/payload0.dll";
    ASSERT_TRUE(fs::remove(lost));
    const std::string payload =
        Expected() + "/DownloadSite/" + Sp10Folder() + "/Windows/BinaryPayload/Base/payload0.dll";
    fs::remove(payload);  // a link to the generated file: replaced, not written through
    std::ofstream(payload) << "not the listed bytes\n";
    ASSERT_NO_FATAL_FAILURE(Serve());
    auto failing = Host({"download", "--side", sides});
    EXPECT_EQ(failing.exitCode, 1) << failing.output;
    EXPECT_NE(Row(failing.output, m_sp10 + ":3").find("failed"), std::string::npos)
        << failing.output;
    ASSERT_TRUE(Marked(3));
    ASSERT_EQ(Sql(kRowsQuery), Sp10Row(1)) << "no longer recorded as held";

    ExpectNeitherCountedNorSent(false);
}

// The 64-bit Windows side, downloaded and recorded by sync-cache, loses its payload; the download
// that brings it back is stopped with Ctrl-C while the file is in transfer, so the side keeps the
// mark of its incomplete download and the partial copy of the file (for the next run to resume)
// while it is still recorded as held. Neither is a file of the side: neither is counted, listed
// or sent to a remote cache. Nor is the side itself, whatever its record says: the central cache
// does not hold a marked side, so a remote cache is neither compared with it nor sent 44 of its
// 45 files as if they were all of it.
TEST_P(DownloadRemoteCacheTest, APartialCopyIsNeitherCountedNorSent) {
    ASSERT_EQ(StopWhileSideThreeIsFetchedAgain(SIGINT), 130);
    ASSERT_FALSE(HasFatalFailure());
    ExpectNeitherCountedNorSent(false);
}

// A download killed while it fetches again a side the cache held leaves the side marked and its
// records as they were. sync-cache then leaves it out of both records of the central cache (its
// content row and its multi-cache row agree), and so does every later command: convert-cache,
// with a Windows family folder of the old layout holding nothing but a version file, finds no old
// layout to convert, on every run, and records nothing; a conversion of a real old layout of the
// same service pack records its other sides and not the marked one; and a remote cache is
// neither compared with the side nor sent any of it.
TEST_P(DownloadRemoteCacheTest, ASideLeftMarkedIsRecordedByNoCommand) {
    ASSERT_EQ(StopWhileSideThreeIsFetchedAgain(SIGKILL), 128 + SIGKILL);
    ASSERT_FALSE(HasFatalFailure());
    auto sync = Host({"sync-cache", "--mode", "both"});
    ASSERT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_NE(sync.output.find(m_sp10 + " WinX64: its last download did not complete"),
              std::string::npos)
        << sync.output;
    EXPECT_EQ(CentralRecords(), SideOneRecordedAlone());

    // The family folder of the old layout names the service pack and holds none of it.
    const std::string family = Cache() + "/" + kReleaseFolder + "/Windows";
    fs::create_directories(family);
    fs::copy_file(Cache() + "/" + Sp10Folder() + "/Windows/version.txt", family + "/version.txt");
    for (int run = 0; run < 2; ++run) {
        auto convert = Host({"convert-cache"});
        EXPECT_EQ(convert.exitCode, 0) << convert.output;
        EXPECT_NE(convert.output.find("result: nothing to convert"), std::string::npos)
            << "run " << run << "\n"
            << convert.output;
        EXPECT_NE(convert.output.find("holds only its version file"), std::string::npos)
            << convert.output;
        EXPECT_EQ(CentralRecords(), SideOneRecordedAlone());
    }
    EXPECT_EQ(Files(family), "version.txt\n") << "kept as it is";
    EXPECT_TRUE(Marked(3));

    // The same service pack's 32-bit Windows side in the old layout, as an older install left it:
    // its conversion records the sides of the service pack the cache holds, not the marked one.
    ASSERT_EQ(RunShell("cp -a '" + OSFolder(1) + "' '" + family + "/'").exitCode, 0);
    auto convert = Host({"convert-cache"});
    EXPECT_EQ(convert.exitCode, 0) << convert.output;
    EXPECT_NE(convert.output.find("result: converted"), std::string::npos) << convert.output;
    EXPECT_NE(convert.output.find("not recorded: its last download did not complete"),
              std::string::npos)
        << convert.output;
    EXPECT_FALSE(fs::exists(family)) << convert.output;
    EXPECT_EQ(CentralRecords(), SideOneRecordedAlone());
    EXPECT_TRUE(Marked(3));

    ExpectNeitherCountedNorSent(false);
}

}  // namespace
