/*
 * Checks two lookups against the seeded client table: which client id stands for the central
 * server's active node, and which release that server has. SetUp seeds the tables before each
 * case, and UPD_DB_ENGINES runs both cases on the database engines it sets up.
 */
#include <gtest/gtest.h>

#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/identity/PlatformIdentity.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/shared/SharedTestHome.h"

namespace {

// On the seeded domain: the central server is client 2 at release 16; its nodes are clients 8
// ("hvnode1") and 9.
class HVIdentity : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    platform::log::LogCapture log{10};
};

TEST_P(HVIdentity, ActiveNodeOfAClusteredCentralServer) {
    unsigned long clientId = 0;
    EXPECT_TRUE(GetHVActiveNodeClientId(clientId));  // no physical node configured
    EXPECT_EQ(clientId, 2u);

    const std::string key = GetProductKey();
    ASSERT_EQ(QDPlatformInfo::setString(key.c_str(), "sPhysicalNodeName", "hvnode1"), 1);
    clientId = 0;
    EXPECT_TRUE(GetHVActiveNodeClientId(clientId));
    EXPECT_EQ(clientId, 8u);

    // A configured name that matches no client makes the call return false, yet the id still moves
    // from 8 back to the central server's own id, 2.
    ASSERT_EQ(QDPlatformInfo::setString(key.c_str(), "sPhysicalNodeName", "nobody"), 1);
    EXPECT_FALSE(GetHVActiveNodeClientId(clientId));
    EXPECT_EQ(clientId, 2u);
    EXPECT_TRUE(
        log.Contains("GetHVActiveNodeClientId Failed to get Havrel active node's client Id"));
}

TEST_P(HVIdentity, ReleaseOfTheCentralServer) {
    EXPECT_EQ(getHVReleaseID(), 16);
    // Without the row of client 2 the release reads as 0.
    Exec("DELETE FROM APP_Client WHERE id = 2");
    EXPECT_EQ(getHVReleaseID(), 0);
}

UPD_DB_ENGINES(HVIdentity);

}  // namespace
