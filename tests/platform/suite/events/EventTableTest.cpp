// The events table and the database event sink: events raised through EvEvent become rows that
// the engines' own command-line clients read back; a database that cannot take them costs a log
// line, never the caller; a process without a home or a database writes nothing; an older home
// gets the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/log/LogCapture.h"
#include "platform/suite/events/DBEventSink.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/suite/events/EventRecord.h"
#include "platform/suite/events/EventTable.h"
#include "tests/platform/db/support/DbTestEnv.h"

using namespace platform::suite;
using platform::base::InstanceHome;
using platform::base::SetInstanceHome;
using platform::log::LogCapture;
namespace db = platform::db;

namespace {

class EventTableTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(EventTableTest);

TEST(EventArguments, EscapedListsReadBackExactly) {
    // An empty list and a list of one empty string must stay distinct, and brackets and
    // backslashes inside an argument must not be taken for the encoding's own.
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {"client-a", "3"}, {"a ] b", "[x]", "back\\slash", "\\"}, {"", "", "]["}};
    for (const auto& arguments : cases) {
        const std::string text = EncodeEventArguments(arguments);
        std::vector<std::string> back;
        EXPECT_TRUE(DecodeEventArguments(text, &back)) << text;
        EXPECT_EQ(back, arguments) << text;
    }
    // Each argument gets its own brackets. A closing bracket in the text is escaped, as it would
    // otherwise end the argument early.
    EXPECT_EQ(EncodeEventArguments({"a ] b", "c"}), "[a \\] b][c]");
    std::vector<std::string> back;
    // The refused forms are text outside brackets, a group that is never closed, text after a
    // closed group, and an escape that runs into the end.
    for (const char* bad : {"x", "[open", "[a]b", "[trailing\\"})
        EXPECT_FALSE(DecodeEventArguments(bad, &back)) << bad;
}

TEST_P(EventTableTest, EventsBecomeRowsThatTheEngineClientReads) {
    // The database sink is the one every process starts with.
    auto installed = SetEventSink(nullptr);
    // SetEventSink hands back the sink it replaces, so installing null is how the test gets to
    // look at the current one. It has to be put back before the events below are raised, or they
    // would not reach the table.
    EXPECT_NE(dynamic_cast<DBEventSink*>(installed.get()), nullptr);
    SetEventSink(installed);

    EvEvent event(77);
    EvMessageEntities entities;
    entities.m_entity[0] = 1;
    entities.m_entity[3] = -4;
    event.SetEntities(entities);
    event << "client-a" << 3 << "a ] b";
    EXPECT_TRUE(event.InfoEvent(0x44000119, 77, 256));
    event.SetEntities({});
    event << "client-b";
    EXPECT_TRUE(event.MajorEvent(0x4400011A, 78, 0));

    // Message ids come back in decimal: 0x44000119 is 1140850969. The second row holds only
    // client-b and zero entities, so nothing of the first event is carried over.
    EXPECT_EQ(CliQuery("SELECT messageId, jobId, severity, flags, arguments, entity1, entity2, "
                       "entity3, entity4 FROM UpdEvents ORDER BY id"),
              "1140850969|77|Info|256|[client-a][3][a \\] b]|1|0|0|-4\n"
              "1140850970|78|Major|0|[client-b]|0|0|0|0\n");
    EXPECT_EQ(CliQuery("SELECT count(*) FROM UpdEvents WHERE eventTime > 0 AND processId = " +
                       std::to_string(getpid())),
              "2\n");

    // The newest event comes first: a limit of 1 returns client-b, although client-a was stored
    // before it.
    std::vector<StoredEvent> newest;
    std::string err;
    ASSERT_EQ(ReadNewestEvents(1, &newest, &err), db::DB_SUCCESS) << err;
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].severity, "Major");
    EXPECT_EQ(newest[0].arguments, std::vector<std::string>{"client-b"});
    // A limit above the number of rows returns what there is. The vector still holds one event
    // from the read before, so a size of 2 also shows that its content is replaced, not appended
    // to.
    ASSERT_EQ(ReadNewestEvents(5, &newest, &err), db::DB_SUCCESS) << err;
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[1].arguments, (std::vector<std::string>{"client-a", "3", "a ] b"}));
    EXPECT_EQ(newest[1].entities, entities);
}

TEST_P(EventTableTest, AFailedWriteIsLoggedAndNeverReachesTheCaller) {
    Exec("DROP TABLE UpdEvents");
    // The capture has to exist before the event is raised to see both lines. The second line is
    // also logged when another sink fails, so it belongs to the raising side, while the first
    // comes from the database sink.
    LogCapture log;
    EvEvent event(5);
    event << "x";
    EXPECT_FALSE(event.InfoEvent(0x44000001, 5, 256));
    EXPECT_TRUE(log.Contains("Cannot write event [0x44000001] of job [5]"));
    EXPECT_TRUE(log.Contains("Failed to store event [0x44000001]"));
}

TEST_P(EventTableTest, AnEventInsideTheCallersTransactionNeverJoinsIt) {
    LogCapture log;
    {
        // The caller's transaction must really be open, otherwise the event would have nothing to
        // stay out of.
        DBtran tran(true);
        ASSERT_TRUE(tran.isStarted()) << tran.getLastError();
        EvEvent event(6);
        const bool stored = event.MajorEvent(0x44000002, 6, 0);
        // SQLite has one writer: this thread's open transaction holds it, so the event's own
        // connection fails at once instead of waiting for itself.
        EXPECT_EQ(stored, onPostgres());
        // The log line and the return value have to agree: the line appears exactly where the
        // store failed.
        EXPECT_EQ(log.Contains("Cannot write event [0x44000002]"), !onPostgres());
        // Rolling back before the count is what proves the point: on PostgreSQL a row written
        // inside this transaction would be gone and the count would be 0 instead of 1.
        EXPECT_EQ(tran.rollbackTran(), 0);
    }
    // What was stored stays although the caller rolled back.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM UpdEvents"), onPostgres() ? 1 : 0);
}

TEST_P(EventTableTest, NoHomeOrNoDatabaseMeansTheLogIsTheRecord) {
    EvEvent event(7);
    // Kept so that the home can be put back: the next step checks a missing database file with the
    // home present, and builds its path from it.
    const std::filesystem::path home = InstanceHome();
    SetInstanceHome({});
    EXPECT_TRUE(event.InfoEvent(0x44000003, 7, 0)) << "no instance home";
    SetInstanceHome(home);
    // Only SQLite keeps its database in a single file that can be absent.
    if (!onPostgres()) {
        const auto missing = home / "not-created.db";
        db::SetDBConnectionString("sqlite3:" + missing.string());
        EXPECT_TRUE(event.InfoEvent(0x44000004, 7, 0)) << "no database file";
        EXPECT_FALSE(std::filesystem::exists(missing)) << "an event never creates a database";
        db::SetDBConnectionString(connectionString());
    }
    // Both calls returned true and still left no row: success here means there was no place to
    // store the event, not that it was stored.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM UpdEvents"), 0);
}

TEST_P(EventTableTest, AnOlderHomeGetsTheTablesWhenItsSchemaMigrates) {
    // Dropping the two tables and setting the version back to 1 imitates a home made before they
    // existed. The version has to be lowered too, as it is what marks the schema as old.
    Exec("DROP TABLE UpdEvents");
    Exec("DROP TABLE UpdJobSchedule");
    Exec("UPDATE UpdSchemaVersion SET version = 1");
    db::DBConnectInfo info;
    std::string err;
    ASSERT_TRUE(db::ParseConnectionString(connectionString(), &info, &err)) << err;
    auto conn = db::DBConnection::Open(info, &err);
    ASSERT_NE(conn, nullptr) << err;
    ASSERT_EQ(db::EnsureSchema(*conn, &err), db::DB_SUCCESS) << err;
    // The migration must also record the current version, not just create the tables.
    EXPECT_EQ(CliQuery("SELECT version FROM UpdSchemaVersion"),
              std::to_string(db::kDBSchemaVersion) + "\n");
    EXPECT_EQ(CliQuery("SELECT count(*) FROM UpdEvents"), "0\n");
    EXPECT_EQ(CliQuery("SELECT count(*) FROM UpdJobSchedule"), "0\n");
}

}  // namespace
