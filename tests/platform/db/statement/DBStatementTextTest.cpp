// The walk of printf-style texts into SQL with bound parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/statement/DBStatementText.h"

using namespace platform::db;

namespace {

DBValue I(int64_t v) {
    return DBValue::Int(v);
}
DBValue T(const std::string& v) {
    return DBValue::Text(v);
}

// One row of the table below. The result of the build sits beside the expected SQL and parameters,
// because the build has already run by the time the row exists.
struct ClauseCase {
    const char* what;
    DBSqlText got;
    bool ok;
    std::string sql;
    std::vector<DBValue> params;
};

// Builds the clause at once and returns the outcome with its expectations. Taking the arguments by
// value turns string literals into plain const char pointers, which is what %s needs.
template <typename... A>
ClauseCase Case(const char* what, const std::string& sql, std::vector<DBValue> params,
                const char* fmt, A... args) {
    ClauseCase c{what, {}, false, sql, std::move(params)};
    std::string err;
    // The error text stays local and is dropped, so a failing row is known only by its name.
    c.ok = BuildSqlClauseF(&c.got, &err, fmt, args...);
    return c;
}

// Integers outside quotes are printed into the SQL, while text becomes a ? and its surrounding
// quotes, or N prefix, go with it. A quoted literal holding a conversion becomes one text
// parameter even for %d: '%d%%' with 100 binds "100%". A literal without conversions stays as
// written. After IN, a parenthesised argument is split into one ? per item, so "(1, 2,33)" binds
// three integers, and "()" turns into (NULL).
TEST(DBStatementText, ClausesBindEveryTextAndFormatIntegers) {
    const char* evil = "x' OR '1'='1";
    const ClauseCase cases[] = {
        Case("int", "id = 5", {}, "id = %d", 5),
        Case("long", "MessageId = 1140850688", {}, "MessageId = %ld", 1140850688L),
        Case("three ints", "ReleaseId = 16 AND PatchId = 7 AND OSId =3 ", {},
             "ReleaseId = %d AND PatchId = %d AND OSId =%d ", 16, 7, 3),
        Case("quoted text", "net_hostname=?", {T("host1")}, "net_hostname='%s'", "host1"),
        Case("quoted attack", "net_hostname=?", {T(evil)}, "net_hostname='%s'", evil),
        Case("unicode prefix", "name = ?", {T("a")}, "name = N'%s'", "a"),
        Case("bare text", "name = ?", {T(evil)}, "name = %s", evil),
        Case("null text", "name = ?", {DBValue::Null()}, "name = '%s'", (const char*)nullptr),
        Case("mixed literal", "a = ?", {T("5-x")}, "a = '%d-%s'", 5, "x"),
        Case("like pattern", "n LIKE ?", {T("ab%")}, "n LIKE '%s%%'", "ab"),
        Case("doubled quote", "n = ?", {T("it's x")}, "n = 'it''s %s'", "x"),
        Case("constant literal kept", "HighestSP='',isSPValid=1", {}, "HighestSP='',isSPValid=%d",
             1),
        Case("in list", "NewUpdateOSID in (?, ?, ?)", {I(1), I(2), I(33)}, "NewUpdateOSID in %s",
             "(1, 2,33)"),
        Case("in list texts", "n IN (?, ?)", {T("a,b"), T("c'")}, "n IN %s", "('a,b', 'c''')"),
        Case("empty in list", "n in (NULL)", {}, "n in %s", "()"),
        Case("hex as value", "flags = 255", {}, "flags = %x", 255u),
        Case("char", "c = ?", {T("'")}, "c = %c", '\''),
        Case("width", "id =    7", {}, "id = %4d", 7),
        Case("star width", "id =    7", {}, "id = %*d", 4, 7),
        Case("percent", "n = ?", {T("100%")}, "n = '%d%%'", 100),
        Case("no text conversions", "id > 0", {}, "id > %d", 0),
    };
    for (const auto& c : cases) {
        // Names the row in failure messages. A failed ASSERT_TRUE leaves the whole test, so later
        // rows go unchecked, while a failed EXPECT_EQ lets the loop go on.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.got.text, c.sql);
        EXPECT_EQ(c.got.params, c.params);
    }
}

// Each call must return false: a bare ? would claim a parameter nobody supplied, and an IN
// argument has to be a complete list with nothing after its closing parenthesis. All calls share
// out and err, so the last two checks see what remains after the final refusal.
TEST(DBStatementText, RefusesTextsThatCannotBeWalkedSafely) {
    DBSqlText out;
    std::string err;
    EXPECT_FALSE(BuildSqlClauseF(&out, &err, "name = '%s", "x")) << "unterminated quote";
    EXPECT_FALSE(BuildSqlClauseF(&out, &err, "id = ? AND x = %d", 1)) << "a bare ?";
    EXPECT_FALSE(BuildSqlClauseF(&out, &err, "id in %s", "(1; DROP TABLE x)"));
    EXPECT_FALSE(BuildSqlClauseF(&out, &err, "id in %s", "(1, 2) OR 1=1"));
    EXPECT_FALSE(BuildSqlClauseF(&out, &err, "id in %s", "('a)"));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(out.text.empty());
}

// The attribute lets the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
std::vector<DBValue> Values(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<DBValue> Values(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vector<DBValue> out;
    std::string err;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one; this way va_end also runs after a failure.
    EXPECT_TRUE(BuildValuesList(fmt, ap, &out, &err)) << err;
    va_end(ap);
    return out;
}

std::vector<DBValue> Args(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<DBValue> Args(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vector<DBValue> out;
    std::string err;
    EXPECT_TRUE(CollectArguments(fmt, ap, &out, &err)) << err;
    va_end(ap);
    return out;
}

// Values are divided by the format, not by the printed result, so the comma and quotes inside xml
// do not split it. Constants between conversions count as inputs too, and an empty argument still
// yields one empty text.
TEST(DBStatementText, ValuesClausesBecomeTypedInputs) {
    const char* xml = "<a b='1'>x, y</a>";
    EXPECT_EQ(Values("%d,%d,%d,%d", 2, 7, 0, 0), (std::vector<DBValue>{I(2), I(7), I(0), I(0)}));
    EXPECT_EQ(Values("%d,'%s',%d", 1, xml, 0), (std::vector<DBValue>{I(1), T(xml), I(0)}));
    EXPECT_EQ(Values("'%s','%s'", "a", "b'c"), (std::vector<DBValue>{T("a"), T("b'c")}));
    EXPECT_EQ(Values("N'%s',%d", "a", -3), (std::vector<DBValue>{T("a"), I(-3)}));
    EXPECT_EQ(Values("%d, 0, 'x', NULL", 4),
              (std::vector<DBValue>{I(4), I(0), T("x"), DBValue::Null()}));
    EXPECT_EQ(Values("%s", ""), (std::vector<DBValue>{T("")}));
}

// Only conversions yield values here: the constants @a=0 and 'x' in the batch add nothing, unlike
// constants in a values clause.
TEST(DBStatementText, CursorTextsGiveTheirConversionsInOrder) {
    const char* batch = "declare @a int \n\tset @a=%d \n\tset @b=%d \n\tif @a=0 select 'x'";
    EXPECT_EQ(Args(batch, 12, 1), (std::vector<DBValue>{I(12), I(1)}));
    EXPECT_EQ(Args("%s %lld", "t", 5LL), (std::vector<DBValue>{T("t"), I(5)}));
}

TEST(DBStatementText, PlaceholdersAreNumberedOutsideQuotes) {
    std::string out;
    // The ? inside '?' and the one after -- keep their form and use up no number. The newline ends
    // the comment, so the last one becomes :p3 and the count is 3.
    EXPECT_EQ(NumberPlaceholders("a = ? AND b = '?' AND c = ? -- ?\n AND d = ?", &out), 3u);
    EXPECT_EQ(out, "a = :p1 AND b = '?' AND c = :p2 -- ?\n AND d = :p3");
}

std::string Show(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Show(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatForDisplay(fmt, ap);
    va_end(ap);
    return s;
}

// Nothing is bound for display: the quotes stay and the text is printed between them.
TEST(DBStatementText, DisplayFormatsAsPrintf) {
    EXPECT_EQ(Show("%d,'%s'", 3, "x"), "3,'x'");
}

}  // namespace
