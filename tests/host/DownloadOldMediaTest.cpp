// upd-host download with --remove-old-media, run as a real process on a home of each engine
// against a download site the sample generator wrote (service packs 9 and 10), served over HTTP on
// loopback: the cache first holds service pack 9; a run of service pack 10 without the flag
// removes nothing; with it service pack 9 goes with its content rows and service pack 10 stays (a
// second run changes nothing); a run where a side fails removes nothing. A service pack that a
// client runs stays, whatever way the client was registered (with a binary set or without, as
// the README registers one) and whatever its patch-level report names (the service pack alone or
// with its transaction and revision): the clients are registered with `client add` and report
// through `upd-host serve` with `upd-peer report`. Each folder's line says why it goes or stays.
// Trees are compared with `diff -r` against the cache the generator lays out for the site, rows
// are read with sqlite3 or psql.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// A service pack of the generated site: its folder name "SP<n>_<transaction>_R<revision>".
struct ServicePack {
    std::string name;
    std::string Folder() const { return std::string(kReleaseFolder) + "/" + name; }
    // Its three sides, for --side.
    std::string Sides() const { return name + ":1," + name + ":3," + name + ":16"; }
    // Its content rows, as kRowsQuery gives them.
    std::string Rows() const {
        const std::string key = name.substr(2, name.find("_R") - 2);
        return key + "_1\n" + key + "_3\n" + key + "_16";
    }
    // What a patch-level report names of it: the service pack alone ("9") or, with `whole`, with
    // its transaction and revision as the folder names them ("9_9465_R1").
    std::string Reported(bool whole) const {
        return whole ? name.substr(2) : name.substr(2, name.find('_') - 2);
    }
};

// A generated download site: the service packs it holds, the one the central server runs and
// those every case's cache starts with.
struct SiteKind {
    const char* name;          // names the prepared site and the prepared home
    const char* servicePacks;  // upd-samplecache --sp
    int central;
    std::vector<int> held;  // downloaded into the prepared home
};
const SiteKind kTwoServicePacks = {"download-old-media", "9,10", 10, {9}};
const SiteKind kThreeServicePacks = {"download-newer-media", "9,10,11", 9, {10, 11}};

// The site of the service packs and the cache a download of all of them leaves, written once per
// build of the generator and copied by every case (one may corrupt its copy). What goes or stays
// is a service pack's folder whole, so each side holds the fewest files: a binary, no hotfixes,
// updates or maintenance releases.
fs::path GeneratedSite(const SiteKind& kind) {
    const std::string name = std::string(kind.name) + "-site-bare";
    return PreparedFolder(name, {UPD_SAMPLECACHE_BIN}, [&kind](const fs::path& folder) {
        auto g = RunCommand({UPD_SAMPLECACHE_BIN,
                             "--root",
                             folder.string(),
                             "--kind",
                             "downloadsite",
                             "--site-cache",
                             "--os",
                             "1,3,16",
                             "--sp",
                             kind.servicePacks,
                             "--updates",
                             "0",
                             "--sp-updates",
                             "0",
                             "--cu-packs",
                             "0",
                             "--files",
                             "1",
                             "--file-size",
                             "256"});
        return g.exitCode == 0 ? std::string() : g.output;
    });
}

// The service packs of the generated site below `generated`, by number.
std::map<int, ServicePack> ServicePacksOf(const fs::path& generated) {
    std::map<int, ServicePack> sps;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(generated / kReleaseFolder, ec)) {
        const std::string name = entry.path().filename().string();
        sps[std::stoi(name.substr(2, name.find('_') - 2))].name = name;
    }
    return sps;
}

// Makes the cache every case of `kind` starts from on `home`: the service packs it holds
// downloaded from the site below `generated` (GeneratedSite()), served over HTTP for this run
// only. The store of prepared folders makes one folder at a time, so the site is asked for before
// the home is made. Its recipe runs it once per engine and build and each case copies the home,
// as a sanitized download takes seconds on a busy machine. "" when every command succeeded, else
// what the failing one said.
std::string DownloadHeldServicePacks(const SiteKind& kind, const fs::path& generated,
                                     const fs::path& home) {
    const auto sps = ServicePacksOf(generated);
    std::string sides;
    for (int number : kind.held) {
        const auto sp = sps.find(number);
        if (sp == sps.end())
            return "no service pack " + std::to_string(number) + " in " + generated.string();
        sides += (sides.empty() ? "" : ",") + sp->second.Sides();
    }
    downloadtest::SiteServer::Options options;
    options.protocol = "http";
    options.root = (generated / "DownloadSite").string();
    downloadtest::SiteServer server(options);
    if (!server.Running())
        return server.Output();
    return RunOnHome(UPD_HOST_BIN,
                     {{"download", "source", "--protocol", "http", "--server", server.Address()},
                      {"download", "--side", sides}},
                     home);
}

class DownloadOldMediaTest : public testing::TestWithParam<Engine> {
  protected:
    virtual const SiteKind& Site() const { return kTwoServicePacks; }

    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        ASSERT_NO_FATAL_FAILURE(PrepareSite());
        // The central server is the client of the name it reaches itself under, on the site's
        // central service pack (the only version a client of the domain runs), and its cache
        // holds the service packs the cases start with, downloaded: the prepared home has it so.
        m_recipe = HomeRecipe(
            Site().name, {{"client", "add", MachineName(), "--add-packages", "--packages", "702"}},
            RecipeServer(GetParam()), false,
            {{"settings", "set", "central version", m_sps.at(Site().central).name}});
        m_recipe.finish = [&kind = Site(), generated = m_generated](const fs::path& home) {
            return DownloadHeldServicePacks(kind, generated, home);
        };
        m_recipe.finishName = "the service packs the cases start with downloaded";
        m_recipe.finishPrograms = {UPD_SAMPLECACHE_BIN};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        ASSERT_EQ(Sql("SELECT net_hostname FROM APP_Client WHERE id = 2"), MachineName());
        // The update tables as init made them, no row is added by hand.
        downloadtest::SiteServer::Options options;
        options.protocol = "http";
        options.root = Expected() + "/DownloadSite";
        m_server = std::make_unique<downloadtest::SiteServer>(options);
        ASSERT_TRUE(m_server->Running()) << m_server->Output();
        auto set =
            Host({"download", "source", "--protocol", "http", "--server", m_server->Address()});
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }
    void TearDown() override {
        m_serve.reset();
        m_server.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Cache() const { return Home() + "/SoftwareCache"; }
    std::string Expected() const { return (m_dir->path() / "expected").string(); }
    CommandResult Host(std::vector<std::string> args) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return RunCommand(args);
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }

    // Registers the clients side by side, each with its certificate: client name, then the
    // options of `client add`.
    void AddClients(const std::map<std::string, std::vector<std::string>>& clients) {
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, options] : clients) {
            std::vector<std::string> args = {UPD_HOST_BIN, "client", "add", name};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"--cert", "--home", Home()});
            commands.push_back(args);
        }
        for (const CommandResult& added : RunCommands(commands))
            ASSERT_EQ(added.exitCode, 0) << added.output;
    }

    // Starts upd-host serve on the home without waiting for it: a sanitized serve takes about a
    // second to listen, which the commands run meanwhile (registering the clients) hide.
    void StartServe() {
        m_serve = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
    }
    // Starts upd-host serve on the home unless StartServe did, and waits until it listens.
    void Serve() {
        if (!m_serve)
            StartServe();
        const fs::path portFile = fs::path(Home()) / "run" / "serve.port";
        std::string port;
        ASSERT_TRUE(WaitFor([&] {
            std::ifstream in(portFile);
            return static_cast<bool>(std::getline(in, port)) && !port.empty();
        })) << m_serve->Output();
        m_port = Trimmed(port);
    }

    // Each client sends its patch-level report through the server (side by side): package 702
    // at the service pack given, as `upd-peer report` reads "package 702 ServicePack:<text>".
    void Report(const std::map<std::string, std::string>& servicePacks) {
        std::vector<std::vector<std::string>> commands;
        for (const auto& [client, servicePack] : servicePacks) {
            const std::string file = (m_dir->path() / ("report-" + client)).string();
            std::ofstream(file) << "package 702 ServicePack:" << servicePack << "\n";
            commands.push_back({UPD_PEER_BIN, "report", "--certs",
                                Home() + "/certs/clients/" + client, "--port", m_port, file});
        }
        for (const CommandResult& sent : RunCommands(commands)) {
            ASSERT_EQ(sent.exitCode, 0) << sent.output;
            ASSERT_TRUE(Has(sent.output, "report: stored: 702")) << sent.output;
        }
    }

    // The line a --remove-old-media run prints for the folder of `sp`: "kept media F: why" or
    // "removed old media F: why"; "" when it prints none.
    std::string MediaLine(const std::string& output, const ServicePack& sp) const {
        const std::string folder = Cache() + "/" + sp.Folder() + ": ";
        for (const std::string& line : Lines(output))
            if (Has(line, " media " + folder))
                return line;
        return "";
    }
    std::string Kept(const ServicePack& sp, const std::string& why) const {
        return "download: kept media " + Cache() + "/" + sp.Folder() + ": " + why;
    }
    std::string Removed(const ServicePack& sp, const std::string& why) const {
        return "download: removed old media " + Cache() + "/" + sp.Folder() + ": " + why;
    }

    // The site of the service packs and the cache a download of all of them leaves, and the names
    // of the service packs.
    void PrepareSite() {
        m_generated = GeneratedSite(Site());
        ASSERT_FALSE(m_generated.empty());
        // Links to the generated files (copies where the store is on another file system): a
        // case that changes a file replaces it (ReplaceFile).
        const std::string from = "'" + m_generated.string() + "' '" + Expected() + "'";
        auto g = RunShell("cp -al " + from + " 2>/dev/null || { rm -rf '" + Expected() +
                          "' && cp -a " + from + "; }");
        ASSERT_EQ(g.exitCode, 0) << g.output;
        fs::remove(Expected() + "/.prepared");  // the store's mark
        m_sps = ServicePacksOf(Expected());
        ASSERT_EQ(m_sps.count(9), 1u);
        ASSERT_EQ(m_sps.count(10), 1u);
        m_old = m_sps.at(9);
        m_new = m_sps.at(10);
    }

    // Gives the file of the case's site other bytes: a new file in its place, as the site's
    // files are links to the generated ones that every case shares.
    static void ReplaceFile(const std::string& file, const std::string& text) {
        fs::remove(file);
        std::ofstream(file) << text;
    }

    // `diff -r` of the home's cache against the generated one, without the folders `without`
    // (a copy of the generated cache has them removed): "" when they are the same.
    std::string DiffCache(const std::vector<std::string>& without) {
        const std::string layout = (m_dir->path() / "layout").string();
        fs::remove_all(layout);
        // Links to the generated files: the copy is only read and has folders taken out.
        auto copy = RunShell("cp -al '" + Expected() + "' '" + layout + "'");
        if (copy.exitCode != 0)
            return copy.output;
        fs::remove_all(layout + "/DownloadSite");
        for (const std::string& folder : without) fs::remove_all(layout + "/" + folder);
        // The per-update install maps and checksum files in a maintenance release's folder are
        // not named by the release's install map, so no download brings them.
        auto diff = RunShell(
            "diff -r -x UpdateFileInstallMap.xml -x UpdateFileInstallMap.xml.description -x "
            "updatesChecksum.txt '" +
            layout + "' '" + Cache() + "'");
        return diff.exitCode == 0 ? std::string() : diff.output + "(diff failed)";
    }

    std::unique_ptr<TempDir> m_dir;
    fs::path m_generated;  // the store's site and cache (GeneratedSite())
    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<downloadtest::SiteServer> m_server;
    std::unique_ptr<ChildProcess> m_serve;  // upd-host serve, once Serve started it
    std::string m_port;                     // where it listens
    std::map<int, ServicePack> m_sps;       // the site's, by number
    ServicePack m_old;                      // service pack 9
    ServicePack m_new;                      // service pack 10
};
UPD_HOME_ENGINES(DownloadOldMediaTest);

// The cache holds service pack 9; service pack 10 fetched without the flag leaves it and its
// rows, and records its own.
TEST_P(DownloadOldMediaTest, WithoutTheFlagNothingIsRemoved) {
    // The home's recipe downloaded service pack 9, which the download recorded.
    ASSERT_EQ(Sql(kRowsQuery), m_old.Rows());
    ASSERT_EQ(DiffCache({m_new.Folder()}), "");

    auto plain = Host({"download", "--side", m_new.Sides()});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(plain.output.find("removed old media"), std::string::npos) << plain.output;
    EXPECT_EQ(DiffCache({}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows());
}

// With the flag service pack 9 goes with its rows while service pack 10 comes and stays, and a
// folder a link leads out of the cache to is left alone; a second run changes nothing.
TEST_P(DownloadOldMediaTest, WithTheFlagTheOlderServicePackGoes) {
    // A service-pack name that a link leads out of the cache: what it leads to is never deleted.
    const std::string outside = (m_dir->path() / "outside").string();
    fs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "not the cache's\n";
    const std::string link = Cache() + "/" + kReleaseFolder + "/SP8_1_R1";
    fs::create_directory_symlink(outside, link);

    auto removing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(removing.exitCode, 0) << removing.output;
    EXPECT_NE(removing.output.find("removed old media " + Cache() + "/" + m_old.Folder()),
              std::string::npos)
        << removing.output;
    EXPECT_EQ(removing.output.find("SP8_1_R1"), std::string::npos) << removing.output;
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
    EXPECT_EQ(DiffCache({m_old.Folder()}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_new.Rows());

    auto again = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("no old media removed"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("fetched 0 files"), std::string::npos) << again.output;
    EXPECT_EQ(DiffCache({m_old.Folder()}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_new.Rows());
}

// A service pack that a registered client runs stays, although it is below the newest of its
// release: with a client of 64-bit Windows on service pack 9 and one on service pack 10 (each
// reporting its service pack with transaction and revision), service pack 9 and its rows stay. A
// run without named sides fetches the newest installed version only. Once the first client
// reports service pack 10 too, the next run removes service pack 9.
TEST_P(DownloadOldMediaTest, AServicePackAClientRunsStays) {
    StartServe();  // it looks the clients up when they report
    ASSERT_NO_FATAL_FAILURE(
        AddClients({{"old-client", {"--binary-set", "3", "--packages", "702"}},
                    {"new-client", {"--binary-set", "3", "--packages", "702"}}}));
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_NO_FATAL_FAILURE(
        Report({{"old-client", m_old.Reported(true)}, {"new-client", m_new.Reported(true)}}));
    ASSERT_EQ(Sql("SELECT SPText FROM SimInstalledPackages WHERE ClientId = (SELECT id FROM "
                  "APP_Client WHERE name = 'old-client')"),
              m_old.name);

    auto kept = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_NE(kept.output.find("no old media removed"), std::string::npos) << kept.output;
    EXPECT_EQ(MediaLine(kept.output, m_old), Kept(m_old, "a client of the domain runs it (WinX64)"))
        << kept.output;
    EXPECT_EQ(MediaLine(kept.output, m_new), Kept(m_new, "this run fetches it")) << kept.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
    EXPECT_EQ(DiffCache({}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows());

    auto plain = Host({"download", "--check-only"});
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find(m_new.name + ":3"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find(m_old.name + ":"), std::string::npos) << plain.output;

    ASSERT_NO_FATAL_FAILURE(Report({{"old-client", m_new.Reported(true)}}));
    auto removing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(removing.exitCode, 0) << removing.output;
    EXPECT_NE(removing.output.find("removed old media " + Cache() + "/" + m_old.Folder()),
              std::string::npos)
        << removing.output;
    EXPECT_EQ(Sql(kRowsQuery), m_new.Rows());
}

// Every service pack a registered client runs stays, however the client was registered and
// whatever its report names: a client registered as the README registers one (no binary set)
// that reports "ServicePack:9", then a client of a binary set that reports the service pack alone
// too. Each round one of them runs service pack 9 and the other service pack 10; the run keeps
// service pack 9 and says why. Once both run service pack 10 it goes, and says why.
TEST_P(DownloadOldMediaTest, EveryServicePackAClientReportsStays) {
    StartServe();  // it looks the clients up when they report
    ASSERT_NO_FATAL_FAILURE(AddClients({{"lab-9", {"--release", "16", "--packages", "702"}},
                                        {"lab-x64", {"--binary-set", "3", "--packages", "702"}}}));
    ASSERT_NO_FATAL_FAILURE(Serve());
    const struct {
        const char* client;  // the client on service pack 9; the other one is on 10
        const char* other;
        const char* why;
    } rounds[] = {
        {"lab-9", "lab-x64", "a client of the domain runs it"},
        {"lab-x64", "lab-9", "a client of the domain runs it (WinX64)"},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.client);
        ASSERT_NO_FATAL_FAILURE(
            Report({{round.client, m_old.Reported(false)}, {round.other, m_new.Reported(false)}}));
        auto kept = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
        ASSERT_EQ(kept.exitCode, 0) << kept.output;
        EXPECT_EQ(MediaLine(kept.output, m_old), Kept(m_old, round.why)) << kept.output;
        EXPECT_NE(kept.output.find("no old media removed"), std::string::npos) << kept.output;
        EXPECT_EQ(DiffCache({}), "");
        EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows());
    }

    ASSERT_NO_FATAL_FAILURE(
        Report({{"lab-9", m_new.Reported(false)}, {"lab-x64", m_new.Reported(false)}}));
    auto removing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(removing.exitCode, 0) << removing.output;
    EXPECT_EQ(MediaLine(removing.output, m_old), Removed(m_old, "no client of the domain runs it"))
        << removing.output;
    EXPECT_EQ(MediaLine(removing.output, m_new), Kept(m_new, "this run fetches it"))
        << removing.output;
    EXPECT_EQ(DiffCache({m_old.Folder()}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_new.Rows());
}

// A side of service pack 10 whose file the site corrupted fails: service pack 9 stays in the
// cache and in the rows, and the flag without a fetch is refused.
TEST_P(DownloadOldMediaTest, AFailedSideRemovesNothing) {
    ReplaceFile(Expected() + "/DownloadSite/" + m_new.Folder() + "/Windows/version.txt",
                "not the listed bytes\n");

    auto failing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    EXPECT_EQ(failing.exitCode, 1) << failing.output;
    EXPECT_NE(failing.output.find("no old media removed: a side of this job failed"),
              std::string::npos)
        << failing.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
    // The sides of service pack 10 that succeeded are recorded beside them.
    EXPECT_EQ(Sql(kRowsQuery).rfind(m_old.Rows() + "\n", 0), 0u) << Sql(kRowsQuery);

    auto checkOnly = Host({"download", "--check-only", "--remove-old-media"});
    EXPECT_EQ(checkOnly.exitCode, 2) << checkOnly.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
}

// A site of service packs 9, 10 and 11 with a central server on service pack 9: service packs
// newer than the central server's.
class DownloadNewerMediaTest : public DownloadOldMediaTest {
  protected:
    const SiteKind& Site() const override { return kThreeServicePacks; }
};
UPD_HOME_ENGINES(DownloadNewerMediaTest);

// A service pack newer than the central server's stays while a client runs it: the cache holds
// service packs 10 and 11, a client registered without a binary set reports service pack 10, and a
// run of the central server's service pack 9 keeps 10 (a client runs it) and 11 (the newest in the
// cache). Once the client reports service pack 9, the next run removes 10 and says why.
TEST_P(DownloadNewerMediaTest, ANewerServicePackAClientRunsStays) {
    const ServicePack& newest = m_sps.at(11);
    // The home's recipe downloaded service packs 10 and 11.
    ASSERT_EQ(Sql(kRowsQuery), m_new.Rows() + "\n" + newest.Rows());
    ASSERT_NO_FATAL_FAILURE(AddClients({{"lab-10", {"--release", "16", "--packages", "702"}}}));
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_NO_FATAL_FAILURE(Report({{"lab-10", m_new.Reported(false)}}));

    auto kept = Host({"download", "--side", m_old.Sides(), "--remove-old-media"});
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_EQ(MediaLine(kept.output, m_old), Kept(m_old, "this run fetches it")) << kept.output;
    EXPECT_EQ(MediaLine(kept.output, m_new), Kept(m_new, "a client of the domain runs it"))
        << kept.output;
    EXPECT_EQ(MediaLine(kept.output, newest),
              Kept(newest, "it is the newest service pack in the cache"))
        << kept.output;
    EXPECT_EQ(DiffCache({}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows() + "\n" + newest.Rows());

    ASSERT_NO_FATAL_FAILURE(Report({{"lab-10", m_old.Reported(false)}}));
    auto removing = Host({"download", "--side", m_old.Sides(), "--remove-old-media"});
    ASSERT_EQ(removing.exitCode, 0) << removing.output;
    EXPECT_EQ(MediaLine(removing.output, m_new),
              Removed(m_new,
                      "it is newer than the central server's, no client of the domain runs it and "
                      "this run does not fetch it"))
        << removing.output;
    EXPECT_EQ(MediaLine(removing.output, newest),
              Kept(newest, "it is the newest service pack in the cache"))
        << removing.output;
    EXPECT_EQ(DiffCache({m_new.Folder()}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + newest.Rows());
}

}  // namespace
