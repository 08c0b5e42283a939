// The small lookups the suite's other libraries call: the central server's release, binary set and
// update OS, the contents of its staging cache, the loose-updates folder of a cache path, and the
// console's update and package files.
#include <list>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/packages/QDPackageCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/CacheListing.h"
#include "tests/layout/GeneratedCacheTest.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace {

namespace fs = layouttest::fs;

// The helpers only insert rows, all for ClientId 2, which the tests treat as the central server.
// They replace nothing, so a test that needs another installed state has to delete the earlier
// rows itself.
class CentralServerLookupsTest : public layouttest::GeneratedCacheTest {
  protected:
    // The fixture's central server runs release 16; give it the 64-bit Windows binary set.
    void CentralServerOnWinX64() {
        // The value stored here comes back from GetHavrelOSInfo as binary set 3, and the update OS
        // then becomes 3 as well.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', "
            "'3')");
    }
    // The bound values follow the column order, HighestSP before SPText, while the parameters take
    // the text before the number. Keep the two orders in mind when adding a column.
    void InstallOnCentralServer(int releaseId, const std::string& spText, int major) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPText) VALUES (2, 0, ?, ?, ?)",
            {platform::db::DBValue::Int(releaseId), platform::db::DBValue::Int(major),
             platform::db::DBValue::Text(spText)});
    }
};
UPD_DB_ENGINES(CentralServerLookupsTest);

TEST_P(CentralServerLookupsTest, ReleaseBinarySetAndUpdateOSOfTheCentralServer) {
    CQDPatchesUpdateDBServer server;
    uint64_t releaseId = 0;
    int osId = 0;
    int binarySetId = 0;
    // The call returns 1 even when only the release is known, so the result alone does not say
    // whether a binary set was found. Callers must initialise the outputs, because the ones
    // without a value are left untouched.
    EXPECT_EQ(server.GetHavrelOSInfo(releaseId, osId, binarySetId, nullptr), 1);
    EXPECT_EQ(releaseId, 16u);
    EXPECT_EQ(binarySetId, 0) << "no binary set recorded: left as it was";
    EXPECT_EQ(osId, 0);
    CentralServerOnWinX64();
    // The same variables are passed again, so the change from 0 to 3 can only come from the row
    // just inserted.
    EXPECT_EQ(server.GetHavrelOSInfo(releaseId, osId, binarySetId, nullptr), 1);
    EXPECT_EQ(binarySetId, 3);
    EXPECT_EQ(osId, 3);
}

TEST_P(CentralServerLookupsTest, StagedMediaNewerThanTheCentralServersThroughTheReader) {
    CentralServerOnWinX64();
    Generate(Options({"16"}));
    const std::vector<std::string> sps = ServicePacks(16, 3);
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    // The package row says release 17, yet the lookup searches the cache for release 16, finds
    // nothing and leaves the version at zero.
    InstallOnCentralServer(17, "SP1_1_R1", 1);
    EXPECT_FALSE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, FullVersion(_SPVersion(0)));
    EXPECT_TRUE(m_log.Contains(
        "It seems the staging cache doesn't contain any media for relId 16, OsId 3"));

    // Without this delete the release 17 row would stay beside the next one and the second lookup
    // would not start from release 16 alone.
    Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 2");
    // The server now holds the first service pack of the generated cache, so the staged media
    // expected back is the second, sps[1]. The cache must therefore hold at least two service
    // packs for this OS.
    InstallOnCentralServer(16, sps[0], 9);
    ASSERT_TRUE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, Written(sps[1], 0));
    std::vector<std::string> cut;
    // Keeps what follows the last underscore: "a_b_123" gives "123". A name with no underscore is
    // kept whole, since npos + 1 wraps to 0.
    for (const std::string& name : LooseUpdates(16, 3, sps[1]))
        cut.push_back(name.substr(name.rfind('_') + 1));
    // The two loose updates may be listed in either order, so both are accepted. The second form
    // also shows the format: every entry, the last included, is followed by a comma.
    EXPECT_TRUE(text == UpdateText(LooseUpdates(16, 3, sps[1]), false) ||
                text == cut[1] + "," + cut[0] + ",")
        << text;
}

TEST_P(CentralServerLookupsTest, StagedMediaAtFixedPaths) {
    // Set before Generate, so that the cache is written and then looked up under the same download
    // model.
    UseNewDownload(false);
    CentralServerOnWinX64();
    auto o = Options({"16fixed"});
    o.staging = true;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    ASSERT_TRUE(server.GetWaitingCacheContentsForHV(version, text, nullptr));
    EXPECT_EQ(version, Written(ServicePacks(16, 3).at(0), 0, false));
    // One comma follows each update, so two commas mean two loose updates, whatever their order.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2);
}

TEST_P(CentralServerLookupsTest, UpdatesFolderOfTheOldDownloadModel) {
    UseNewDownload(false);
    struct Case {
        int releaseId;
        int osId;
        // When true, the path stops at the OS level. On Unix that drops only LooseUpdates, on
        // Windows the BinaryPayload folder too.
        bool osFolderOnly;
        const char* suffix;
    };
    // Release 16 gets a folder per OS, while release 15 has one flat Updates folder with no OS
    // part.
    const Case cases[] = {
        {16, 16, false, "/QDMedia/11.0.0/Unix/linux-x8664/LooseUpdates"},
        {16, 16, true, "/QDMedia/11.0.0/Unix/linux-x8664"},
        {16, 1, false, "/QDMedia/11.0.0/Windows/BinaryPayload32/LooseUpdates"},
        {16, 3, true, "/QDMedia/11.0.0/Windows"},
        {15, 3, false, "/Updates"},
    };
    for (const Case& c : cases) {
        // getUpdatesFolder extends the path in place, so each case needs a fresh one; a reused
        // string would collect the suffixes of earlier cases.
        std::string path = "/cache";
        EXPECT_TRUE(
            CQDPatchesUpdateDBServer::getUpdatesFolder(c.releaseId, c.osId, path, c.osFolderOnly));
        EXPECT_EQ(path, std::string("/cache") + c.suffix) << c.releaseId << " " << c.osId;
    }
    std::string path = "/cache";
    // A refused release must leave the path as given, so that a caller never continues with a
    // half-built folder.
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(18, 3, path, false));
    EXPECT_EQ(path, "/cache");
    EXPECT_TRUE(m_log.Contains("Release id [18] is not a supported release."));
    // Covers zero, a negative id and one too large. Each expected message carries its own id, so
    // an earlier iteration's log entry cannot satisfy a later check.
    for (int osId : {0, 35, -1}) {
        std::string path = "/cache";
        EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, osId, path, false));
        EXPECT_EQ(path, "/cache");
        EXPECT_TRUE(m_log.Contains("Input OsId [" + std::to_string(osId) + "] is invalid."));
    }
    std::string empty;
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, empty, false));
    EXPECT_TRUE(m_log.Contains("Input cache path is empty."));
}

TEST_P(CentralServerLookupsTest, UpdatesFolderBelowTheServicePackTheCentralCacheHolds) {
    Generate(Options({"16"}));
    std::string path = m_cache.string();
    // The media is already on disk, but the service pack level is taken from the stored listing,
    // so the lookup fails until that exists.
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, path, false));
    EXPECT_EQ(path, m_cache.string());
    EXPECT_TRUE(m_log.Contains("Unable to find the SP level of HV software cache."));

    // Once the cache's listing is stored, the folder is that of the service pack it lists.
    CQDPatchesUpdateDBServer server;
    UpdatesAtCache listing;
    ASSERT_EQ(server.GetAllUpdatesInCache(listing), 1);
    // The order matters: GetAllUpdatesInCache fills the listing from the cache, and only storing
    // it here lets getUpdatesFolder succeed.
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, 2, false));
    const std::string sp = ServicePacks(16, 3).at(1);
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 3, path, false));
    EXPECT_EQ(path, SPFolder(sp).string() + "/Windows/BinaryPayload/LooseUpdates");
    EXPECT_TRUE(fs::is_directory(path));
    // The successful call replaced the path with the updates folder, so it has to be set back to
    // the cache root before the next lookup.
    path = m_cache.string();
    ASSERT_TRUE(CQDPatchesUpdateDBServer::getUpdatesFolder(16, 16, path, true));
    EXPECT_EQ(path, SPFolder(ServicePacks(16, 16).at(1)).string() + "/Unix/linux-x8664");
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_P(CentralServerLookupsTest, ConsoleUpdateFiles) {
    CQDPatchesUpdateDBServer server;
    const fs::path location = home().path() / "QDMedia" / "11.0.0" / "Windows";
    fs::create_directories(location);
    std::list<std::string> files;
    std::string error;
    // An existing but empty location is a success with no files; only a missing one, tried below,
    // is an error.
    EXPECT_TRUE(server.GetGUIJarUpdates(location.string(), 3, files, error));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(m_log.Contains("Computing files for GUI patching. Update location: [" +
                               location.string() + "], OS ID: [3]"));
    EXPECT_FALSE(server.GetGUIJarUpdates((home().path() / "absent").string(), 3, files, error));
    EXPECT_TRUE(m_log.Contains("Failed to compute update files for GUI. Error: [" + error + "]"));
    EXPECT_FALSE(error.empty());
}

TEST_P(CentralServerLookupsTest, ConsolePackageFilesOfWindowsMedia) {
    samplemedia::SampleMediaManifest media;
    std::string error;
    ASSERT_TRUE(samplemedia::WriteSampleMedia((home().path() / "media").string(), {}, media, error))
        << error;
    CQDPatchesUpdateDBServer server;
    std::vector<UpdatePatches::BinaryV11> files;
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", ""), 1);
    EXPECT_FALSE(server.GetGUIPackageFiles(media.windowsRoot, 3, files));
    EXPECT_TRUE(m_log.Contains("Failed to get Zulmarin Home. "));

    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", home().str().c_str()), 1);
    // The cached descriptions are static and outlive any one QDPackageCache, so they are cleared
    // between lookups to keep one location's result from answering for another.
    QDPackageCache::clearCachedXML(true, true);
    EXPECT_FALSE(server.GetGUIPackageFiles((home().path() / "absent").string(), 3, files));
    QDPackageCache::clearCachedXML(true, true);
    // The result is kept rather than asserted, because the check below compares it with what the
    // direct computation returns for the same media.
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
    EXPECT_EQ(files.size(), expected.size());
    // Leaves no cached descriptions of this test's home behind for later tests in the same
    // process.
    QDPackageCache::clearCachedXML(true, true);
}

}  // namespace
