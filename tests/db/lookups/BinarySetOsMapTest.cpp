// The mapping of binary sets to update OS ids, old and new generation, on both engines: every OS
// id of the tables, binary sets without a row, and a failing database.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/shared/catalog/UpdateTableTypes.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

constexpr const char* kWarningFor7 =
    "Warning: PatchUpdateOs table returned NODATA for bsid(7), returning UPDATE_OS_UNKNOWN";

// Binary set 1000 + n maps to new id n and old id n % 14 (the old ids cover 0..13).
constexpr int kFirstTableBsId = 1000;
int OldIdOf(int newId) {
    return newId % 14;
}

class BinarySetOsMapTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        for (int id = 0; id < kOSTypeCount; ++id) {
            Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (" +
                 std::to_string(kFirstTableBsId + id) + ", " + std::to_string(OldIdOf(id)) + ", " +
                 std::to_string(id) + ")");
        }
        // Old id 5 (Unix), new id 16.
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (7, 5, 16)");
    }

    EvDebug log;
};
UPD_DB_ENGINES(BinarySetOsMapTest);

TEST_P(BinarySetOsMapTest, EveryOsIdOfBothGenerations) {
    for (int id = 0; id < kOSTypeCount; ++id) {
        const int bsId = kFirstTableBsId + id;
        int osId = -7;
        bool isUnix = !(id > 4);
        upd::db::GetOsIdFromBSId(log, bsId, osId, isUnix);
        EXPECT_EQ(osId, id);
        EXPECT_EQ(isUnix, id > 4) << "new id " << id;

        osId = -7;
        upd::db::GetOldOsIdFromBSId(log, bsId, osId, isUnix);
        EXPECT_EQ(osId, OldIdOf(id));
        EXPECT_EQ(isUnix, OldIdOf(id) > 4) << "old id " << OldIdOf(id);

        // By release: below 15 the old ids, from 15 on the new ones.
        for (int release : {1, 13, 14, 15, 16, 17}) {
            osId = -7;
            upd::db::GetOsIdFromBSIdForRelease(log, release, bsId, osId, isUnix);
            EXPECT_EQ(osId, release >= 15 ? id : OldIdOf(id)) << "release " << release;
        }
    }
    // The engine's own client agrees with the table this test wrote.
    EXPECT_EQ(CliQuery("SELECT UpdateOSID, NewUpdateOSID FROM PatchUpdateOS WHERE BinarySetID = 7"),
              "5|16\n");
}

TEST_P(BinarySetOsMapTest, OldAndNewIdsOfOneBinarySet) {
    int osId = 0;
    bool isUnix = false;
    upd::db::GetOldOsIdFromBSId(log, 7, osId, isUnix);
    EXPECT_EQ(osId, 5);
    EXPECT_TRUE(isUnix);
    isUnix = false;
    upd::db::GetOsIdFromBSId(log, 7, osId, isUnix);
    EXPECT_EQ(osId, 16);
    EXPECT_TRUE(isUnix);
    // The client's own OS id and the last argument change nothing.
    for (int clientOsId : {1, 12}) {
        for (int last : {1, 0}) {
            osId = 0;
            isUnix = false;
            upd::db::GetOsIdFromSimOrBSId(log, clientOsId, osId, 7, isUnix, last);
            EXPECT_EQ(osId, 16);
            EXPECT_TRUE(isUnix);
        }
    }
}

TEST_P(BinarySetOsMapTest, TheUnixLineIsAboveFour) {
    struct {
        int newId;
        bool isUnix;
    } cases[] = {{3, false}, {4, false}, {5, true}};
    for (const auto& c : cases) {
        int osId = 0;
        bool isUnix = !c.isUnix;
        upd::db::GetOsIdFromBSId(log, kFirstTableBsId + c.newId, osId, isUnix);
        EXPECT_EQ(osId, c.newId);
        EXPECT_EQ(isUnix, c.isUnix) << c.newId;
    }
}

TEST_P(BinarySetOsMapTest, UnknownBinarySetKeepsTheIdPassedIn) {
    platform::log::LogCapture cap(10);
    int osId = 0;
    bool isUnix = true;
    upd::db::GetOsIdFromBSId(log, 4242, osId, isUnix);
    EXPECT_EQ(osId, 0);
    EXPECT_FALSE(isUnix) << "computed from the id passed in";
    EXPECT_FALSE(cap.Contains("returned NODATA"));
    EXPECT_TRUE(cap.Contains("OS id for BSID 4242 is (0)"));
    // A caller that passes an id in gets it back, with its Unix flag.
    osId = 22;
    upd::db::GetOldOsIdFromBSId(log, 4242, osId, isUnix);
    EXPECT_EQ(osId, 22);
    EXPECT_TRUE(isUnix);
    EXPECT_TRUE(cap.Contains("[GetOldOsIdFromBSId]"));
    EXPECT_TRUE(cap.Contains("OS Id for BSID (4242) is (22)"));
}

TEST_P(BinarySetOsMapTest, DatabaseErrorGivesUnknownAndLeavesTheUnixFlag) {
    Exec("DROP TABLE PatchUpdateOS");
    platform::log::LogCapture cap(10);
    for (bool newIds : {true, false}) {
        int osId = 16;
        bool isUnix = true;
        if (newIds)
            upd::db::GetOsIdFromBSId(log, 7, osId, isUnix);
        else
            upd::db::GetOldOsIdFromBSId(log, 7, osId, isUnix);
        EXPECT_EQ(osId, 0);
        EXPECT_TRUE(isUnix) << "not written on a failed read";
    }
    EXPECT_EQ(cap.Count(kWarningFor7), 2u);
}

}  // namespace
