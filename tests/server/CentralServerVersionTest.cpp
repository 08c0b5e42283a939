// The central server's installed version as the library's callers read it, the comparison of a
// client's feature release with it, and the version installed on a client.
#include <gtest/gtest.h>

#include "platform/db/connection/DBConnectionPool.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/clients/ClientRegistration.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/db/operator/HomeInitRows.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/CentralServerRecords.h"

namespace {

class CentralServerVersionTest : public dbtest::DbEngineTest {
  protected:
    // A fresh central server as init seeds it (client 2 of release 16, no package yet) and the
    // client alpha as client add registers it.
    void SetUp() override {
        DbEngineTest::SetUp();
        platform::db::DBConnectionLease lease;
        std::string why;
        ASSERT_TRUE(lease.Acquire(&why)) << why;
        upd::db::HomeSeed seed;
        seed.clientName = "central";
        seed.hostName = "central.example";
        seed.installDirectory = home().str();
        seed.patchDirectory = (home().path() / "SoftwareCache").string();
        long long written = 0;
        ASSERT_TRUE(upd::db::SeedHomeRows(*lease.get(), seed, &written, &why)) << why;
        ClientRegistration alpha;
        alpha.name = "alpha";
        int id = 0;
        ASSERT_EQ(RegisterClient(alpha, &id, &why), 0) << why;
        m_alpha = id;
    }
    // The central server at service pack 24a of release 16, as its commands record it.
    void CentralAt24a() { ASSERT_EQ(testsupport::RecordCentralVersion("SP24a_100_R1"), ""); }
    int m_alpha = 0;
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

    // Its packages registered, none reported: a record without a service pack is no version.
    ClientRegistration packages;
    packages.name = "central";
    packages.packageIds = {702};
    packages.addPackagesToExisting = true;
    int id = 0;
    std::string why;
    ASSERT_EQ(RegisterClient(packages, &id, &why), 1) << why;
    ASSERT_EQ(id, 2);
    m_log.Clear();
    EXPECT_FALSE(server.GetHVPatchInfo(sp));
    EXPECT_TRUE(
        m_log.Contains("The installed-package records of the central server name no "
                       "service pack yet"));
    EXPECT_EQ(server.CompareWithHVSP("SP25"), -1);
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
    // The install library's reader reads it the same way: package 0 is any package.
    FullVersion any, ofPackage;
    ASSERT_EQ(QdInstallManagerDBReader().GetClientPackageFullVersion(2, 0, any), 0);
    ASSERT_EQ(QdInstallManagerDBReader().GetClientPackageFullVersion(2, 702, ofPackage), 0);
    EXPECT_EQ(any, version);
    EXPECT_EQ(ofPackage, version);
    EXPECT_EQ(QdInstallManagerDBReader().GetClientPackageFullVersion(2, 703, ofPackage), 100);
    // A client without a stored version gets service pack -1.
    EXPECT_FALSE(server.GetSPInstalledOnClient(m_alpha, version));
    EXPECT_EQ(_SPVersion(version).getMajorNum(), -1);
    EXPECT_TRUE(m_log.Contains("Failed to unserialize version information for client [" +
                               std::to_string(m_alpha) + "]"));
}

}  // namespace
