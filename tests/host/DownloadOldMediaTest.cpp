// upd-host download with --remove-old-media, run as a real process on a home of each engine
// against a download site the sample generator wrote (service packs 9 and 10), served over HTTP on
// loopback: the cache first holds service pack 9; a run of service pack 10 without the flag
// removes nothing; with it service pack 9 goes with its content rows and service pack 10 stays (a
// second run changes nothing); a run where a side fails removes nothing. Trees are compared with
// `diff -r` against the cache the generator lays out for the site, rows are read with sqlite3 or
// psql.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/download/support/SiteServer.h"
#include "tests/support/HomeEngine.h"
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
};

// The site of service packs 9 and 10 and the cache a download of both leaves, written once per
// build of the generator and copied by every case (one may corrupt its copy).
fs::path GeneratedSite() {
    return PreparedFolder(
        "download-old-media-site", {UPD_SAMPLECACHE_BIN}, [](const fs::path& folder) {
            auto g = RunCommand({UPD_SAMPLECACHE_BIN, "--root", folder.string(), "--kind",
                                 "downloadsite", "--site-cache", "--os", "1,3,16", "--sp", "9,10",
                                 "--updates", "1", "--sp-updates", "1", "--files", "1",
                                 "--file-size", "256"});
            return g.exitCode == 0 ? std::string() : g.output;
        });
}

// The name init gives the central server's address: the machine's name.
std::string MachineName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    return host;
}

class DownloadOldMediaTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        ASSERT_NO_FATAL_FAILURE(PrepareSite());
        // The central server is the client of the name it reaches itself under, on service pack
        // 10 (the only version a client of the domain runs): the prepared home has it so.
        m_recipe = HomeRecipe(
            "download-old-media",
            {{"client", "add", MachineName(), "--add-packages", "--packages", "702"}},
            RecipeServer(GetParam()), false, {{"settings", "set", "central version", m_new.name}});
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        ASSERT_EQ(Sql("SELECT net_hostname FROM APP_Client WHERE id = 2"), MachineName());
        // The update tables as init made them: the binary sets of the generated hotfixes (1, 3 and
        // 16) are found by the update OS init recorded for each, no row is added by hand.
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

    // The site of service packs 9 and 10 and the cache a download of both leaves, and the names
    // of the two service packs.
    void PrepareSite() {
        const fs::path generated = GeneratedSite();
        ASSERT_FALSE(generated.empty());
        // Links to the generated files (copies where the store is on another file system): a
        // case that changes a file replaces it (ReplaceFile).
        const std::string from = "'" + generated.string() + "' '" + Expected() + "'";
        auto g = RunShell("cp -al " + from + " 2>/dev/null || { rm -rf '" + Expected() +
                          "' && cp -a " + from + "; }");
        ASSERT_EQ(g.exitCode, 0) << g.output;
        fs::remove(Expected() + "/.prepared");  // the store's mark
        for (const auto& entry : fs::directory_iterator(Expected() + "/" + kReleaseFolder)) {
            const std::string name = entry.path().filename().string();
            (name.rfind("SP9_", 0) == 0 ? m_old : m_new).name = name;
        }
        ASSERT_EQ(m_old.name.rfind("SP9_", 0), 0u) << m_old.name;
        ASSERT_EQ(m_new.name.rfind("SP10_", 0), 0u) << m_new.name;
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
    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::unique_ptr<downloadtest::SiteServer> m_server;
    ServicePack m_old;  // service pack 9
    ServicePack m_new;  // service pack 10
};
UPD_HOME_ENGINES(DownloadOldMediaTest);

// The cache holds service pack 9; service pack 10 fetched without the flag leaves it and its
// rows, and records its own.
TEST_P(DownloadOldMediaTest, WithoutTheFlagNothingIsRemoved) {
    auto first = Host({"download", "--side", m_old.Sides()});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows());

    auto plain = Host({"download", "--side", m_new.Sides()});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(plain.output.find("removed old media"), std::string::npos) << plain.output;
    EXPECT_EQ(DiffCache({}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows());
}

// With the flag service pack 9 goes with its rows while service pack 10 comes and stays, and a
// folder a link leads out of the cache to is left alone; a second run changes nothing.
TEST_P(DownloadOldMediaTest, WithTheFlagTheOlderServicePackGoes) {
    auto first = Host({"download", "--side", m_old.Sides()});
    ASSERT_EQ(first.exitCode, 0) << first.output;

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
// release: with a client of 64-bit Windows on service pack 9 and one on service pack 10, service
// pack 9 and its rows stay. A run without named sides fetches the newest installed version only.
// Once the first client runs service pack 10 too, the next run removes service pack 9.
TEST_P(DownloadOldMediaTest, AServicePackAClientRunsStays) {
    auto first = Host({"download", "--side", m_old.Sides()});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // What a client's patch-level report leaves: its version on its installed package.
    const auto runs = [&](const std::string& client, const ServicePack& sp) {
        Sql("UPDATE SimInstalledPackages SET ReleaseId = 16, HighestSP = " +
            sp.name.substr(2, sp.name.find('_') - 2) + ", SPMinorVersion = 0, SPText = '" +
            sp.name + "' WHERE ClientId = (SELECT id FROM APP_Client WHERE name = '" + client +
            "')");
    };
    for (const char* client : {"old-client", "new-client"}) {
        auto added = Host({"client", "add", client, "--binary-set", "3", "--packages", "702"});
        ASSERT_EQ(added.exitCode, 0) << added.output;
    }
    runs("old-client", m_old);
    runs("new-client", m_new);
    ASSERT_EQ(Sql("SELECT SPText FROM SimInstalledPackages WHERE ClientId = (SELECT id FROM "
                  "APP_Client WHERE name = 'old-client')"),
              m_old.name);

    auto kept = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_NE(kept.output.find("no old media removed"), std::string::npos) << kept.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
    EXPECT_EQ(DiffCache({}), "");
    EXPECT_EQ(Sql(kRowsQuery), m_old.Rows() + "\n" + m_new.Rows());

    auto plain = Host({"download", "--check-only"});
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find(m_new.name + ":3"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find(m_old.name + ":"), std::string::npos) << plain.output;

    runs("old-client", m_new);
    auto removing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    ASSERT_EQ(removing.exitCode, 0) << removing.output;
    EXPECT_NE(removing.output.find("removed old media " + Cache() + "/" + m_old.Folder()),
              std::string::npos)
        << removing.output;
    EXPECT_EQ(Sql(kRowsQuery), m_new.Rows());
}

// A side of service pack 10 whose file the site corrupted fails: service pack 9 stays in the
// cache and in the rows, and the flag without a fetch is refused.
TEST_P(DownloadOldMediaTest, AFailedSideRemovesNothing) {
    auto first = Host({"download", "--side", m_old.Sides()});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ReplaceFile(Expected() + "/DownloadSite/" + m_new.Folder() + "/Windows/version.txt",
                "not the listed bytes\n");

    auto failing = Host({"download", "--side", m_new.Sides(), "--remove-old-media"});
    EXPECT_EQ(failing.exitCode, 1) << failing.output;
    EXPECT_NE(failing.output.find("no old media removed"), std::string::npos) << failing.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
    // The sides of service pack 10 that succeeded are recorded beside them.
    EXPECT_EQ(Sql(kRowsQuery).rfind(m_old.Rows() + "\n", 0), 0u) << Sql(kRowsQuery);

    auto checkOnly = Host({"download", "--check-only", "--remove-old-media"});
    EXPECT_EQ(checkOnly.exitCode, 2) << checkOnly.output;
    EXPECT_TRUE(fs::is_directory(Cache() + "/" + m_old.Folder()));
}

}  // namespace
