// The small lookups the suite's other libraries call: the central server's release, binary set and
// update OS, and the contents of its staging cache.
#include <string>
#include <vector>

#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tests/support/db/CentralServerRecords.h"

namespace {

class CentralServerLookupsTest : public layouttest::GeneratedCacheTest {
  protected:
    // The fixture's central server runs release 16; give it the 64-bit Windows binary set.
    void CentralServerOnWinX64() {
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', "
            "'3')");
    }
};
UPD_DB_ENGINES(CentralServerLookupsTest);

TEST_P(CentralServerLookupsTest, ReleaseBinarySetAndUpdateOSOfTheCentralServer) {
    CQDPatchesUpdateDBServer server;
    uint64_t releaseId = 0;
    int osId = 0;
    int binarySetId = 0;
    EXPECT_EQ(server.GetHavrelOSInfo(releaseId, osId, binarySetId, nullptr), 1);
    EXPECT_EQ(releaseId, 16u);
    EXPECT_EQ(binarySetId, 0) << "no binary set recorded: left as it was";
    EXPECT_EQ(osId, 0);
    CentralServerOnWinX64();
    EXPECT_EQ(server.GetHavrelOSInfo(releaseId, osId, binarySetId, nullptr), 1);
    EXPECT_EQ(binarySetId, 3);
    EXPECT_EQ(osId, 3);
}

TEST_P(CentralServerLookupsTest, StagedMediaNewerThanTheCentralServersThroughTheReader) {
    CentralServerOnWinX64();
    Generate(Options({"16"}));
    const std::vector<std::string> sps = ServicePacks(16, 3);
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    // A central server on a later service pack than any staged has nothing waiting for it.
    ASSERT_EQ(testsupport::RecordCentralVersion("SP12_1_R1"), "");
    EXPECT_FALSE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, FullVersion(_SPVersion(0)));
    EXPECT_TRUE(m_log.Contains(
        "It seems the staging cache doesn't contain any media for relId 16, OsId 3"));

    ASSERT_EQ(testsupport::RecordCentralVersion(sps[0]), "");
    ASSERT_TRUE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, Written(sps[1], 0));
    std::vector<std::string> cut;
    for (const std::string& name : LooseUpdates(16, 3, sps[1]))
        cut.push_back(name.substr(name.rfind('_') + 1));
    EXPECT_TRUE(text == UpdateText(LooseUpdates(16, 3, sps[1]), false) ||
                text == cut[1] + "," + cut[0] + ",")
        << text;
}

TEST_P(CentralServerLookupsTest, StagedMediaAtFixedPaths) {
    UseNewDownload(false);
    CentralServerOnWinX64();
    auto o = Options({"16fixed"});
    o.staging = true;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    ASSERT_TRUE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, Written(ServicePacks(16, 3).at(0), 0, false));
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2);
}

}  // namespace
