// The procedure families of the remote caches and the download engine: what each statement and
// column metadata answer, the values clause and its room under the old base, the inputs bound
// under the new base, and a round trip through every binding on both engines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DBFetch.h"
#include "platform/db/DBStatus.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/db/CDBStatement.h"
#include "src/db/procedures/FtpServicePackInfoSelectOps.h"
#include "src/db/procedures/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/GetClientsForUA.h"
#include "src/db/procedures/GetPatchMultiCacheInfo.h"
#include "src/db/procedures/GetPatchUAContentConfig.h"
#include "src/db/procedures/GetUpdateOSTypesFromClientList.h"
#include "src/db/procedures/PatchApplianceCommit.h"
#include "src/db/procedures/PatchGetConfig.h"
#include "src/db/procedures/PatchGetDVDStatus.h"
#include "src/db/procedures/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/PatchGetOSes.h"
#include "src/db/procedures/PatchGetUAStatus.h"
#include "src/db/procedures/PatchGetUpdateStatus.h"
#include "src/db/procedures/PatchUpdateApplianceEligibility.h"
#include "src/db/procedures/PatchUpdateDVDInfo.h"
#include "src/db/procedures/PatchUpdateUAStatus.h"
#include "src/db/procedures/SetPatchUAContentConfig.h"
#include "src/db/procedures/SimGetAllCUs.h"
#include "src/db/procedures/SimGetApplianceOSes.h"
#include "src/db/procedures/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/SimGetFullVersionAndOSInfo.h"
#include "src/db/procedures/SimGetSPVersionId.h"
#include "src/db/procedures/SimGetUPInfo.h"
#include "src/db/procedures/SimUpdateUPVersion.h"
#include "tests/db/BindingTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using dbbind::ScopedNewDBBase;

// Checks procedure bindings first without a database and then against one. Table pairs each family
// with its expected answers and a function that calls Observe, which builds the statement once
// under the new base and once under the old and gathers what both say in one record. Two tests
// walk that table, and a third looks at bare row structs. The fixture then seeds a database and
// runs the bindings for real, where later reads depend on rows written earlier. The base switch is
// global, so it has to be set before a statement is constructed.
struct Observed {
    // All but the clause come from the statement built under the new base; the clause, the input
    // count and the room come from the old one.
    std::string label, columns, schema, option, metadataName, clause;
    int kind = 0;
    std::size_t boundInputs = 0;
    std::size_t room = 0;  // the room the statement made for its values clause
    bool inputsBound = false;
};

// Builds the statement under each base and binds `bind`'s inputs.
template <class S>
Observed Observe(const std::function<void(S&)>& bind) {
    Observed o;
    {
        // The guard is declared before the statement, so it is destroyed after it, and the
        // statement lives its whole life under one base.
        ScopedNewDBBase base(1);
        // A null transaction is enough here, because nothing is executed.
        S s(nullptr);
        o.label = s.getLabel();
        o.columns = s.getColumnList();
        o.option = s.getOption();
        o.kind = s.getKind();
        o.schema = s.getColumnMetaData()->getStructDef();
        o.metadataName = s.getColumnMetaData()->getTableName();
        // Binding comes after the descriptive answers are read; only areInputsBound depends on it.
        bind(s);
        o.inputsBound = s.areInputsBound();
    }
    {
        ScopedNewDBBase base(0);
        S s(nullptr);
        // Without metadata under the old base, the schema and the metadata name can be read in the
        // first block only. EXPECT is used because a fatal ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_EQ(s.getColumnMetaData(), nullptr);
        bind(s);
        // The clause, the inputs and the room are read after bind, since they describe the values
        // just set.
        o.clause = s.getQueryText();
        o.boundInputs = s.getInputs().size();
        o.room = s.getValuesRoom();
    }
    return o;
}

// One row of the table. The function hides the statement's type, so bindings of unrelated classes
// can stand in one vector; the other fields are plain values to compare with what it returns.
struct Expected {
    const char* family;
    std::function<Observed()> observe;
    const char* columns;
    const char* schema;
    const char* option;
    const char* clause;  // under the old base, for the inputs bound below
    std::size_t inputs;
    std::size_t room;  // under the old base: the fixed part plus the lengths of the texts bound
};

const std::vector<Expected>& Table() {
    // Built on the first call and kept, so both tests walk the same rows. In the schemas "i|" is
    // an integer, "s65|" a text with room for 65 bytes and "s|" a text held by pointer, one entry
    // per column. The rooms add up as 14 per integer, 4 per text plus its length, and 1 per comma:
    // four integers give 4 * 14 + 3 = 59.
    static const std::vector<Expected> t = {
        {"GetPatchUAContentConfig",
         [] { return Observe<GetPatchUAContentConfig>([](auto& s) { s.setValues(2, 6, 0, 0); }); },
         "outputXML", "s|", "00010002008600020000", "2,6,0,0", 4, 59},
        {"SetPatchUAContentConfig",
         [] {
             // Two integers, two commas and a text of four characters: 28 + 2 + 4 + 4 = 38.
             return Observe<SetPatchUAContentConfig>([](auto& s) { s.setValues(1, "<x/>", 1); });
         },
         "rcount", "i|", "00010006004400050000", "1,'<x/>',1", 3, 38},
        {"GetPatchMultiCacheInfo",
         [] {
             // Integers only: 5 * 14 + 4 = 74, while the clause itself is ten characters long.
             return Observe<GetPatchMultiCacheInfo>([](auto& s) { s.setValues(2, 16, 3, 1, 0); });
         },
         "oUpdateAgentId, oRelease, oOSType, oHighestSP, oIsSPValid, oAddUpdates, oTransactionId, "
         "oRevisionId, oUpdatePackNumber, oFriendlyName",
         "i|i|i|s101|i|s|i|i|i|s65|", "00010005006600080000", "2,16,3,1,0", 5, 74},
        {"GetClientsForUA",
         [] { return Observe<GetClientsForUA>([](auto& s) { s.setValues(2); }); }, "oclientId",
         "i|", "00010001029400010000", "2", 1, 14},
        {"GetUpdateOSTypesFromClientList",
         [] { return Observe<GetUpdateOSTypesFromClientList>([](auto& s) { s.setValues("0"); }); },
         "oRelease, oOSType", "i|i|", "00d:0000000000000000", "'0'", 1, 5},
        {"SimGetFullVersionAndOSInfo",
         [] { return Observe<SimGetFullVersionAndOSInfo>([](auto&) {}); }, "o_xmlText", "s|",
         "00010001000400050000", "", 0, 0},
        {"FtpServicePackInfoSelectOps",
         [] {
             // The text stands between integers, and its six characters count towards the room: 4
             // * 14 + 4 + 4 + 6 = 70.
             return Observe<FtpServicePackInfoSelectOps>(
                 [](auto& s) { s.setValues(1, "11.0.0", 24, 0, 7); });
         },
         "SPName, SPMajor, SPMinor, ReleaseStr, BuildIdString, Timestamp, bIsDVDPresent, DVDName, "
         "bShowInGUI, FriendlyName, TransactionId, RevisionId",
         "s33|i|i|s33|s33|i|i|s33|i|s257|i|i|", "00010005006800080000", "1,'11.0.0',24,0,7", 5, 70},
        {"SimGetClientPackageFullVersion",
         [] { return Observe<SimGetClientPackageFullVersion>([](auto& s) { s.setValues(2, 0); }); },
         "o_xmlText", "s|", "00010001000400080000", "2,0", 2, 29},
        {"PatchGetConfig", [] { return Observe<PatchGetConfig>([](auto& s) { s.setValues(); }); },
         "oDownloadProtocol, oHVCacheDirectory, oFTPSite, oFTPUsername, oFTPPassword, "
         "oFTPUsePassive, oHTTPSite, oHTTPUseToken, oConfigURLPrefix, oDownloadDelayDays, "
         "oTrelloxID",
         "s65|s4097|s4097|s4097|s4097|i|s4097|i|s4097|i|i|", "00010001000400070000", "", 0, 0},
        {"SimGetSPVersionId",
         [] {
             // An empty text still appears in the clause as '' and counts as an input, so there
             // are nine inputs and a room of 8 * 14 + 8 + 4 = 124.
             return Observe<SimGetSPVersionId>(
                 [](auto& s) { s.setValues(16, 80, 24, 1, 100, 7, "", 0, 0); });
         },
         "o_id", "i|", "00010001000200130000", "16,80,24,1,100,7,'',0,0", 9, 124},
        {"GetClientBuildAndReleaseInfo",
         [] { return Observe<GetClientBuildAndReleaseInfo>([](auto& s) { s.setValues(5); }); },
         "ClientId_out, releaseId_out, buildStr_out", "i|i|s2049|", "00d:0000000000000000", "5", 1,
         14},
        {"PatchGetUpdateStatus",
         [] {
             // Six integers, six commas and a text of three characters: 84 + 6 + 4 + 3 = 97.
             return Observe<PatchGetUpdateStatus>(
                 [](auto& s) { s.setValues(16, 80, 24, 1, 100, "HF1", 2); });
         },
         "oIsUpdateExist", "i|", "00010001000200030000", "16,80,24,1,100,'HF1',2", 7, 97},
        {"PatchGetDVDStatus",
         [] { return Observe<PatchGetDVDStatus>([](auto& s) { s.setValues(16, 80, 3, 100); }); },
         "oIsDVDInExist, oSPMajor, oSPMinor, oRevisionId", "i|i|i|i|", "00010001000200020000",
         "16,80,3,100", 4, 59},
        {"PatchGetOSes", [] { return Observe<PatchGetOSes>([](auto& s) { s.setValues(2); }); },
         "oRelease, oBuild, oSPMajor, oSPMinor, oTransactionId, oRevisionId, oOSId",
         "i|i|i|i|i|i|i|", "00010001000200030000", "2", 1, 14},
        {"PatchUpdateDVDInfo",
         [] { return Observe<PatchUpdateDVDInfo>([](auto& s) { s.setValues("", 0, 0); }); }, "", "",
         "00010001000200070000", "'',0,0", 3, 34},
        {"SimGetApplianceOSes",
         [] { return Observe<SimGetApplianceOSes>([](auto& s) { s.setValues(0); }); },
         "o_OSNameVersion, o_MainOSType", "s256|i|", "00010001000200130000", "0", 1, 14},
        {"SimUpdateUPVersion",
         [] { return Observe<SimUpdateUPVersion>([](auto& s) { s.setValues("cu", 1); }); },
         "nRowsUpdated", "i|", "00010001000200100000", "'cu',1", 2, 21},
        {"SimGetUPInfo",
         [] {
             // Eight integers, eight commas and a text of four characters: 112 + 8 + 4 + 4 = 128.
             return Observe<SimGetUPInfo>(
                 [](auto& s) { s.setValues(16, 80, 24, 1, 100, 3, "<v/>", 120, 3); });
         },
         "oCUNumber, oCUTransactionId, oIsCUAvaiableForDownload, oIsCUShownInGUI", "i|i|i|i|",
         "00010001000200050000", "16,80,24,1,100,3,'<v/>',120,3", 9, 128},
        {"SimGetAllCUs",
         [] {
             // The text has quotes of its own, and the walk through the clause must still end with
             // one input, not several. Its 33 characters plus 4 make the room of 37.
             return Observe<SimGetAllCUs>(
                 [](auto& s) { s.setValues("<?xml version='1.0'?><SPVersion/>"); });
         },
         "oCUsForSP", "s|", "00010001000200020000", "'<?xml version='1.0'?><SPVersion/>'", 1, 37},
        {"PatchApplianceCommit",
         [] { return Observe<PatchApplianceCommit>([](auto& s) { s.setValues("<c/>", ""); }); },
         "nRowsUpdated", "i|", "00010001000200020000", "'<c/>',''", 2, 13},
        {"PatchUpdateApplianceEligibility",
         [] { return Observe<PatchUpdateApplianceEligibility>([](auto& s) { s.setValues(); }); },
         "nRowsUpdated", "i|", "00010001000200020000", "", 0, 0},
        {"PatchGetLatestDVDForSP",
         [] { return Observe<PatchGetLatestDVDForSP>([](auto& s) { s.setValues("SP24a"); }); },
         "oUpdatedSPXML", "s|", "00010001000200020000", "'SP24a'", 1, 9},
        {"PatchGetUAStatus",
         [] { return Observe<PatchGetUAStatus>([](auto& s) { s.setValues(77, 6); }); },
         "oStatus, oFlag", "i|i|", "00010001000200010000", "77,6", 2, 29},
        {"PatchUpdateUAStatus",
         [] { return Observe<PatchUpdateUAStatus>([](auto& s) { s.setValues(77, 6, 0, 2); }); }, "",
         "", "00010001000200010000", "77,6,0,2", 4, 59},
    };
    return t;
}

TEST(CacheAndDownloadFamilies, WhatEachStatementAnswers) {
    for (const Expected& e : Table()) {
        SCOPED_TRACE(e.family);
        // The call builds and binds fresh statements, so no state passes from one row of the table
        // to the next.
        const Observed o = e.observe();
        EXPECT_EQ(o.kind, 2);
        EXPECT_EQ(o.label, std::string("Procedure ") + e.family);
        EXPECT_EQ(o.metadataName, e.family) << "named by the family, capital first";
        EXPECT_EQ(o.columns, e.columns);
        EXPECT_EQ(o.schema, e.schema);
        EXPECT_EQ(o.option, e.option);
        EXPECT_EQ(o.clause, e.clause);
        EXPECT_EQ(o.boundInputs, e.inputs) << "the old base walks the clause into its inputs";
        // The one family whose function binds nothing must say so. Families without inputs, such
        // as PatchGetConfig, still call setValues() and so count as bound.
        EXPECT_EQ(o.inputsBound, std::string(e.family) != "SimGetFullVersionAndOSInfo");
    }
}

// The room each statement makes for its values clause: the fixed part of its format plus the
// length of every text bound, and always enough for the clause it formats.
TEST(CacheAndDownloadFamilies, EachStatementMakesTheRoomOfItsValuesClause) {
    for (const Expected& e : Table()) {
        SCOPED_TRACE(e.family);
        const Observed o = e.observe();
        // Checked against the table's number, so a change to the format of a clause shows up here
        // even if the room would still be enough.
        EXPECT_EQ(o.room, e.room);
        // size() leaves out the terminator. The input '0' takes 3 of its 5 bytes, and a family
        // without inputs has 0 for both.
        EXPECT_GE(o.room, o.clause.size());
    }
}

TEST(CacheAndDownloadFamilies, RowStructsStartEmpty) {
    // Bare row structs, without a statement, show what a row holds before a fetch. Columns of type
    // "s|" are pointers and start as null.
    SimGetAllCUs_t cus;
    EXPECT_EQ(cus.oCUsForSP, nullptr);
    PatchGetLatestDVDForSP_t dvd;
    EXPECT_EQ(dvd.oUpdatedSPXML, nullptr);
    GetClientBuildAndReleaseInfo_t build;
    // The size has to agree with "s2049|" in the table, as 256 below agrees with "s256|".
    EXPECT_EQ(sizeof build.buildStr_out, 2049u);
    // ASSERT stops at the first byte that is not zero instead of reporting up to 2049 failures.
    for (char c : build.buildStr_out) ASSERT_EQ(c, '\0') << "cleared over its whole room";
    SimGetApplianceOSes_t os;
    EXPECT_EQ(sizeof os.o_OSNameVersion, 256u);
    // These two procedures return no columns, which is why their column list and schema are empty
    // in the table and their fetches below answer 100.
    EXPECT_EQ(PatchUpdateDVDInfo_family::kColumnCount, 0u);
    EXPECT_EQ(PatchUpdateUAStatus_family::kColumnCount, 0u);
}

class CacheAndDownloadBindingsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        // An override replaces the base version, so that has to be called by hand, and before the
        // rows are seeded.
        DbEngineTest::SetUp();
        SeedFixture();
    }
};
UPD_DB_ENGINES(CacheAndDownloadBindingsTest);

// Runs a bound statement and takes one row. The result is a status: 0 when a row came back, 100
// when there was none. Inputs have to be set before the call.
template <class S>
int FetchOne(S& s) {
    s.setIsolationType(4);
    return getOneRow(&s, false, -1, 0);
}

// Builds the XML that the media and pack procedures take: one media set for release 16, service
// pack 24 with transaction 100 and revision 7, on OS 3. The checks further down ask for the same
// numbers, so they have to change together.
std::string MediaDoc(int pack) {
    using namespace UpdatePatches;
    SPVersion sp;
    sp.SetInt(SPVersion::kRelId, 16);
    sp.SetInt(SPVersion::kSPNumber, 24);
    sp.SetInt(SPVersion::kSPMinor, 1);
    sp.SetInt(SPVersion::kTransactionId, 100);
    sp.SetInt(SPVersion::kRevisionId, 7);
    MediaOSInfo os;
    os.SetInt(MediaOSInfo::kOsId, 3);
    MediaSet set;
    set.SetObject(MediaSet::kSPVersion, sp);
    set.SetObject(MediaSet::kOS, os);
    // Pack 0 means no pack: the element is left out, not written with a zero.
    if (pack > 0) {
        UpdatePack up;
        up.SetInt(UpdatePack::kPackNumber, pack);
        // Differs from the service pack's 100, so a later read can tell which of the two ids it
        // got.
        up.SetInt(UpdatePack::kTransactionId, 130);
        set.SetObject(MediaSet::kUpdatePack, up);
    }
    CacheUpdateInfo doc;
    doc.AppendObject(CacheUpdateInfo::kCacheSetup, set);
    std::string xml;
    // A failure is recorded but does not stop the caller, because the function has to return a
    // string.
    EXPECT_EQ(doc.serialize(xml), 0);
    return xml;
}

// Every procedure once through its binding: set, then get.
TEST_P(CacheAndDownloadBindingsTest, RoundTripsThroughTheBindings) {
    // Both passes share one database, seeded once in SetUp, so the second meets the rows the first
    // left behind. That is why two tables are emptied before their inserts.
    for (int base : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "base " << base);
        ScopedNewDBBase scoped(base);
        {
            EVGui::PatchUAContentConfig e;
            e.SetInt(EVGui::PatchUAContentConfig::kUAClientId, 6);
            e.SetInt(EVGui::PatchUAContentConfig::kRelId, 16);
            e.SetInt(EVGui::PatchUAContentConfig::kOsId, 22);
            e.SetInt(EVGui::PatchUAContentConfig::kSyncPackages, 3);
            // The quotes are there on purpose: the list has to come through the binding unchanged.
            e.SetString(EVGui::PatchUAContentConfig::kPkgList, "5,'7',");
            EVGui::PatchUAContentConfigs doc;
            doc.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, e);
            std::string xml;
            ASSERT_EQ(doc.serialize(xml), 0);
            SetPatchUAContentConfig set(nullptr);
            set.setValues(1, xml.c_str(), 1);
            ASSERT_EQ(FetchOne(set), 0) << set.getErrorStr(1000);
            GetPatchUAContentConfig get(nullptr);
            // The 6 is the client id stored in the document above.
            get.setValues(2, 6, 0, 0);
            ASSERT_EQ(FetchOne(get), 0);
            // The result is XML, where an apostrophe is written as &apos;, so the search uses the
            // escaped form.
            EXPECT_NE(std::string(get.getDataPtr()->outputXML).find("5,&apos;7&apos;,"),
                      std::string::npos)
                << get.getDataPtr()->outputXML;
        }
        Exec("DELETE FROM PatchMultiCache");
        // The transaction and revision are given only inside the HighestSP text. The reads below
        // expect 100 and 7, the parts of 'SP24a_100_R7' after the name.
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid) "
            "VALUES (2, 16, 3, 'SP24a_100_R7', 1)");
        {
            GetPatchMultiCacheInfo info(nullptr);
            info.setValues(2, 16, 3, 0, 0);
            ASSERT_EQ(FetchOne(info), 0);
            EXPECT_EQ(info.getDataPtr()->oTransactionId, 100);
            PatchGetOSes sides(nullptr);
            sides.setValues(2);
            int n = 0;
            // This procedure can return several rows, so it is read with getNextRow; the first row
            // is enough here.
            ASSERT_EQ(getNextRow(&sides, &n, -1, 0), 0);
            EXPECT_EQ(sides.getDataPtr()->oRevisionId, 7);
        }
        {
            GetClientsForUA clients(nullptr);
            clients.setValues(2);
            ASSERT_EQ(FetchOne(clients), 0);
            EXPECT_EQ(clients.getDataPtr()->oclientId, 5);
            GetUpdateOSTypesFromClientList oses(nullptr);
            // The input is a list in text form, here with the single client 5 that the call before
            // returned.
            oses.setValues("5");
            ASSERT_EQ(FetchOne(oses), 0);
            EXPECT_EQ(oses.getDataPtr()->oOSType, 22);
        }
        {
            SimGetClientPackageFullVersion version(nullptr);
            version.setValues(5, 0);
            ASSERT_EQ(FetchOne(version), 0);
            EXPECT_NE(std::string(version.getDataPtr()->o_xmlText).find("transactionId=\"100\""),
                      std::string::npos);
            GetClientBuildAndReleaseInfo build(nullptr);
            build.setValues(2);
            ASSERT_EQ(FetchOne(build), 0);
            EXPECT_STREQ(build.getDataPtr()->buildStr_out, "80");
            // A new statement is used for the unknown client, so the row fetched before cannot be
            // mistaken for an answer.
            GetClientBuildAndReleaseInfo unknown(nullptr);
            unknown.setValues(42);
            EXPECT_EQ(FetchOne(unknown), 100) << "no row for an unknown client";
            PatchGetConfig config(nullptr);
            // There is nothing to pass, but the call still marks the inputs as bound.
            config.setValues();
            ASSERT_EQ(FetchOne(config), 0);
            EXPECT_STREQ(config.getDataPtr()->oDownloadProtocol, "HTTPS");
        }
        {
            SimGetSPVersionId id(nullptr);
            id.setValues(16, 80, 24, 1, 100, 7, "SP24a", 0, 0);
            ASSERT_EQ(FetchOne(id), 0);
            EXPECT_GT(id.getDataPtr()->o_id, 0);
            FtpServicePackInfoSelectOps offers(nullptr);
            offers.setValues(1, "11.0.0", 0, 0, 0);
            int n = 0;
            ASSERT_EQ(getNextRow(&offers, &n, -1, 0), 0);
            EXPECT_STREQ(offers.getDataPtr()->SPName, "SP24a");
            EXPECT_STREQ(offers.getDataPtr()->BuildIdString, "BUILD80");
            PatchGetUpdateStatus known(nullptr);
            known.setValues(16, 80, 24, 1, 100, "HF1", 0);
            ASSERT_EQ(FetchOne(known), 0);
            // An update that is not known comes back as a row holding 0, not as a missing row, so
            // the fetch above must still answer 0.
            EXPECT_EQ(known.getDataPtr()->oIsUpdateExist, 0);
        }
        {
            PatchUpdateDVDInfo media(nullptr);
            // The temporary string lives to the end of this statement, so its pointer must not be
            // needed after setValues returns.
            media.setValues(MediaDoc(0).c_str(), 1, 0);
            // 100 is the good result here, because the procedure returns no columns; the flag read
            // next shows that the media was stored.
            EXPECT_EQ(FetchOne(media), 100) << media.getErrorStr(1000);
            PatchGetDVDStatus dvd(nullptr);
            dvd.setValues(16, 80, 3, 100);
            ASSERT_EQ(FetchOne(dvd), 0);
            EXPECT_EQ(dvd.getDataPtr()->oIsDVDInExist, 1);
            PatchGetLatestDVDForSP latest(nullptr);
            latest.setValues("SP24a");
            ASSERT_EQ(FetchOne(latest), 0);
            EXPECT_NE(latest.getDataPtr()->oUpdatedSPXML, nullptr);
        }
        {
            SimUpdateUPVersion record(nullptr);
            // Pack 3 goes in with transaction 130, and the read below must find that id and not
            // the service pack's 100.
            record.setValues(MediaDoc(3).c_str(), 1);
            ASSERT_EQ(FetchOne(record), 0) << record.getErrorStr(1000);
            SimGetUPInfo up(nullptr);
            up.setValues(16, 80, 24, 1, 100, 3, "<FullVersion/>", 0, 3);
            ASSERT_EQ(FetchOne(up), 0);
            EXPECT_EQ(up.getDataPtr()->oCUTransactionId, 130);
        }
        // Emptied first so that one row exists in either pass; the count of 1 at the end of this
        // block relies on it.
        Exec("DELETE FROM simClientApplianceOS");
        Exec(
            "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (5, "
            "'Windows Server 2019', 2)");
        {
            SimGetApplianceOSes oses(nullptr);
            oses.setValues(0);
            ASSERT_EQ(FetchOne(oses), 0);
            EXPECT_EQ(oses.getDataPtr()->o_MainOSType, 2);
            PatchApplianceCommit commit(nullptr);
            // The name has to match the inserted OSNameVersion text, and the commit runs before
            // eligibility is updated.
            commit.setValues("<cfg/>", "Windows Server 2019");
            ASSERT_EQ(FetchOne(commit), 0);
            PatchUpdateApplianceEligibility eligibility(nullptr);
            eligibility.setValues();
            ASSERT_EQ(FetchOne(eligibility), 0);
            EXPECT_EQ(eligibility.getDataPtr()->nRowsUpdated, 1);
        }
        {
            PatchUpdateUAStatus set(nullptr);
            // The highest bit set in 0x44000040 is bit 30, so the value fits a signed 32-bit int
            // and can be compared without a sign change.
            set.setValues(77, 6, 0x44000040, 2);
            EXPECT_EQ(FetchOne(set), 100);
            PatchGetUAStatus get(nullptr);
            get.setValues(77, 6);
            ASSERT_EQ(FetchOne(get), 0);
            EXPECT_EQ(get.getDataPtr()->oStatus, 0x44000040);
            EXPECT_EQ(get.getDataPtr()->oFlag, 2);
        }
    }
}

}  // namespace
