// The legacy package table's lookups and a client's installed-package records on a seeded
// database (SQLite, and PostgreSQL when a server is up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/server/QDPatchesUpdateDBServer.h"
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

TEST_P(InstalledPackageRecordsTest, InsertListDeleteAndState) {
    CQDPatchesUpdateDBServer server;
    bool baselineFailed = true;
    EXPECT_TRUE(server.InsertIntoSimInstalledPackages(5, 554, 15, 0, &baselineFailed));
    EXPECT_FALSE(baselineFailed);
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

}  // namespace
