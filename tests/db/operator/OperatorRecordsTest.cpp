// What the host's commands read and write through the database library, on both engines and on
// the sample domain: the client records a name finds, the operator's settings as the engine's own
// client reads them back, and the home's init rows seeded twice (the second run keeps what the
// first wrote and what an operator changed, and a refresh gives placeholders their text).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "src/db/operator/ClientRecords.h"
#include "src/db/operator/HomeInitRows.h"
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

}  // namespace
