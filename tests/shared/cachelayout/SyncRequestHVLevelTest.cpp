// The central server's service-pack level in a sync request, on the seeded domain (the central
// server is client 2 at release 16).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/shared/cachelayout/SyncRequestHelpers.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using UpdatePatches::FilesForRel;

// A null folder or a negative flag leaves that field unset, so a test can tell a missing flag from
// a flag of 0.
FilesForRel Release(int releaseId, const char* folder, int flag) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, releaseId);
    if (folder != nullptr) {
        rel.SetString(FilesForRel::kSPFolderName, folder);
    }
    if (flag >= 0) {
        rel.SetInt(FilesForRel::kHVSPLevel, flag);
    }
    return rel;
}

class SyncRequestHVLevel : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    platform::log::LogCapture log{10};
};

TEST_P(SyncRequestHVLevel, FolderNameOfTheCentralServersRelease) {
    std::vector<FilesForRel> request{Release(15, "SP9_1_R1", 1), Release(16, "SP24_5_R1", -1),
                                     Release(16, "SP25_5_R1", 0)};
    // The central server is at release 16, so the flag of 1 on the release 15 entry does not
    // count. Of the two release 16 entries one has no flag and the other has 0, which leaves no
    // name to return.
    EXPECT_EQ(GetHVLevelSPFolderNameFromSyncRequest(request), "");
    EXPECT_TRUE(log.Contains("HV Level SP folder name is not set in  sync request."));

    EXPECT_TRUE(SetHVLevelSPFlagInFilesToSync(request, "SP24_5_R1"));
    // Only the entry with both the right release and the right folder name changes; the -1 default
    // would show a flag that is still unset.
    EXPECT_EQ(request[1].GetIntOr(FilesForRel::kHVSPLevel, -1), 1);
    EXPECT_EQ(request[2].GetIntOr(FilesForRel::kHVSPLevel, -1), 0);
    EXPECT_TRUE(log.Contains("Successully set HV Level SP flag for [SP24_5_R1]"));
    EXPECT_EQ(GetHVLevelSPFolderNameFromSyncRequest(request), "SP24_5_R1");
    EXPECT_TRUE(log.Contains("HV Level SP folder name in sync request [SP24_5_R1]"));

    // Another release's entry is never set; a name is compared exactly.
    EXPECT_TRUE(SetHVLevelSPFlagInFilesToSync(request, "SP9_1_R1"));
    // The call returns true even when no entry matches, so the flags have to be read back to learn
    // whether anything was set.
    EXPECT_TRUE(SetHVLevelSPFlagInFilesToSync(request, "sp25_5_r1"));
    EXPECT_EQ(request[2].GetIntOr(FilesForRel::kHVSPLevel, -1), 0);
    EXPECT_EQ(GetHVLevelSPFolderNameFromSyncRequest(request), "SP24_5_R1");

    // Without a known central-server release nothing matches.
    Exec("DELETE FROM APP_Client WHERE id = 2");
    // Entry 1 still carries its flag of 1, so the empty result comes from the release lookup
    // alone. It also shows that the release found by the earlier calls is not reused.
    EXPECT_EQ(GetHVLevelSPFolderNameFromSyncRequest(request), "");
}

UPD_DB_ENGINES(SyncRequestHVLevel);

}  // namespace
