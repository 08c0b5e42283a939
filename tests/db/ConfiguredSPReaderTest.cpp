// The reader through which the configured service packs of a remote cache are read
// (SprocWrapper over a procedure that answers one XML text): the declaration choices, an empty
// answer, and the closes on failing steps, on a test-only procedure family.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "src/db/DBFamily.h"
#include "src/db/SprocWrapper.h"
#include "tests/platform/db/support/DbTestEnv.h"

#define UPD_DB_COLUMNS_UpdTestConfiguredSPs(COL) COL(o_xmlText, "s")

namespace dbbind::testfamilies {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr platform::db::DBColumnDesc kConfiguredSPsColumns[] = {
    UPD_DB_COLUMNS_UpdTestConfiguredSPs(UPD_DB_SCHEMA_COLUMN)};
// The warning is silenced because the descriptor names only the members it needs; the language
// gives the others their default or zero value. The one %d takes at most 11 characters, as in
// -2147483648, plus a terminator, so 12 of the 14 places are enough.
inline constexpr platform::db::DBFamilyDesc kUpdTestConfiguredSPs{
    .object = {.name = "updTestConfiguredSPs",
               .kind = platform::db::DB_KIND_PROCEDURE,
               .columns = kConfiguredSPsColumns},
    .family = "UpdTestConfiguredSPs",
    .optionString = "00010001000400040000",
    .valuesFormat = "%d",
    .valuesRoom = 14};
#pragma GCC diagnostic pop
}  // namespace dbbind::testfamilies

// Stands outside the namespaces, so the descriptor is named from the global scope. The int is the
// type of the one input, which setValues takes and XmlAnswer reads back as input 0.
UPD_DB_PROCEDURE_FAMILY(UpdTestConfiguredSPs, ::dbbind::testfamilies::kUpdTestConfiguredSPs, int)

namespace dbbind {
namespace {

using platform::db::DBProcedureCall;
using platform::db::DBValue;

// 0: no rows; 1: one document; 2: a document in two rows; anything else: a failure.
int XmlAnswer(DBProcedureCall& call) {
    int64_t what = 0;
    if (!platform::db::InputInt(call, 0, &what))
        return platform::db::DB_ERROR;
    if (what == 1)
        call.rows.push_back({DBValue::Text("<a/>")});
    // Splitting the document inside the element shows whether the reader puts rows together with
    // nothing between them.
    if (what == 2) {
        call.rows.push_back({DBValue::Text("<a>")});
        call.rows.push_back({DBValue::Text("</a>")});
    }
    if (what > 2) {
        call.error = "the answer was refused";
        return platform::db::DB_ERROR;
    }
    return platform::db::DB_SUCCESS;
}

// The family's statement, counting its closes and failing them on demand.
class CountingStatement : public UpdTestConfiguredSPs {
  public:
    explicit CountingStatement(DBtran* tran) : UpdTestConfiguredSPs(tran) {}
    int closeTextCursor() override {
        // Counted before the outcome is decided, so a close that fails counts as well. The count
        // and the switch are static because the reader made in Read is gone by the time a test
        // looks at them.
        ++closes;
        return failClose ? platform::db::DB_ERROR : UpdTestConfiguredSPs::closeTextCursor();
    }
    static inline int closes = 0;
    static inline bool failClose = false;
};

using Reader = SprocWrapper<CountingStatement, UpdTestConfiguredSPs_t>;

class ConfiguredSPReaderTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        ASSERT_TRUE(platform::db::RegisterDBProcedure(
            "updTestConfiguredSPs", platform::db::DBProcedureAccess::ReadOnly, &XmlAnswer));
        // Static values outlive a test: AFailingRunKeepsTheErrorAndClosesOnce ends with failClose
        // set, and without this reset the closes of a test run after it would fail too.
        CountingStatement::closes = 0;
        CountingStatement::failClose = false;
    }
    // The reader's result and text for one answer, starting from "keep".
    std::pair<int, std::string> Read(int what, bool version11, bool declaration,
                                     std::string* error = nullptr) {
        Reader reader("GetSupportedSPs", nullptr);
        reader.getCursor()->setValues(what);
        // A text the procedure never answers, so a test can tell an untouched string from an
        // emptied or rewritten one.
        std::string xml = "keep";
        const int rc = reader.getXMLFromCursor(xml, error, version11, declaration);
        m_lastError = reader.getErrorString();
        return {rc, xml};
    }
    std::string m_lastError;
};
UPD_DB_ENGINES(ConfiguredSPReaderTest);

TEST_P(ConfiguredSPReaderTest, TheTextWithOrWithoutADeclaration) {
    const std::string v10 = "<?xml version='1.0' encoding='utf-8' ?>";
    const std::string v11 = "<?xml version='1.1' encoding='utf-8' ?>";
    // The version flag matters only together with the declaration flag: answer 1 with version11
    // alone stays <a/>. For answer 2 the declaration comes once, ahead of the joined rows, and for
    // answer 0 not even a requested declaration is written.
    struct {
        int what;
        bool version11, declaration;
        int rc;
        std::string xml;
    } cases[] = {
        {1, false, false, 0, "<a/>"},         {1, true, false, 0, "<a/>"},
        {1, false, true, 0, v10 + "<a/>"},    {1, true, true, 0, v11 + "<a/>"},
        {2, false, true, 0, v10 + "<a></a>"},  // rows are joined
        {0, false, true, 0, "keep"},           // an empty answer changes nothing
        {0, true, false, 0, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << c.version11 << c.declaration);
        EXPECT_EQ(Read(c.what, c.version11, c.declaration), std::make_pair(c.rc, c.xml));
        EXPECT_EQ(m_lastError, "");
    }
}

TEST_P(ConfiguredSPReaderTest, AFailingRunKeepsTheErrorAndClosesOnce) {
    std::string error;
    // The string keeps its old value although a declaration was asked for, so a failed run leaves
    // no half-built document with the caller.
    EXPECT_EQ(Read(3, false, true, &error), std::make_pair(-1, std::string("keep")));
    EXPECT_NE(error.find("the answer was refused"), std::string::npos) << error;
    EXPECT_EQ(m_lastError, error);
    EXPECT_EQ(CountingStatement::closes, 1) << "a failing open closes the cursor";

    CountingStatement::closes = 0;
    EXPECT_EQ(Read(3, false, false), std::make_pair(-1, std::string("keep")));
    EXPECT_NE(m_lastError.find("the answer was refused"), std::string::npos)
        << "kept without an error out";

    CountingStatement::closes = 0;
    // Answer 1 runs and yields its document, so the failure comes from the close alone. The result
    // is still -1 and the document does not reach the caller.
    CountingStatement::failClose = true;
    error.clear();
    EXPECT_EQ(Read(1, false, true, &error), std::make_pair(-1, std::string("keep")));
    EXPECT_EQ(CountingStatement::closes, 1) << "a failing close is not closed again";
    EXPECT_EQ(error, m_lastError);
}

TEST_P(ConfiguredSPReaderTest, AReaderThatNeverReadClosesNothing) {
    {
        // The inner scope ends the reader before the count is checked, so a close made on its
        // destruction would show up as well.
        Reader reader("GetSupportedSPs", nullptr);
        EXPECT_NE(reader.getCursor(), nullptr);
        std::string error = "untouched";
        EXPECT_EQ(reader.closeCursor(&error), 0);
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(reader.getErrorString(), "");
    }
    EXPECT_EQ(CountingStatement::closes, 0);
}

}  // namespace
}  // namespace dbbind
