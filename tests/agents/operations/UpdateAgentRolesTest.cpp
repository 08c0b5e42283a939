// A client's role as a remote cache on both engines: ending it (its clients and client groups go
// back to the central cache, its records go), de-configuring it and making it active again, the
// refusal of a duplicated registration, and all remote caches marked invalid at once. Every
// outcome is read back with the engine's own client, and each change is run a second time.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/connection/DBtran.h"
#include "platform/log/LogCapture.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/agents/AgentTestSupport.h"

namespace {

class UpdateAgentRolesTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        // What refers to the remote cache of client 6 (agent 2) besides its row: the multi-cache
        // records of its contents, its content configuration and its appliance OS records.
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (6, 16, 3, 'SP9', '', 1, 0), (6, 16, 22, 'SP9', '', "
            "1, 0), (2, 16, 3, 'SP9', '', 1, 0)");
    }
    std::string Query(const std::string& sql) {
        std::string text = CliQuery(sql);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string AgentRows(int clientId) {
        return Query("SELECT id, isDeleted FROM PatchUpdateAgentInfo WHERE clientId = " +
                     std::to_string(clientId) + " ORDER BY id");
    }
    // Client 5's update-cache agent and group 40's: both agent 2 in the sample domain.
    std::string Pointers() {
        return Query(
                   "SELECT attrVal FROM APP_ClientProp WHERE clientId = 5 AND attrName = "
                   "'UpdateCacheAgentId'") +
               "/" +
               Query(
                   "SELECT longVal FROM APP_ComponentProp WHERE componentType = 8 AND "
                   "componentId = 40 AND propertyTypeId = 1300");
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(UpdateAgentRolesTest);

TEST_P(UpdateAgentRolesTest, CleanupEndsTheRoleAndLeavesNothingThatPointsAtIt) {
    ASSERT_EQ(Pointers(), "2/2");
    std::string text = "left by the caller";
    EXPECT_EQ(cleanupUAInfo(6, nullptr, text), 0) << text;
    EXPECT_NE(text.find("\nReassociated update cache agent of client 5 with Havrel\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nUpdated client group's[ 40 property type[UPDATE AGENT ID] to 0\n"),
              std::string::npos)
        << text;
    for (const char* line :
         {"Successfully deleted entry from PatchUpdateAgentInfo\n",
          "\nSuccessfully deleted entry for Client [6]from PatchMultiCache table\n",
          "\nSuccessfully deleted entry for Client [6]from PatchUAContentConfig table\n",
          "Successfully cleared PatchApplianceOS details for client [6]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_EQ(AgentRows(6), "");
    EXPECT_EQ(Pointers(), "0/0");
    EXPECT_EQ(Query("SELECT ClientId, OSId FROM PatchMultiCache ORDER BY ClientId, OSId"), "2|3")
        << "only the remote cache's records go";
    EXPECT_EQ(AgentRows(2), "1|0");

    // The second run finds no role to end and changes nothing.
    text = "left by the caller";
    EXPECT_EQ(cleanupUAInfo(6, nullptr, text), 0);
    EXPECT_EQ(text, "Client is not configured to have a software cache");
}

// With two agent rows the role cannot be ended: the rows, the clients and the groups stay, and
// the caller is told so (-1, the duplicate first in the text); what refers to the client as a
// cache outside those rows goes, as a clean-up that completes removes it.
TEST_P(UpdateAgentRolesTest, TwoRowsForOneClientKeepTheRowsAndClearTheRecords) {
    Exec(
        "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
        "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (4, 6, 1, "
        "'/cache6b', 1, 1, 0, 0, 1, '')");
    Exec(
        "INSERT INTO patchApplianceOS (type, name, bExistInCache, clientId) VALUES (1, "
        "'Windows', 1, 6), (1, 'Windows', 1, 7)");
    std::string text = "left by the caller";
    EXPECT_EQ(cleanupUAInfo(6, nullptr, text), -1);
    EXPECT_EQ(text.rfind("Found more than one record for UA in PatchUpdateAgentInfo table. Was "
                         "expecting 0 or 1",
                         0),
              0u)
        << text;
    for (const char* line :
         {"\nSuccessfully deleted entry for Client [6]from PatchMultiCache table\n",
          "\nSuccessfully deleted entry for Client [6]from PatchUAContentConfig table\n",
          "Successfully cleared PatchApplianceOS details for client [6]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_EQ(text.find("PatchUpdateAgentInfo\n"), std::string::npos) << text;
    EXPECT_EQ(AgentRows(6), "2|0\n4|0");
    EXPECT_EQ(Pointers(), "2/2");
    EXPECT_EQ(Query("SELECT ClientId, OSId FROM PatchMultiCache ORDER BY ClientId, OSId"), "2|3");
    EXPECT_EQ(Query("SELECT clientId FROM patchApplianceOS ORDER BY clientId"), "7");
}

TEST_P(UpdateAgentRolesTest, DeconfigureAndReactivateOnOwnAndCallersTransactions) {
    std::string text = "untouched";
    EXPECT_EQ(setUAAsUnInstalled(6, nullptr, text), 1);
    EXPECT_EQ(AgentRows(6), "2|2");
    EXPECT_EQ(setUAAsUnInstalled(6, nullptr, text), 1) << "the second run finds it de-configured";
    EXPECT_EQ(AgentRows(6), "2|2");
    EXPECT_EQ(setUAAsActive(6, nullptr, text), 1);
    EXPECT_EQ(AgentRows(6), "2|0");
    EXPECT_EQ(text, "untouched");

    // A client without a row: nothing to do, nothing written.
    EXPECT_EQ(setUAAsUnInstalled(5, nullptr, text), 1);
    EXPECT_EQ(setUAAsActive(5, nullptr, text), 1);
    EXPECT_EQ(AgentRows(5), "");
    EXPECT_EQ(text, "untouched");

    // The caller's transaction is neither committed nor rolled back by them.
    {
        DBtran tran(false);
        ASSERT_EQ(tran.startTran(), 0);
        EXPECT_EQ(setUAAsUnInstalled(6, &tran, text), 1);
        ASSERT_EQ(tran.rollbackTran(), 0);
    }
    EXPECT_EQ(AgentRows(6), "2|0");
}

// A registration that cannot be read is reported as a failure, never as done.
TEST_P(UpdateAgentRolesTest, AnUnreadableRegistrationIsAFailure) {
    Exec("ALTER TABLE PatchUpdateAgentInfo RENAME TO PatchUpdateAgentInfoAway");
    std::string text;
    EXPECT_EQ(setUAAsActive(6, nullptr, text), 0);
    EXPECT_EQ(text.rfind("Failed to set deleted and sync flags. Error:", 0), 0u) << text;
    EXPECT_EQ(setUAAsUnInstalled(6, nullptr, text), 0);
    EXPECT_EQ(text.rfind("Failed to set software cache agent to de-configured. Error: ", 0), 0u)
        << text;
    EXPECT_EQ(cleanupUAInfo(6, nullptr, text), -1);
    EXPECT_EQ(text, "DB Query returned unknown value");
    Exec("ALTER TABLE PatchUpdateAgentInfoAway RENAME TO PatchUpdateAgentInfo");
    EXPECT_EQ(AgentRows(6), "2|0");
}

TEST_P(UpdateAgentRolesTest, InvalidateAllRemoteCachesSparesTheCentralServer) {
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1, packageStatus = 1");
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.InvalidateAllRemoteCache(), 0);
    EXPECT_EQ(Query("SELECT clientId, inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo ORDER "
                    "BY clientId"),
              "2|1|1\n6|0|0\n7|0|0");
    EXPECT_TRUE(m_log.Contains("[2] rows got updated"));
    EXPECT_EQ(server.InvalidateAllRemoteCache(), 0) << "a second run finds them invalid already";
}

}  // namespace
