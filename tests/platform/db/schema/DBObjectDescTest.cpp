// Schema codes, descriptor checks, value objects, column metadata base and connection strings.
#include <gtest/gtest.h>

#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "platform/db/table/FXCriticalSection.h"
#include "platform/db/table/QDDBDataType.h"
#include "platform/db/table/QDDBRowBase.h"
#include "platform/log/LogCapture.h"

#include <string>

using namespace platform::db;

namespace {

// Checks the parts of the database layer that need no open database: column codes, row bindings,
// the table registry, value objects, the row base class, the lock and connection strings. Most
// tests call a function or object directly and compare its answer, several of them from a table of
// cases. The registry is shared by the whole process, so a descriptor added by one test would be
// visible to the others; the one registered here must be refused and leave nothing behind. The
// last tests cover what may be shown of a connection string that holds a password.
TEST(DBObjectDesc, SchemaCodesParse) {
    // A bare "s" is stored as a pointer, while digits after it give the bytes of an array inside
    // the row, so "s129" takes 129. "s1", a letter after the digits, an unknown letter and an
    // empty code all give Invalid, whose size is 0.
    struct {
        const char* code;
        DBColumnType type;
        std::size_t size;
    } cases[] = {{"i", DBColumnType::Int32, 4},
                 {"b", DBColumnType::Int64, 8},
                 {"x", DBColumnType::Time, 8},
                 {"s129", DBColumnType::FixedText, 129},
                 {"s4097", DBColumnType::FixedText, 4097},
                 {"s", DBColumnType::Text, sizeof(char*)},
                 {"u", DBColumnType::Text2, sizeof(char*)},
                 {"s1", DBColumnType::Invalid, 0},
                 {"s12a", DBColumnType::Invalid, 0},
                 {"q", DBColumnType::Invalid, 0},
                 {"", DBColumnType::Invalid, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const DBColumnCode code = ParseColumnCode(c.code);
        EXPECT_EQ(code.type, c.type);
        EXPECT_EQ(FieldSizeOfCode(code), c.size);
    }
}

// With 8-byte pointers, a takes bytes 0 to 3 and t bytes 4 to 13; two bytes of padding follow and
// h starts at 16, so the row is 24 bytes. Bindings therefore have to carry real member offsets and
// not sums of the sizes before them.
struct Row {
    int32_t a;
    char t[10];
    char* h;
};

TEST(DBObjectDesc, RowBindingsAreChecked) {
    const DBColumnDesc good[] = {UPD_DB_COLUMN(Row, a, "i"), UPD_DB_COLUMN(Row, t, "s10"),
                                 UPD_DB_COLUMN(Row, h, "s")};
    std::string why;
    EXPECT_TRUE(CheckRowBinding(good, sizeof(Row), &why)) << why;
    // The code asks for 11 bytes but t has 10, so a copy by the code's size would run past the
    // member.
    const DBColumnDesc wrongSize[] = {UPD_DB_COLUMN(Row, t, "s11")};
    EXPECT_FALSE(CheckRowBinding(wrongSize, sizeof(Row), &why));
    // Size and code agree here at 4 bytes, which leaves the offset as the only thing wrong: the
    // field would start just where the row ends.
    const DBColumnDesc outside[] = {{"a", "i", sizeof(Row), 4}};
    EXPECT_FALSE(CheckRowBinding(outside, sizeof(Row), &why));
    // Names keep the descriptor's order and are separated by a comma and a space, so the result
    // can stand as a SELECT list.
    EXPECT_EQ(JoinColumnNames(good), "a, t, h");
}

TEST(DBObjectDesc, EveryBuiltInTableIsRegistered) {
    for (const char* name : {"simAllVeltraneRel",
                             "simPackage",
                             "PatchUpdateOS",
                             "simBinarySet",
                             "JMJobInfo",
                             "PatchClientStatus",
                             "JMFailureReasonMsg",
                             "JMFailureReasonMsgParam",
                             "EvLocaleMsgs",
                             "APP_Client",
                             "APP_ClientGroupAssoc",
                             "PatchMultiCache",
                             "APP_VMToPMMap",
                             "PatchINI",
                             "PatchUpdateAgentInfo",
                             "simAdditionalPackage",
                             "patchApplianceOS",
                             "APP_ComponentProp",
                             "SimInstalledPackages",
                             "JMZulmarinUpdateStatus",
                             "VtGlobalParam",
                             "APP_ClientProp",
                             "APP_ClientGroup"}) {
        SCOPED_TRACE(name);
        // The lookup is asserted before the lower-case one, so a missing table stops the test
        // instead of comparing two null results as equal.
        const DBObjectDesc* d = FindDBObject(name);
        ASSERT_NE(d, nullptr);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(FindDBObject(lower), d) << "names compare without regard to case";
    }
    // These counts pin the width of three descriptors; adding or dropping a column in one of them
    // means changing the number here too.
    EXPECT_EQ(FindDBObject("APP_Client")->columns.size(), 24u);
    EXPECT_EQ(FindDBObject("JMJobInfo")->columns.size(), 57u);
    EXPECT_EQ(FindDBObject("simAdditionalPackage")->columns.size(), 21u);
}

TEST(DBObjectDesc, InvalidDescriptorsAreRefused) {
    static const DBColumnDesc cols[] = {{"id", "i"}, {"bad name", "i"}};
    // Static storage keeps the descriptor and its columns valid after the test returns, as the
    // registry deals in pointers to descriptors.
    static const DBObjectDesc d{.name = "UpdBadTable", .columns = cols, .keys = {}, .indexes = {}};
    EXPECT_FALSE(RegisterDBObject(d));
    // A refusal covers the whole descriptor: the valid "id" column does not leave a partial table
    // under the name.
    EXPECT_EQ(FindDBObject("UpdBadTable"), nullptr);
}

TEST(QDDBDataType, NullStatesAndUpdates) {
    QDDB_string s("abc");
    EXPECT_FALSE(s.isNull());
    // A value given at construction already counts as updated, while the default-constructed
    // string below is null and counts as not updated.
    EXPECT_EQ(s.getUpdated(), 1);
    s.setInternalNull(true);
    EXPECT_TRUE(s.isNull());
    // Setting null also hides the old text: "abc" is no longer returned.
    EXPECT_EQ(s.getValue(), "");
    s.setInternalNull(true);  // same state: nothing happens
    EXPECT_TRUE(s.isNull());
    QDDB_string none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.getUpdated(), 0);
    // The cast selects the const char* constructor, where a null pointer means a null value and
    // not an empty string.
    EXPECT_TRUE(QDDB_string(static_cast<const char*>(nullptr)).isNull());
}

TEST(QDDBDataType, IntegersFormatAndCopyBoundedBytes) {
    QDDB_int i(-42);
    // getStr returns the text that setString formats, so setString comes first.
    i.setString();
    EXPECT_EQ(i.getStr(), "-42");
    EXPECT_EQ(i.getDataType(), 1);
    EXPECT_STREQ(i.getFormatString(), "%d");
    // 5000000000 is above the 32-bit limit of 2147483647, so a narrowing anywhere in the
    // formatting would change the digits.
    QDDB_int64 big(5000000000LL);
    big.setString();
    EXPECT_EQ(big.getStr(), "5000000000");
    EXPECT_EQ(big.getDataType(), 4);
    const int32_t v = 7;
    EXPECT_EQ(i.setData(reinterpret_cast<const char*>(&v), 0, 4, false), 1);
    EXPECT_EQ(i.getValue(), 7);
    char too[16] = {};
    // Start 2 plus length 4 ends at byte 6, past the 4-byte integer. The source array has 16
    // bytes, so the refusal comes from the size of the target.
    EXPECT_EQ(i.setData(too, 2, 4, false), 0) << "bytes beyond the value are refused";
    EXPECT_EQ(i.setData(too, 0, 16, false), 0);
}

// A minimal concrete row for testing the base class. The constructor fills the base's containers
// by hand, with the same value object in both the map and the vector, and the names must stay in
// the order that getColumnName_t2 uses.
class Meta : public QDDBRowBase {
  public:
    Meta() {
        m_bInitialized = true;
        for (const char* n : {"jobId", "trelloxId"}) {
            auto* v = new QDDB_int();
            m_valueMap[n] = v;
            m_valueVec.push_back(v);
            m_keyNames.push_back(n);
        }
    }
    int getSerialColNum() override { return -1; }
    std::string getTableName() override { return "T"; }
    std::string getPrimaryWhere() override { return ""; }
    std::vector<QDDBDataTypeBase*> getPrimaryData() override { return {}; }
    void setTableName(std::string) override {}
    const char* getColumnName_t2(int i) const override { return i == 0 ? "jobId" : "trelloxId"; }
    void pushColumnName(const char*) override {}
};

TEST(QDDBRowBase, BaseOperations) {
    Meta m;
    EXPECT_EQ(m.getColumnName(1), "trelloxId");
    EXPECT_EQ(m.getData().size(), 2u);
    EXPECT_EQ(m.getStructDef(), "");
    EXPECT_EQ(m.getHeaderType(), -1);
    EXPECT_EQ(m.searchForeignKey("JMJobStats"), 0);
    // Each time code "x" becomes the 64-bit integer code "b" and the other codes stay. Both are 8
    // bytes wide, so field sizes do not change.
    EXPECT_EQ(m.fillForTime("i|x|s|x|"), "i|b|s|b|");
    m.lock();
    m.unLock();
}

TEST(FXCriticalSection, RecursiveAndOwned) {
    FXCriticalSection cs;
    ASSERT_TRUE(cs.Lock());
    // The same thread locks again, which would block forever on a lock that is not recursive.
    ASSERT_TRUE(cs.Lock());
    EXPECT_EQ(cs.GetLockOwner(), std::this_thread::get_id());
    cs.Unlock();
    // Two locks need two unlocks: after the first the thread still owns the section, and only the
    // second resets the owner to the empty thread id.
    EXPECT_EQ(cs.GetLockOwner(), std::this_thread::get_id());
    cs.Unlock();
    EXPECT_EQ(cs.GetLockOwner(), std::thread::id{});
    cs.Unlock();  // not held: nothing happens
}

TEST(DBConnectInfo, ConnectionStringsChooseTheEngine) {
    struct {
        const char* text;
        DBEngine engine;
        const char* target;
    } cases[] = {
        {"sqlite3:/h/u.db", DBEngine::SQLite, "/h/u.db"},
        {"/h/a b/u.db", DBEngine::SQLite, "/h/a b/u.db"},
        {"host=127.0.0.1 port=5 dbname=x", DBEngine::PostgreSQL, "host=127.0.0.1 port=5 dbname=x"},
        {"postgresql://u@h/db", DBEngine::PostgreSQL, "postgresql://u@h/db"},
        {"pg:dbname=x", DBEngine::PostgreSQL, "dbname=x"},
    };
    for (const auto& c : cases) {
        DBConnectInfo info;
        std::string err;
        ASSERT_TRUE(ParseConnectionString(c.text, &info, &err)) << c.text;
        EXPECT_EQ(info.engine, c.engine);
        EXPECT_EQ(info.target, c.target);
    }
    DBConnectInfo info;
    std::string err;
    EXPECT_FALSE(ParseConnectionString("", &info, &err));
    // A double quote inside the path makes the string unusable, even with a valid prefix.
    EXPECT_FALSE(ParseConnectionString("sqlite3:/a\"b", &info, &err));
    // The mask is four stars for a six-letter password, so its length is not shown either.
    EXPECT_EQ(RedactConnectionString("host=h password=secret user=u"),
              "host=h password=**** user=u");
    EXPECT_EQ(RedactConnectionString("postgresql://u:secret@h/db"), "postgresql://u:****@h/db");
}

// A connection string far longer than any real one (a mistyped setting, a pasted file) is
// hidden whole with a log line instead of being matched character by character.
TEST(DBObjectDesc, RedactHidesOverlongConnectionStrings) {
    const std::string longText(100000, 'x');
    // The long part is placed in a quoted password, a bare one, a URL password and a field that is
    // no password at all, since length alone decides that the text is hidden.
    const std::string cases[] = {
        "host=h password='" + longText + "'",
        "host=h password=" + longText,
        "postgresql://u:" + longText + "@h/db",
        "host=h dbname=" + longText,
    };
    for (const auto& text : cases) {
        platform::log::LogCapture cap;
        const std::string shown = RedactConnectionString(text);
        // Four x in a row would show that some piece of the long text got through.
        EXPECT_EQ(shown.find("xxxx"), std::string::npos) << text.substr(0, 30);
        EXPECT_NE(shown.find("not shown"), std::string::npos) << text.substr(0, 30);
        EXPECT_TRUE(cap.Contains("not shown")) << text.substr(0, 30);
    }
    // A long but plausible string is still shown with its password hidden.
    const std::string path(900, 'p');
    // This string has 939 characters and the shortest hidden one above 100014, so the limit must
    // lie between them. The quoted password contains a space and has to be masked up to its
    // closing quote.
    EXPECT_EQ(RedactConnectionString("sslrootcert=/" + path + " password='se cret' user=u"),
              "sslrootcert=/" + path + " password=**** user=u");
}

}  // namespace
