// The procedure and cursor families of clients, update agents, multi-cache and INI information,
// client summaries and remote caches: what their statements and metadata answer under both
// bases, the two cursor batches with their rooms, and the old base's values clauses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/db/cursors/GetPatchInfo.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/procedures/DeleteServicePackINIInfo.h"
#include "src/db/procedures/GetPatchApplianceOSValidity.h"
#include "src/db/procedures/GetPatchINIInfo.h"
#include "src/db/procedures/GetPatchLevelOfClientsInCloud.h"
#include "src/db/procedures/GetSilServerForSilClient.h"
#include "src/db/procedures/GetUAAssocClAndPkgList.h"
#include "src/db/procedures/IsForceClientSideDownloadSet.h"
#include "src/db/procedures/PatchGetMultiCacheValidityForSide.h"
#include "src/db/procedures/PatchGetOSIdForClient.h"
#include "src/db/procedures/PatchInputXmlConfigIni.h"
#include "src/db/procedures/PatchSetUpdateAgentCacheDetails.h"
#include "src/db/procedures/PatchVerifySource.h"
#include "src/db/procedures/SetInstalledUpdateSummary.h"
#include "src/db/procedures/SetPatchApplianceOS.h"
#include "src/db/procedures/SetPatchINIInfoNew.h"
#include "src/db/procedures/SetPatchMultiCacheInfo.h"
#include "src/db/procedures/SetSPIntegrityFlag.h"
#include "src/db/procedures/SimAdjustPkgListForRemoteOperation.h"
#include "src/db/procedures/SimGetRCConfiguredSPs.h"
#include "src/db/procedures/SimSetHVRemoteCacheStatus.h"
#include "src/db/procedures/TM_HasOSCTask.h"
#include "src/db/procedures/UpdateVersionStringProp.h"
#include "tests/db/BindingTestSupport.h"

namespace dbbind {
namespace {

using platform::db::DBFamilyDesc;

// What one family's statement (and, under the new base, its metadata) answers.
struct Shape {
    // The table below expects 2 for a procedure and 3 for a cursor, so the default 0 matches no
    // row if getKind() is not copied in.
    int kind = 0;
    // These are copies held in std::string, because the binding they are read from is gone by the
    // time the test compares them.
    std::string object, label, columns, schema, option;
    // Kept apart from schema because an empty schema is ambiguous: it stands both for no metadata
    // object at all and for metadata without output columns, as with PatchInputXmlConfigIni.
    bool hasMetadata = false;
};

// Builds a binding of X on a null connection and copies out what it answers, so no database is
// touched. The base has to be chosen before the call, since the metadata pointer depends on the
// base in force while the binding exists.
template <class X>
Shape ShapeOf() {
    Probe<X> p(nullptr);
    Shape s;
    s.kind = p.getKind();
    s.object = p.getTableName();
    s.label = p.getLabel();
    s.columns = p.getColumnList();
    s.option = p.option();
    s.hasMetadata = p.getColumnMetaData() != nullptr;
    // Under the old base the metadata pointer is null, so the schema is read only behind this
    // check and otherwise stays empty.
    if (s.hasMetadata)
        s.schema = p.getColumnMetaData()->getStructDef();
    return s;
}

// Hides the family's type behind a plain function so that one map can hold them all. The binding
// is made when shape is called, not when the map is filled, which lets the same entry serve both
// bases. desc is not owned and has to outlive the map.
struct Maker {
    std::function<Shape()> shape;
    const DBFamilyDesc* desc;
};

// Derives the map key, the ShapeOf instance and the descriptor from one token, so the three cannot
// name different families. The class X and a namespace or class X_family with a Desc() that
// returns a reference must both exist.
#define UPD_SHAPE(X)                         \
    {                                        \
#X, Maker {                          \
            &ShapeOf<X>, &X##_family::Desc() \
        }                                    \
    }

// The map is filled once, on the first call, and holds only function addresses and descriptor
// pointers, so it does not depend on the base set at that moment. A key entered twice would be
// kept once, which makes the size fall short of the expected table.
const std::map<std::string, Maker>& Makers() {
    static const std::map<std::string, Maker> all = {
        UPD_SHAPE(GetPatchUpdateAgentInfo),
        UPD_SHAPE(GetPatchInfo),
        UPD_SHAPE(SetPatchMultiCacheInfo),
        UPD_SHAPE(SetPatchINIInfoNew),
        UPD_SHAPE(PatchInputXmlConfigIni),
        UPD_SHAPE(GetPatchINIInfo),
        UPD_SHAPE(DeleteServicePackINIInfo),
        UPD_SHAPE(SetInstalledUpdateSummary),
        UPD_SHAPE(TM_HasOSCTask),
        UPD_SHAPE(UpdateVersionStringProp),
        UPD_SHAPE(PatchVerifySource),
        UPD_SHAPE(GetUAAssocClAndPkgList),
        UPD_SHAPE(SimAdjustPkgListForRemoteOperation),
        UPD_SHAPE(SimSetHVRemoteCacheStatus),
        UPD_SHAPE(PatchSetUpdateAgentCacheDetails),
        UPD_SHAPE(GetPatchLevelOfClientsInCloud),
        UPD_SHAPE(GetSilServerForSilClient),
        UPD_SHAPE(SetSPIntegrityFlag),
        UPD_SHAPE(PatchGetOSIdForClient),
        UPD_SHAPE(PatchGetMultiCacheValidityForSide),
        UPD_SHAPE(SetPatchApplianceOS),
        UPD_SHAPE(GetPatchApplianceOSValidity),
        UPD_SHAPE(IsForceClientSideDownloadSet),
        UPD_SHAPE(SimGetRCConfiguredSPs),
    };
    return all;
}

// One row of expected answers. family is the key into Makers() and also ends the label, while
// object is the name in the statement and may differ in case, as getPatchInfo does for
// GetPatchInfo.
struct Expected {
    const char* family;
    int kind;
    const char* object;
    const char* columns;
    // Holds one code per column of the list above, each closed by a bar: five columns in
    // GetPatchInfo, five codes in "i|i|i|s|s|". It is compared only under the new base.
    const char* schema;
    // Empty for the two cursors and filled for the procedures; it is compared as plain text under
    // both bases.
    const char* option;
    // The cursors leave this empty, because they write their inputs into the batch text instead of
    // a values clause.
    const char* valuesFormat;
    std::size_t valuesRoom;  // the fixed part; each text argument adds its length
};

// Rows are looked up by name, so their order is free, but each family needs one row here and one
// entry in Makers(). For the room, take SetPatchApplianceOS: two integers give 28, one quoted text
// 4 and two commas 2, together 34.
const Expected kExpected[] = {
    {"GetPatchUpdateAgentInfo", 3, "getPatchUpdateAgentInfo",
     "id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
     "inSyncWithHV, isDeleted, packageStatus, swShare",
     "i|i|i|s256|s256|s256|i|i|i|i|i|s256|", "", "", 0},
    {"GetPatchInfo", 3, "getPatchInfo",
     "highestSP, minorVersion, statusFlag, additionalPatches, missingPatches", "i|i|i|s|s|", "", "",
     0},
    {"SetPatchMultiCacheInfo", 2, "SetPatchMultiCacheInfo", "rupdateCount", "i|",
     "00010009007200120000", "%d,%d,%d,'%s','%s',%d,%d,%d,'%s'", 104},
    {"SetPatchINIInfoNew", 2, "SetPatchINIInfoNew", "rows", "i|", "00010002001200020000",
     "%d,%d,N'%s'", 35},
    {"PatchInputXmlConfigIni", 2, "PatchInputXmlConfigIni", "", "", "00010001000400210000", "'%s'",
     4},
    {"GetPatchINIInfo", 2, "GetPatchINIInfo",
     "oRelease, oOSType, oUpdateName, oPatchId, oAliasName, oServicePacks, oAppTypeList, "
     "oRebootPkg, oObsoletes, oSpaceReqd, oRequires",
     "i|i|s257|i|s257|s101|s2049|s257|s2049|i|s|", "00010015008600020000", "'%s',%d,%d,%d,'%s',%d",
     69},
    {"DeleteServicePackINIInfo", 2, "DeleteServicePackINIInfo", "rupdateCount", "i|",
     "00010006020200020000", "%d,%d,'%s'", 34},
    {"SetInstalledUpdateSummary", 2, "SetInstalledUpdateSummary", "", "", "00010002008800020000",
     "%d,%d,'%s',%d,%d,N'%s',N'%s'", 76},
    {"TM_HasOSCTask", 2, "TM_HasOSCTask", "noTasks", "i|", "v1.2.178.1.112.1", "%d,%d,%d,%d", 59},
    {"UpdateVersionStringProp", 2, "UpdateVersionStringProp", "rcount", "i|",
     "00d:0000000000000000", "%d", 14},
    {"PatchVerifySource", 2, "PatchVerifySource",
     "oIsSourceClientRC, oDestinationInstallDir, oIsVUZProxy", "i|s4097|i|", "00010001000400030000",
     "'%s','%s'", 9},
    {"GetUAAssocClAndPkgList", 2, "GetUAAssocClAndPkgList",
     "UAClientId, releaseId, updateOSId, binarySetId, PackageList", "i|i|i|i|s|",
     "00010005003400010000", "%d,%d,%d", 44},
    {"SimAdjustPkgListForRemoteOperation", 2, "simAdjustPkgListForRemoteOperation", "o_pkgList",
     "s|", "00010001000200140000", "'%s',%d,%d,%d,%d,%d,%d", 94},
    {"SimSetHVRemoteCacheStatus", 2, "simSetHVRemoteCacheStatus", "nRowsUpdated", "i|",
     "00010001000200020000", "%d,%d,%d", 44},
    {"PatchSetUpdateAgentCacheDetails", 2, "PatchSetUpdateAgentCacheDetails", "oErrorCode", "i|",
     "00d:0000000000000000", "'%s',%d", 19},
    {"GetPatchLevelOfClientsInCloud", 2, "GetPatchLevelOfClientsInCloud",
     "oClientId, oAppTypeId, oHighestSP, oAdditionalUpdates, oMissingUpdates, oSPMinorVersion, "
     "oError, oErrorStr",
     "i|i|i|s|s|i|i|s|", "00010007021000010000", "%d", 14},
    {"GetSilServerForSilClient", 2, "GetSilServerForSilClient", "o_silOutput", "s|",
     "00d:0000000000000000", "'%s'", 4},
    {"SetSPIntegrityFlag", 2, "SetSPIntegrityFlag", "o_errorCode, o_infoString", "i|s511|",
     "00010001000200090000", "%d,%d,%d,%d,%d,%d,%d,'%s',%d", 124},
    {"PatchGetOSIdForClient", 2, "PatchGetOSIdForClient", "nOsId", "i|", "00010001000200010000",
     "%d", 14},
    {"PatchGetMultiCacheValidityForSide", 2, "PatchGetMultiCacheValidityForSide", "isSPValid", "i|",
     "00010001000400020000", "%d,%d,%d,%d,%d,%d,%d", 104},
    {"SetPatchApplianceOS", 2, "SetPatchApplianceOS", "rcount", "i|", "00010001000400020000",
     "%d,%d,'%s'", 34},
    {"GetPatchApplianceOSValidity", 2, "GetPatchApplianceOSValidity", "isOSValid", "i|",
     "00010001000400020000", "%d,%d,'%s'", 34},
    {"IsForceClientSideDownloadSet", 2, "IsForceClientSideDownloadSet", "o_outxml", "s|",
     "00d:0000000000000000", "'%s'", 4},
    {"SimGetRCConfiguredSPs", 2, "SimGetRCConfiguredSPs", "o_xmlText", "s|", "00010001000400040000",
     "%d", 14},
};

// The parameter is the base: 0 for the old one, 1 for the new one.
class ClientCacheShapeTest : public testing::TestWithParam<int> {};

TEST_P(ClientCacheShapeTest, EveryProcedureAndCursorFamilyAnswersItsRow) {
    // Has to come before the first shape() call and stay in scope through the loop, because the
    // bindings are made inside it.
    ScopedNewDBBase base(GetParam());
    // Catches a family added to the map without a row in the table, or the other way round, which
    // the loop alone would miss in the first case.
    ASSERT_EQ(Makers().size(), std::size(kExpected));
    for (const Expected& x : kExpected) {
        SCOPED_TRACE(x.family);
        const auto it = Makers().find(x.family);
        // An ASSERT, because the iterator is dereferenced right after and must not be the end of
        // the map.
        ASSERT_NE(it, Makers().end());
        const Shape s = it->second.shape();
        EXPECT_EQ(s.kind, x.kind);
        EXPECT_EQ(s.object, x.object);
        // The label uses the class name and not the object name, so GetPatchInfo answers "Cursor
        // GetPatchInfo" although its object is getPatchInfo.
        EXPECT_EQ(s.label, std::string(x.kind == 2 ? "Procedure " : "Cursor ") + x.family);
        EXPECT_EQ(s.columns, x.columns);
        EXPECT_EQ(s.option, x.option);
        EXPECT_EQ(s.hasMetadata, GetParam() == 1);
        if (GetParam() == 1) {
            EXPECT_EQ(s.schema, x.schema);
        }
        // The descriptor is checked in both runs, as its format and room have to be the same
        // whichever base is in force.
        const DBFamilyDesc& d = *it->second.desc;
        EXPECT_STREQ(d.valuesFormat, x.valuesFormat);
        EXPECT_EQ(d.valuesRoom, x.valuesRoom);
        // The room is the format's fixed part: 14 per integer, 4 per quoted and 5 per N-quoted
        // text, 1 per comma.
        std::vector<std::size_t> emptyTexts;
        // ValuesClauseRoom takes one length for each text argument, so a zero is pushed per %s and
        // only the fixed part remains. SetSPIntegrityFlag shows the sum: 8 integers give 112, one
        // quoted text 4 and 8 commas 8, together 124. A cursor's empty format pushes nothing and
        // must give 0.
        for (const char* p = x.valuesFormat; *p != '\0'; ++p) {
            // Reading p[1] is valid even on the last character, since the terminating zero follows
            // it.
            if (p[0] == '%' && p[1] == 's')
                emptyTexts.push_back(0);
        }
        EXPECT_EQ(upd::db::ValuesClauseRoom(x.valuesFormat, emptyTexts), x.valuesRoom);
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, ClientCacheShapeTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             // Gives the two runs readable names in the test output instead of the
                             // indexes 0 and 1.
                             return info.param ? std::string("NewBase") : std::string("OldBase");
                         });

// Counts the newlines plus one, so an empty text is one line and a closing newline adds an empty
// last line: "a\nb" and "a\n" both give 2.
std::size_t Lines(const char* text) {
    std::size_t n = 1;
    for (const char* p = text; *p != '\0'; ++p) n += *p == '\n';
    return n;
}

// The exact lengths and line counts pin the batches down to their blanks and tabs. Any edit to a
// cursor's text has to change these numbers with it.
TEST(ClientCacheCursorTest, BatchesAndTheirRooms) {
    const char* agent = GetPatchUpdateAgentInfo_family::Desc().cursorText;
    EXPECT_EQ(std::strlen(agent), 1075u);
    EXPECT_EQ(Lines(agent), 22u);
    // The room is the text's length plus 24, doubled: (1075 + 24) * 2 = 2198 here and (776 + 24) *
    // 2 = 1600 for the other cursor.
    EXPECT_EQ((std::strlen(agent) + 24) * 2, 2198u);
    const char* info = GetPatchInfo_family::Desc().cursorText;
    EXPECT_EQ(std::strlen(info), 776u);
    EXPECT_EQ(Lines(info), 20u);
    EXPECT_EQ((std::strlen(info) + 24) * 2, 1600u);
    for (int newBase : {0, 1}) {
        ScopedNewDBBase base(newBase);
        GetPatchUpdateAgentInfo c(nullptr);
        // The two inputs end up as literals inside the batch, so the search below must match its
        // tabs, its blanks before each newline and the order of the two assignments.
        c.setValues(5, 1);
        EXPECT_NE(c.getQueryText().find("\tset @inUAId=5 \n\tdeclare @isClientId int \n\tset "
                                        "@isClientId=1 \n"),
                  std::string::npos);
        // Holds under the new base as well, where a procedure would report its inputs as bound.
        EXPECT_FALSE(c.areInputsBound()) << "a cursor binds no inputs";
        GetPatchInfo i(nullptr);
        i.setValues(10, 33);
        EXPECT_NE(i.getQueryText().find("\tSET @ClientId\t=10 \n\tSET @AppTypeId\t=33 \n"),
                  std::string::npos);
    }
}

TEST(ClientCacheValuesTest, OldBaseValuesClauses) {
    // Base 0 is what makes getQueryText() return a values clause; under base 1 the inputs are
    // bound and that text is empty.
    ScopedNewDBBase base(0);
    struct Case {
        const char* what;
        // A function and not a ready string, so that the binding is built and asked inside the
        // loop.
        std::function<std::string()> clause;
        std::string expected;
    };
    // Thirty characters, used further down to show that a name adds its own length to the room:
    // 124 + 30 = 154.
    const std::string longName(30, 'n');
    const Case cases[] = {
        {"summary",
         [] {
             // The last two inputs are empty, and still have to appear as N'' so that the later
             // arguments keep their positions.
             SetInstalledUpdateSummary p(nullptr);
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
             // The comma inside the list belongs to one quoted argument and does not separate two.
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
             // Both the XML declaration and the newline after it are dropped; the clause starts at
             // the root element.
             SetPatchINIInfoNew p(nullptr);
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
             // The character 'a' is written through %d and so appears as its code, 97, not as a
             // quoted letter.
             SetSPIntegrityFlag p(nullptr);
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
    // The second value is the smallest int, spelled as a subtraction because 2147483648 does not
    // fit an int literal. It prints as 11 characters, so three of them and two commas take 35 of
    // the 44.
    for (int v : {0, -2147483647 - 1}) {
        GetUAAssocClAndPkgList assoc(nullptr);
        assoc.setValues(v, v, v);
        EXPECT_EQ(assoc.getValuesRoom(), 44u);
        // The room must be at least as long as the clause that is written into it, here with the
        // longest integers there are.
        EXPECT_GE(assoc.getValuesRoom(), assoc.getQueryText().size());
        SimSetHVRemoteCacheStatus status(nullptr);
        status.setValues(v, v, v);
        EXPECT_EQ(status.getValuesRoom(), 44u);
        EXPECT_GE(status.getValuesRoom(), status.getQueryText().size());
    }
    {
        SetSPIntegrityFlag p(nullptr);
        p.setValues(6, 14, 1, 9, 'a', 50, 2, longName.c_str(), 1);
        EXPECT_EQ(p.getValuesRoom(), 154u);
        EXPECT_GE(p.getValuesRoom(), p.getQueryText().size());
    }
    {
        // The opening tag has 14 characters, the filler 85 and the ending 2, which makes 101. The
        // text need not be well-formed XML, since only its length counts here.
        const std::string document = "<SetUpdateINI>" + std::string(85, 'x') + "/>";
        ASSERT_EQ(document.size(), 101u);
        SetPatchINIInfoNew p(nullptr);
        p.setValues(15, 1, ("<?xml version=\"1.0\"?>\n" + document).c_str());
        // 35 + 101 = 136. The declaration and its newline, 22 characters more, must not be
        // counted.
        EXPECT_EQ(p.getValuesRoom(), 136u);
        EXPECT_GE(p.getValuesRoom(), p.getQueryText().size());
    }
}

TEST(ClientCacheValuesTest, NewBaseBindsEveryInputAndNothingElse) {
    ScopedNewDBBase base(1);
    SetInstalledUpdateSummary p(nullptr);
    p.setValues(5, 0, "UpdateSync", 24, 0, "", "");
    EXPECT_TRUE(p.areInputsBound());
    // With the inputs bound there is no clause to write, so the text is empty although values were
    // set.
    EXPECT_TRUE(p.getQueryText().empty());
    // A procedure without output columns still has a metadata object under the new base; it is the
    // contents that are empty, and -1 stands for no serial column.
    QDDBRowBase* meta = p.getColumnMetaData();
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->getData().empty()) << "no output columns";
    EXPECT_EQ(meta->getPrimaryWhere(), "");
    EXPECT_EQ(meta->getSerialColNum(), -1);
    EXPECT_EQ(meta->getStructDef(), "");
    for (int newBase : {0, 1}) {
        // An inner base set on top of the outer one, so the option is read under both and must not
        // change with it.
        ScopedNewDBBase b(newBase);
        Probe<TM_HasOSCTask> t(nullptr);
        EXPECT_STREQ(t.option(), "v1.2.178.1.112.1");
    }
}

// Text held in the row starts as an empty string and is compared with STREQ, while text reached
// through a pointer starts as null and is compared with nullptr. Code that reads a pointer column
// has to allow for null.
TEST(ClientCacheRowTest, FreshRowsHoldZeroEmptyAndNull) {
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
    // Matches the s256 that the schema above gives for swShare; the two have to change together.
    EXPECT_EQ(sizeof agent.swShare, 256u);
}

}  // namespace
}  // namespace dbbind
