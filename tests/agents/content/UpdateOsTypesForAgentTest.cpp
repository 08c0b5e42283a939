// What a remote cache must hold, on the seeded database of both engines: the clients of an update
// agent (directly and through client groups, each once), the releases and update OS ids their
// binary sets map to (each once, unsupported releases left out), the Windows OS ids a bare-metal
// recovery server agent adds, and the same listing from a list of clients.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/records/CacheListing.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// Release id -> needed OS ids, for the filled rows of a listing.
using Needs = std::map<int, std::vector<int32_t>>;

Needs NeedsOf(const UpdatesAtCache& listing) {
    Needs needs;
    for (const UpdatesForVersion& row : listing.m_updatesForVersion) {
        if (row.m_releaseId != 0)
            needs[row.m_releaseId] = row.m_needOSIds;
    }
    return needs;
}

// The agent of these cases: row 4 on client 30 (release 16, binary set 3: Windows x64, which is
// update OS 3 under both generations of ids).
constexpr int kAgentId = 4;
constexpr int kAgentClientId = 30;

class UpdateOsTypesForAgentTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
        SetReleaseRowSourceFactory(&MakeReleaseRowSource);
        LoadReleases();
        // Binary set 2 is update OS 1 under the old ids and 2 under the new; 9 has no mapping.
        Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (2, 1, 2)");
        AddClient(kAgentClientId, 16, 3);
        Exec(
            "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
            "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (4, " +
            std::to_string(kAgentClientId) + ", 1, '/cache30', 1, 1, 1, 0, 1, '')");
    }
    void TearDown() override {
        ClearReleasesSupported();
        DbEngineTest::TearDown();
    }

    // ReleasesSupported afresh from the catalogue.
    void LoadReleases() {
        ClearReleasesSupported();
        ASSERT_TRUE(SetReleasesSupported());
    }
    // A client "cN" of the release with the binary set (0: none), serving itself from `agentId`
    // (0: none).
    void AddClient(int id, int releaseId, int binarySetId, int agentId = 0) {
        const std::string n = std::to_string(id);
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) "
            "VALUES (" +
            n + ", 'c" + n + ".example.com', 'c" + n + ".example.com', 1, " +
            std::to_string(releaseId) + ")");
        if (binarySetId != 0)
            Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (" + n +
                 ", 'BinarySetID', '" + std::to_string(binarySetId) + "')");
        if (agentId != 0)
            Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (" + n +
                 ", 'UpdateCacheAgentId', '" + std::to_string(agentId) + "')");
    }
    // A client group that takes its software from the agent, with these members.
    void AddGroup(int groupId, int agentId, const std::vector<int>& members) {
        const std::string g = std::to_string(groupId);
        Exec("INSERT INTO APP_ClientGroup (id, name) VALUES (" + g + ", 'group" + g + "')");
        Exec(
            "INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, "
            "dataType, longVal) VALUES (8, " +
            g + ", 1300, 1, " + std::to_string(agentId) + ")");
        for (int member : members)
            Exec("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (" + g + ", " +
                 std::to_string(member) + ")");
    }
    void MakeRecoveryServer(int clientId) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, Name, "
            "InstallState) VALUES (" +
            std::to_string(clientId) + ", 554, 16, 'Recovery', 1)");
    }

    std::list<int64_t> ClientsOf(int agentId) {
        CQDPatchesUpdateDBServer server(nullptr, 0, nullptr);
        std::list<int64_t> clients;
        server.GetClientsForUpdateAgent(agentId, clients, nullptr);
        return clients;
    }
    Needs ForAgent(int agentId, int agentClientId = 0, bool syncAllWindows = false,
                   bool expectedResult = true) {
        CQDPatchesUpdateDBServer server(nullptr, 0, nullptr);
        UpdatesAtCache listing;
        EXPECT_EQ(server.GetUpdateOsTypesForUA(agentId, listing, agentClientId, syncAllWindows),
                  expectedResult);
        return NeedsOf(listing);
    }

    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(UpdateOsTypesForAgentTest);

TEST_P(UpdateOsTypesForAgentTest, ClientsDirectAndThroughGroupsEachOnce) {
    // The fixture's client 5 names agent 2 and is a member of group 40, which uses agent 2.
    EXPECT_EQ(ClientsOf(2), (std::list<int64_t>{5}));
    // Direct clients and the members of two groups that overlap, ascending.
    AddClient(21, 16, 3, kAgentId);
    AddClient(22, 16, 3);
    AddClient(23, 16, 3, kAgentId);
    AddGroup(50, kAgentId, {22, 21});
    AddGroup(51, kAgentId, {23, 22, 5});
    EXPECT_EQ(ClientsOf(kAgentId), (std::list<int64_t>{5, 21, 22, 23}));
    // Another agent's clients and groups do not count; an agent without clients has none.
    EXPECT_EQ(ClientsOf(2), (std::list<int64_t>{5}));
    EXPECT_TRUE(ClientsOf(3).empty());
}

TEST_P(UpdateOsTypesForAgentTest, DatabaseErrorEndsTheClientListWithWhatWasRead) {
    AddClient(21, 16, 3, kAgentId);
    AddClient(22, 15, 7);
    AddGroup(50, kAgentId, {22});
    Exec("DROP TABLE APP_ComponentProp");
    EXPECT_EQ(ClientsOf(kAgentId), (std::list<int64_t>{21}));
    EXPECT_TRUE(m_log.Contains("Failed to read the client groups of update agent [4]: "));
    // A listing of only the clients read would tell the cache to hold less than they need.
    EXPECT_TRUE(ForAgent(kAgentId, 0, false, false).empty());
    EXPECT_TRUE(m_log.Contains("The clients of update agent [4] could not all be read"));
}

TEST_P(UpdateOsTypesForAgentTest, UnreadableClientsFailTheListing) {
    AddClient(21, 16, 3, kAgentId);
    AddClient(22, 15, 7);
    AddGroup(50, kAgentId, {22});
    // A group whose members cannot be listed.
    Exec("DROP TABLE APP_ClientGroupAssoc");
    EXPECT_EQ(ClientsOf(kAgentId), (std::list<int64_t>{21}));
    EXPECT_TRUE(
        m_log.Contains("Failed to read the clients of a client group of update agent [4]: "
                       "client group [50] could not be listed"));
    EXPECT_TRUE(ForAgent(kAgentId, 0, false, false).empty());
    // The direct clients, read from the client properties.
    Exec("DROP TABLE APP_ClientProp");
    EXPECT_TRUE(ClientsOf(kAgentId).empty());
    EXPECT_TRUE(m_log.Contains("Failed to read the clients of update agent [4]: "));
    EXPECT_TRUE(ForAgent(kAgentId, 0, false, false).empty());
}

TEST_P(UpdateOsTypesForAgentTest, EachReleaseListsItsOsIdsOnceInTheOrderMet) {
    // Two release-14 clients whose binary sets map to old OS id 1; release 14 maps through the
    // old ids and release 15 through the new ones, so binary set 7 is 12 there and 22 here.
    AddClient(21, 14, 1, kAgentId);
    AddClient(22, 14, 2, kAgentId);
    AddClient(23, 14, 7, kAgentId);
    AddClient(24, 15, 7, kAgentId);
    AddClient(25, 15, 2, kAgentId);
    // A member of a group that the agent serves counts too; an unmapped binary set adds OS id 0.
    AddClient(26, 16, 9);
    AddGroup(50, kAgentId, {26});
    EXPECT_EQ(ForAgent(kAgentId), (Needs{{14, {1, 12}}, {15, {22, 2}}, {16, {0}}}));
    EXPECT_TRUE(
        m_log.Contains("[c22]\t[simosid : 1] [binary setId : 2] [releaseId : 14] "
                       "[updateOsId : 1]"));
    EXPECT_TRUE(m_log.Contains("UpdateAgent Client list: 21,22,23,24,25,26"));
}

TEST_P(UpdateOsTypesForAgentTest, UnsupportedReleaseIsSkippedAndOthersStillCount) {
    AddClient(21, 13, 7, kAgentId);
    AddClient(22, 15, 7, kAgentId);
    EXPECT_EQ(ForAgent(kAgentId), (Needs{{15, {22}}}));
    EXPECT_EQ(m_log.Count("[c21] release [13] is not supported in current HV release, ignoring it "
                          "for cache operation"),
              1u);
    // An agent whose clients are all unsupported (or that has none) needs nothing.
    EXPECT_TRUE(ForAgent(3).empty());
}

TEST_P(UpdateOsTypesForAgentTest, RecoveryServerAddsWindowsToReleasesAbove13Only) {
    // The central server supports 16, 15 and 13 here, so a release-13 row can be filled.
    Exec("DELETE FROM simAllVeltraneRel WHERE id = 14");
    Exec("INSERT INTO simAllVeltraneRel (id, release, buildNum) VALUES (13, '8.0', 0)");
    LoadReleases();
    AddClient(21, 16, 3, kAgentId);  // OS 3 already needed for 16: not added again
    AddClient(22, 15, 7, kAgentId);
    AddClient(23, 13, 7, kAgentId);
    const Needs plain{{16, {3}}, {15, {22}}, {13, {12}}};
    const Needs added{{16, {3, 1}}, {15, {22, 1, 3}}, {13, {12}}};
    MakeRecoveryServer(kAgentClientId);

    struct Case {
        const char* what;
        int agentClientId;
        bool flag;
        int agentRelease;
        int agentBinarySet;
        bool recoveryServer;
        Needs expected;
    };
    const Case cases[] = {
        {"recovery server of release 16 with the flag", kAgentClientId, true, 16, 3, true, added},
        {"the flag is not set", kAgentClientId, false, 16, 3, true, plain},
        {"no agent client id", 0, true, 16, 3, true, plain},
        {"agent of release 13", kAgentClientId, true, 13, 3, true, plain},
        {"agent of release 14", kAgentClientId, true, 14, 3, true, added},
        {"agent on Linux", kAgentClientId, true, 16, 7, true, plain},
        {"agent without the recovery server", kAgentClientId, true, 16, 3, false, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("UPDATE APP_Client SET releaseId = " + std::to_string(c.agentRelease) +
             " WHERE id = " + std::to_string(kAgentClientId));
        Exec("UPDATE APP_ClientProp SET attrVal = '" + std::to_string(c.agentBinarySet) +
             "' WHERE attrName = 'BinarySetID' AND clientId = " + std::to_string(kAgentClientId));
        Exec("UPDATE SimInstalledPackages SET InstallState = " +
             std::to_string(c.recoveryServer ? 1 : 0) + " WHERE simPackageID = 554");
        m_log.Clear();
        EXPECT_EQ(ForAgent(kAgentId, c.agentClientId, c.flag), c.expected);
        const bool adds = c.expected == added;
        EXPECT_EQ(m_log.Contains("Client [id=30] is Kestrum Server. So, sync all windows updates"),
                  adds);
        EXPECT_EQ(m_log.Count("Added additional windows OS [id=1] for which updates would be "
                              "synced for this Kestrum server"),
                  adds ? 2u : 0u);
        EXPECT_EQ(m_log.Count("Added additional windows OS [id=3] for which updates would be "
                              "synced for this Kestrum server"),
                  adds ? 1u : 0u);
    }
}

TEST_P(UpdateOsTypesForAgentTest, FromClientList) {
    AddClient(21, 13, 7);
    AddClient(22, 14, 1);
    AddClient(23, 14, 2);
    struct Case {
        const char* list;
        Needs expected;
    };
    // The fixture's clients 2, 6 to 9 (release 16) have no binary set; client 5 is 22 at 15.
    const Case cases[] = {
        {"5", {{15, {22}}}},
        {"22,23,5", {{14, {1}}, {15, {22}}}},
        {"21", {}},
        {"0", {{16, {0, 3}}, {15, {22}}, {14, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        CQDPatchesUpdateDBServer server(nullptr, 0, nullptr);
        UpdatesAtCache listing;
        EXPECT_TRUE(server.GetUpdateOsTypesFromClientList(c.list, &listing));
        EXPECT_EQ(NeedsOf(listing), c.expected);
    }
    EXPECT_TRUE(
        m_log.Contains("release [13] is not supported in current HV release, ignoring it "
                       "for cache operation"));
    EXPECT_TRUE(m_log.Contains("[updateOsId : 22]  [releaseId : 15] [updateOsname : "));
}

TEST_P(UpdateOsTypesForAgentTest, FromClientListFailsOnADatabaseError) {
    // The procedure refuses a list that is not one of client ids: the listing is not complete,
    // and saying so keeps a cache from being told that it must hold nothing.
    CQDPatchesUpdateDBServer server(nullptr, 0, nullptr);
    UpdatesAtCache listing;
    EXPECT_FALSE(server.GetUpdateOsTypesFromClientList("5;6", &listing));
    EXPECT_TRUE(NeedsOf(listing).empty());
    EXPECT_TRUE(m_log.Contains("Failed to read the update OS types of the clients [5;6]"));
}

}  // namespace
