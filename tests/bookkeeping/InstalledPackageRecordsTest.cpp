// The legacy package table's lookups and a client's installed-package records on a seeded
// database (SQLite, and PostgreSQL when a server is up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/identity/PlatformIdentity.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using platform::db::DBValue;

TEST(LegacyPackageTable, ApplistCases) {
    CQDPatchesUpdateDBServer server;
    const NameKey* table = server.GetPlatformList80();
    ASSERT_NE(table, nullptr);
    struct Case {
        std::string list;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {table[14].m_name, "1101"},  // legacy id 1: 1101, not its own 901
        {",,,", ""},
        {"NoSuchName", ""},
        {std::string(table[1].m_name) + ",," + table[0].m_name + ",nosuch," + table[1].m_name,
         "10,11,11"},
        {table[176].m_name, "51"},  // the name of two slots: the lower one
    };
    for (auto c : cases) {
        server.GetApplist(c.list, 0);
        EXPECT_EQ(c.list, c.expected);
    }
}

class InstalledPackageRecordsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(InstalledPackageRecordsTest);

TEST_P(InstalledPackageRecordsTest, LegacyNamesByClient) {
    CQDPatchesUpdateDBServer server;
    const NameKey* table = server.GetPlatformList80();
    int id = -1;
    // Client 5 has the Linux binary set (update OS 22): the virtual-server component is 1101.
    std::string lower = table[132].m_name;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(server.getSimPkgId80(lower.c_str(), id, 5));
    EXPECT_EQ(id, 1101);
    // Client 7 has no binary set: no update OS, so no package.
    EXPECT_FALSE(server.getSimPkgId80(table[132].m_name, id, 7));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(server.getSimPkgId80(table[2].m_name, id, 5));
    EXPECT_EQ(id, 51);
    EXPECT_FALSE(server.getSimPkgId80(nullptr, id, 5));
    EXPECT_FALSE(server.getSimPkgId80("NDS", id, 5));
    EXPECT_EQ(id, 0);
}

TEST_P(InstalledPackageRecordsTest, VirtualServerComponentByUpdateOs) {
    // Binary sets whose update OS lies on either side of the Unix range 6..26.
    Exec(
        "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (101, 6, 6), "
        "(102, 26, 26), (103, 3, 3), (104, 27, 27)");
    CQDPatchesUpdateDBServer server;
    const char* name = server.GetPlatformList80()[132].m_name;
    const std::vector<std::pair<int, int>> cases = {{101, 1101}, {102, 1101}, {103, 0}, {104, 0}};
    for (const auto& [binarySet, expected] : cases) {
        Exec("DELETE FROM APP_ClientProp WHERE clientId = 7 AND attrName = 'BinarySetID'");
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (7, 'BinarySetID', ?)",
            {DBValue::Text(std::to_string(binarySet))});
        int id = -1;
        EXPECT_EQ(server.getSimPkgId80(name, id, 7), expected != 0) << binarySet;
        EXPECT_EQ(id, expected) << binarySet;
    }
}

TEST_P(InstalledPackageRecordsTest, InsertListDeleteAndState) {
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.InsertIntoSimInstalledPackages(5, 554, 15, 0));
    EXPECT_TRUE(
        m_log.Contains("Inserted row into SimInstalledPackages for client [5],pkgId [554]"));
    std::vector<int> ids;
    EXPECT_TRUE(server.GetInstalledPackagesList(5, ids));
    EXPECT_EQ(ids, (std::vector<int>{1, 554}));
    EXPECT_TRUE(server.CheckIfKestrumServer(5));
    EXPECT_FALSE(server.CheckIfKestrumServer(6));

    EXPECT_TRUE(server.GetInstalledPackagesMap("client5"));
    EXPECT_EQ(server.GetSimPkgClientMap().GetClientId(554), 5);
    EXPECT_EQ(server.GetSimPkgClientMap().GetClientId(702), -1);
    EXPECT_FALSE(server.GetInstalledPackagesMap("nobody"));

    EXPECT_TRUE(server.DeleteFromSimInstalledPackages(5, 554, 15, 0));
    EXPECT_FALSE(server.GetPackageInstallState(5, 554));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM SimInstalledPackages WHERE ClientId = 5"), "1\n");
}

TEST_P(InstalledPackageRecordsTest, VirtualCentralServerMapsToItsActiveNode) {
    // The central server (client 2) is virtual; its active node is hvnode1 (client 8). Both hold
    // package 5; only the central server holds 1.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, InstallState) "
        "VALUES (2, 5, 16, 1), (2, 1, 16, 1), (8, 5, 16, 1)");
    ASSERT_EQ(QDPlatformInfo::setString(GetProductKey().c_str(), "sPhysicalNodeName", "hvnode1"),
              1);
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.GetInstalledPackagesMap(uint64_t{2}));
    EXPECT_EQ(server.GetSimPkgClientMap().GetClientId(5), 8);
    EXPECT_EQ(server.GetSimPkgClientMap().GetClientId(1), 2);

    // An active node that is no client: false, and the map is left as it was.
    ASSERT_EQ(QDPlatformInfo::setString(GetProductKey().c_str(), "sPhysicalNodeName", "nobody"), 1);
    EXPECT_FALSE(server.GetInstalledPackagesMap(uint64_t{2}));
    EXPECT_TRUE(m_log.Contains("Failed determine Havrel active node's client Id"));
    EXPECT_EQ(server.GetSimPkgClientMap().GetClientId(5), 8);
}

TEST_P(InstalledPackageRecordsTest, InsertWhoseBaselineFailsKeepsTheRow) {
    // Every update of a stored row is refused, so the baseline recompute after the insert fails.
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RAISE "
            "EXCEPTION ''no updates''; END'");
        Exec(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON SimInstalledPackages FOR EACH ROW "
            "EXECUTE FUNCTION refuse_update()");
    } else {
        Exec(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON SimInstalledPackages BEGIN SELECT "
            "RAISE(ABORT, 'no updates'); END");
    }
    CQDPatchesUpdateDBServer server;
    // The row stays (its transaction is committed) but the stale baseline makes the insert fail.
    EXPECT_FALSE(server.InsertIntoSimInstalledPackages(5, 554, 15, 0));
    EXPECT_TRUE(m_log.Contains(
        "Failed to UpdateBaselineStatus for Client Id [ 5 ] and PackageId [ 554 ] "));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM SimInstalledPackages WHERE ClientId = 5 AND "
                       "simPackageID = 554 AND InstallState = 1"),
              "1\n");
}

}  // namespace
