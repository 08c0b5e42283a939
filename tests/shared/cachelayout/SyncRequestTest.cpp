// Counting the kinds of files of a sync request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/shared/cachelayout/SyncRequestHelpers.h"

namespace {

using UpdatePatches::BinaryV11;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// Every file gets the same name, so a difference in the counts can come only from the path.
FilesForOS OSWithFiles(const std::vector<std::string>& paths) {
    FilesForOS os;
    for (const std::string& path : paths) {
        BinaryV11 file;
        file.SetString(BinaryV11::kPath, path);
        file.SetString(BinaryV11::kName, "n");
        EXPECT_TRUE(os.AppendObject(FilesForOS::kMediaFiles, file));
    }
    return os;
}

// With an empty `oses` nothing is appended, which gives a release that has an id but no files.
FilesForRel Release(int releaseId, const std::vector<FilesForOS>& oses) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, releaseId);
    for (const FilesForOS& os : oses) {
        EXPECT_TRUE(rel.AppendObject(FilesForRel::kFilesForOS, os));
    }
    return rel;
}

TEST(SyncRequest, FileCounts) {
    struct Case {
        std::vector<std::string> paths;
        uint64_t packages;
        uint64_t updates;
    };
    // A path counts as an update when it has a LooseUpdates folder in it, and as a package
    // otherwise. In the first row "a/LooseUpdates/x" is the one update, and "b/y" and "c/z" are
    // the two packages. A path that has the folder twice still counts once, so the third row gives
    // 2 updates for its 2 paths.
    const Case cases[] = {
        {{"a/LooseUpdates/x", "b/y", "c/z"}, 2, 1},
        {{}, 0, 0},
        {{"LooseUpdates", "x/LooseUpdates/y/LooseUpdates"}, 0, 2},
        {{"x/looseupdates/y"}, 1, 0},  // the test is case-sensitive
    };
    for (const Case& c : cases) {
        const auto counts = GetPackageAndUpdatesFileCount(OSWithFiles(c.paths));
        EXPECT_EQ(counts.first, c.packages);
        EXPECT_EQ(counts.second, c.updates);
    }
    EXPECT_EQ(GetPackageAndUpdatesFileCount(FilesForOS()), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST(SyncRequest, PackageFilesOfARelease) {
    EXPECT_FALSE(CheckIfSyncHasPackageFiles(
        Release(16, {OSWithFiles({"a/LooseUpdates/x"}), OSWithFiles({"b/LooseUpdates/y"})})));
    // One package file under any operating system is enough: "b/y" decides here although the first
    // system has only a loose update.
    EXPECT_TRUE(CheckIfSyncHasPackageFiles(
        Release(16, {OSWithFiles({"a/LooseUpdates/x"}), OSWithFiles({"b/y"})})));
    EXPECT_FALSE(CheckIfSyncHasPackageFiles(Release(16, {})));
    EXPECT_FALSE(CheckIfSyncHasPackageFiles(FilesForRel()));
}

TEST(SyncRequest, CentralServerLevelPackageFilesOfAnyRelease) {
    std::vector<FilesForRel> request{Release(15, {OSWithFiles({"p"})}),
                                     Release(16, {OSWithFiles({"LooseUpdates/u"})})};
    // Release 15 has the package file "p" but neither a folder name nor a flag; the next steps add
    // them one at a time to show that both are needed.
    EXPECT_FALSE(CheckIfSyncHasHVSPLevelPackageFiles(request));
    request[0].SetString(FilesForRel::kSPFolderName, "SP24_1_R1");
    EXPECT_FALSE(CheckIfSyncHasHVSPLevelPackageFiles(request));  // flag unset
    request[0].SetInt(FilesForRel::kHVSPLevel, 0);
    EXPECT_FALSE(CheckIfSyncHasHVSPLevelPackageFiles(request));  // flag 0
    request[0].SetInt(FilesForRel::kHVSPLevel, 1);
    EXPECT_TRUE(CheckIfSyncHasHVSPLevelPackageFiles(request));  // another release counts too
    request[1].SetString(FilesForRel::kSPFolderName, "SP24_1_R1");
    request[1].SetInt(FilesForRel::kHVSPLevel, 1);
    // The conditions must hold on one and the same entry. Entry 0 keeps its flag and package file
    // but loses its folder name, while entry 1 has name and flag but no package file, so the two
    // do not add up to a match.
    request[0].unset(FilesForRel::kSPFolderName);
    EXPECT_FALSE(CheckIfSyncHasHVSPLevelPackageFiles(request));  // only loose updates there
}

}  // namespace
