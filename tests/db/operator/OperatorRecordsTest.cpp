// What the host's commands read and write through the database library, on both engines and on
// the sample domain: the client records a name finds, the operator's settings as the engine's own
// client reads them back, the home's init rows seeded twice (the second run keeps what the
// first wrote and what an operator changed, and a refresh gives placeholders their text), and the
// job and cache listings as named records, NULL cells included.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "src/db/operator/ClientRecords.h"
#include "src/db/operator/HomeInitRows.h"
#include "src/db/operator/JobRecords.h"
#include "src/db/operator/OperatorSettings.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using upd::db::ClientByName;

class OperatorRecordsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        platform::db::DBConnectInfo info;
        std::string why;
        ASSERT_TRUE(platform::db::ParseConnectionString(connectionString(), &info, &why)) << why;
        m_db = platform::db::DBConnection::Open(info, &why);
        ASSERT_NE(m_db, nullptr) << why;
    }
    void TearDown() override {
        m_db.reset();
        DbEngineTest::TearDown();
    }

    std::unique_ptr<platform::db::DBConnection> m_db;
};
UPD_DB_ENGINES(OperatorRecordsTest);

// The sample domain: client 2 "hv" (the central server), 5 "client5", 6 "cache6" holding agent
// row 2, 7 "cache7" whose agent row 3 is deleted.
TEST_P(OperatorRecordsTest, ANameFindsTheRecordOfItsKind) {
    const struct {
        ClientByName kind;
        const char* name;
        std::optional<int64_t> id;
    } cases[] = {
        {ClientByName::AnyClient, "client5", 5},
        {ClientByName::AnyClient, "nobody", std::nullopt},
        {ClientByName::LowestClient, "hv", 2},
        {ClientByName::RemoteCacheClient, "cache6", 6},
        {ClientByName::RemoteCacheClient, "cache7", 7},
        {ClientByName::RemoteCacheClient, "hv", std::nullopt},
        {ClientByName::RemoteCacheClient, "client5", std::nullopt},
        {ClientByName::RemoteCacheHolder, "cache6", 6},
        {ClientByName::RemoteCacheHolder, "cache7", std::nullopt},
        {ClientByName::RemoteCacheHolder, "hv", std::nullopt},
        {ClientByName::RemoteCacheAgent, "cache6", 2},
        {ClientByName::RemoteCacheAgent, "cache7", std::nullopt},
        {ClientByName::RemoteCacheAgent, "hv", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why = "unset";
        EXPECT_EQ(upd::db::FindClientByName(c.kind, c.name, &why), c.id)
            << c.name << " kind " << static_cast<int>(c.kind);
        EXPECT_EQ(why, "") << c.name;
    }
    // A read that fails says why, and is no "not found".
    Exec("DROP TABLE PatchUpdateAgentInfo");
    std::string why;
    EXPECT_EQ(upd::db::FindClientByName(ClientByName::RemoteCacheAgent, "cache6", &why),
              std::nullopt);
    EXPECT_NE(why, "");
}

TEST_P(OperatorRecordsTest, SettingsReadBackAsTheEnginesClientSeesThem) {
    std::string value, why;
    ASSERT_TRUE(upd::db::ReadDownloadModel(*m_db, &value, &why)) << why;
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(upd::db::StoreDownloadModel(*m_db, "0", &why)) << why;
    EXPECT_EQ(CliQuery("SELECT value FROM VtGlobalParam WHERE name = 'Use New Download'"), "0\n");
    std::string folder;
    bool newModel = true;
    ASSERT_TRUE(upd::db::ReadCacheSettings(&folder, &newModel, &why)) << why;
    EXPECT_EQ(folder, (home().path() / "SoftwareCache").string());
    EXPECT_FALSE(newModel);
    EXPECT_EQ(upd::db::ReadPatchDirectory(*m_db), folder);

    long long changed = 0;
    ASSERT_TRUE(upd::db::StoreCentralHostName(*m_db, "central.example", &changed, &why)) << why;
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(upd::db::StoreCentralPort(*m_db, 8411, &changed, &why)) << why;
    EXPECT_EQ(CliQuery("SELECT net_hostname, qddPort FROM APP_Client WHERE id = 2"),
              "central.example|8411\n");
    ASSERT_TRUE(upd::db::StoreCentralPort(*m_db, std::nullopt, &changed, &why)) << why;
    upd::db::CentralAddress address;
    ASSERT_TRUE(upd::db::ReadCentralAddress(*m_db, &address, &why)) << why;
    EXPECT_TRUE(address.exists);
    EXPECT_EQ(address.hostName, "central.example");
    EXPECT_EQ(address.port, 0);
    EXPECT_EQ(CliQuery("SELECT qddPort IS NULL FROM APP_Client WHERE id = 2"),
              onPostgres() ? "t\n" : "1\n");

    // Without the central server's row nothing is changed, and the caller is told.
    Exec("DELETE FROM APP_Client WHERE id = 2");
    ASSERT_TRUE(upd::db::StoreCentralHostName(*m_db, "other", &changed, &why)) << why;
    EXPECT_EQ(changed, 0);
    ASSERT_TRUE(upd::db::ReadCentralAddress(*m_db, &address, &why)) << why;
    EXPECT_FALSE(address.exists);
}

TEST_P(OperatorRecordsTest, TheHomesRowsSeedOnceAndARefreshGivesPlaceholdersTheirText) {
    constexpr int64_t kEvent = 0x44000099;
    upd::db::HomeSeed seed;
    seed.clientName = "hv";
    seed.hostName = "hv.example";
    seed.installDirectory = home().path().string();
    seed.patchDirectory = (home().path() / "SoftwareCache").string();
    seed.caFingerprint = "ab12";
    seed.keyCheck = "stored";
    seed.events = {
        {kEvent, "Update job event 0x44000099", 0, false, "Update job event 0x44000099"}};
    long long written = 0;
    std::string why;
    ASSERT_TRUE(upd::db::SeedHomeRows(*m_db, seed, &written, &why)) << why;
    EXPECT_GT(written, 0);
    EXPECT_EQ(CliQuery("SELECT JobStatus, ShortName FROM PatchClientStatus WHERE MessageId = " +
                       std::to_string(kEvent)),
              "153|Status 0x44000099\n");

    // The day after: the event has its text now, an operator changed the cache folder. Nothing
    // is written without a refresh.
    Exec("UPDATE VtGlobalParam SET value = '/elsewhere' WHERE name = 'Patch Directory'");
    seed.events = {{kEvent, "The text {1}", 1, true, "Update job event 0x44000099"}};
    ASSERT_TRUE(upd::db::SeedHomeRows(*m_db, seed, &written, &why)) << why;
    EXPECT_EQ(written, 0);
    const std::string message =
        "SELECT Message, ArgCount FROM EvLocaleMsgs WHERE LocaleID = 0 AND "
        "MessageID = " +
        std::to_string(kEvent);
    EXPECT_EQ(CliQuery(message), "Update job event 0x44000099|0\n");

    // A refresh: the placeholder gets its text and the folder follows the home.
    seed.refresh = true;
    ASSERT_TRUE(upd::db::SeedHomeRows(*m_db, seed, &written, &why)) << why;
    EXPECT_EQ(CliQuery(message), "The text {1}|1\n");
    EXPECT_EQ(upd::db::ReadPatchDirectory(*m_db), seed.patchDirectory);

    std::string ca, key;
    bool recorded = false;
    ASSERT_TRUE(upd::db::ReadInstanceMarks(*m_db, &ca, &key, &recorded, &why)) << why;
    EXPECT_TRUE(recorded);
    EXPECT_EQ(ca, "ab12");
    EXPECT_EQ(key, "stored");
}

// The update jobs' states: client 5 in job 77 with a status that names no event of its own (the
// status's event stands in), cache6 in jobs 76 and 78 (the newest counts), and job 79 for a
// client whose record is gone. Client 2 has no job.
TEST_P(OperatorRecordsTest, JobListingsComeAsNamedRecordsWithTheirNullCells) {
    Exec(
        "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, clientName, jobStatus, messageId, "
        "trelloxId, lastUpdateTime, clientState) VALUES (77, 5, 'client5', 2, 0, 2, 0, 0), "
        "(76, 6, 'cache6', 1, 0, 2, 0, 0), (78, 6, 'cache6', 3, 1140850777, 2, 0, 0), "
        "(79, 99, 'gone', 1, 0, 2, 0, 0)");
    std::vector<upd::db::ClientNewestJob> clients;
    std::string why;
    ASSERT_TRUE(upd::db::ReadClientsWithNewestJob("", &clients, &why)) << why;
    ASSERT_EQ(clients.size(), 6u);
    const upd::db::ClientNewestJob& central = clients[0];
    EXPECT_EQ(central.clientId, 2);
    EXPECT_EQ(central.clientName, "hv");
    EXPECT_EQ(central.releaseId, 16);
    EXPECT_EQ(central.jobId, std::nullopt);
    EXPECT_EQ(central.jobStatus, std::nullopt);
    EXPECT_EQ(central.statusEvent, 0);
    EXPECT_EQ(central.messageId, 0);
    const upd::db::ClientNewestJob& client5 = clients[1];
    EXPECT_EQ(client5.clientName, "client5");
    EXPECT_EQ(client5.releaseId, 15);
    EXPECT_EQ(client5.jobId, 77);
    EXPECT_EQ(client5.jobStatus, 2);
    EXPECT_EQ(client5.statusEvent, 1140850706);  // PatchClientStatus's event of status 2
    EXPECT_EQ(client5.messageId, 0);

    ASSERT_TRUE(upd::db::ReadClientsWithNewestJob("cache6", &clients, &why)) << why;
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientId, 6);
    EXPECT_EQ(clients[0].jobId, 78);
    EXPECT_EQ(clients[0].jobStatus, 3);
    EXPECT_EQ(clients[0].statusEvent, 1140850777);  // the recorded event wins
    EXPECT_EQ(clients[0].messageId, 1140850777);
    ASSERT_TRUE(upd::db::ReadClientsWithNewestJob("nobody", &clients, &why)) << why;
    EXPECT_TRUE(clients.empty());

    std::vector<upd::db::JobStateRecord> states;
    ASSERT_TRUE(upd::db::ReadNewestJobStates(3, &states, &why)) << why;
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].jobId, 79);
    EXPECT_EQ(states[0].clientName, "");
    EXPECT_EQ(states[0].statusEvent, 1140850693);
    EXPECT_EQ(states[1].jobId, 78);
    EXPECT_EQ(states[1].clientName, "cache6");
    EXPECT_EQ(states[1].jobStatus, 3);
    EXPECT_EQ(states[1].messageId, 1140850777);
    EXPECT_EQ(states[2].jobId, 77);
    EXPECT_EQ(states[2].messageId, 0);
    EXPECT_EQ(states[2].statusEvent, 1140850706);

    // A read that fails says why.
    Exec("DROP TABLE JMZulmarinUpdateStatus");
    why.clear();
    EXPECT_FALSE(upd::db::ReadClientsWithNewestJob("", &clients, &why));
    EXPECT_NE(why, "");
    why.clear();
    EXPECT_FALSE(upd::db::ReadNewestJobStates(3, &states, &why));
    EXPECT_NE(why, "");
}

// The caches of the sample domain: agent row 1 the central server's, 2 cache6's (out of step),
// 3 deleted. cache6's packages are marked to check.
TEST_P(OperatorRecordsTest, CacheListingsComeAsNamedRecords) {
    Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 0, autoSyncWithHV = 0 WHERE id = 2");
    std::vector<upd::db::SoftwareCacheRecord> caches;
    std::string why;
    ASSERT_TRUE(upd::db::ReadSoftwareCaches(&caches, &why)) << why;
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_EQ(caches[0].agentId, 1);
    EXPECT_EQ(caches[0].clientName, "hv");
    EXPECT_EQ(caches[0].clientId, 2);
    EXPECT_TRUE(caches[0].enabled);
    EXPECT_EQ(caches[0].inSyncState, 1);
    EXPECT_TRUE(caches[0].packagesValid);
    EXPECT_EQ(caches[0].cacheFolder, "/central");
    EXPECT_EQ(caches[1].agentId, 2);
    EXPECT_EQ(caches[1].clientName, "cache6");
    EXPECT_EQ(caches[1].clientId, 6);
    EXPECT_EQ(caches[1].inSyncState, 0);
    EXPECT_FALSE(caches[1].packagesValid);
    EXPECT_EQ(caches[1].cacheFolder, "/cache6");

    const struct {
        const char* name;
        std::size_t count;
    } lookups[] = {{"", 1}, {"cache6", 1}, {"hv", 0}, {"cache7", 0}};
    for (const auto& lookup : lookups) {
        std::vector<upd::db::RemoteCacheState> remote;
        ASSERT_TRUE(upd::db::ReadRemoteCacheStates(lookup.name, &remote, &why)) << why;
        ASSERT_EQ(remote.size(), lookup.count) << lookup.name;
        if (remote.empty())
            continue;
        EXPECT_EQ(remote[0].agentId, 2);
        EXPECT_EQ(remote[0].clientName, "cache6");
        EXPECT_TRUE(remote[0].enabled);
        EXPECT_FALSE(remote[0].autoSync);
        EXPECT_EQ(remote[0].inSyncState, 0);
    }

    Exec("DROP TABLE PatchUpdateAgentInfo");
    why.clear();
    EXPECT_FALSE(upd::db::ReadSoftwareCaches(&caches, &why));
    EXPECT_NE(why, "");
    std::vector<upd::db::RemoteCacheState> remote;
    why.clear();
    EXPECT_FALSE(upd::db::ReadRemoteCacheStates("", &remote, &why));
    EXPECT_NE(why, "");
}

// client5's Base package as its report stored it, and a package the report gave no service pack
// nor updates.
TEST_P(OperatorRecordsTest, InstalledPackagesComeAsNamedRecords) {
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "AdditionalPatches, Name, Baseline, InstallState) VALUES (5, 702, 15, NULL, NULL, "
        "'FileSystem', 1, 1)");
    std::vector<upd::db::InstalledPackageRecord> packages;
    std::string why;
    ASSERT_TRUE(upd::db::ReadInstalledPackages(5, &packages, &why)) << why;
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].packageId, 1);
    EXPECT_EQ(packages[0].servicePack, 24);
    EXPECT_EQ(packages[0].additionalUpdates, "12,13");
    EXPECT_EQ(packages[1].packageId, 702);
    EXPECT_EQ(packages[1].servicePack, std::nullopt);
    EXPECT_EQ(packages[1].additionalUpdates, "");
    ASSERT_TRUE(upd::db::ReadInstalledPackages(6, &packages, &why)) << why;
    EXPECT_TRUE(packages.empty());

    Exec("DROP TABLE SimInstalledPackages");
    why.clear();
    EXPECT_FALSE(upd::db::ReadInstalledPackages(5, &packages, &why));
    EXPECT_NE(why, "");
}

}  // namespace
