// 'upd-host init' creates the schema and seeds a fresh central server, on either engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/schema/DBSchema.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

class InitDatabaseTest : public dbtest::DbEngineTest {
  protected:
    // On PostgreSQL the home is pointed at the test's database with --database, which init
    // keeps in the home's settings for every later process.
    testsupport::CommandResult Init(bool force) {
        std::vector<std::string> argv{UPD_HOST_BIN, "init", "--home", home().str()};
        if (onPostgres())
            argv.insert(argv.end(), {"--database", connectionString()});
        if (force)
            argv.push_back("--force");
        return testsupport::RunCommand(argv);
    }
};
UPD_DB_ENGINES(InitDatabaseTest);

TEST_P(InitDatabaseTest, SeedsACentralServerOnceAndKeepsItsRows) {
    auto first = Init(false);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("init: database: schema version " +
                                std::to_string(platform::db::kDBSchemaVersion)),
              std::string::npos)
        << first.output;
    if (onPostgres()) {
        EXPECT_NE(testsupport::ReadFile(home().path() / "settings.ini").find(connectionString()),
                  std::string::npos);
    }
    EXPECT_EQ(CliQuery("SELECT id, release FROM simAllVeltraneRel ORDER BY id DESC"),
              "16|11.0\n15|10.0\n14|9.0\n");
    EXPECT_EQ(CliQuery("SELECT releaseId FROM APP_Client WHERE id = 2"), "16\n");
    EXPECT_EQ(CliQuery("SELECT attrVal FROM APP_ClientProp WHERE clientId = 2 AND attrName = "
                       "'Install Directory'"),
              home().str() + "\n");
    EXPECT_EQ(CliQuery("SELECT value FROM VtGlobalParam WHERE name = 'Patch Directory'"),
              (home().path() / "SoftwareCache").string() + "\n");
    EXPECT_EQ(CliQuery("SELECT JobStatus FROM PatchClientStatus WHERE MessageId = 1140850706"),
              "18\n");
    // Every job event from 0x44000005 to 0x4400022B, its status and its message (init writes
    // them in batches of many rows: the first and last of the range and the count tell a lost
    // or doubled batch).
    EXPECT_EQ(CliQuery("SELECT count(*), min(JobStatus), max(JobStatus), min(MessageId), "
                       "max(MessageId) FROM PatchClientStatus"),
              "551|5|555|1140850693|1140851243\n");
    EXPECT_EQ(CliQuery("SELECT count(*), min(MessageID), max(MessageID) FROM EvLocaleMsgs WHERE "
                       "SubsystemID = 23 AND LocaleID = 0 AND MessageNum = MessageID - 1140850688"),
              "551|1140850693|1140851243\n");
    // The events the library raises have their text, with as many arguments as it names; the
    // others a placeholder naming their id.
    EXPECT_EQ(CliQuery("SELECT Message, ArgCount FROM EvLocaleMsgs WHERE MessageID = 1140850706"),
              "Not enough space, or the disk is full, for {1} (needed {2}, free {3} KB)|3\n");
    EXPECT_EQ(CliQuery("SELECT count(*) FROM EvLocaleMsgs WHERE Message LIKE 'Update job event "
                       "0x4400%' AND ArgCount = 0"),
              "498\n");
    EXPECT_EQ(CliQuery("SELECT id, Name FROM simPackage ORDER BY id"),
              "1|Base\n51|MediaAgent\n702|FileSystemCore\n703|FileSystem\n");
    EXPECT_EQ(CliQuery("SELECT ShortName FROM PatchClientStatus WHERE JobStatus = 555"),
              "Status 0x4400022B\n");
    EXPECT_NE(first.output.find(", 1130 row(s) seeded\n"), std::string::npos) << first.output;
    const std::string guid = CliQuery("SELECT GUID FROM APP_Client WHERE id = 2");
    EXPECT_EQ(guid.size(), 33u);

    Exec("UPDATE PatchClientStatus SET ShortName = 'Disk full' WHERE JobStatus = 18");
    // A home made before its events had texts holds placeholders; an operator's text stays.
    Exec(
        "UPDATE EvLocaleMsgs SET Message = 'Update job event 0x44000012', ArgCount = 0 WHERE "
        "MessageID = 1140850706");
    Exec("UPDATE EvLocaleMsgs SET Message = 'Fetch of {1} failed' WHERE MessageID = 1140850758");
    auto again = Init(true);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // Only the two rows that name the home's folders and the placeholder are written again.
    EXPECT_NE(again.output.find(", 3 row(s) seeded\n"), std::string::npos) << again.output;
    EXPECT_EQ(CliQuery("SELECT ArgCount FROM EvLocaleMsgs WHERE MessageID = 1140850706"), "3\n");
    EXPECT_EQ(CliQuery("SELECT Message FROM EvLocaleMsgs WHERE MessageID = 1140850758"),
              "Fetch of {1} failed\n");
    EXPECT_EQ(CliQuery("SELECT GUID FROM APP_Client WHERE id = 2"), guid) << "rows are kept";
    EXPECT_EQ(CliQuery("SELECT ShortName FROM PatchClientStatus WHERE JobStatus = 18"),
              "Disk full\n");
    EXPECT_EQ(CliQuery("SELECT count(*) FROM APP_Client"), "1\n");
    Exec("INSERT INTO APP_Client (name) VALUES ('next')");
    EXPECT_GT(QueryInt("SELECT id FROM APP_Client WHERE name = 'next'"), 2)
        << "the engine numbers clients after the seeded one";
}

TEST(InitDatabaseOption, RefusesPasswordsAndUnusableStrings) {
    testsupport::TempDir dir;
    const std::vector<std::string> texts = {"host=db dbname=upd password=secret",
                                            "postgresql://upd:secret@db/upd", "mysql://db/upd"};
    // One home per text, the three runs side by side.
    std::vector<std::vector<std::string>> inits;
    for (std::size_t i = 0; i < texts.size(); ++i)
        inits.push_back({UPD_HOST_BIN, "init", "--home", (dir / std::to_string(i)).string(),
                         "--database", texts[i]});
    const auto results = testsupport::RunCommands(inits);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& r = results[i];
        EXPECT_EQ(r.exitCode, 1) << texts[i] << r.output;
        EXPECT_EQ(r.output.find("secret"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / std::to_string(i) / ".home-ready"));
    }
}

}  // namespace
