// Clients, their properties, client groups and their update agents.
#include <gtest/gtest.h>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/clients/ClientApplicationList.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/ComponentLookup.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDUpdates.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::db;

namespace {

// Checks the client classes against rows in a test database, written with plain SQL and read back
// through the classes, or the other way round. SetUp adds two contrasting clients: 2 has all its
// columns filled, while 5 lacks a GUID and a display name and has port 0. Each test adds the
// further rows it needs. A second suite starts from the shared seeded data instead, and a last
// test needs no database fixture.
class ClientServicesTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        // The base SetUp has to come first, because Exec needs the database it prepares.
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, releaseId, simOperatingSystemId, "
            "GUID, qddPort, displayName) VALUES (2, 'hv.example.com', 'HV.Example.com', 16, 1, "
            "'guid-2', 8400, 'Central'), (5, 'client5', 'c5.example.com', 15, 12, NULL, 0, NULL)");
        // Client 2 has only the plain install directory, so a request for kind 4 has to fall back;
        // client 5 has both. The x in PlatformTypes is there to be skipped.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '/opt/home'), (5, 'Install Directory', '/c5'), (5, 'Install Directory "
            "4', '/c5/sw'), (5, 'PlatformTypes', '1,4,x')");
    }
};
UPD_DB_ENGINES(ClientServicesTest);

TEST_P(ClientServicesTest, ClientsByIdNameAndHostName) {
    QDClient byId(2);
    ASSERT_TRUE(byId.exists());
    std::string text;
    int n = 0;
    EXPECT_EQ(byId.getName(text), DB_SUCCESS);
    EXPECT_EQ(text, "hv.example.com");
    EXPECT_EQ(byId.getShortName(text), DB_SUCCESS);
    EXPECT_EQ(text, "hv");
    EXPECT_EQ(byId.getReleaseId(n), DB_SUCCESS);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(byId.getOperatingSystemId(n), DB_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(byId.getGUID(text), DB_SUCCESS);
    EXPECT_EQ(text, "guid-2");
    EXPECT_EQ(byId.getNetworkHostnameMangled(text), DB_SUCCESS);
    std::string host, client;
    unsigned port = 0;
    // The mangled text must give back all three parts. Host and client name differ only in case
    // here, so mixing them up would show.
    ASSERT_TRUE(DemangleHostName(text, host, client, port));
    EXPECT_EQ(host, "HV.Example.com");
    EXPECT_EQ(client, "hv.example.com");
    EXPECT_EQ(port, 8400u);

    // Client 5 has no GUID (NULL): no data, and the text as it was.
    text = "kept";
    // A NULL column of an existing client gives DB_NODATA, while a client that does not exist
    // gives DB_ERROR, as client 99 shows below.
    EXPECT_EQ(QDClient(5).getGUID(text), DB_NODATA);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(QDClient("CLIENT5", false).getClientId(), 5) << "names compare without case";
    EXPECT_EQ(QDClient("hv.EXAMPLE.com", true).getClientId(), 2);
    // The quotes are compared as part of the name, so no row matches, and an unknown name gives id
    // 0.
    EXPECT_EQ(QDClient("x' OR '1'='1", false).getClientId(), 0);
    QDClient none(99);
    EXPECT_FALSE(none.exists());
    EXPECT_EQ(none.getName(text), DB_ERROR);
    EXPECT_EQ(none.getReleaseId(n), DB_ERROR);
}

TEST_P(ClientServicesTest, InstallDirectoriesAndPlatformTypes) {
    std::string folder;
    EXPECT_EQ(QDClient(2).getInstallDirectory(folder, 1, nullptr), DB_SUCCESS);
    EXPECT_EQ(folder, "/opt/home");
    EXPECT_EQ(QDClient(2).getInstallDirectory(folder, 4), DB_SUCCESS);
    EXPECT_EQ(folder, "/opt/home") << "kind 4 falls back to kind 1";
    EXPECT_EQ(QDClient(5).getInstallDirectory(folder, 4), DB_SUCCESS);
    EXPECT_EQ(folder, "/c5/sw");
    std::vector<unsigned> types;
    // The return value combines the listed types, 1 and 4 giving 5, while the vector holds them
    // one by one. The x adds nothing to either.
    EXPECT_EQ(QDClient(5).getORdPlatformTypes(false, &types), 5u);
    EXPECT_EQ(types, (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(QDClient(2).getORdPlatformTypes(), 0u);
}

TEST_P(ClientServicesTest, PropertiesReadAndWrite) {
    ClientProperties p(5);
    int v = -1;
    // Without a row the call reports DB_NODATA and leaves v at -1.
    EXPECT_EQ(p.getBinarySetID(v), DB_NODATA);
    EXPECT_EQ(v, -1);
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (5, 'BinarySetID', '7')");
    EXPECT_EQ(p.getBinarySetID(v), DB_SUCCESS);
    EXPECT_EQ(v, 7);
    // Unlike the set id above, a missing agent is a success with the value 0.
    EXPECT_EQ(p.getUpdateCacheAgentId(v), DB_SUCCESS);
    EXPECT_EQ(v, 0) << "no agent: the central server's cache";
    {
        DBtran tran(true);
        EXPECT_EQ(p.setUpdateCacheAgentId(3, &tran), DB_SUCCESS);
        // The second write replaces the first inside the same transaction, so 4 is read after the
        // commit.
        EXPECT_EQ(p.setUpdateCacheAgentId(4, &tran), DB_SUCCESS);
        EXPECT_EQ(tran.commitTran(false), DB_SUCCESS);
    }
    EXPECT_EQ(p.getUpdateCacheAgentId(v), DB_SUCCESS);
    EXPECT_EQ(v, 4);
    {
        // This block ends without commitTran, so the destructor drops the write and the property
        // is still missing afterwards.
        DBtran tran(true);
        EXPECT_EQ(p.setBaselineInfo(9, &tran), DB_SUCCESS);
    }  // rolled back
    EXPECT_EQ(p.getBaselineInfo(v), DB_NODATA);
    EXPECT_EQ(p.setVersionInfo("SP24a + 3 updates", "11.24.1"), DB_SUCCESS);
    std::string text;
    EXPECT_EQ(p.getVersionAndPatchInfo(text), DB_SUCCESS);
    EXPECT_EQ(text, "SP24a + 3 updates");
    // The row with '7' already exists, so a plain insert would break the unique key on clientId
    // and attrName; the conflict clause changes its value to 'x' instead.
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (5, 'BinarySetID', "
        "'x') ON CONFLICT (clientId, attrName) DO UPDATE SET attrVal = excluded.attrVal");
    EXPECT_EQ(p.getBinarySetID(v), DB_ERROR) << "a value that is not a number";
}

TEST_P(ClientServicesTest, VirtualClientsAndTheirNodes) {
    // Starts as true, so the test passes only if the call itself sets false when the property is
    // missing.
    bool isVirtual = true;
    EXPECT_EQ(ClientProperties(2).isVirtualClient(isVirtual), DB_SUCCESS);
    EXPECT_FALSE(isVirtual);
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'IsVirtualClient', "
        "'1'), (2, 'CurrentPhysicalNode', '5')");
    // The nodes are inserted as 6, 5, so the expected 5, 6 is not simply the order of insertion.
    Exec("INSERT INTO APP_VMToPMMap (VMClientId, PMClientId) VALUES (2, 6), (2, 5)");
    EXPECT_EQ(ClientProperties(2).isVirtualClient(isVirtual), DB_SUCCESS);
    EXPECT_TRUE(isVirtual);
    std::vector<int> nodes;
    EXPECT_EQ(ClientProperties(2).getPhysicalNodes(nodes), DB_SUCCESS);
    EXPECT_EQ(nodes, (std::vector<int>{5, 6}));
    int node = 0;
    // The object is for client 7, which has no rows, yet the node stored for client 2 is found:
    // this lookup does not depend on the object's own client.
    EXPECT_EQ(ClientProperties(7).getHavrelCurrentPhysicalNode(node), DB_SUCCESS);
    EXPECT_EQ(node, 5);
}

TEST_P(ClientServicesTest, ClientGroupsAndTheirUpdateAgents) {
    Exec("INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'g')");
    Exec("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (30, 5), (30, 2)");
    ClientGroupUpdateAgent group(30);
    int agent = -1;
    // A group without an agent gives success and 0, as a single client does.
    EXPECT_EQ(group.getClientGroupUA(agent), DB_SUCCESS);
    EXPECT_EQ(agent, 0);
    EXPECT_EQ(group.setClientGroupUA(11), DB_SUCCESS);
    EXPECT_EQ(group.setClientGroupUA(12), DB_SUCCESS);
    EXPECT_EQ(group.getClientGroupUA(agent), DB_SUCCESS);
    EXPECT_EQ(agent, 12);
    // Confirms in the table that the last agent set, 12, is held in exactly one row.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM APP_ComponentProp WHERE componentType = 8 AND "
                       "propertyTypeId = 1300 AND longVal = 12"),
              1);
    EXPECT_FALSE(group.getPreservePIT());
    std::vector<int> ids;
    std::vector<std::string> names;
    // Ids and names are filled in step, so equal positions belong to one client. The group rows
    // were added as 5, 2 but come back as 2, 5.
    EXPECT_EQ(ClientApplicationList::getClientList(ids, names, 2, 30, nullptr, 4), DB_SUCCESS);
    EXPECT_EQ(ids, (std::vector<int>{2, 5}));
    EXPECT_EQ(names, (std::vector<std::string>{"hv.example.com", "client5"}));
}

TEST_P(ClientServicesTest, BuildAndVersionOfAClient) {
    // Client 2 has releaseId 16, so the build number 80 is found through this row, while the
    // version text comes from the client's own property.
    Exec("INSERT INTO simAllVeltraneRel (id, release, buildNum) VALUES (16, '11.0.0', 80)");
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'VersionInfo', "
        "'11.80')");
    QDUpdates updates;
    clientBuildVerInfo info;
    EXPECT_EQ(updates.getClientBuildAndVersionInfo(2, info), 1);
    EXPECT_EQ(info.releaseId, 16);
    EXPECT_EQ(info.buildNumber, 80);
    EXPECT_EQ(info.version, "11.80");
    // An unknown client gives 0 instead of 1.
    EXPECT_EQ(updates.getClientBuildAndVersionInfo(99, info), 0);
    updates.SetIsCopyToCashSession(true);
    EXPECT_EQ(updates.UpdateCacheStatistics(false), 1);
    // The update leaves its trace as a property row of client 2.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM APP_ClientProp WHERE clientId = 2 AND attrName = "
                       "'CacheStatisticsTime'"),
              1);
}

}  // namespace

namespace {

class FixtureServicesTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(FixtureServicesTest);

TEST_P(FixtureServicesTest, TheSeededDomainHangsTogether) {
    SeedFixture();
    int agent = 0;
    EXPECT_EQ(ClientProperties(5).getUpdateCacheAgentId(agent), DB_SUCCESS);
    EXPECT_EQ(agent, 2);
    EXPECT_EQ(ClientGroupUpdateAgent(40).getClientGroupUA(agent), DB_SUCCESS);
    EXPECT_EQ(agent, 2);
    int node = 0;
    // Follows the ids from one table to the next: the current node is read from the properties and
    // must itself be a client with a name.
    EXPECT_EQ(ClientProperties(2).getHavrelCurrentPhysicalNode(node), DB_SUCCESS);
    std::string name;
    EXPECT_EQ(QDClient(node).getShortName(name), DB_SUCCESS);
    EXPECT_EQ(name, "hvnode1");
    Exec("INSERT INTO APP_Client (name) VALUES ('new')");
    // The insert names no id, so the 10 must come from the database; this shows that automatic ids
    // do not collide with the seeded ones.
    EXPECT_EQ(QueryInt("SELECT id FROM APP_Client WHERE name = 'new'"), 10);
}

}  // namespace

namespace {

TEST(QDUpdatesConfig, WithoutMediaAccessTheDefaultConfigurationIsLogged) {
    // The capture is created before QDUpdates, so messages from its constructor are caught as
    // well.
    platform::log::LogCapture cap;
    QDUpdates updates;
    const nPatchDownload::CMediaConfiguration config = updates.GetDownloadConfig(false);
    // A newly built configuration serves as the reference, so the test does not depend on what the
    // default server name is.
    const nPatchDownload::CMediaConfiguration fresh;
    EXPECT_EQ(config.GetServerName(), fresh.GetServerName());
    EXPECT_TRUE(cap.Contains("Media access object is empty"));
}

}  // namespace
