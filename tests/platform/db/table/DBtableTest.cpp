// Statements on tables: fetch statuses, writes, row binding and bound values.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/LogCapture.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/db/support/TestBindings.h"

using namespace platform::db;
using namespace dbtest;

namespace {

// Checks how table objects read, write and report against the engine. A test fills the tables with
// plain SQL, sets a where or order text on a table object, and runs a fetch, insert, update or
// delete. Values and results pass through the row that getDataPtr returns, which lives as long as
// the object and is reused by its next fetch. The outcome comes back as a status, with the details
// in getErrorStr. Several tests put a marker value in the row first, to see whether a failed
// statement touched it.
class DBtableTest : public DbEngineTest {
  protected:
    // Category starts at 0 in each row, so a later count of another category finds just the rows
    // an update changed.
    void AddStatus(int status, int64_t message, const char* name) {
        Exec(
            "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) VALUES "
            "(?, ?, ?, 0)",
            {DBValue::Int(status), DBValue::Int(message), DBValue::Text(name)});
    }
};
UPD_DB_ENGINES(DBtableTest);

TEST_P(DBtableTest, GetOneRowAnswersOneNoneOrMany) {
    AddStatus(1, 0x44000001, "Running");
    // Two rows share this message id, which makes the case with many answers.
    AddStatus(2, 0x44000002, "Failed");
    AddStatus(3, 0x44000002, "Killed");
    struct {
        int64_t message;
        int status;
        int jobStatus;
    } cases[] = {
        {0x44000001, DB_SUCCESS, 1}, {0x44000009, DB_NODATA, 0}, {0x44000002, DB_MULTIROWS, 2}};
    for (const auto& c : cases) {
        StatusTable t(nullptr);
        t.setIsolationType(kIsolationReadUncommitted);
        // The cast makes the argument fit %lld on platforms where int64_t is long.
        t.setWhere("MessageId = %lld", static_cast<long long>(c.message));
        EXPECT_EQ(getOneRow(&t, false, -1, 0), c.status);
        // With several matches the first row is still delivered along with DB_MULTIROWS, here job
        // status 2. With no match the new object's row keeps its 0.
        EXPECT_EQ(t.getDataPtr()->JobStatus, c.jobStatus);
    }
    StatusTable t(nullptr);
    t.setWhere("JobStatus = %ld", 1L);
    ASSERT_EQ(getOneRow(&t, false, -1, 0), DB_SUCCESS);
    EXPECT_EQ(t.getDataPtr()->MessageId, 0x44000001);
    EXPECT_STREQ(t.getDataPtr()->ShortName, "Running");
    EXPECT_EQ(t.getErrorStr(DB_NODATA), "No data found");
    EXPECT_EQ(t.getErrorStr(DB_SUCCESS), "Success");
}

TEST_P(DBtableTest, GetNextRowWalksInOrderAndReportsEveryErrorAs1000) {
    // The insert order 3, 1, 2 is neither rising nor falling, so the result 3, 2, 1 can only come
    // from the order text.
    for (int s : {3, 1, 2}) AddStatus(s, s * 10, "x");
    StatusTable t(nullptr);
    t.setOrderBy("JobStatus DESC");
    // The counter belongs to the caller: it starts a walk at 0 and holds the number of rows
    // delivered so far.
    int counter = 0;
    std::vector<int> seen;
    while (getNextRow(&t, &counter, -1, 0) == DB_SUCCESS) {
        seen.push_back(t.getDataPtr()->JobStatus);
        EXPECT_EQ(counter, static_cast<int>(seen.size()));
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(getNextRow(&t, &counter, -1, 0), DB_SUCCESS) << "the next walk starts again";

    StatusTable bad(nullptr);
    bad.setWhere("NoSuchColumn = %d", 1);
    // The walk above was left open after its first row, so the counter has to go back to 0 before
    // another table uses it.
    counter = 0;
    EXPECT_EQ(getNextRow(&bad, &counter, -1, 0), DB_ERROR);
    EXPECT_NE(bad.getErrorStr(DB_ERROR).find("selecting rows"), std::string::npos);
    EXPECT_EQ(getOneRow(&bad, false, -1, 0), DB_ERROR);
    // A null counter or a null table is answered with DB_ERROR.
    EXPECT_EQ(getNextRow(&bad, nullptr, -1, 0), DB_ERROR);
    EXPECT_EQ(getNextRow(nullptr, &counter, -1, 0), DB_ERROR);
}

TEST_P(DBtableTest, InsertWritesTheSerialNumberBack) {
    int first = 0;
    for (int i = 0; i < 3; ++i) {
        AgentTable t(nullptr);
        AgentRow* r = t.getDataPtr();
        r->id = 999;  // ignored: the engine numbers the serial column
        r->clientId = 10 + i;
        std::strcpy(r->cachePath, "/cache");
        ASSERT_EQ(t.rowInsert(false), DB_SUCCESS) << t.getErrorStr(DB_ERROR);
        if (i == 0)
            first = r->id;
        // The id in the row is the one the engine gave, so three inserts yield first, first + 1
        // and first + 2.
        EXPECT_EQ(r->id, first + i);
    }
    // Reads the third row by its returned id, which proves that the id belongs to the row written:
    // 10 + 2 = 12.
    EXPECT_EQ(QueryInt("SELECT clientId FROM PatchUpdateAgentInfo WHERE id = ?",
                       {DBValue::Int(first + 2)}),
              12);
}

TEST_P(DBtableTest, ASerialNumberBeyondItsFieldFailsTheInsert) {
    if (onPostgres()) {
        GTEST_SKIP() << "the engine numbers a 32-bit identity within 32 bits";
    }
    // SQLite numbers the next row one above the greatest id, so the insert below gets 4294967297.
    // Cut to 32 bits that would read as 1, the key of some other row.
    Exec("INSERT INTO PatchUpdateAgentInfo (id, clientId) VALUES (4294967296, 1)");
    AgentTable t(nullptr);
    t.getDataPtr()->id = 999;
    EXPECT_EQ(t.rowInsert(false), DB_ERROR);
    EXPECT_EQ(t.getDataPtr()->id, 999) << "no cut number is handed back as the new row's key";
    EXPECT_NE(t.getErrorStr(DB_ERROR).find("serial field cannot hold"), std::string::npos)
        << t.getErrorStr(DB_ERROR);
}

TEST_P(DBtableTest, AZeroIdentityKeyIsNumberedByTheEngine) {
    // Returns the insert's status. A key of 0 leaves the numbering to the engine, any other key
    // used here is stored as given.
    auto insert = [](int id, int patch) {
        PatchIniTable t(nullptr);
        t.getDataPtr()->id = id;
        t.getDataPtr()->PatchId = patch;
        std::strcpy(t.getDataPtr()->AliasName, "None");
        return t.rowInsert(false);
    };
    ASSERT_EQ(insert(0, 1), DB_SUCCESS);
    ASSERT_EQ(insert(50, 2), DB_SUCCESS);
    // On PostgreSQL a key given explicitly does not move an identity sequence by itself; the next
    // number would be 2. The insert has to bring the numbering past 50, or later rows could run
    // into keys already in use.
    ASSERT_EQ(insert(0, 3), DB_SUCCESS);
    EXPECT_EQ(QueryInt("SELECT id FROM PatchINI WHERE PatchId = 2"), 50);
    EXPECT_GT(QueryInt("SELECT id FROM PatchINI WHERE PatchId = 3"), 50);
}

TEST_P(DBtableTest, UpdateAndDeleteAnswerZeroOrHundred) {
    for (int s : {1, 2, 3}) AddStatus(s, s, "x");
    {
        StatusTable t(nullptr);
        t.setWhere("JobStatus >= %d", 2);
        // The update binds its own values besides those of the where text, and the quote in the
        // text needs no doubling by the caller. Rows 2 and 3 match.
        EXPECT_EQ(t.rowUpdate("Category = %d, ShortName = '%s'", 7, "it's"), DB_SUCCESS);
    }
    EXPECT_EQ(QueryInt("SELECT count(*) FROM PatchClientStatus WHERE Category = 7"), 2);
    EXPECT_EQ(CliQuery("SELECT ShortName FROM PatchClientStatus WHERE JobStatus = 3"), "it's\n");
    {
        StatusTable t(nullptr);
        t.setWhere("JobStatus = %d", 9);
        // No row has status 9, so update and delete both answer DB_NODATA, which is distinct from
        // a failure.
        EXPECT_EQ(t.rowUpdate("Category = %d", 1), DB_NODATA);
        EXPECT_EQ(t.rowDelete(), DB_NODATA);
    }
    {
        StatusTable t(nullptr);
        t.setWhere("JobStatus = %d", 1);
        EXPECT_EQ(t.rowDelete(), DB_SUCCESS);
    }
    // No where text is set, so the two rows left over from the steps above both go. A caller that
    // means one row must set the where text first.
    StatusTable all(nullptr);
    EXPECT_EQ(all.rowDelete(), DB_SUCCESS) << "an empty where deletes every row";
    EXPECT_EQ(QueryInt("SELECT count(*) FROM PatchClientStatus"), 0);
}

TEST_P(DBtableTest, AQuotedAttackIsStoredAndComparedAsData) {
    // Pasted into the where text, this value would give net_hostname='x' OR '1'='1', which is true
    // for every row.
    const char* evil = "x' OR '1'='1";
    Exec("INSERT INTO APP_Client (name, net_hostname) VALUES ('plain', 'plain.host')");
    {
        ClientTable t(nullptr);
        std::strcpy(t.getDataPtr()->name, evil);
        std::strcpy(t.getDataPtr()->net_hostname, evil);
        ASSERT_EQ(t.rowInsert(false), DB_SUCCESS) << t.getErrorStr(DB_ERROR);
    }
    {
        ClientTable t(nullptr);
        t.setWhere("net_hostname='%s'", evil);
        // The table holds two rows. DB_SUCCESS instead of DB_MULTIROWS shows that the condition
        // compared the whole value and matched one.
        ASSERT_EQ(getOneRow(&t, false, -1, 0), DB_SUCCESS);
        EXPECT_STREQ(t.getDataPtr()->name, evil);
    }
    // As SQL text each of these would match at least one stored row; as bound values they equal no
    // host name.
    for (const char* other : {"y' OR '1'='1", "' OR 1=1 --", "plain.host' --"}) {
        ClientTable t(nullptr);
        t.setWhere("net_hostname='%s'", other);
        EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_NODATA) << other;
    }
    EXPECT_EQ(CliQuery("SELECT name FROM APP_Client WHERE net_hostname <> 'plain.host'"),
              std::string(evil) + "\n");
}

TEST_P(DBtableTest, NullsAndTextsBindAsTheCodesSay) {
    // The host name is longer than its field and refTime needs more than 32 bits, while the three
    // NULLs cover fixed and heap texts.
    Exec(
        "INSERT INTO APP_Client (id, name, net_hostname, refTime, clientDescription, GUID) "
        "VALUES (7, NULL, ?, 5000000000, NULL, NULL)",
        {DBValue::Text(std::string(600, 'h'))});
    ClientTable t(nullptr);
    t.setWhere("id = %d", 7);
    ClientRow* r = t.getDataPtr();
    // The row owns this pointer once it is set, and the fetch releases it, so it has to come from
    // new[] and not from a literal or a local buffer.
    r->clientDescription = new char[4]{'o', 'l', 'd', '\0'};
    ASSERT_EQ(getOneRow(&t, false, -1, 0), DB_SUCCESS);
    EXPECT_STREQ(r->name, "");
    EXPECT_EQ(r->clientDescription, nullptr) << "the old heap text is freed, NULL gives null";
    EXPECT_EQ(std::strlen(r->net_hostname), 510u) << "a fixed text keeps N-1 bytes and a NUL";
    EXPECT_EQ(r->refTime, 5000000000LL);
    // The indicators follow the column order: -1 marks a NULL, otherwise the entry is the number
    // of bytes kept, here 510 of the 600.
    EXPECT_EQ(t.indicators()[1], -1);
    EXPECT_EQ(t.indicators()[3], 510);

    Exec("UPDATE APP_Client SET clientDescription = ? WHERE id = 7", {DBValue::Text("new text")});
    // The same object fetches again, so the pointer goes from null to newly allocated text.
    ASSERT_EQ(getOneRow(&t, false, -1, 0), DB_SUCCESS);
    ASSERT_NE(r->clientDescription, nullptr);
    EXPECT_STREQ(r->clientDescription, "new text");
}

TEST_P(DBtableTest, AValueBeyondItsFieldFailsAndLeavesTheRowAlone) {
    if (onPostgres()) {
        GTEST_SKIP() << "the engine keeps 32-bit columns within 32 bits";
    }
    // Cut to 32 bits, 5000000000 would read as 705032704, a believable but wrong release id.
    Exec("INSERT INTO APP_Client (id, releaseId) VALUES (8, 5000000000)");
    ClientTable t(nullptr);
    // A marker that differs from both the stored and the cut value, so any write to the field
    // would show.
    t.getDataPtr()->releaseId = 3;
    t.setWhere("id = %d", 8);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_ERROR);
    EXPECT_EQ(t.getDataPtr()->releaseId, 3);
    EXPECT_NE(t.getErrorStr(DB_ERROR).find("32 bits"), std::string::npos);
}

TEST_P(DBtableTest, FailuresAreLoggedWithoutTheValues) {
    // The capture has to exist before the statement fails, or it would miss the entry.
    platform::log::LogCapture cap;
    ClientTable t(nullptr);
    // The unknown column makes the statement fail while the text value is part of it.
    t.setWhere("net_hostname = '%s' AND NoSuchColumn = %d", "s3cret-value", 1);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_ERROR);
    EXPECT_TRUE(cap.Contains("APP_Client")) << "the failure names the table";
    EXPECT_FALSE(cap.Contains("s3cret-value")) << "bound values never reach the log";
    // The error text handed to the caller must leave the value out as well.
    EXPECT_EQ(t.getErrorStr(DB_ERROR).find("s3cret-value"), std::string::npos)
        << t.getErrorStr(DB_ERROR);
}

TEST_P(DBtableTest, CursorsWalkRows) {
    for (int s : {1, 2}) AddStatus(s, s, "x");
    StatusTable t(nullptr);
    ASSERT_EQ(t.openCursor(), DB_SUCCESS);
    EXPECT_EQ(t.fetchCursor(true), DB_SUCCESS);
    EXPECT_EQ(t.getDataPtr()->JobStatus, 1);
    EXPECT_EQ(t.fetchCursor(true), DB_SUCCESS);
    // Two rows were written, so the third fetch reports the end.
    EXPECT_EQ(t.fetchCursor(true), DB_NODATA);
    EXPECT_EQ(t.closeCursor(), DB_SUCCESS);
    // After the close a fetch is an error, not an end of data; callers can tell the two apart.
    EXPECT_EQ(t.fetchCursor(true), DB_ERROR);
    t.setWhere("JobStatus = %d", 5);
    // The open already reports that nothing matches, yet the cursor counts as open: the fetch
    // after it answers DB_NODATA, not DB_ERROR.
    EXPECT_EQ(t.openCursor(), DB_NODATA);
    EXPECT_EQ(t.fetchCursor(true), DB_NODATA);
}

TEST_P(DBtableTest, UnwalkableTextsFailTheStatement) {
    StatusTable t(nullptr);
    t.setOrderBy("JobStatus; DROP TABLE x");
    EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_ERROR);
    StatusTable w(nullptr);
    // An in condition takes a bracketed list and nothing after it. The tail would turn the
    // condition into one that is true for every row.
    w.setWhere("JobStatus in %s", "(1) OR 1=1");
    EXPECT_EQ(getOneRow(&w, false, -1, 0), DB_ERROR);
    // The delete refuses the same where text, which matters more here, since it would otherwise
    // empty the table.
    EXPECT_EQ(w.rowDelete(), DB_ERROR);
    AddStatus(1, 1, "x");
    // The table still exists and takes a row, so the second statement in the order text was not
    // run.
    EXPECT_EQ(QueryInt("SELECT count(*) FROM PatchClientStatus"), 1);
}

TEST_P(DBtableTest, InListsBindEveryElement) {
    Exec(
        "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (1, 1, 10), "
        "(2, 1, 20), (3, 1, 30)");
    struct UosRow {
        int32_t BinarySetID;
        int32_t UpdateOSID;
        int32_t NewUpdateOSID;
    };
    // Each entry ties a column to the field of the same name in the row. The array is static, so
    // it outlives the binding that is given it.
    static const DBColumnDesc cols[] = {UPD_DB_COLUMN(UosRow, BinarySetID, "i"),
                                        UPD_DB_COLUMN(UosRow, UpdateOSID, "i"),
                                        UPD_DB_COLUMN(UosRow, NewUpdateOSID, "i")};
    Binding<UosRow> t("PatchUpdateOS", 1, cols, nullptr);
    // The placeholder stands without quotes and takes the whole list. 10 and 30 match sets 1 and
    // 3, while 20 leaves set 2 out.
    t.setWhere("NewUpdateOSID in %s", "(10,30)");
    t.setOrderBy("BinarySetID ASC");
    int counter = 0;
    std::vector<int> ids;
    while (getNextRow(&t, &counter, -1, 0) == DB_SUCCESS)
        ids.push_back(t.getDataPtr()->BinarySetID);
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
}

TEST_P(DBtableTest, DisconnectAllClosesIdleConnections) {
    {
        StatusTable t(nullptr);
        EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_NODATA);
        // The object is still alive here, but its fetch has ended, so its connection is idle.
        EXPECT_EQ(t.disconnectAll(false), DB_SUCCESS);
    }
    StatusTable t(nullptr);
    EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_NODATA) << "a new connection is opened";
}

}  // namespace

TEST_P(DBtableTest, AStoredValueThatIsNotItsColumnsIntegerFailsTheFetch) {
    if (onPostgres()) {
        GTEST_SKIP() << "the engine keeps every integer column to its declared type";
    }
    // SQLite keeps any value in any column, the serial id included (64 bits there).
    const struct {
        // A piece of a SET clause that is run as plain SQL, so the odd value reaches the column
        // without passing through the binding.
        const char* set;
        const char* error;
    } cases[] = {
        {"id = 5000000000", "id holds a value beyond 32 bits"},
        {"id = -5000000000", "id holds a value beyond 32 bits"},
        {"releaseId = 'abc'", "releaseId holds a value that is not an integer"},
        {"releaseId = 3.5", "releaseId holds a value that is not an integer"},
        {"refTime = 'x'", "refTime holds a value that is not an integer"},
        {"refTime = 1e30", "refTime holds a value that is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Exec("DELETE FROM APP_Client");
        // The stored release id 4 differs from the 3 put in the row below. A fetch that copied
        // column by column until it met the bad value could leave 4 behind.
        Exec("INSERT INTO APP_Client (id, name, releaseId) VALUES (8, 'n', 4)");
        Exec(std::string("UPDATE APP_Client SET ") + c.set);
        ClientTable t(nullptr);
        t.getDataPtr()->releaseId = 3;
        // No where text is set, because two cases change the id itself; the table holds just this
        // row.
        EXPECT_EQ(getOneRow(&t, false, -1, 0), DB_ERROR);
        EXPECT_EQ(t.getDataPtr()->releaseId, 3) << "the row is left as it was";
        EXPECT_NE(t.getErrorStr(DB_ERROR).find(c.error), std::string::npos)
            << t.getErrorStr(DB_ERROR);
    }
}

TEST_P(DBtableTest, HostileTextsStayInsideTheirFields) {
    const std::string longText(5000, 'g');
    // PostgreSQL text cannot hold a NUL byte, so there a plain text is used. On SQLite the value
    // runs on past a NUL, and the field must read as ending at the first one.
    const std::string nul = onPostgres() ? "'A'" : "CAST(X'41004200' AS TEXT)";
    const struct {
        std::string set;
        std::vector<DBValue> params;
        // A null means different things in the next two fields: here the name is expected to fill
        // its field, while a null description expects a null pointer in the row.
        const char* name;
        const char* description;
        std::size_t guidLength;
    } cases[] = {
        {"GUID = ?, name = ?",
         {DBValue::Text(longText), DBValue::Text(longText)},
         nullptr,
         nullptr,
         64},
        {"name = " + nul + ", clientDescription = " + nul, {}, "A", "A", 0},
        {"clientDescription = ?", {DBValue::Text(longText)}, "n", longText.c_str(), 0},
        {"name = NULL, clientDescription = NULL, GUID = NULL", {}, "", nullptr, 0},
    };
    ClientTable t(nullptr);  // one statement for every case: each fetch replaces the heap text
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Exec("DELETE FROM APP_Client");
        Exec("INSERT INTO APP_Client (id, name) VALUES (8, 'n')");
        Exec("UPDATE APP_Client SET " + c.set, c.params);
        ASSERT_EQ(getOneRow(&t, false, -1, 0), DB_SUCCESS) << t.getErrorStr(DB_ERROR);
        const ClientRow* r = t.getDataPtr();
        // The 5000 characters are cut to the 64 that fit before the closing NUL.
        EXPECT_EQ(std::strlen(r->GUID), c.guidLength);
        if (c.name != nullptr)
            EXPECT_STREQ(r->name, c.name);
        else
            EXPECT_EQ(std::strlen(r->name), sizeof r->name - 1);
        // The description lives on the heap and is not cut, so all 5000 characters must come back.
        if (c.description != nullptr)
            EXPECT_STREQ(r->clientDescription, c.description);
        else
            EXPECT_EQ(r->clientDescription, nullptr);
    }
}
