// The loose-updates folder of an OS below a cache path, under both download models.
#include <string>

#include "platform/base/InstanceHome.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/CacheListing.h"
#include "tests/cachereader/GeneratedCacheTest.h"

namespace {

namespace fs = layouttest::fs;

// Checks the static getUpdatesFolder, which extends the caller's path in place and leaves it
// unchanged when it refuses a release, an OS or a missing service pack. The first case needs no
// folder on disk, since the result follows from release and OS alone. The second generates a cache
// and shows that the service pack comes from the stored listing, so the listing must be saved
// before the lookup can succeed.
class UpdatesFolderTest : public layouttest::GeneratedCacheTest {};
UPD_DB_ENGINES(UpdatesFolderTest);

TEST_P(UpdatesFolderTest, UpdatesFolderOfTheOldDownloadModel) {
    UseNewDownload(false);
    struct Case {
        int releaseId;
        int osId;
        bool osFolderOnly;
        const char* suffix;
    };
    // With osFolderOnly the path stops at the OS level: OS 3 gives Windows, without a payload
    // folder or LooseUpdates. Release 15 adds just /Updates, with no OS part.
    const Case cases[] = {
        {16, 16, false, "/QDMedia/11.0.0/Unix/linux-x8664/LooseUpdates"},
        {16, 16, true, "/QDMedia/11.0.0/Unix/linux-x8664"},
        {16, 1, false, "/QDMedia/11.0.0/Windows/BinaryPayload32/LooseUpdates"},
        {16, 3, true, "/QDMedia/11.0.0/Windows"},
        {15, 3, false, "/Updates"},
    };
    for (const Case& c : cases) {
        // The path is both input and output, so each case starts again from /cache.
        std::string path = "/cache";
        EXPECT_TRUE(
            CQDPatchesUpdateDBServer::getUpdatesFolder(c.releaseId, c.osId, path, c.osFolderOnly));
        EXPECT_EQ(path, std::string("/cache") + c.suffix) << c.releaseId << " " << c.osId;
    }
    std::string path = "/cache";
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(18, 3, path, false));
    EXPECT_EQ(path, "/cache");
    EXPECT_TRUE(m_log.Contains("Release id [18] is not a supported release."));
    for (int osId : {0, 35, -1}) {
        std::string path = "/cache";
        EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, osId, path, false));
        EXPECT_EQ(path, "/cache");
        EXPECT_TRUE(m_log.Contains("Input OsId [" + std::to_string(osId) + "] is invalid."));
    }
    std::string empty;
    // Release 16 and OS 3 are valid, which leaves the empty path as the only reason to refuse.
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, empty, false));
    EXPECT_TRUE(m_log.Contains("Input cache path is empty."));
}

TEST_P(UpdatesFolderTest, UpdatesFolderBelowTheServicePackTheCentralCacheHolds) {
    Generate(Options({"16"}));
    std::string path = m_cache.string();
    // The generated files are already on disk, yet the lookup fails because no listing has been
    // stored.
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, path, false));
    EXPECT_EQ(path, m_cache.string());
    EXPECT_TRUE(m_log.Contains("Unable to find the SP level of HV software cache."));

    // Once the cache's listing is stored, the folder is that of the service pack it lists.
    CQDPatchesUpdateDBServer server;
    UpdatesAtCache listing;
    ASSERT_EQ(server.GetAllUpdatesInCache(listing), 1);
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, 2, false));
    const std::string sp = ServicePacks(16, 3).at(1);
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, path, false));
    EXPECT_EQ(path, SPFolder(sp).string() + "/Windows/BinaryPayload/LooseUpdates");
    EXPECT_TRUE(fs::is_directory(path));
    // Reset first, or the Unix folder would be appended to the Windows one found above.
    path = m_cache.string();
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 16, path, true));
    EXPECT_EQ(path, SPFolder(ServicePacks(16, 16).at(1)).string() + "/Unix/linux-x8664");
    EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
