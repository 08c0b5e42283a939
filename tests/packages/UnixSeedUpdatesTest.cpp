// ComputeUnixSeedUpdates: the seed folder is emptied once, folders that are not Unix OS folders
// are passed over, and a cache folder without binary sets stops the run with its status text.
#include <filesystem>

#include "src/packages/reduced/UnixSeedUpdates.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/packages/ReducedMediaFixture.h"

namespace packagestest {
namespace {

namespace fs = std::filesystem;

class UnixSeedUpdates : public ReducedMediaTest {
  protected:
    std::string Seed() {
        const fs::path seed = m_dir / "seed";
        fs::create_directories(seed / "old" / "Updates");
        testsupport::WriteFile(seed / "old" / "stale.txt", "stale");
        return seed.string();
    }
};

TEST_F(UnixSeedUpdates, OnlyWindowsFoldersGiveAnEmptySeedAndStatus) {
    const fs::path root = m_dir / "cache";
    fs::create_directories(root / "WinX64");
    fs::create_directories(root / "Win32");
    const std::string seed = Seed();
    EXPECT_EQ(ComputeUnixSeedUpdates(root.string(), seed, 0), "");
    EXPECT_FALSE(fs::exists(seed));
    Seed();
    EXPECT_EQ(ComputeUnixSeedUpdates(root.string(), seed, 3), "");
    EXPECT_FALSE(fs::exists(seed));
}

TEST_F(UnixSeedUpdates, UnixFolderWithoutBinarySetsStopsTheRun) {
    const fs::path root = m_dir / "cache";
    const char* unixName = GetOSNameFromId(16);
    fs::create_directories(root / unixName);
    const std::string seed = Seed();
    EXPECT_EQ(ComputeUnixSeedUpdates(root.string(), seed, 0),
              "INFO:Failed to compute Binaryset Name.");
    EXPECT_FALSE(fs::exists(seed));
}

TEST_F(UnixSeedUpdates, BinarySetWithoutReducedFilesCreatesNoSubTree) {
    // The OS folder's updates carry the binary set of OS 16 but no payload for the base
    // packages: the set is found, its reduced list is empty, nothing is copied.
    const ReleaseMedia media = WriteRelease("release", 1, 0);
    const char* unixName = GetOSNameFromId(16);
    const fs::path root = m_dir / "cache";
    fs::create_directories(root);
    fs::create_directory_symlink(media.unixRoot + "/" + unixName + "/LooseUpdates",
                                 root / unixName);
    const std::string seed = Seed();
    EXPECT_EQ(ComputeUnixSeedUpdates(root.string(), seed, 16), "");
    EXPECT_FALSE(fs::exists(seed));
}

}  // namespace
}  // namespace packagestest
