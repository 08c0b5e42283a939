// ComputeUnixSeedUpdates: the seed folder is emptied once, folders that are not Unix OS folders
// are passed over, and a cache folder without binary sets stops the run with its status text; on a
// generated release of the install-map layout every binary set of a Unix OS folder gets copies of
// the files its base packages need, and a binary set whose computation fails stops the run with
// the sets before it in place.
#include <filesystem>

#include "platform/log/LogCapture.h"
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

// A release of the install-map layout with one Unix OS folder whose maps list the binary sets 16
// and 17; the update pack applies to binary set 17 alone.
class GeneratedSeedUpdates : public UnixSeedUpdates {
  protected:
    void SetUp() override {
        samplecache::SampleOptions options;
        options.osIds = {16};
        options.spVersions = {10};
        options.spUpdatesPerOS = 1;
        options.updatesPerOS = 2;
        options.filesPerUpdate = 3;
        options.packageIds = {1002, 1003, 51};
        options.cuPacks = 1;
        options.binarySetIds = {16, 17};
        options.packBinarySetIds = {17};
        m_root = WriteInstallMapRelease("cache", options);
        m_osFolder = GetOSNameFromId(16);
        m_location = m_root + "/" + m_osFolder;
        ASSERT_TRUE(fs::is_directory(m_location));
    }

    // The seed's copies for a binary set: the files of the base packages 1002 and 1003 with the
    // service pack's, loose updates' and installer files (less the other package's binaries, the
    // update INI copies and the update pack), each the same bytes as in the cache.
    void ExpectSeeded(const std::string& seed, const std::string& binarySet) {
        SCOPED_TRACE(binarySet);
        // One sha256sum line per file, by name: the same names with the same bytes.
        const std::string hashes = " | LC_ALL=C sort | xargs -r -d '\\n' sha256sum";
        const std::string copies = seed + "/" + binarySet + "/Updates/" + m_osFolder;
        const std::string expected = Shell(
            "cd '" + m_location +
            "' && find . -type f ! -path '*/Package51/*' ! -path './ServicePacks/SP10/UpdateINI/*' "
            "! -path './CU1/*'" +
            hashes);
        ASSERT_NE(expected.find("/Package1002/"), std::string::npos);
        EXPECT_EQ(Shell("cd '" + copies + "' && find . -type f" + hashes), expected);
    }

    std::string m_root;      // the release folder: the cache root the seed reads
    std::string m_osFolder;  // its Unix OS folder's name
    std::string m_location;  // m_root/m_osFolder
};

TEST_F(GeneratedSeedUpdates, EveryBinarySetGetsItsCopies) {
    const std::string seed = Seed();
    // The second run is the day after: the seed is rebuilt the same.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ComputeUnixSeedUpdates(m_root, seed, 0), "");
        EXPECT_FALSE(fs::exists(fs::path(seed) / "old"));
        ExpectSeeded(seed, GetOSNameFromId(16));
        ExpectSeeded(seed, GetOSNameFromId(17));
    }
}

TEST_F(GeneratedSeedUpdates, SecondBinarySetFailingLeavesTheFirst) {
    // The update pack, which only binary set 17 reads, holds an update whose map is broken.
    Shell("cd '" + m_location +
          "/CU1/Updates' && d=$(ls | head -n 1) && echo '<broken' > \"$d/Config/"
          "UpdateFileInstallMap.xml\"");
    const std::string seed = Seed();
    platform::log::LogCapture log(0);
    // The computation's error text is empty for a failed listing: the status is the bare prefix.
    EXPECT_EQ(ComputeUnixSeedUpdates(m_root, seed, 16), "INFO:");
    ExpectSeeded(seed, GetOSNameFromId(16));
    EXPECT_FALSE(fs::exists(fs::path(seed) / GetOSNameFromId(17)));
    EXPECT_TRUE(log.Contains(std::string("ComputeReducedUpdate returned error for binarySety [") +
                             GetOSNameFromId(17) + "]"));
}

}  // namespace
}  // namespace packagestest
