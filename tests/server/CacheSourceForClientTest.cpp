// The software cache that serves a client, on the seeded database (SQLite, and PostgreSQL when a
// server is up): the client's own agent, its groups' agents, the release rule, the central cache
// as the default, the job manager's record of a choice and an unreadable agent row.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

struct Source {
    bool result = false;
    int agentId = -1;
    int sourceClientId = -1;
    int inSync = -1;
    int packageStatus = -1;
    bool operator==(const Source&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Source& s) {
    return out << "{" << s.result << ", agent " << s.agentId << ", source " << s.sourceClientId
               << ", inSync " << s.inSync << ", packageStatus " << s.packageStatus << "}";
}

// The central cache: agent 0 served by the managed domain (2), in sync, package status 0.
constexpr Source kCentral{true, 0, 2, 1, 0};

class CacheSourceForClientTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        ASSERT_TRUE(QDPlatformInfo::setNumber("Base", "nTrelloxId", 2u));
        // Beside the fixture (client 5 at release 15 names agent 2 on client 6, release 16, and
        // is in group 40 served by agent 2): client 10 (release 16) holds agent 4, which serves
        // group 41; client 11 (release 12) and client 12 (release 13, agent 5, group 42).
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) "
            "VALUES (10, 'cache10', 'cache10.example.com', 12, 16), (11, 'old12', "
            "'old12.example.com', 12, 12), (12, 'cache12', 'cache12.example.com', 12, 13)");
        Exec(
            "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
            "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (4, 10, "
            "1, '/cache10', 1, 1, 1, 0, 3, ''), (5, 12, 1, '/cache12', 1, 1, 1, 0, 1, '')");
        Exec("INSERT INTO APP_ClientGroup (id, name) VALUES (41, 'More'), (42, 'Old')");
        Exec(
            "INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, "
            "dataType, longVal) VALUES (8, 41, 1300, 1, 4), (8, 42, 1300, 1, 5)");
        Exec("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (41, 5), (42, 11)");
    }

    Source Ask(int clientId, uint64_t jobId = 0) {
        CQDPatchesUpdateDBServer server(nullptr, jobId, nullptr);
        Source s;
        s.result = server.GetCacheSourceForClient(clientId, s.agentId, s.sourceClientId, s.inSync,
                                                  s.packageStatus, nullptr);
        return s;
    }
    void DropDirectAgent(int clientId) {
        Exec("DELETE FROM APP_ClientProp WHERE clientId = " + std::to_string(clientId) +
             " AND attrName = 'UpdateCacheAgentId'");
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(CacheSourceForClientTest);

TEST_P(CacheSourceForClientTest, DirectAgentServesItsClient) {
    EXPECT_EQ(Ask(5), (Source{true, 2, 6, 0, 1}));
}

TEST_P(CacheSourceForClientTest, TheManagedDomainTakesTheCentralCache) {
    EXPECT_EQ(Ask(2), kCentral);
}

TEST_P(CacheSourceForClientTest, DisabledDirectAgentKeepsDefaultsDespiteGroupAgents) {
    Exec("UPDATE PatchUpdateAgentInfo SET isEnabled = 0 WHERE id = 2");
    EXPECT_EQ(Ask(5), kCentral);
    Exec("UPDATE PatchUpdateAgentInfo SET isEnabled = 1, isDeleted = 1 WHERE id = 2");
    EXPECT_EQ(Ask(5), kCentral);
}

TEST_P(CacheSourceForClientTest, GroupsAreAskedWhenNoDirectAgentIsNamed) {
    DropDirectAgent(5);
    // Group 40's agent 2 serves first.
    EXPECT_EQ(Ask(5), (Source{true, 2, 6, 0, 1}));
    // Disabled, it is passed over for group 41's agent 4.
    Exec("UPDATE PatchUpdateAgentInfo SET isEnabled = 0 WHERE id = 2");
    EXPECT_EQ(Ask(5), (Source{true, 4, 10, 1, 3}));
    // Without any acceptable group agent the central cache serves.
    Exec("UPDATE PatchUpdateAgentInfo SET isDeleted = 1 WHERE id = 4");
    EXPECT_EQ(Ask(5), kCentral);
}

TEST_P(CacheSourceForClientTest, ReleaseRuleDecides) {
    // A release-12 client is not served by its group's release-13 cache.
    EXPECT_EQ(Ask(11), kCentral);
    // A cache older than its client never serves it; one of the same or a newer release does.
    struct Case {
        int cacheRelease;
        bool serves;
    };
    for (const Case c : {Case{11, false}, Case{12, true}, Case{14, true}}) {
        Exec("UPDATE APP_Client SET releaseId = " + std::to_string(c.cacheRelease) +
             " WHERE id = 12");
        EXPECT_EQ(Ask(11), (c.serves ? Source{true, 5, 12, 1, 1} : kCentral)) << c.cacheRelease;
    }
}

TEST_P(CacheSourceForClientTest, ChoiceIsRecordedForTheJob) {
    EXPECT_EQ(Ask(5, 77), (Source{true, 2, 6, 0, 1}));
    EXPECT_EQ(CliQuery("SELECT jobId, trelloxId, clientId, cacheClientId FROM "
                       "JMRemoteCacheClient"),
              "77|2|5|6\n");
    // Without a job nothing is recorded and nothing is reported as failed.
    Exec("DELETE FROM JMRemoteCacheClient");
    EXPECT_EQ(Ask(5), (Source{true, 2, 6, 0, 1}));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM JMRemoteCacheClient"), "0\n");
    EXPECT_FALSE(m_log.Contains("Couldn't update remote cache id"));
}

TEST_P(CacheSourceForClientTest, UnreadableAgentRowFailsWithDefaults) {
    Exec(
        "UPDATE APP_ClientProp SET attrVal = '99' WHERE clientId = 5 AND attrName = "
        "'UpdateCacheAgentId'");
    Source s = Ask(5);
    EXPECT_EQ(s, (Source{false, 0, 2, 1, 0}));
    EXPECT_TRUE(
        m_log.Contains("Open Cursor for table PatchUpdateAGentInfo.Unable to retrieve "
                       "info for UAId=99 with error"));
    // A group naming a missing agent fails the same way.
    DropDirectAgent(5);
    Exec("UPDATE APP_ComponentProp SET longVal = 98 WHERE componentId = 40");
    EXPECT_EQ(Ask(5), (Source{false, 0, 2, 1, 0}));
}

}  // namespace
