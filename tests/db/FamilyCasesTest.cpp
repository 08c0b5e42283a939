// The cases of single families beside the family table (FamilyTableTest.cpp): heap texts copied
// with their rows, serial fields, column names out of range, the job-info row's heap texts, the two
// cursor batches with their rooms, the old base's values clauses and rooms, the new base's bound
// inputs, and the fields and rooms of fresh rows that callers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/db/table/DBtable.h"
#include "platform/db/table/QDDBRowBase.h"
#include "src/db/cursors/GetPatchInfo.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/procedures/agents/GetUAAssocClAndPkgList.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/SetSPIntegrityFlag.h"
#include "src/db/procedures/agents/SimAdjustPkgListForRemoteOperation.h"
#include "src/db/procedures/agents/SimGetRCConfiguredSPs.h"
#include "src/db/procedures/agents/SimSetHVRemoteCacheStatus.h"
#include "src/db/procedures/bookkeeping/GetPatchINIInfo.h"
#include "src/db/procedures/bookkeeping/PatchVerifySource.h"
#include "src/db/procedures/bookkeeping/SetInstalledUpdateSummary.h"
#include "src/db/procedures/bookkeeping/SetPatchINIInfoNew.h"
#include "src/db/procedures/bookkeeping/TM_HasOSCTask.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/download/PatchUpdateDVDInfo.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"
#include "src/db/tables/JMJobInfo.h"
#include "src/db/tables/PatchMultiCache.h"
#include "tests/support/db/BoundFamilies.h"

namespace dbbind {
namespace {

TEST(FamilyRowTest, CopiesOwnTheirHeapTexts) {
    PatchMultiCache_t a;
    a.ClientId = 6;
    std::strcpy(a.HighestSP, "SP24a");
    // The text goes on the heap with new[] and is left to the row, so the test does not delete it.
    // The six characters of U1,U2, and the terminator need 7 of the 8 places.
    a.AddUpdates = new char[8];
    std::strcpy(a.AddUpdates, "U1,U2,");
    PatchMultiCache_t b(a);
    PatchMultiCache_t c;
    c = a;
    // The reference hides the self-assignment from compilers that warn about it. An assignment
    // that freed its old text before copying would read freed memory here.
    const PatchMultiCache_t& same = c;
    c = same;  // assigning a row to itself keeps its text
    ASSERT_NE(b.AddUpdates, nullptr);
    // Equal text at a different address proves a deep copy; with a shared pointer, two rows would
    // end up owning one block.
    EXPECT_NE(b.AddUpdates, a.AddUpdates);
    EXPECT_STREQ(b.AddUpdates, "U1,U2,");
    EXPECT_STREQ(c.AddUpdates, "U1,U2,");
    EXPECT_STREQ(c.HighestSP, "SP24a");
    EXPECT_EQ(c.ClientId, 6);
    PatchMultiCache_t empty;
    // Here b already holds a text, so this covers the replacing of a text by null: the old value
    // must not linger in the target.
    b = empty;
    EXPECT_EQ(b.AddUpdates, nullptr);
}

TEST(FamilyRowTest, SerialFieldIsTheRowsOwnIdField) {
    for (const char* family : {"JMFailureReasonMsg", "PatchMultiCache"}) {
        FamilyView v = FindFamily(family)->make(nullptr);
        // The offset counts from the start of the row struct, so 0 is a valid place for the field
        // and only a negative value means that there is none. SimPackage below shows that case
        // with -1.
        EXPECT_GE(v.serialOffset, 0) << family;
    }
    EXPECT_EQ(FindFamily("SimPackage")->make(nullptr).serialOffset, -1);
}

TEST(FamilyMetadataTest, OutOfRangeColumnIndexGivesTheEmptyName) {
    ScopedNewDBBase base(1);
    FamilyView v = FindFamily("APP_VMToPMMap")->make(nullptr);
    QDDBRowBase* meta = v.statement->getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    // Indexes count from zero and this family has two columns, so 1 is the last valid index and 2
    // the first one past the end. Both wrong sides give an empty string rather than null, which
    // lets callers compare the result without a null check.
    EXPECT_STREQ(meta->getColumnName_t2(1), "PMClientId");
    EXPECT_STREQ(meta->getColumnName_t2(2), "");
    EXPECT_STREQ(meta->getColumnName_t2(-1), "");
}

// The job-info row owns eleven variable-length texts: the binding's columns, the metadata's
// schema text and a fresh row struct agree.
TEST(FamilyMetadataTest, JobInfoRowHoldsElevenHeapTexts) {
    int bound = 0;
    JMJobInfo_t row;
    for (const auto& col : JMJobInfo_family::BoundColumns()) {
        if (!platform::db::ParseColumnCode(col.code).isHeapText())
            continue;
        ++bound;
        // The row struct holds only a pointer for such a column, so the bound size is that of the
        // pointer and not the length of a text.
        EXPECT_EQ(col.size, sizeof(char*)) << col.name;
        const char* text = nullptr;
        // The pointer is copied out of the row by its bound offset instead of by member name, so a
        // wrong offset in the binding would be noticed too. Using memcpy avoids reading the bytes
        // through a cast pointer type.
        std::memcpy(&text, reinterpret_cast<const char*>(&row) + col.offset, sizeof text);
        EXPECT_EQ(text, nullptr) << col.name << " starts out null";
    }
    EXPECT_EQ(bound, 11);

    ScopedNewDBBase base(1);
    JMJobInfo statement(nullptr);
    QDDBRowBase* meta = statement.getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    const std::string schema = meta->getStructDef();
    int described = 0;
    std::size_t start = 0;
    // Each column code in the schema text ends with a bar, and only pieces closed by one are
    // counted. For a text shaped like x|y| the bars are at 1 and 3, start moves from 0 to 2 to 4,
    // and the search then finds nothing more.
    for (std::size_t bar; (bar = schema.find('|', start)) != std::string::npos; start = bar + 1) {
        described +=
            platform::db::ParseColumnCode(schema.substr(start, bar - start).c_str()).isHeapText();
    }
    EXPECT_EQ(described, 11) << schema;
}

std::size_t Lines(const char* text) {
    // Counting starts at 1, so a text without a newline is one line, and a newline at the very end
    // adds an empty last line.
    std::size_t n = 1;
    for (const char* p = text; *p != '\0'; ++p) n += *p == '\n';
    return n;
}

TEST(ClientCacheCursorTest, BatchesAndTheirRooms) {
    const char* agent = GetPatchUpdateAgentInfo_family::Desc().cursorText;
    // The exact lengths and line counts pin the batch texts: an edit to a single blank or tab
    // changes them. The sum below then gives (1075 + 24) * 2 = 2198, and for the second batch (776
    // + 24) * 2 = 1600.
    EXPECT_EQ(std::strlen(agent), 1075u);
    EXPECT_EQ(Lines(agent), 22u);
    EXPECT_EQ((std::strlen(agent) + 24) * 2, 2198u);
    const char* info = GetPatchInfo_family::Desc().cursorText;
    EXPECT_EQ(std::strlen(info), 776u);
    EXPECT_EQ(Lines(info), 20u);
    EXPECT_EQ((std::strlen(info) + 24) * 2, 1600u);
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        GetPatchUpdateAgentInfo c(nullptr);
        // Under either base the values are written into the batch text itself, 5 as @inUAId and 1
        // as @isClientId. The search is for exact text, so the tabs and the blank before each
        // newline count.
        c.setValues(5, 1);
        EXPECT_NE(c.getQueryText().find("\tset @inUAId=5 \n\tdeclare @isClientId int \n\tset "
                                        "@isClientId=1 \n"),
                  std::string::npos);
        EXPECT_FALSE(c.areInputsBound()) << "a cursor binds no inputs";
        GetPatchInfo i(nullptr);
        i.setValues(10, 33);
        EXPECT_NE(i.getQueryText().find("\tSET @ClientId\t=10 \n\tSET @AppTypeId\t=33 \n"),
                  std::string::npos);
    }
}

TEST(ClientCacheValuesTest, OldBaseValuesClauses) {
    ScopedNewDBBase base(0);
    struct Case {
        const char* what;
        // Each clause builds its own statement when called and returns the text as a std::string,
        // so nothing refers to the statement after it is gone.
        std::function<std::string()> clause;
        std::string expected;
    };
    const std::string longName(30, 'n');
    const Case cases[] = {
        {"summary",
         [] {
             SetInstalledUpdateSummary p(nullptr);
             // Only the last two texts get the N prefix; the name is quoted without it. Empty
             // texts still appear as a quoted pair, which keeps the number and order of the
             // arguments.
             p.setValues(5, 0, "UpdateSync", 24, 0, "", "");
             return p.getQueryText();
         },
         "5,0,'UpdateSync',24,0,N'',N''"},
        {"verify, empty names",
         [] {
             PatchVerifySource p(nullptr);
             p.setValues("", "");
             return p.getQueryText();
         },
         "'',''"},
        {"adjust",
         [] {
             SimAdjustPkgListForRemoteOperation p(nullptr);
             p.setValues("1,20", 0, 0, 0, 0, 0, 0);
             return p.getQueryText();
         },
         "'1,20',0,0,0,0,0,0"},
        {"adjust, empty list",
         [] {
             SimAdjustPkgListForRemoteOperation p(nullptr);
             p.setValues("", 0, 0, 0, 0, 0, 0);
             return p.getQueryText();
         },
         "'',0,0,0,0,0,0"},
        {"INI records: the stripped text, N-quoted",
         [] {
             SetPatchINIInfoNew p(nullptr);
             // The XML declaration and the newline after it are both dropped before the document
             // is quoted.
             p.setValues(15, 1, "<?xml version=\"1.0\"?>\n<SetUpdateINI/>");
             return p.getQueryText();
         },
         "15,1,N'<SetUpdateINI/>'"},
        {"multi-cache",
         [] {
             SetPatchMultiCacheInfo p(nullptr);
             p.setValues(6, 15, 1, "24a", "12,13", 2, 100, 7, "SP24a");
             return p.getQueryText();
         },
         "6,15,1,'24a','12,13',2,100,7,'SP24a'"},
        {"integrity",
         [] {
             SetSPIntegrityFlag p(nullptr);
             // The character is passed on as a number, so 'a' appears as 97 and without quotes.
             p.setValues(6, 14, 1, 9, 'a', 50, 2, "SP9a", 1);
             return p.getQueryText();
         },
         "6,14,1,9,97,50,2,'SP9a',1"},
        {"OSC tasks",
         [] {
             TM_HasOSCTask p(nullptr);
             p.setValues(1, 1, 5, 1);
             return p.getQueryText();
         },
         "1,1,5,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.clause(), c.expected) << c.what;

    // The room each statement makes for its values clause: 76 + 10 for the summary above, exactly
    // 9 for two empty names, 94 plus the list, 44 whatever the values, a name's length plus 124,
    // and 35 plus the length of the INI document without its XML declaration.
    {
        SetInstalledUpdateSummary p(nullptr);
        p.setValues(5, 0, "UpdateSync", 24, 0, "", "");
        EXPECT_EQ(p.getValuesRoom(), 86u);
    }
    {
        PatchVerifySource p(nullptr);
        p.setValues("", "");
        EXPECT_EQ(p.getValuesRoom(), 9u);
    }
    {
        SimAdjustPkgListForRemoteOperation p(nullptr);
        p.setValues("1,20", 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(p.getValuesRoom(), 98u);
    }
    // The smallest int is written as a subtraction because 2147483648 does not fit an int as a
    // literal. It has the longest decimal form, 11 characters; three of them with two commas make
    // 35, which stays below the room of 44.
    for (int v : {0, -2147483647 - 1}) {
        GetUAAssocClAndPkgList assoc(nullptr);
        assoc.setValues(v, v, v);
        EXPECT_EQ(assoc.getValuesRoom(), 44u);
        EXPECT_GE(assoc.getValuesRoom(), assoc.getQueryText().size());
        SimSetHVRemoteCacheStatus status(nullptr);
        status.setValues(v, v, v);
        EXPECT_EQ(status.getValuesRoom(), 44u);
        EXPECT_GE(status.getValuesRoom(), status.getQueryText().size());
    }
    {
        SetSPIntegrityFlag p(nullptr);
        // The name of 30 characters gives 30 + 124 = 154.
        p.setValues(6, 14, 1, 9, 'a', 50, 2, longName.c_str(), 1);
        EXPECT_EQ(p.getValuesRoom(), 154u);
        EXPECT_GE(p.getValuesRoom(), p.getQueryText().size());
    }
    {
        // The opening tag has 14 characters, so the document is 14 + 85 + 2 = 101 long and its
        // room is 101 + 35 = 136. The declaration put in front below must not add to that.
        const std::string document = "<SetUpdateINI>" + std::string(85, 'x') + "/>";
        ASSERT_EQ(document.size(), 101u);
        SetPatchINIInfoNew p(nullptr);
        p.setValues(15, 1, ("<?xml version=\"1.0\"?>\n" + document).c_str());
        EXPECT_EQ(p.getValuesRoom(), 136u);
        EXPECT_GE(p.getValuesRoom(), p.getQueryText().size());
    }
}

TEST(ClientCacheValuesTest, NewBaseBindsEveryInputAndNothingElse) {
    ScopedNewDBBase base(1);
    SetInstalledUpdateSummary p(nullptr);
    p.setValues(5, 0, "UpdateSync", 24, 0, "", "");
    EXPECT_TRUE(p.areInputsBound());
    // Bound inputs travel apart from the statement text, so no values clause is built. This is the
    // counterpart of the summary case above, which spells the same values out under the old base.
    EXPECT_TRUE(p.getQueryText().empty());
    QDDBRowBase* meta = p.getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->getData().empty()) << "no output columns";
    EXPECT_EQ(meta->getPrimaryWhere(), "");
    EXPECT_EQ(meta->getSerialColNum(), -1);
    EXPECT_EQ(meta->getStructDef(), "");
    // This scope nests inside the one opened at the top of the test. The option string has to be
    // the same under both bases.
    for (int newBase : {0, 1}) {
        ScopedNewDBBase b(newBase);
        Probe<TM_HasOSCTask> t(nullptr);
        EXPECT_STREQ(t.option(), "v1.2.178.1.112.1");
    }
}

// Fields a fresh row holds, and the room of fixed texts, for the families whose callers rely on
// them.
TEST(FamilyRowTest, FreshRowsHoldZeroEmptyAndNullWithTheirRooms) {
    GetPatchINIInfo_t ini;
    EXPECT_EQ(ini.oRelease, 0);
    EXPECT_EQ(ini.oSpaceReqd, 0);
    EXPECT_STREQ(ini.oAliasName, "");
    EXPECT_STREQ(ini.oObsoletes, "");
    EXPECT_EQ(ini.oRequires, nullptr);
    GetUAAssocClAndPkgList_t assoc;
    EXPECT_EQ(assoc.PackageList, nullptr);
    SimAdjustPkgListForRemoteOperation_t adjust;
    EXPECT_EQ(adjust.o_pkgList, nullptr);
    SetSPIntegrityFlag_t flag;
    EXPECT_STREQ(flag.o_infoString, "");
    SimGetRCConfiguredSPs_t configured;
    EXPECT_EQ(configured.o_xmlText, nullptr);
    GetPatchUpdateAgentInfo_t agent;
    EXPECT_STREQ(agent.passwd, "");
    // The size is that of the array inside the row, terminator included, so callers may store up
    // to 255 characters.
    EXPECT_EQ(sizeof agent.swShare, 256u);
    SimGetAllCUs_t cus;
    EXPECT_EQ(cus.oCUsForSP, nullptr);
    PatchGetLatestDVDForSP_t dvd;
    EXPECT_EQ(dvd.oUpdatedSPXML, nullptr);
    GetClientBuildAndReleaseInfo_t build;
    EXPECT_EQ(sizeof build.buildStr_out, 2049u);
    // Every byte is looked at, since comparing with an empty string would stop at the first one.
    // ASSERT ends the test at the first bad byte instead of reporting up to 2049 of them.
    for (char c : build.buildStr_out) ASSERT_EQ(c, '\0') << "cleared over its whole room";
    SimGetApplianceOSes_t os;
    EXPECT_EQ(sizeof os.o_OSNameVersion, 256u);
    // These two procedures give back no columns, so their families have none to bind.
    EXPECT_EQ(PatchUpdateDVDInfo_family::kColumnCount, 0u);
    EXPECT_EQ(PatchUpdateUAStatus_family::kColumnCount, 0u);
}

}  // namespace
}  // namespace dbbind
