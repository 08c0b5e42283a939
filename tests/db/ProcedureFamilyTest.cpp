// The procedure and cursor shapes of the generator, on test-only families: inputs bound as value
// objects (new base) or walked out of the values clause (old base) reach the procedure as typed
// values under both bases, texts never become SQL, and the rooms follow the values formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/db/table/DBFetch.h"
#include "src/db/DBFamily.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/ScopedNewDBBase.h"
#include "tests/support/db/StatementProbe.h"

// A procedure that answers its three inputs as one row.
#define UPD_DB_COLUMNS_UpdTestEcho(COL) \
    COL(number, "i")                    \
    COL(text, "s")                      \
    COL(xml, "s2049")
// A cursor that answers its two parameters as two rows.
#define UPD_DB_COLUMNS_UpdTestCursor(COL) COL(value, "i")

namespace dbbind::testfamilies {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr platform::db::DBColumnDesc kEchoColumns[] = {
    UPD_DB_COLUMNS_UpdTestEcho(UPD_DB_SCHEMA_COLUMN)};
// valuesRoom is written by hand and must agree with valuesFormat: 14 for %d, 4 for '%s', 5 for
// N'%s' and 2 commas make 25. A test below recomputes it, so change the two together.
inline constexpr platform::db::DBFamilyDesc kUpdTestEcho{
    .object = {.name = "updTestEcho",
               .kind = platform::db::DB_KIND_PROCEDURE,
               .columns = kEchoColumns},
    .family = "UpdTestEcho",
    .optionString = "00010002008600020000",
    .valuesFormat = "%d,'%s',N'%s'",
    .valuesRoom = 25};
inline constexpr platform::db::DBColumnDesc kCursorColumns[] = {
    UPD_DB_COLUMNS_UpdTestCursor(UPD_DB_SCHEMA_COLUMN)};
// There is no values format here: the parameters are formatted straight into the two %d of
// cursorText, in the order they are given to setValues.
inline constexpr platform::db::DBFamilyDesc kUpdTestCursor{
    .object = {.name = "updTestCursor",
               .kind = platform::db::DB_KIND_CURSOR,
               .columns = kCursorColumns},
    .family = "UpdTestCursor",
    .cursorText = "SELECT v FROM (SELECT %d AS v UNION ALL SELECT %d) AS t"};
#pragma GCC diagnostic pop

}  // namespace dbbind::testfamilies

// The types after the descriptor are the parameters of setValues, in order, and they line up with
// the columns number, text and xml.
UPD_DB_PROCEDURE_FAMILY(UpdTestEcho, ::dbbind::testfamilies::kUpdTestEcho, int, const char*,
                        ::upd::db::XmlText)
UPD_DB_CURSOR_FAMILY(UpdTestCursor, ::dbbind::testfamilies::kUpdTestCursor)

namespace dbbind {
namespace {

using platform::db::DBProcedureAccess;
using platform::db::DBProcedureCall;
using platform::db::DBValue;

// Inputs are read by position, not by name. If one of them cannot be read as its expected type,
// the procedure returns DB_ERROR before any row is added, so a caller never sees a partly filled
// answer.
int Echo(DBProcedureCall& call) {
    int64_t n = 0;
    std::string text;
    std::string xml;
    if (!platform::db::InputInt(call, 0, &n) || !platform::db::InputText(call, 1, &text) ||
        !platform::db::InputText(call, 2, &xml)) {
        return platform::db::DB_ERROR;
    }
    call.rows.push_back({DBValue::Int(n), DBValue::Text(text), DBValue::Text(xml)});
    return platform::db::DB_SUCCESS;
}

// Adds one row per input, in input order, so a lost, extra or swapped parameter shows up directly
// in the batch the caller reads. An input that is not an integer ends the call with an error, even
// if earlier rows were already added.
int Cursor(DBProcedureCall& call) {
    for (std::size_t i = 0; i < call.inputs.size(); ++i) {
        int64_t v = 0;
        if (!platform::db::InputInt(call, i, &v))
            return platform::db::DB_ERROR;
        call.rows.push_back({DBValue::Int(v)});
    }
    return platform::db::DB_SUCCESS;
}

TEST(ValuesClauseRoomTest, RoomsOfTheValuesFormats) {
    struct Case {
        const char* format;
        std::vector<std::size_t> texts;
        std::size_t room;
    };
    // The expected rooms follow one sum: 14 for each %d, 4 for '%s', 5 for the N'...' forms, 1 for
    // each comma, plus the lengths of the texts. So "%d,%d" is 14 + 1 + 14 = 29 and "%d,'%s',%d"
    // is 14 + 1 + 4 + 1 + 14 = 34 before its text. Formats that do not parse, and text counts that
    // do not match, give 0.
    const Case cases[] = {
        {"%d", {}, 14},
        {"%d,%d", {}, 29},
        {"%d,%d,%d,%d", {}, 59},
        {"%d,%d,%d,%d,%d,%d,%d", {}, 104},
        {"%d,'%s',%d", {10}, 10 + 34},
        {"%d,'%s',%d", {0}, 34},
        {"'%s',%d", {7}, 7 + 19},
        {"'%s'", {3}, 3 + 4},
        {"%d,%d,N'%8'", {12}, 12 + 35},
        {"%d,'%s',N'%s'", {4, 6}, 25 + 10},
        {"", {}, 0},
        // Not a values format, or texts that do not match its conversions.
        {"%d;%d", {}, 0},
        {"'%s'", {}, 0},
        {"%d", {5}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upd::db::ValuesClauseRoom(c.format, c.texts), c.room) << c.format;
    }
}

// The statement makes the descriptor's room (the format's fixed part) plus the length of each
// text bound; an XML text counts without its declaration.
TEST(ProcedureFamilyTest, TheStatementsRoomIsTheFixedPartPlusItsTexts) {
    // Two zero lengths, one for each text conversion of the format. A list of another size would
    // not match the conversions and the room would come out as 0 instead of the fixed part.
    const std::size_t zero[] = {0, 0};
    EXPECT_EQ(testfamilies::kUpdTestEcho.valuesRoom,
              upd::db::ValuesClauseRoom(testfamilies::kUpdTestEcho.valuesFormat, zero));
    ScopedNewDBBase base(0);
    UpdTestEcho empty(nullptr);
    empty.setValues(7, "", "");
    EXPECT_EQ(empty.getValuesRoom(), 25u);
    UpdTestEcho texts(nullptr);
    // The smallest int is the longest one to print, at 11 characters. It is written as a
    // subtraction because 2147483648 does not fit an int.
    texts.setValues(-2147483647 - 1, "abc", "<?xml version=\"1.0\"?><x/>");
    // 25 fixed, 3 for "abc" and 4 for "<x/>", which is all that is left of the XML once its
    // declaration is gone. The formatted text takes 11 + 1 + 5 + 1 + 7 = 25 characters, within the
    // room of 32.
    EXPECT_EQ(texts.getValuesRoom(), 25u + 3u + 4u);
    EXPECT_GE(texts.getValuesRoom(), texts.getQueryText().size()) << texts.getQueryText();
}

TEST(ProcedureFamilyTest, StatementShapeUnderBothBases) {
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        Probe<UpdTestEcho> p(nullptr);
        EXPECT_EQ(p.getKind(), 2);
        EXPECT_EQ(p.getLabel(), "Procedure UpdTestEcho");
        EXPECT_EQ(p.getColumnList(), "number, text, xml");
        EXPECT_STREQ(p.option(), "00010002008600020000");
        EXPECT_EQ(p.defVersion(), nullptr) << "only tables carry a definition version";
        EXPECT_EQ(p.serialName(), "");
        // Column metadata exists only under the new base, which is why the checks that dereference
        // it sit behind the same condition.
        EXPECT_EQ(p.getColumnMetaData() != nullptr, newBase == 1);
        if (newBase == 1) {
            EXPECT_EQ(p.getColumnMetaData()->getHeaderType(), 2);
            EXPECT_EQ(p.getColumnMetaData()->getStructDef(), "i|s|s2049|");
            // The descriptor declares no keys, so the primary where clause is empty; -1 below
            // likewise stands for having no serial column.
            EXPECT_EQ(p.getColumnMetaData()->getPrimaryWhere(), "");
            EXPECT_EQ(p.getColumnMetaData()->getSerialColNum(), -1);
        }
        Probe<UpdTestCursor> c(nullptr);
        EXPECT_EQ(c.getKind(), 3);
        EXPECT_EQ(c.getLabel(), "Cursor UpdTestCursor");
        EXPECT_STREQ(c.option(), "");
    }
}

class ProcedureRunTest : public dbtest::DbEngineTest {
  protected:
    // The names registered here must equal the .name of the two descriptors, not the family names,
    // which start with a capital. Both handlers are in place before a test body runs a statement.
    void SetUp() override {
        DbEngineTest::SetUp();
        ASSERT_TRUE(
            platform::db::RegisterDBProcedure("updTestEcho", DBProcedureAccess::ReadOnly, &Echo));
        ASSERT_TRUE(platform::db::RegisterDBProcedure("updTestCursor", DBProcedureAccess::ReadOnly,
                                                      &Cursor));
    }
};

TEST_P(ProcedureRunTest, InputsReachTheProcedureAsValuesUnderBothBases) {
    // Each piece would show if the text were ever treated as SQL or as a format: the quote ends a
    // literal, the rest drops a table and comments out what follows, and the trailing %s is a
    // conversion.
    const std::string hostile = "O'Brien'); DROP TABLE simPackage; --%s";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b='1'/>";
    for (int newBase : {0, 1}) {
        SCOPED_TRACE(newBase ? "new base" : "old base");
        ScopedNewDBBase base(newBase);
        UpdTestEcho p(nullptr);
        p.setValues(-42, hostile.c_str(), xml);
        // setValues creates bound value objects only under the new base. Under the old one the
        // inputs are still just formatted text at this point and are turned into typed values
        // later, on the way to the procedure.
        EXPECT_EQ(p.areInputsBound(), newBase == 1);
        if (newBase == 0) {
            // What the old base formats is kept for the log only.
            EXPECT_EQ(p.getQueryText(), "-42,'" + hostile + "',N'<a b='1'/>'");
        }
        ASSERT_EQ(getOneRow(&p, false, -1, 0), 0) << p.getErrorStr(1000);
        EXPECT_EQ(p.getDataPtr()->number, -42);
        // Checked with ASSERT because the next line builds a std::string from the pointer, which
        // is undefined for null.
        ASSERT_NE(p.getDataPtr()->text, nullptr);
        EXPECT_EQ(std::string(p.getDataPtr()->text), hostile);
        EXPECT_STREQ(p.getDataPtr()->xml, "<a b='1'/>") << "the XML declaration is stripped";
    }
    // Proves two things at once: the table named in the text still exists, and nothing was written
    // to it under either base.
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM simPackage"), "0\n");
}

TEST_P(ProcedureRunTest, ANullTextGoesInAsTheEmptyText) {
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        UpdTestEcho p(nullptr);
        // The cast gives the second null the type const char*, the same form in which other tests
        // pass an XML literal. Both columns must come back as empty strings, not as null pointers.
        p.setValues(1, nullptr, static_cast<const char*>(nullptr));
        ASSERT_EQ(getOneRow(&p, false, -1, 0), 0) << p.getErrorStr(1000);
        EXPECT_STREQ(p.getDataPtr()->text, "");
        EXPECT_STREQ(p.getDataPtr()->xml, "");
    }
}

TEST_P(ProcedureRunTest, ReadyValueObjectsBindInOrder) {
    UpdTestEcho p(nullptr);
    // Here the caller supplies the value objects itself instead of having setValues make them.
    // They bind by position, so their order must be that of the columns. No pointer to them is
    // kept here.
    p.setQDDBValues(new QDDB_int(7), new QDDB_string("seven"), new QDDB_string("<x/>"));
    EXPECT_TRUE(p.areInputsBound());
    ASSERT_EQ(getOneRow(&p, false, -1, 0), 0) << p.getErrorStr(1000);
    EXPECT_EQ(p.getDataPtr()->number, 7);
    EXPECT_STREQ(p.getDataPtr()->text, "seven");
}

TEST_P(ProcedureRunTest, CursorParametersFillItsBatchUnderBothBases) {
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        UpdTestCursor c(nullptr);
        c.setValues(3, -4);
        EXPECT_EQ(c.getQueryText(), "SELECT v FROM (SELECT 3 AS v UNION ALL SELECT -4) AS t");
        // The loop that fills this stops at the first non-zero return, whether that means the end
        // of the rows or an error. Comparing the whole vector afterwards catches an early error,
        // since rows would then be missing.
        std::vector<int> values;
        int count = 0;
        while (getNextRow(&c, &count, -1, 0) == 0) values.push_back(c.getDataPtr()->value);
        EXPECT_EQ(values, (std::vector<int>{3, -4}));
    }
}

UPD_DB_ENGINES(ProcedureRunTest);

}  // namespace
}  // namespace dbbind
