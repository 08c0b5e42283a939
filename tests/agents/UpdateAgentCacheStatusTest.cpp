// The cache status of remote caches on both engines: the central server's own row is never
// changed, and it is found by its client id (2) whatever agent id the database gave it. A home made
// by upd-host init gets the central row only when the central cache is first synced, so the first
// remote cache added before that holds agent id 1.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/hooks/RemoteCacheConfigHook.h"
#include "tests/agents/AgentTestSupport.h"

namespace {

class UpdateAgentCacheStatusTest : public agenttest::CatalogueTest {
  protected:
    std::string Flags(int clientId) {
        std::string row = CliQuery(
            "SELECT inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo WHERE clientId = " +
            std::to_string(clientId));
        while (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(UpdateAgentCacheStatusTest);

TEST_P(UpdateAgentCacheStatusTest, TheCentralRowIsFoundByItsClientId) {
    // The remote cache cache6 was added first (agent id 1); the central row came later (id 10).
    Exec("UPDATE PatchUpdateAgentInfo SET id = 10 WHERE clientId = 2");
    Exec(
        "UPDATE PatchUpdateAgentInfo SET id = 1, packageStatus = 1, inSyncWithHV = 1 WHERE "
        "clientId = 6");
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.SetUpdateAgentCacheStatus(1, 0, SYNC_UPDATES_AND_PACKAGES, false, false));
    EXPECT_EQ(Flags(6), "0|0");
    EXPECT_EQ(Flags(2), "1|1");

    EXPECT_FALSE(server.SetUpdateAgentCacheStatus(10, 0, SYNC_UPDATES_AND_PACKAGES, false, false));
    EXPECT_TRUE(m_log.Contains("HVId is passed, This is applicable only for the remote caches."));
    EXPECT_FALSE(server.SetUpdateAgentCacheStatus(2, 0, SYNC_UPDATES, true, false));
    EXPECT_TRUE(
        m_log.Contains("HV ClientId is passed, This is applicable only for the remote caches."));
    EXPECT_EQ(Flags(2), "1|1") << "the central server's row is never touched";

    // An agent id that names no row changes nothing and counts as done.
    EXPECT_TRUE(server.SetUpdateAgentCacheStatus(55, 1, SYNC_UPDATES, false, false));
    EXPECT_EQ(Flags(6), "0|0");
}

}  // namespace

namespace {

class AddedPackagesStatusTest : public UpdateAgentCacheStatusTest {
  protected:
    void TearDown() override {
        upd::server::SetRemoteCacheConfigHook(nullptr);
        UpdateAgentCacheStatusTest::TearDown();
    }
};
UPD_DB_ENGINES(AddedPackagesStatusTest);

// Marking a remote cache's added packages invalid reads its working configuration through the
// remote-cache code: without that code the configuration counts as unreadable and nothing is
// stored; with it, the configuration judged against the cache's own release is stored.
TEST_P(AddedPackagesStatusTest, TheWorkingConfigurationComesFromTheRemoteCacheCode) {
    CQDPatchesUpdateDBServer server;
    upd::server::SetRemoteCacheConfigHook(nullptr);
    EXPECT_FALSE(server.SetUpdateAgentCacheStatus(6, 0, SYNC_UPDATES, true, true));
    EXPECT_TRUE(m_log.Contains("Failed to get the content configured for update agent [6]"));
    EXPECT_EQ(Flags(6), "0|1") << "the column was written before the configuration was read";

    upd::agents::RegisterRemoteCacheConfig();
    EXPECT_TRUE(server.SetUpdateAgentCacheStatus(6, 0, SYNC_UPDATES, true, true));
    // Cache6 is at the central server's release (16) and has no stored configuration: the
    // default one (every OS of the default list, all packages) is stored for it.
    EXPECT_NE(CliQuery("SELECT COUNT(*) FROM PatchUAContentConfig WHERE uaClientId = 6"), "0\n");
}

}  // namespace
