// The procedure families of the remote caches and the download engine: a round trip through every
// binding, under both bases, on both engines (what each statement answers is in the family table,
// FamilyTableTest.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/db/CDBStatement.h"
#include "src/db/procedures/agents/GetClientsForUA.h"
#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"
#include "src/db/procedures/agents/GetPatchUAContentConfig.h"
#include "src/db/procedures/agents/GetUpdateOSTypesFromClientList.h"
#include "src/db/procedures/agents/PatchGetConfig.h"
#include "src/db/procedures/agents/PatchGetOSes.h"
#include "src/db/procedures/agents/PatchGetUAStatus.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/db/procedures/agents/SetPatchUAContentConfig.h"
#include "src/db/procedures/download/FtpServicePackInfoSelectOps.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/PatchApplianceCommit.h"
#include "src/db/procedures/download/PatchGetDVDStatus.h"
#include "src/db/procedures/download/PatchGetLatestDVDForSP.h"
#include "src/db/procedures/download/PatchGetUpdateStatus.h"
#include "src/db/procedures/download/PatchUpdateApplianceEligibility.h"
#include "src/db/procedures/download/PatchUpdateDVDInfo.h"
#include "src/db/procedures/download/SimGetAllCUs.h"
#include "src/db/procedures/download/SimGetApplianceOSes.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/db/procedures/download/SimGetSPVersionId.h"
#include "src/db/procedures/download/SimGetUPInfo.h"
#include "src/db/procedures/download/SimUpdateUPVersion.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/ScopedNewDBBase.h"

namespace {

using dbbind::ScopedNewDBBase;

// Sends values through the bindings into a seeded database and reads them back, once under each
// base. FetchOne runs a bound statement and returns its status, and MediaDoc supplies the XML that
// the media and pack procedures take. The blocks of the test run in a fixed order, and within a
// block a read looks for what an earlier write or insert put there. The numbers in MediaDoc, the
// SQL texts and the checks belong together.
class CacheAndDownloadBindingsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
};
UPD_DB_ENGINES(CacheAndDownloadBindingsTest);

// Answers 0 when a row was fetched and 100 when there was none, so callers compare with the one
// they expect. The statement's inputs must be set beforehand.
template <class S>
int FetchOne(S& s) {
    // Set before the fetch, since it governs how that query reads; at this level a read may also
    // see rows that are not committed yet.
    s.setIsolationType(kIsolationReadUncommitted);
    return getOneRow(&s, false, -1, 0);
}

// The release, service pack, transaction and OS set here are the ones the later reads ask for: 16,
// 24, 100 and 3.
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
    // A positive number adds an update pack to the set; with 0 the document describes the service
    // pack alone.
    if (pack > 0) {
        UpdatePack up;
        up.SetInt(UpdatePack::kPackNumber, pack);
        // Chosen apart from the service pack's 100, so that a mix-up of the two ids would show.
        up.SetInt(UpdatePack::kTransactionId, 130);
        set.SetObject(MediaSet::kUpdatePack, up);
    }
    CacheUpdateInfo doc;
    doc.AppendObject(CacheUpdateInfo::kCacheSetup, set);
    std::string xml;
    EXPECT_EQ(doc.serialize(xml), 0);
    return xml;
}

// Every procedure once through its binding: set, then get.
TEST_P(CacheAndDownloadBindingsTest, RoundTripsThroughTheBindings) {
    // The database is seeded once for both passes, so the old base runs on top of what the new
    // base wrote.
    for (int base : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "base " << base);
        // Has to stand before the statements of this pass, because the base is a global switch; it
        // is restored when the pass ends.
        ScopedNewDBBase scoped(base);
        {
            EVGui::PatchUAContentConfig e;
            e.SetInt(EVGui::PatchUAContentConfig::kUAClientId, 6);
            e.SetInt(EVGui::PatchUAContentConfig::kRelId, 16);
            e.SetInt(EVGui::PatchUAContentConfig::kOsId, 22);
            e.SetInt(EVGui::PatchUAContentConfig::kSyncPackages, 3);
            // The quotes and the trailing comma test that the text survives both the binding and
            // the XML.
            e.SetString(EVGui::PatchUAContentConfig::kPkgList, "5,'7',");
            EVGui::PatchUAContentConfigs doc;
            doc.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, e);
            std::string xml;
            ASSERT_EQ(doc.serialize(xml), 0);
            SetPatchUAContentConfig set(nullptr);
            set.setValues(1, xml.c_str(), 1);
            // The error text is evaluated only if the check fails.
            ASSERT_EQ(FetchOne(set), 0) << set.getErrorStr(1000);
            GetPatchUAContentConfig get(nullptr);
            get.setValues(2, 6, 0, 0);
            ASSERT_EQ(FetchOne(get), 0);
            // Looks for the escaped form, since the apostrophes come back as &apos; in the XML.
            EXPECT_NE(std::string(get.getDataPtr()->outputXML).find("5,&apos;7&apos;,"),
                      std::string::npos)
                << get.getDataPtr()->outputXML;
        }
        // Removes the row of the previous pass, so that the reads below meet a single one.
        Exec("DELETE FROM PatchMultiCache");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid) "
            "VALUES (2, 16, 3, 'SP24a_100_R7', 1)");
        {
            GetPatchMultiCacheInfo info(nullptr);
            info.setValues(2, 16, 3, 0, 0);
            ASSERT_EQ(FetchOne(info), 0);
            // The insert names no transaction column; the 100 comes from the middle of
            // 'SP24a_100_R7', and the revision 7 below from its end.
            EXPECT_EQ(info.getDataPtr()->oTransactionId, 100);
            PatchGetOSes sides(nullptr);
            sides.setValues(2);
            int n = 0;
            ASSERT_EQ(getNextRow(&sides, &n, -1, 0), 0);
            EXPECT_EQ(sides.getDataPtr()->oRevisionId, 7);
        }
        {
            GetClientsForUA clients(nullptr);
            clients.setValues(2);
            ASSERT_EQ(FetchOne(clients), 0);
            EXPECT_EQ(clients.getDataPtr()->oclientId, 5);
            GetUpdateOSTypesFromClientList oses(nullptr);
            // Client 5 is the answer of the previous call, passed on as a list of one in text
            // form.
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
            GetClientBuildAndReleaseInfo unknown(nullptr);
            unknown.setValues(42);
            // An unknown client is not an error: the statement runs and simply finds no row.
            EXPECT_EQ(FetchOne(unknown), 100) << "no row for an unknown client";
            PatchGetConfig config(nullptr);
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
            // The fetch must give a row even for an unknown update; the answer lies in the column,
            // which is 0.
            ASSERT_EQ(FetchOne(known), 0);
            EXPECT_EQ(known.getDataPtr()->oIsUpdateExist, 0);
        }
        {
            PatchUpdateDVDInfo media(nullptr);
            // The pointer is good only until the end of this statement, because the string behind
            // it is a temporary.
            media.setValues(MediaDoc(0).c_str(), 1, 0);
            // No columns means no row, so 100 stands for success here and the stored media is
            // confirmed by the next read.
            EXPECT_EQ(FetchOne(media), 100) << media.getErrorStr(1000);
            PatchGetDVDStatus dvd(nullptr);
            dvd.setValues(16, 80, 3, 100);
            ASSERT_EQ(FetchOne(dvd), 0);
            EXPECT_EQ(dvd.getDataPtr()->oIsDVDInExist, 1);
            PatchGetLatestDVDForSP latest(nullptr);
            latest.setValues("SP24a");
            ASSERT_EQ(FetchOne(latest), 0);
            // The column is a pointer that starts as null, so this shows that the fetch filled it.
            EXPECT_NE(latest.getDataPtr()->oUpdatedSPXML, nullptr);
        }
        {
            SimUpdateUPVersion record(nullptr);
            // Stores pack 3 of the same service pack; the query below names that pack and expects
            // its transaction 130.
            record.setValues(MediaDoc(3).c_str(), 1);
            ASSERT_EQ(FetchOne(record), 0) << record.getErrorStr(1000);
            SimGetUPInfo up(nullptr);
            up.setValues(16, 80, 24, 1, 100, 3, "<FullVersion/>", 0, 3);
            ASSERT_EQ(FetchOne(up), 0);
            EXPECT_EQ(up.getDataPtr()->oCUTransactionId, 130);
        }
        // Leaves exactly one appliance row in each pass, which the final count of 1 depends on.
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
            // The second text repeats the OSNameVersion inserted above.
            commit.setValues("<cfg/>", "Windows Server 2019");
            ASSERT_EQ(FetchOne(commit), 0);
            PatchUpdateApplianceEligibility eligibility(nullptr);
            eligibility.setValues();
            ASSERT_EQ(FetchOne(eligibility), 0);
            EXPECT_EQ(eligibility.getDataPtr()->nRowsUpdated, 1);
        }
        {
            PatchUpdateUAStatus set(nullptr);
            set.setValues(77, 6, 0x44000040, 2);
            // The write returns no columns and so answers 100; the read with the same pair 77 and
            // 6 shows that the status and flag arrived.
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
