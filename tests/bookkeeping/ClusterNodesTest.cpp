// The node questions of clustered clients over the seeded map: the virtual central server (2)
// with nodes 8 and 9, and a virtual client 40 served by node 5 and node 6.
#include <gtest/gtest.h>

#include <vector>

#include "platform/log/LogCapture.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// Each test starts from the seeded rows, so the extra rows one test inserts or deletes are its own
// set-up.
class ClusterNodesTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ClusterNodesTest);

TEST_P(ClusterNodesTest, CentralServerAndItsNodes) {
    CQDPatchesUpdateDBServer server;
    for (const uint64_t id : {2u, 8u, 9u}) {
        bool isNode = false;
        EXPECT_TRUE(server.isHVNode(id, isNode));
        EXPECT_TRUE(isNode) << id;
    }
    // Starts as true so that the false expected below must have been written by the call. The
    // return value only says the lookup worked; the answer is in the flag.
    bool isNode = true;
    EXPECT_TRUE(server.isHVNode(5, isNode));
    EXPECT_FALSE(isNode);

    bool physical = false;
    uint64_t virtualId = 0;
    EXPECT_TRUE(server.isClusterPhysicalNode(8, physical, virtualId));
    EXPECT_TRUE(physical);
    EXPECT_EQ(virtualId, 2u);
    // For a client that is no node the call still returns true; virtualId is not checked here, so
    // only the flag counts.
    EXPECT_TRUE(server.isClusterPhysicalNode(5, physical, virtualId));
    EXPECT_FALSE(physical);

    std::vector<int> ids;
    EXPECT_TRUE(CQDPatchesUpdateDBServer::GetAllHVClientIds(ids));
    // The virtual server's own id 2 is listed along with its nodes.
    EXPECT_EQ(ids, (std::vector<int>{2, 8, 9}));
    std::vector<NodeDetails> nodes;
    EXPECT_TRUE(server.GetHVNodesInfo(nodes));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].m_clientId, 2);
    EXPECT_EQ(nodes[0].m_shortName, "hv");
}

TEST_P(ClusterNodesTest, PhysicalNodesBelongTogether) {
    Exec("INSERT INTO APP_VMToPMMap (VMClientId, PMClientId) VALUES (40, 5), (40, 6)");
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (40, "
        "'IsVirtualClient', '1')");
    CQDPatchesUpdateDBServer server;
    std::vector<int> ids;
    EXPECT_TRUE(server.GetAllPhysicalNodesList(5, ids));
    EXPECT_EQ(ids, (std::vector<int>{5, 6}));
    EXPECT_TRUE(server.GetAllPhysicalNodesList(40, ids));
    EXPECT_EQ(ids, (std::vector<int>{5, 6}));
    // ids still holds 5 and 6 here, so expecting only 7 also shows that the list is replaced, not
    // appended to. A client outside a cluster counts as its own single node.
    EXPECT_TRUE(server.GetAllPhysicalNodesList(7, ids));
    EXPECT_EQ(ids, (std::vector<int>{7}));
}

TEST_P(ClusterNodesTest, PhysicalCentralServerIsOneNode) {
    // Only the property goes, yet the list shrinks from 2, 8, 9 to 2.
    Exec("DELETE FROM APP_ClientProp WHERE clientId = 2 AND attrName = 'IsVirtualClient'");
    std::vector<int> ids;
    EXPECT_TRUE(CQDPatchesUpdateDBServer::GetAllHVClientIds(ids));
    EXPECT_EQ(ids, (std::vector<int>{2}));
}

}  // namespace
