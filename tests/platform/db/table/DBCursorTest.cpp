// The two cursors, procedures under both bases, and procedures answering with one text.
#include <gtest/gtest.h>

#include <set>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/table/DBFetch.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/platform/db/support/TestBindings.h"
#include "tests/support/db/ScopedNewDBBase.h"

using namespace platform::db;
using namespace dbtest;

namespace {

// Writes rows or registers a procedure, then runs cursor and procedure objects against the engine
// and checks what they hand back. A test sets the inputs on the object, fetches through
// getNextRow, getOneRow or the text cursor calls, and reads each row from the object's own buffer,
// which the next fetch fills again. Where two bases are compared, a scoped object holds the base
// for one pass and the same expected values serve both passes. Procedures are found by name, so
// they are registered before the first call.
class DBCursorTest : public DbEngineTest {
  protected:
    // Reads the new row's id back as the greatest id of that client, which is the row just written
    // as long as ids rise. The share text is fixed because AgentIds checks it on every row it
    // walks.
    int AddAgent(int clientId, int isDeleted) {
        Exec(
            "INSERT INTO PatchUpdateAgentInfo (clientId, cachePath, isDeleted, isEnabled, "
            "SWSharePath) VALUES (?, ?, ?, 1, ?)",
            {DBValue::Int(clientId), DBValue::Text("/c" + std::to_string(clientId)),
             DBValue::Int(isDeleted), DBValue::Text("//share")});
        return static_cast<int>(
            QueryInt("SELECT MAX(id) FROM PatchUpdateAgentInfo WHERE clientId = ?",
                     {DBValue::Int(clientId)}));
    }
    // Walks the cursor to its end. The ids go into a set, so the order in which the cursor
    // delivers its rows does not matter to the callers.
    std::set<int> AgentIds(int a, int b) {
        AgentCursor c(nullptr);
        c.setValues(a, b);
        std::set<int> ids;
        int counter = 0;
        int rc;
        // The last status is kept after the loop, because DB_ERROR ends the walk just as DB_NODATA
        // does; only the check below tells a complete walk from a broken one.
        while ((rc = getNextRow(&c, &counter, -1, 0)) == DB_SUCCESS) {
            ids.insert(c.getDataPtr()->id);
            EXPECT_STREQ(c.getDataPtr()->swShare, "//share");
        }
        EXPECT_EQ(rc, DB_NODATA) << c.getErrorStr(rc);
        return ids;
    }
};
UPD_DB_ENGINES(DBCursorTest);

TEST_P(DBCursorTest, UpdateAgentCursorBranches) {
    // Client ids differ from the row ids the engine gives, so a lookup by the wrong kind of id
    // finds another row or none.
    const int central = AddAgent(2, 0);
    const int active = AddAgent(5, 0);
    const int deleted = AddAgent(6, 1);
    const int deconfigured = AddAgent(7, 2);
    const int clientOne = AddAgent(1, 0);
    // The pair is read in four ways: (0, 0) lists the agents, (0, n) looks up client n with the
    // filters applied, (n, 0) takes row n, and (n, 1) takes client n without the filters. So (0,
    // 6) is empty while (6, 1) finds the deleted row.
    struct {
        int a, b;
        std::set<int> ids;
    } cases[] = {
        {0, 0, {active, deconfigured, clientOne}},  // no central, no deleted row
        {0, 5, {active}},
        {0, 6, {}},               // deleted rows are left out
        {0, 2, {}},               // the central server's row is left out
        {0, 1, {clientOne}},      // by client id 1, not agent row 1
        {deleted, 0, {deleted}},  // by row id, whatever isDeleted holds
        {central, 0, {central}},
        {6, 1, {deleted}},  // by client id, whatever isDeleted holds
        {2, 1, {central}},
        {99, 0, {}},
    };
    for (int base : {1, 0}) {
        dbbind::ScopedNewDBBase scoped(base);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "base " << base << " (" << c.a << ", " << c.b << ")");
            EXPECT_EQ(AgentIds(c.a, c.b), c.ids);
        }
    }
    AgentCursor one(nullptr);
    // Client 5 has one row, so getOneRow can answer DB_SUCCESS.
    one.setValues(5, 1);
    ASSERT_EQ(getOneRow(&one, false, -1, 0), DB_SUCCESS);
    EXPECT_EQ(one.getDataPtr()->clientId, 5);
    EXPECT_STREQ(one.getDataPtr()->cachePath, "/c5");
    // When the text holds an @inUAId setting, equal positions mean that the first one reads 5
    // followed by a space.
    EXPECT_EQ(one.getQueryText().find("set @inUAId=5 "), one.getQueryText().find("set @inUAId="))
        << "the cursor text is formatted for diagnostics only";
}

TEST_P(DBCursorTest, PatchInfoCursorBranches) {
    Exec("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (10, 'c10', 3)");
    // Type 33 has a package for operating system 3 and one for 0, so client 10 must get 301 and
    // not 300. Type 44 has only package 400, which no client has installed.
    Exec(
        "INSERT INTO simAppTypeToPackage (AppTypeId, simOperatingSystemId, simPackageID) VALUES "
        "(33, 3, 301), (33, 0, 300), (44, 0, 400)");
    // A null addl is stored as NULL. The constants 1 and 4 come back below as minorVersion and
    // statusFlag.
    auto add = [&](int client, int pkg, int sp, const char* addl) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, HighestSP, SPMinorVersion, "
            "Baseline, AdditionalPatches, MissingPatches) VALUES (?, ?, ?, 1, 4, ?, NULL)",
            {DBValue::Int(client), DBValue::Int(pkg), DBValue::Int(sp),
             addl ? DBValue::Text(addl) : DBValue::Null()});
    };
    add(10, 301, 20, nullptr);
    add(10, 301, 24, "12,13");  // newer row of the same package
    add(11, 300, 30, nullptr);  // a client without a client row: operating system 0
    struct {
        int client, appType, status, sp;
        const char* addl;
    } cases[] = {
        {10, 33, DB_SUCCESS, 24, "12,13"},  // the exact operating system's package, newest row
        {11, 33, DB_SUCCESS, 30, "None"},   // no client row: the package for any OS
        {10, 44, DB_NODATA, 0, nullptr},    // no installed row of that package
        {10, 99, DB_NODATA, 0, nullptr},    // no package for the application type
    };
    for (int base : {1, 0}) {
        dbbind::ScopedNewDBBase scoped(base);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.client << "/" << c.appType);
            PatchInfoCursor cur(nullptr);
            cur.setValues(c.client, c.appType);
            ASSERT_EQ(getOneRow(&cur, false, -1, 0), c.status) << cur.getErrorStr(DB_ERROR);
            // Without a row there is nothing to compare, so the expected values of such cases are
            // placeholders.
            if (c.status != DB_SUCCESS)
                continue;
            EXPECT_EQ(cur.getDataPtr()->highestSP, c.sp);
            EXPECT_EQ(cur.getDataPtr()->minorVersion, 1);
            EXPECT_EQ(cur.getDataPtr()->statusFlag, 4);
            EXPECT_STREQ(cur.getDataPtr()->additionalPatches, c.addl);
            EXPECT_STREQ(cur.getDataPtr()->missingPatches, "None") << "null arrives as None";
        }
    }
}

// A procedure that echoes its inputs as text rows, to compare the two ways of binding them.
int Echo(DBProcedureCall& call) {
    // One row per input, in call order. The prefix shows the bound type: the integer 7 gives
    // "i:7", the text 7 would give "t:7".
    for (const auto& v : call.inputs) {
        call.rows.push_back(
            {DBValue::Text(v.isNull() ? "<null>" : (v.isInt() ? "i:" : "t:") + v.toText())});
    }
    return DB_SUCCESS;
}

TEST_P(DBCursorTest, ProcedureInputsAreTheSameUnderBothBases) {
    RegisterDBProcedure("UpdTestEcho", DBProcedureAccess::ReadOnly, Echo);
    const char* evil = "<x a='1'>it's</x>";
    auto run = [&](int base) {
        dbbind::ScopedNewDBBase scoped(base);
        TextProcedure p("updtestecho", nullptr);  // names compare without case
        if (base == 1) {
            // Old inputs are cleared before the new ones are added in parameter order, and the
            // flag is set once all three are in place.
            p.ClearBoundInputs();
            p.BindInput(new QDDB_int(7));
            p.BindInput(new QDDB_string(evil));
            p.BindInput(new QDDB_int(-1));
            p.m_bInputsBound = true;
        } else {
            // The size is given before the clause is formatted: 17 characters of text plus 34 make
            // 51, while the finished clause takes 24.
            p.valuesClauseCheck(std::strlen(evil) + 34);
            // The text holds three single quotes and is passed without doubling them; it must
            // still arrive as one input.
            EXPECT_EQ(p.CallDBsprintfWrapper("%d,'%s',%d", 7, evil, -1), DB_SUCCESS);
        }
        std::vector<std::string> out;
        int counter = 0;
        while (getNextRow(&p, &counter, -1, 0) == DB_SUCCESS) out.push_back(p.getDataPtr()->text);
        return out;
    };
    const std::vector<std::string> expected = {"i:7", std::string("t:") + evil, "i:-1"};
    EXPECT_EQ(run(1), expected);
    EXPECT_EQ(run(0), expected);
}

TEST_P(DBCursorTest, TextProceduresConcatenateTheirRows) {
    RegisterDBProcedure("UpdTestXml", DBProcedureAccess::ReadOnly, [](DBProcedureCall& call) {
        call.rows = {{DBValue::Text("<a>")}, {DBValue::Text("1</a>")}};
        return static_cast<int>(DB_SUCCESS);
    });
    RegisterDBProcedure("UpdTestEmpty", DBProcedureAccess::ReadOnly,
                        [](DBProcedureCall&) { return static_cast<int>(DB_SUCCESS); });
    TextProcedure p("UpdTestXml", nullptr);
    // The old content shows that the fetch replaces the string and does not append to it.
    std::string doc = "old";
    ASSERT_EQ(p.openTextCursor(), DB_SUCCESS);
    ASSERT_EQ(p.fetchTextCursor(&doc), DB_SUCCESS);
    EXPECT_EQ(p.closeTextCursor(), DB_SUCCESS);
    EXPECT_EQ(doc, "<a>1</a>");
    TextProcedure e("UpdTestEmpty", nullptr);
    ASSERT_EQ(e.openTextCursor(), DB_SUCCESS);
    // A procedure without rows is a success with an empty text, not DB_NODATA, and clears what doc
    // held from the first procedure.
    ASSERT_EQ(e.fetchTextCursor(&doc), DB_SUCCESS);
    EXPECT_EQ(doc, "");
    TextProcedure missing("UpdTestNoSuchProcedure", nullptr);
    // An unknown name already fails at the open, before any fetch.
    EXPECT_EQ(missing.openTextCursor(), DB_ERROR);
    EXPECT_NE(missing.getErrorStr(DB_ERROR).find("no stored procedure"), std::string::npos);
}

TEST(DBtableStatic, StripXMLMetaTag) {
    // The line break after the declaration goes with it.
    EXPECT_EQ(DBtable::stripXMLMetaTag("<?xml version='1.0' encoding='utf-8' ?>\n<a/>"), "<a/>");
    EXPECT_EQ(DBtable::stripXMLMetaTag("<a/>"), "<a/>");
    // Without the closing mark the text comes back whole.
    EXPECT_EQ(DBtable::stripXMLMetaTag("<?xml no end"), "<?xml no end");
    // The overload for character buffers also drops the blanks before the declaration.
    char buf[] = "  <?xml version=\"1.0\"?><b>x</b>";
    EXPECT_STREQ(DBtable::stripXMLMetaTag(buf), "<b>x</b>");
    // The cast picks the pointer overload, which hands a null back.
    EXPECT_EQ(DBtable::stripXMLMetaTag(static_cast<char*>(nullptr)), nullptr);
}

}  // namespace
