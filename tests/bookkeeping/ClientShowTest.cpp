// The console text of a client's updates through upd-host client show, on a home made by
// upd-host init (SQLite, and PostgreSQL when a server is up): a client registered with upd-host
// client add whose package levels are written with sqlite3 or psql, a central server clustered on
// two nodes, a package row that cannot be read, and clients without a recorded level.
#include <gtest/gtest.h>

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

class ClientShowTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        // A copy of a home made once by upd-host init and upd-host client add side by side (on
        // PostgreSQL with a database of its own): the client alpha, and node1 and node2 for the
        // cluster.
        m_recipe = HomeRecipe("client-show",
                              {{"client", "add", "alpha", "--release", "10", "--packages", "1,702"},
                               {"client", "add", "node1", "--packages", "1"},
                               {"client", "add", "node2", "--packages", "702"}},
                              RecipeServer(GetParam()), true);
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        m_connection = m_copy.connection;
    }
    void TearDown() override {
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    // The answer of the engine's own client, rows on lines, no final line break.
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_connection, query);
    }
    // The level of an installed package of the named client.
    void SetLevel(const std::string& client, int package, int servicePack, int letter,
                  const std::string& additional, const std::string& missing) {
        Sql("UPDATE SimInstalledPackages SET HighestSP = " + std::to_string(servicePack) +
            ", SPMinorVersion = " + std::to_string(letter) + ", AdditionalPatches = '" +
            additional + "', MissingPatches = '" + missing +
            "' WHERE simPackageID = " + std::to_string(package) +
            " AND ClientId = (SELECT id FROM APP_Client WHERE name = '" + client + "')");
    }
    // The console text as the system builds it (--raw), or the readable sections.
    std::vector<std::string> ShowCommand(const std::string& client, bool raw = true) const {
        std::vector<std::string> argv = {UPD_HOST_BIN, "client", "show", client, "--home", Home()};
        if (raw)
            argv.push_back("--raw");
        return argv;
    }
    CommandResult Show(const std::string& client) { return RunCommand(ShowCommand(client)); }

    std::unique_ptr<TempDir> m_dir;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
    std::string m_connection;
};

TEST_P(ClientShowTest, TextOfARegisteredClient) {
    // The catalogue init seeds holds 702 already: its names here are the test's own.
    Sql("INSERT INTO simPackage (id, Name, DisplayName, Rank) VALUES (702, 'FileSystem', 'File "
        "System Agent', 2) ON CONFLICT (id) DO UPDATE SET Name = excluded.Name, DisplayName = "
        "excluded.DisplayName, Rank = excluded.Rank");
    // Package 702 lacks service pack 24a: it is named, and its updates are not listed.
    SetLevel("alpha", 1, 24, 1, "12,7", "3");
    SetLevel("alpha", 702, 24, 0, "9", "4");
    // An unknown client is asked meanwhile.
    const auto both =
        RunCommands({ShowCommand("alpha"), ShowCommand("nobody"), ShowCommand("alpha", false)});
    ASSERT_EQ(both[0].exitCode, 0) << both[0].output;
    EXPECT_EQ(both[0].output,
              "ServicePack:24a [Missing for FileSystem; ],MissingUpdates:,3,,AdditionalUpdates:,"
              "12,7,\n");
    EXPECT_EQ(both[1].exitCode, 1);
    EXPECT_EQ(both[1].output, "client show: no client named 'nobody'\n");
    // Without --raw the same text reads in sections.
    ASSERT_EQ(both[2].exitCode, 0) << both[2].output;
    EXPECT_EQ(both[2].output,
              "service pack        24a\n"
              "  missing for       FileSystem\n"
              "missing updates     3\n"
              "additional updates  12, 7\n");

    // A package row that cannot be read is a failure, never shown as a client without updates.
    Sql("ALTER TABLE SimInstalledPackages RENAME COLUMN SPText TO SPTextMoved");
    const auto shown = Show("alpha");
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    // The reason sends the operator to the log: where it is follows.
    EXPECT_NE(shown.output.find("client show: cannot read the installed updates of 'alpha' (see "
                                "the log)\nclient show: log: " +
                                Home() + "/Log Files/upd-host.log\n"),
              std::string::npos)
        << shown.output;
    EXPECT_EQ(shown.output.find("cause (logged)"), std::string::npos) << shown.output;
}

// A client whose packages have no level recorded yet, one without packages, and the central
// server before any report (the system's text is then a lone separator, which --raw keeps): each
// is said in words, exit 0.
TEST_P(ClientShowTest, AClientWithoutARecordedLevelIsSaidSo) {
    const auto added =
        RunCommand({UPD_HOST_BIN, "client", "add", "bare", "--release", "16", "--home", Home()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    ASSERT_EQ(Sql("SELECT COUNT(*) FROM SimInstalledPackages WHERE ClientId = 2"), "0");
    const auto shown = RunCommands({ShowCommand("alpha", false), ShowCommand("bare", false),
                                    ShowCommand(central, false), ShowCommand(central)});
    const std::string expected[] = {
        "no service pack or updates recorded for the 2 package(s) of 'alpha' (1, 702): they are "
        "recorded when it reports its patch level\n",
        "no packages recorded for 'bare' ('upd-host client add bare --add-packages --packages "
        "LIST' records them)\n",
        "no packages recorded for '" + central + "' ('upd-host client add " + central +
            " --add-packages --packages LIST' records them)\n",
        ",\n"};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shown[i].exitCode, 0) << shown[i].output;
        EXPECT_EQ(shown[i].output, expected[i]);
    }
}

// The central server clustered on two nodes: one section per machine, the central server first.
// The nodes run release 16, whose update lists go through the update names (none are known here,
// so the ids stay, without a final comma).
TEST_P(ClientShowTest, SectionsOfATwoNodeCluster) {
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    Sql("DELETE FROM SimInstalledPackages WHERE ClientId = 2");
    for (const char* node : {"node1", "node2"})
        Sql(std::string("INSERT INTO APP_VMToPMMap (VMClientId, PMClientId) SELECT 2, id FROM "
                        "APP_Client WHERE name = '") +
            node + "'");
    Sql("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'IsVirtualClient', "
        "'1')");
    SetLevel("node1", 1, 24, 0, "5", "None");
    SetLevel("node2", 702, 0, 0, "None", "None");

    // The nodes follow the central server in the order of their client ids.
    const std::string shortCentral = central.substr(0, central.find('.'));
    std::string expected = "Node : " + shortCentral + " [No Updates],";
    const std::string order =
        Sql("SELECT name FROM APP_Client WHERE name IN ('node1', 'node2') ORDER BY id");
    for (const std::string& node : {order.substr(0, 5), order.substr(order.size() - 5)})
        expected += node == "node1" ? "Node : node1,ServicePack:24,AdditionalUpdates:,5,,"
                                    : "Node : node2 [No Updates],";
    expected += "\n";
    // The central server and any of its nodes give the same sections.
    const std::vector<std::string> clients = {central, "node2"};
    const auto shown = RunCommands(
        {ShowCommand(clients[0]), ShowCommand(clients[1]), ShowCommand(central, false)});
    for (std::size_t i = 0; i < clients.size(); ++i) {
        ASSERT_EQ(shown[i].exitCode, 0) << shown[i].output;
        EXPECT_EQ(shown[i].output, expected) << clients[i];
    }
    // Readable: one section per machine.
    std::string sections = "node " + shortCentral + "\n  no updates recorded\n";
    for (const std::string& node : {order.substr(0, 5), order.substr(order.size() - 5)})
        sections += node == "node1" ? "node node1\n  service pack        24\n  missing updates     "
                                      "none\n  additional updates  5\n"
                                    : "node node2\n  no updates recorded\n";
    ASSERT_EQ(shown[2].exitCode, 0) << shown[2].output;
    EXPECT_EQ(shown[2].output, sections);
}

UPD_HOME_ENGINES(ClientShowTest);

}  // namespace
