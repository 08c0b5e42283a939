// The catalogue lookups (binary sets, update operating systems, package names) and the
// service-pack level of a cache, on both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/version/FullVersion.h"
#include "src/db/lookups/BinarySetName.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/db/lookups/SWCacheInfo.h"
#include "src/db/tables/SimBinarySet.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// Asks the lookups for ids that have a row and for ids that have none, and checks the result, the
// output argument and often the log line. Outputs start with a recognisable value, such as -5 or
// "before", because a lookup that finds nothing must leave them alone. Lookups that fill a vector
// add to what it holds instead of replacing it. The expected ids come from the seeded rows
// together with the three that SetUp inserts.
class CatalogueLookupsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
        // Fixture: binary set 1 -> OS 1 / 1, 3 -> 3 / 3, 7 -> 12 / 22; add one unsupported new
        // OS (2, "Windows64") and a second binary set of OS 22.
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (2, 2, 2), "
            "(9, 12, 22), (5, 0, 0)");
    }
};
UPD_DB_ENGINES(CatalogueLookupsTest);

TEST_P(CatalogueLookupsTest, OperatingSystemOfABinarySet) {
    // Binary set 7 has different ids in the two generations, 22 and 12, so it shows that the flag
    // picks the column. Binary set 3 has the same id in both and could not.
    struct {
        int bsId;
        bool newId;
        bool ok;
        int osId;
    } cases[] = {{7, true, true, 22},
                 {7, false, true, 12},
                 {3, true, true, 3},
                 {42, true, false, -5}};  // no row: false, the id left as passed
    for (const auto& c : cases) {
        int osId = -5;
        EXPECT_EQ(getOsIdForBSId(c.bsId, osId, c.newId), c.ok) << c.bsId;
        EXPECT_EQ(osId, c.osId) << c.bsId;
    }
}

// One reader tells the three outcomes apart; getOsIdForBSId and the update server's mappings
// both go through it.
TEST_P(CatalogueLookupsTest, TheBinarySetReaderTellsNoRowFromADatabaseError) {
    using upd::db::BSOsIdLookup;
    int osId = -5;
    EXPECT_EQ(upd::db::LookUpOsIdForBSId(7, osId, true), BSOsIdLookup::Found);
    EXPECT_EQ(osId, 22);
    // Set back, because the lookup before has written 22 and an untouched output must be visible
    // again.
    osId = -5;
    EXPECT_EQ(upd::db::LookUpOsIdForBSId(42, osId, false), BSOsIdLookup::NoRow);
    EXPECT_EQ(osId, -5);
    // Comes after the lookups that need the table; from here on each read fails.
    Exec("DROP TABLE PatchUpdateOS");
    platform::log::LogCapture cap(10);
    EXPECT_EQ(upd::db::LookUpOsIdForBSId(7, osId, true), BSOsIdLookup::Error);
    EXPECT_EQ(osId, -5);
    EXPECT_FALSE(getOsIdForBSId(7, osId, true));
    EXPECT_EQ(osId, -5);
    // One line for each of the two failed calls: getOsIdForBSId reports the error through the
    // shared reader and adds no second line of this kind.
    EXPECT_EQ(cap.Count("Failed to get BinarySetId from PatchUpdateOS table"), 2u);
}

TEST_P(CatalogueLookupsTest, BinarySetsOfOperatingSystems) {
    platform::log::LogCapture cap(10);
    std::vector<int> bs = {100};
    EXPECT_TRUE(getBsidForOsIdLst({22}, bs));
    // Binary sets 7 and 9 both map to OS 22; the 100 the caller held stays in front.
    EXPECT_EQ(bs, (std::vector<int>{100, 7, 9})) << "appended, ascending binary-set id";
    EXPECT_TRUE(cap.Contains("Os ID string <( 22)>"));
    bs.clear();
    EXPECT_TRUE(getBsidForOsIdLst({3, 1}, bs));
    // The ids were asked for as 3, 1, but the result follows the binary-set id.
    EXPECT_EQ(bs, (std::vector<int>{1, 3}));
    EXPECT_TRUE(cap.Contains("Os ID string <( 3, 1)>"));
    bs = {4};
    EXPECT_TRUE(getBsidForOsIdLst({}, bs)) << "no id: nothing asked";
    EXPECT_EQ(bs, std::vector<int>{4});
    EXPECT_FALSE(cap.Contains("Os ID string <(>"));
    // An OS id without a binary set is a success with nothing added, unlike getOsIdForBSId, which
    // returns false when there is no row.
    EXPECT_TRUE(getBsidForOsIdLst({30}, bs));
    EXPECT_EQ(bs, std::vector<int>{4});
}

TEST_P(CatalogueLookupsTest, SupportedNewOperatingSystems) {
    // The table holds the new ids 1, 3 and 22 from the fixture and 2, 22 and 0 from SetUp.
    std::vector<int> ids = {3};
    EXPECT_TRUE(getNewOsIdList(ids));
    // 0 is left out, 2 is not supported, 3 is held already, 22 comes once.
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 22}));
    EXPECT_TRUE(getNewOsIdList(ids));
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 22})) << "a second run adds nothing";
}

TEST_P(CatalogueLookupsTest, PackageAndBinarySetNames) {
    std::string name = "before";
    EXPECT_TRUE(GetPackageNameFromId(702, name));
    EXPECT_EQ(name, "FileSystem");
    platform::log::LogCapture cap(10);
    name = "before";
    EXPECT_FALSE(GetPackageNameFromId(703, name));
    EXPECT_EQ(name, "before");
    EXPECT_TRUE(cap.Contains("Could not find package name from given id"));

    EXPECT_TRUE(getBsNameForBsid(7, name));
    EXPECT_EQ(name, "LinuxX8664");
    // The successful lookup above has changed the name, so it is set back before the one that must
    // not write it.
    name = "before";
    EXPECT_FALSE(getBsNameForBsid(8, name));
    EXPECT_EQ(name, "before");
    EXPECT_TRUE(cap.Contains("Unable to retrieve info From BinarySet table."));
}

// A statement that counts the closes of its cursor.
class CountingBinarySet : public SimBinarySet {
  public:
    CountingBinarySet() : SimBinarySet(nullptr) {}
    // Counts and then passes the call on, so the cursor is really closed. The count moves only if
    // the reader's call arrives at this method.
    int closeCursor() {
        ++closes;
        return SimBinarySet::closeCursor();
    }
    int closes = 0;
};

TEST_P(CatalogueLookupsTest, TheBinarySetCursorIsClosedOnEveryPath) {
    EvDebug log;
    // 7 has a row and 8 has none, which takes the reader through its success and its failure path.
    for (int bsId : {7, 8}) {
        CountingBinarySet statement;
        std::string name;
        EXPECT_EQ(upd::db::ReadBinarySetName(statement, bsId, name, log), bsId == 7);
        // Exactly one: a forgotten close and a second one both fail. The statement is new in each
        // pass, so the count starts at 0.
        EXPECT_EQ(statement.closes, 1) << "binary set " << bsId;
    }
}

TEST_P(CatalogueLookupsTest, ServicePackLevelOfACache) {
    Exec(
        "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, 7, 3, 55, "
        "'CU3', 0)");
    // Client 2 points to version row 40; client 6 has SPVersionId 0, so its level can come only
    // from HighestSP.
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
        "SPVersionId) VALUES (2, 16, 3, '24', 1, 40), (6, 16, 22, '26', 1, 0)");
    FullVersion v;
    ASSERT_TRUE(GetSWCacheInfo(2, 16, 3, v, 1, 0));
    // 24 is the SPMajor of row 40 and 100 its TransactionId.
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatSPTransaction), "V0B0_SP24_100");
    EXPECT_EQ(v.Get(FullVersion::eUPNumber), 3);
    EXPECT_EQ(v.GetStr(FullVersion::eUPName), "CU3");
    // Without an update pack the version is the service pack's alone, with pack 0.
    ASSERT_TRUE(GetSWCacheInfo(6, 16, 22, v, 0, 5));
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatFolderName), "SP26_0_R0");
    // v still held pack 3 from the call before, so 0 shows that the old pack is cleared and not
    // carried over.
    EXPECT_EQ(v.Get(FullVersion::eUPNumber), 0);
    platform::log::LogCapture cap(10);
    const FullVersion before = v;
    // Client 6 has release 16 for OS 22 only; the OS is part of the key, so asking for OS 3 finds
    // nothing.
    EXPECT_FALSE(GetSWCacheInfo(6, 16, 3, v, 0, 0));
    EXPECT_TRUE(v == before) << "left as it was";
    EXPECT_TRUE(cap.Contains(
        "Unable to retrieve info From PatchMultiCache table for Client [cache6] Client_ID "
        "[6],Release [16],OS[3]"));
}

}  // namespace
