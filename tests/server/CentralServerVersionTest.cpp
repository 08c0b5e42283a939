// The central server's installed version as the library's callers read it, the comparison of a
// client's feature release with it, and the version installed on a client.
#include <gtest/gtest.h>

#include "platform/log/LogCapture.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

class CentralServerVersionTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        Exec(
            "INSERT INTO APP_Client (id, name, releaseId) VALUES (2, 'central', 16), (3, "
            "'alpha', 16)");
    }
    // The central server at service pack 24a of release 16 (package 0).
    void CentralAt24a() {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, InstallState) VALUES (2, 0, 16, 24, 1, 1)");
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(CentralServerVersionTest);

TEST_P(CentralServerVersionTest, WithoutAnInstalledVersionNothingCompares) {
    CQDPatchesUpdateDBServer server;
    _SPVersion sp(7);
    EXPECT_FALSE(server.GetHVPatchInfo(sp));
    EXPECT_EQ(sp.getMajorNum(), 0) << "the version of an empty record";
    EXPECT_TRUE(m_log.Contains("Failed to get the Feature Release level for HV"));
    EXPECT_EQ(server.CompareWithHVSP("SP25"), -1);
    EXPECT_TRUE(m_log.Contains("Failed to get the HV feature release info"));
}

TEST_P(CentralServerVersionTest, ClientFeatureReleaseAgainstTheCentralServer) {
    CentralAt24a();
    CQDPatchesUpdateDBServer server;
    _SPVersion sp;
    ASSERT_TRUE(server.GetHVPatchInfo(sp));
    EXPECT_EQ(sp.ToStr(true), "SP24a");
    struct Case {
        const char* client;
        int expected;
    };
    for (const Case& c : {Case{"24", -1}, Case{"sp25", -1}, Case{"SP25", 0}, Case{"SP24b", 0},
                          Case{"SP24a", 1}, Case{"SP24", 1}, Case{"SP3", 1}})
        EXPECT_EQ(server.CompareWithHVSP(c.client), c.expected) << c.client;
    EXPECT_TRUE(m_log.Contains(
        "input client Feature Release 24 is not in correct format. It should be SP<spnum>"));
}

TEST_P(CentralServerVersionTest, VersionInstalledOnAClient) {
    CentralAt24a();
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    ASSERT_TRUE(server.GetSPInstalledOnClient(2, version));
    EXPECT_EQ(_SPVersion(version).ToStr(true), "SP24a");
    // A client without a stored version gets service pack -1.
    EXPECT_FALSE(server.GetSPInstalledOnClient(3, version));
    EXPECT_EQ(_SPVersion(version).getMajorNum(), -1);
    EXPECT_TRUE(m_log.Contains("Failed to unserialize version information for client [3]"));
}

}  // namespace
