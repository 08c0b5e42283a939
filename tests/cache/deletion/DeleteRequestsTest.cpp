// A remote cache carrying out the central server's delete requests on a cache written by the
// sample generator: what the request names goes, the folders it empties are pruned, and every
// hostile name, folder or cache path is refused without touching anything outside the cache
// root, which is never removed itself. The central server's release comes from the database
// (release 16 in the seeded domain), so these tests run on each engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

namespace fs = std::filesystem;
namespace names = platform::settings;
using UpdatePatches::AdditionalSyncFilesList;
using UpdatePatches::ApplianceFilesInfo;
using UpdatePatches::BinaryV11;
using UpdatePatches::CacheOpReq;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

constexpr const char* kMedia = "QDMedia/11.0.0/";

std::vector<File> Files(const std::vector<std::string>& names) {
    std::vector<File> files;
    for (const std::string& name : names) {
        File file;
        file.SetString(File::kName, name);
        files.push_back(file);
    }
    return files;
}

FilesForOS MediaOS(int osId, const std::vector<std::string>& paths) {
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, osId);
    std::vector<BinaryV11> media;
    for (const std::string& path : paths) {
        BinaryV11 file;
        file.SetString(BinaryV11::kPath, path);
        media.push_back(file);
    }
    os.SetObjectList(FilesForOS::kMediaFiles, media);
    return os;
}

FilesForRel Release(int relId, const std::string& spFolder, std::vector<FilesForOS> oses) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, relId);
    rel.SetString(FilesForRel::kSPFolderName, spFolder);
    rel.SetObjectList(FilesForRel::kFilesForOS, oses);
    return rel;
}

// Every file, link and folder below a folder (links not followed), relative to it.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        return out;
    }
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        out.insert(it->path().lexically_relative(folder).string());
    }
    return out;
}

class DeleteRequests : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        cachetest::SetReleases({16, 15, 14});
        m_root = (m_dir / "cache").string();
        ASSERT_EQ(
            QDPlatformInfo::setString(names::kSoftwareCacheSection, names::kHomeValue, m_root), 1);
        // Outside the cache: a file and a feature-release folder that no request may touch.
        testsupport::WriteFile(Outside() / "victim.txt", "keep\n");
        testsupport::WriteFile(Outside() / "SP1_2_R3" / "keep.txt", "keep\n");
        m_outsideBefore = Tree(Outside());
    }

    fs::path Outside() const { return m_dir / "outside"; }
    fs::path Root() const { return fs::path(m_root); }

    // Writes the sample cache; `kinds` as the generator names them.
    void Generate(std::vector<std::string> kinds) {
        samplecache::SampleOptions options;
        options.root = m_root;
        options.kinds = std::move(kinds);
        options.spVersions = {10};
        options.updatesPerOS = 2;
        options.spUpdatesPerOS = 1;
        options.cuPacks = 0;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, m_manifest, error)) << error;
        for (const samplecache::ManifestUnit& unit : m_manifest.units) {
            if (unit.kind == "sp") {
                m_spFolder = unit.name;
            }
        }
    }

    // The media files of the feature-release folder's family ("Windows" or "Unix"), relative to
    // the family folder.
    std::vector<std::string> FamilyFiles(const std::string& family) const {
        const std::string prefix = kMedia + m_spFolder + "/" + family + "/";
        std::vector<std::string> out;
        for (const samplecache::ManifestFile& file : m_manifest.files) {
            if (file.path.rfind(prefix, 0) == 0) {
                out.push_back(file.path.substr(prefix.size()));
            }
        }
        return out;
    }

    CacheOpReq Request(const std::string& cachePath, std::vector<FilesForRel> rels) const {
        CacheOpReq request;
        RemClientInfo info;
        info.SetString(RemClientInfo::kCachePath, cachePath);
        info.SetString(RemClientInfo::kAdditionalSyncFolder, m_root + "/AdditionalSync");
        request.SetObject(CacheOpReq::kRemClientInfo, info);
        request.SetObjectList(CacheOpReq::kFilesForRel, rels);
        return request;
    }

    // A request deleting the given media names of the Windows family (OS id 3).
    CacheOpReq WindowsMediaRequest(const std::vector<std::string>& names) const {
        return Request(m_root, {Release(16, m_spFolder, {MediaOS(3, names)})});
    }

    void ExpectOutsideUntouched() const {
        EXPECT_EQ(Tree(Outside()), m_outsideBefore);
        EXPECT_EQ(testsupport::ReadFile(Outside() / "victim.txt"), "keep\n");
        EXPECT_TRUE(fs::is_directory(Root()));
    }

    testsupport::TempDir m_dir;
    std::string m_root;
    std::string m_spFolder;
    samplecache::SampleManifest m_manifest;
    std::set<std::string> m_outsideBefore;
    QDUpdateCache m_cache{27, true};
    platform::log::LogCapture m_log{10};
};

TEST_P(DeleteRequests, MediaFilesOfTheCentralReleaseGoAndTheirFoldersArePruned) {
    Generate({"16"});
    const std::vector<std::string> windows = FamilyFiles("Windows");
    ASSERT_FALSE(windows.empty());
    const std::set<std::string> before = Tree(Root());
    ASSERT_TRUE(m_cache.DeleteLocalCacheContents(WindowsMediaRequest(windows)));

    const fs::path family = Root() / (kMedia + m_spFolder) / "Windows";
    EXPECT_FALSE(fs::exists(family));  // emptied and pruned
    for (const std::string& name : FamilyFiles("Unix")) {
        EXPECT_TRUE(fs::exists(Root() / (kMedia + m_spFolder) / "Unix" / name)) << name;
    }
    std::set<std::string> expected;
    const std::string gone = kMedia + m_spFolder + "/Windows";
    for (const std::string& path : before) {
        if (path.rfind(gone, 0) != 0) {
            expected.insert(path);
        }
    }
    EXPECT_EQ(Tree(Root()), expected);
    ExpectOutsideUntouched();
}

TEST_P(DeleteRequests, DeletingEverythingKeepsTheEmptyCacheRoot) {
    Generate({"16"});
    CacheOpReq request = Request(
        m_root, {Release(16, m_spFolder,
                         {MediaOS(3, FamilyFiles("Windows")), MediaOS(16, FamilyFiles("Unix"))})});
    ASSERT_TRUE(m_cache.DeleteLocalCacheContents(request));
    EXPECT_TRUE(fs::is_directory(Root()));
    EXPECT_TRUE(Tree(Root()).empty());
    // Pruning the bare root again keeps it too.
    EXPECT_TRUE(m_cache.DeleteFolderIfEmpty(m_root));
    EXPECT_TRUE(fs::is_directory(Root()));
    ExpectOutsideUntouched();
}

// Each hostile name alone: refused, the request fails, nothing in or outside the cache changes.
TEST_P(DeleteRequests, HostileFileNamesAreRefused) {
    Generate({"16"});
    const fs::path family = Root() / (kMedia + m_spFolder) / "Windows";
    fs::create_directory_symlink(Outside(), family / "linkout");
    const std::string outsideFile = (Outside() / "victim.txt").string();
    const std::vector<std::string> hostile = {
        "../../../../outside/victim.txt",
        "..\\..\\..\\..\\outside\\victim.txt",
        "BinaryPayload/../../../../../outside/victim.txt",
        outsideFile,
        "..",
        ".",
        "",
        "linkout/victim.txt",
        "linkout/../victim.txt",
        "C:/outside/victim.txt",
    };
    const std::set<std::string> before = Tree(Root());
    for (const std::string& name : hostile) {
        EXPECT_FALSE(m_cache.DeleteLocalCacheContents(WindowsMediaRequest({name}))) << name;
        EXPECT_EQ(Tree(Root()), before) << name;
        ExpectOutsideUntouched();
    }
    EXPECT_TRUE(m_log.Contains("Refusing to delete file ["));
    // The same names straight to the member, under a folder outside the cache: refused whole.
    EXPECT_FALSE(m_cache.DeleteFilesFromVec(Outside().string(), Files({"victim.txt"})));
    EXPECT_FALSE(
        m_cache.DeleteFilesFromVec(m_root + "/../outside", Files({"victim.txt", "SP1_2_R3"})));
    ExpectOutsideUntouched();
}

// A refused name does not stop the list: the other names are deleted, the result is false and
// every name that stayed is logged.
TEST_P(DeleteRequests, TheListGoesOnAfterARefusedName) {
    Generate({"16"});
    const std::vector<std::string> windows = FamilyFiles("Windows");
    ASSERT_GE(windows.size(), 2u);
    const std::string family = m_root + "/" + kMedia + m_spFolder + "/Windows";
    EXPECT_FALSE(m_cache.DeleteFilesFromVec(
        family, Files({windows[0], "../../../../outside/victim.txt", windows[1], "missing.dll"})));
    EXPECT_FALSE(fs::exists(family + "/" + windows[0]));
    EXPECT_FALSE(fs::exists(family + "/" + windows[1]));
    EXPECT_TRUE(m_log.Contains("Failed to Delete following files from Local Cache: "));
    EXPECT_EQ(m_log.Count("Deleted file ["), 2u);
    EXPECT_TRUE(m_cache.DeleteFilesFromVec(family, {}));
    EXPECT_TRUE(m_log.Contains("File vector to be deleted is empty"));
    ExpectOutsideUntouched();
}

// A link the request names is removed as a link; what it points to stays.
TEST_P(DeleteRequests, ANamedLinkIsRemovedAsALink) {
    Generate({"16"});
    const fs::path family = Root() / (kMedia + m_spFolder) / "Windows";
    fs::create_directory_symlink(Outside(), family / "linkout");
    fs::create_symlink(Outside() / "victim.txt", family / "linkfile");
    ASSERT_TRUE(m_cache.DeleteLocalCacheContents(WindowsMediaRequest({"linkout", "linkfile"})));
    EXPECT_FALSE(fs::exists(fs::symlink_status(family / "linkout")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(family / "linkfile")));
    ExpectOutsideUntouched();
}

TEST_P(DeleteRequests, HostileCachePathsAndFolderNamesAreRefused) {
    Generate({"16"});
    // A cache that looks like ours outside the root.
    const std::string name = FamilyFiles("Windows").front();
    testsupport::WriteFile(Outside() / (kMedia + m_spFolder) / "Windows" / name, "x");
    m_outsideBefore = Tree(Outside());
    fs::create_directory_symlink(Outside(), m_dir / "rootlink");
    const std::set<std::string> before = Tree(Root());
    const std::vector<std::string> cachePaths = {
        Outside().string(), m_root + "/../outside", (m_dir / "rootlink").string(), "outside", "",
    };
    for (const std::string& path : cachePaths) {
        EXPECT_FALSE(m_cache.DeleteLocalCacheContents(
            Request(path, {Release(16, m_spFolder, {MediaOS(3, {name})})})))
            << path;
    }
    // Feature-release folder names that are not of the form SP<n>_<t>_R<r>.
    for (const std::string& folder :
         {"../../../outside/" + m_spFolder, std::string(".."), std::string("SP10/../..")}) {
        EXPECT_FALSE(m_cache.DeleteLocalCacheContents(
            Request(m_root, {Release(16, folder, {MediaOS(3, {name})})})))
            << folder;
    }
    EXPECT_EQ(Tree(Root()), before);
    ExpectOutsideUntouched();
}

TEST_P(DeleteRequests, ObsoleteServicePackFolders) {
    Generate({"16"});
    const std::string spPath = m_root + "/" + kMedia + m_spFolder;
    fs::create_directory_symlink(Outside(), Root() / "QDMedia" / "linkdir");
    fs::create_directory_symlink(Outside() / "SP1_2_R3", Root() / "QDMedia" / "SP5_1_R1");
    const std::set<std::string> before = Tree(Root());
    const std::vector<std::string> hostile = {
        (Outside() / "SP1_2_R3").string(),
        m_root + "/QDMedia/11.0.0/../../../outside/SP1_2_R3",
        m_root + "/QDMedia/linkdir/SP1_2_R3",
        std::string(kMedia) + m_spFolder,  // relative
        m_root,
        m_root + "/QDMedia",
        m_root + "/QDMedia/11.0.0",
    };
    for (const std::string& path : hostile) {
        CacheOpReq request;
        request.SetStringList(CacheOpReq::kObsoleteSPFolders, {path});
        EXPECT_FALSE(m_cache.DeleteLocalObsoleteSPMediaCacheContents(request)) << path;
        EXPECT_EQ(Tree(Root()), before) << path;
        ExpectOutsideUntouched();
    }
    // Every path is tried: the real folder goes even after a refused one; a missing one counts
    // as deleted; a link of the right name is removed as a link.
    CacheOpReq request;
    request.SetStringList(CacheOpReq::kObsoleteSPFolders,
                          {(Outside() / "SP1_2_R3").string(), spPath});
    EXPECT_FALSE(m_cache.DeleteLocalObsoleteSPMediaCacheContents(request));
    EXPECT_FALSE(fs::exists(spPath));
    request.SetStringList(CacheOpReq::kObsoleteSPFolders, {spPath, m_root + "/QDMedia/SP5_1_R1"});
    EXPECT_TRUE(m_cache.DeleteLocalObsoleteSPMediaCacheContents(request));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "QDMedia" / "SP5_1_R1")));
    EXPECT_TRUE(m_cache.DeleteLocalObsoleteSPMediaCacheContents(CacheOpReq{}));
    ExpectOutsideUntouched();
}

// Emptiness is decided by entries: a zero-length file keeps its folder (and pruning succeeds);
// links are neither walked nor removed; the cache root stays.
TEST_P(DeleteRequests, PruningDecidesByEntries) {
    fs::create_directories(Root() / "a" / "b" / "c");
    fs::create_directories(Root() / "d");
    testsupport::WriteFile(Root() / "d" / "empty.txt", "");
    fs::create_directories(Outside() / "emptyfolder");
    fs::create_directory_symlink(Outside() / "emptyfolder", Root() / "e");
    m_outsideBefore = Tree(Outside());
    EXPECT_TRUE(m_cache.DeleteFolderIfEmpty(m_root));
    EXPECT_EQ(Tree(Root()), (std::set<std::string>{"d", "d/empty.txt", "e"}));
    EXPECT_TRUE(m_cache.DeleteFolderIfEmpty((Root() / "missing").string()));
    ExpectOutsideUntouched();
}

TEST_P(DeleteRequests, ApplianceFilesAndTheUpgradeGuard) {
    Generate({"appliance"});
    const std::string unixFile = "QDAppliance/Unix/" + samplecache::OSName(16) + "/Base.rpm";
    ASSERT_TRUE(fs::exists(Root() / unixFile));
    // A name that only begins with the appliance folder's name keeps its name.
    testsupport::WriteFile(Root() / "QDAppliance" / "QDApplianceX", "x");
    CacheOpReq request = Request(m_root, {});
    ApplianceFilesInfo files;
    files.SetObjectList(ApplianceFilesInfo::kFiles, Files({unixFile, "QDAppliance/Windows/Base.msi",
                                                           "QDAppliance/MSSQL", "QDApplianceX"}));
    request.SetObject(CacheOpReq::kApplianceFiles, files);

    ASSERT_EQ(QDPlatformInfo::setString(names::kDorvaneSection,
                                        names::kMantrelUpgradeInProgressValue, "YES"),
              1);
    EXPECT_FALSE(m_cache.DeleteLocalCacheApplianceContents(request));
    EXPECT_TRUE(m_log.Contains("as mantrel upgrade is in progress"));
    EXPECT_TRUE(fs::exists(Root() / unixFile));  // refused
    EXPECT_FALSE(fs::exists(Root() / "QDAppliance/Windows/Base.msi"));
    EXPECT_FALSE(fs::exists(Root() / "QDAppliance/MSSQL"));  // a folder goes whole
    EXPECT_FALSE(fs::exists(Root() / "QDAppliance/QDApplianceX"));
    EXPECT_TRUE(m_log.Contains("Found Win/MSSQL appliance file to delete [QDApplianceX]"));
    EXPECT_TRUE(m_log.Contains("Found Unix appliance file to delete [Unix/"));

    ASSERT_EQ(QDPlatformInfo::setString(names::kDorvaneSection,
                                        names::kMantrelUpgradeInProgressValue, "no"),
              1);
    const long long started = static_cast<long long>(std::time(nullptr));
    EXPECT_TRUE(m_cache.DeleteLocalCacheApplianceContents(request));
    EXPECT_FALSE(fs::exists(Root() / unixFile));
    std::string inProgress;
    EXPECT_EQ(QDPlatformInfo::getString(names::kDorvaneSection, names::kSWCacheSyncInProgressValue,
                                        &inProgress),
              0);
    long long lastSync = 0;
    EXPECT_EQ(QDPlatformInfo::getNumber(names::kDorvaneSection, names::kSWCacheLastSyncTimeValue,
                                        &lastSync),
              1);
    EXPECT_GE(lastSync, started);

    // A hostile appliance name is refused and leaves the cache as it is.
    const std::set<std::string> before = Tree(Root());
    files.SetObjectList(ApplianceFilesInfo::kFiles,
                        Files({"QDAppliance/Windows/../../../outside/victim.txt",
                               "QDAppliance/Unix/../../../outside/victim.txt"}));
    request.SetObject(CacheOpReq::kApplianceFiles, files);
    EXPECT_FALSE(m_cache.DeleteLocalCacheApplianceContents(request));
    EXPECT_EQ(Tree(Root()), before);
    ExpectOutsideUntouched();
}

TEST_P(DeleteRequests, AdditionalSyncFiles) {
    Generate({"addsync"});
    CacheOpReq request = Request(m_root, {});
    AdditionalSyncFilesList list;
    list.SetObjectList(AdditionalSyncFilesList::kFiles, Files({"Base/readme.txt", "site.cfg"}));
    request.SetObject(CacheOpReq::kAdditionalSyncFiles, list);
    EXPECT_TRUE(m_cache.DeleteLocalCacheAdditionalSyncContents(request));
    EXPECT_FALSE(fs::exists(Root() / "AdditionalSync/site.cfg"));
    EXPECT_FALSE(fs::exists(Root() / "AdditionalSync/Base/readme.txt"));
    EXPECT_TRUE(fs::exists(Root() / "AdditionalSync/Base/tool.bin"));

    // The request's additional-sync folder outside the cache (and not configured) is refused.
    RemClientInfo info;
    info.SetString(RemClientInfo::kCachePath, m_root);
    info.SetString(RemClientInfo::kAdditionalSyncFolder, Outside().string());
    request.SetObject(CacheOpReq::kRemClientInfo, info);
    list.SetObjectList(AdditionalSyncFilesList::kFiles, Files({"victim.txt"}));
    request.SetObject(CacheOpReq::kAdditionalSyncFiles, list);
    EXPECT_FALSE(m_cache.DeleteLocalCacheAdditionalSyncContents(request));
    ExpectOutsideUntouched();
}

// A release that fails stops the request: the additional-sync and appliance files stay.
TEST_P(DeleteRequests, AFailedReleaseLeavesTheAdditionalFilesAlone) {
    Generate({"16", "appliance", "addsync"});
    CacheOpReq request = WindowsMediaRequest({"../../../../outside/victim.txt"});
    AdditionalSyncFilesList list;
    list.SetObjectList(AdditionalSyncFilesList::kFiles, Files({"site.cfg"}));
    request.SetObject(CacheOpReq::kAdditionalSyncFiles, list);
    ApplianceFilesInfo files;
    files.SetObjectList(ApplianceFilesInfo::kFiles, Files({"QDAppliance/Windows/Base.msi"}));
    request.SetObject(CacheOpReq::kApplianceFiles, files);
    EXPECT_FALSE(m_cache.DeleteLocalCacheContents(request));
    EXPECT_TRUE(fs::exists(Root() / "AdditionalSync/site.cfg"));
    EXPECT_TRUE(fs::exists(Root() / "QDAppliance/Windows/Base.msi"));

    // Without the failing release both go, and their outcome does not change the result.
    request.SetObjectList(CacheOpReq::kFilesForRel, std::vector<FilesForRel>{});
    EXPECT_TRUE(m_cache.DeleteLocalCacheContents(request));
    EXPECT_TRUE(m_log.Contains("Release and OS list is empty"));
    EXPECT_FALSE(fs::exists(Root() / "AdditionalSync/site.cfg"));
    EXPECT_FALSE(fs::exists(Root() / "QDAppliance/Windows/Base.msi"));
    ExpectOutsideUntouched();
}

// Release 15: loose-update files below the release's install-update folder; with operation
// code 9 the same names are looked up below the cache path itself.
TEST_P(DeleteRequests, LooseUpdatesOfAnOlderRelease) {
    Generate({"15"});
    const std::string prefix = "QDUpdates/10.0.0/" + samplecache::OSName(3) + "/Updates/";
    std::vector<std::string> names;
    for (const samplecache::ManifestFile& file : m_manifest.files) {
        if (file.path.rfind(prefix, 0) == 0) {
            names.push_back(file.path.substr(prefix.size()));
        }
    }
    ASSERT_FALSE(names.empty());
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, 3);
    os.SetObjectList(FilesForOS::kLooseUpdateFiles, Files(names));
    FilesForOS empty;
    empty.SetInt(FilesForOS::kOsId, 1);
    CacheOpReq request = Request(m_root, {Release(15, "", {empty, os})});

    request.SetInt(CacheOpReq::kOpCode, 9);
    const std::set<std::string> before = Tree(Root());
    EXPECT_TRUE(m_cache.DeleteLocalCacheContents(request));
    EXPECT_EQ(Tree(Root()), before);  // nothing of that name below <cache>/Updates
    EXPECT_TRUE(m_log.Contains("File list is empty for Rel [15] OS ID [1]"));

    request.SetInt(CacheOpReq::kOpCode, 0);
    EXPECT_TRUE(m_cache.DeleteLocalCacheContents(request));
    EXPECT_FALSE(fs::exists(Root() / prefix));  // emptied and pruned
    EXPECT_TRUE(fs::exists(Root() / "QDUpdates/10.0.0" / samplecache::OSName(3) / "ServicePacks"));
    ExpectOutsideUntouched();
}

UPD_DB_ENGINES(DeleteRequests);

}  // namespace
