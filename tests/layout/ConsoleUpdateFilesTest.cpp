// The console's update files of an update location and its package's files on Windows media.
#include <list>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/packages/QDPackageCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace {

namespace fs = layouttest::fs;

// Puts two console questions to CQDPatchesUpdateDBServer on each engine, using folders below the
// fixture's temporary home. The first case separates an update location that holds nothing from
// one that does not exist. The second compares the server's answer for generated Windows media
// with one computed straight from a QDPackageCache. Parsed package descriptions are shared through
// static state, so that case clears them between lookups.
class ConsoleUpdateFilesTest : public layouttest::GeneratedCacheTest {};
UPD_DB_ENGINES(ConsoleUpdateFilesTest);

TEST_P(ConsoleUpdateFilesTest, ConsoleUpdateFiles) {
    CQDPatchesUpdateDBServer server;
    const fs::path location = home().path() / "QDMedia" / "11.0.0" / "Windows";
    fs::create_directories(location);
    std::list<std::string> files;
    std::string error;
    // An existing but empty folder is a success with no files; only the absent folder below fails,
    // and its error text must also reach the log.
    EXPECT_TRUE(server.GetGUIJarUpdates(location.string(), 3, files, error));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(m_log.Contains("Computing files for GUI patching. Update location: [" +
                               location.string() + "], OS ID: [3]"));
    EXPECT_FALSE(server.GetGUIJarUpdates((home().path() / "absent").string(), 3, files, error));
    EXPECT_TRUE(m_log.Contains("Failed to compute update files for GUI. Error: [" + error + "]"));
    EXPECT_FALSE(error.empty());
}

TEST_P(ConsoleUpdateFilesTest, ConsolePackageFilesOfWindowsMedia) {
    samplemedia::SampleMediaManifest media;
    std::string error;
    ASSERT_TRUE(samplemedia::WriteSampleMedia((home().path() / "media").string(), {}, media, error))
        << error;
    CQDPatchesUpdateDBServer server;
    std::vector<UpdatePatches::BinaryV11> files;
    // The media is complete at this point, so the empty home setting alone makes the call fail.
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", ""), 1);
    EXPECT_FALSE(server.GetGUIPackageFiles(media.windowsRoot, 3, files));
    EXPECT_TRUE(m_log.Contains("Failed to get Zulmarin Home. "));

    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", home().str().c_str()), 1);
    // Without this clearing, descriptions kept from an earlier lookup could answer for a location
    // that was never read.
    QDPackageCache::clearCachedXML(true, true);
    EXPECT_FALSE(server.GetGUIPackageFiles((home().path() / "absent").string(), 3, files));
    QDPackageCache::clearCachedXML(true, true);
    // The result is kept rather than asserted, because the test requires agreement with the direct
    // computation below, whichever way that turns out.
    const bool found = server.GetGUIPackageFiles(media.windowsRoot, 3, files);
    EXPECT_TRUE(m_log.Contains("Retrieving GUI packages from DVD location " + media.windowsRoot));
    // The same question asked of the media's package descriptions directly.
    QDPackageCache::clearCachedXML(true, true);
    QDPackageCache cache(home().str(), true, 0, true);
    cache.setDvdLocation(media.windowsRoot, true);
    ASSERT_TRUE(cache.ReadWinPackageDetails());
    std::vector<uint32_t> ids{701};
    std::vector<UpdatePatches::BinaryV11> expected;
    EXPECT_EQ(found,
              cache.ComputeQDMediaForRemoteActivity(ids, 3, 3, expected, &media.windowsRoot));
    // Only the number of files is compared, not their entries.
    EXPECT_EQ(files.size(), expected.size());
    QDPackageCache::clearCachedXML(true, true);
}

}  // namespace
