// The operations the central server orders on a remote cache's own folder: the names of the
// cache operations, the update pack folder brought to a request's pack number, and the deletion
// of obsolete media after a content-delivery download. Cache paths and listed files are outside
// input and must stay below the configured cache root; a download request without an entry for
// the version deletes no folder. The configured root is read through the settings, so these run
// on each engine.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Unprivileged.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

namespace fs = std::filesystem;
namespace names = platform::settings;
using UpdatePatches::AkamaiDownloadParams;
using UpdatePatches::AkamaiDownloadReq;
using UpdatePatches::CacheOpReq;
using UpdatePatches::RemClientInfo;

// Opcodes stand as plain ints and are cast to the enum in the loop, so numbers that name no
// operation can be asked for as well. The negative and extreme values matter most: a lookup that
// used the opcode as an index without a range check would read outside its table for -1 or INT_MAX
// instead of giving the fallback name.
TEST(CacheOperationName, KnownAndUnknownOperations) {
    const struct {
        int opcode;
        const char* name;
    } cases[] = {
        {0, "GetCacheInfo"},
        {6, "SyncCacheNew"},
        {8, "GetCacheBaselineNew"},
        {12, "AkamaiDownload"},
        {13, "Unknown Operation"},
        {-1, "Unknown Operation"},
        {INT_MIN, "Unknown Operation"},
        {INT_MAX, "Unknown Operation"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QDUpdateCache::GetCacheOperationName(static_cast<CacheOpcode>(c.opcode)), c.name)
            << c.opcode;
}

// The text has to match a family name in full and in case: "windows" differs from "Windows" in one
// letter and "Win" is only its start, yet both get 3, the answer for no known family. "Unix2"
// shows that beginning with a family name is not enough either.
TEST(CacheOperationName, ApplianceFamiliesCompareExactly) {
    EXPECT_EQ(QDUpdateCache::GetQDApplianceOSType("Unix"), 0);
    EXPECT_EQ(QDUpdateCache::GetQDApplianceOSType("MSSQL"), 1);
    EXPECT_EQ(QDUpdateCache::GetQDApplianceOSType("Windows"), 2);
    for (const char* other : {"windows", "Win", "Unix2", ""})
        EXPECT_EQ(QDUpdateCache::GetQDApplianceOSType(other), 3) << other;
    // The reverse lookup, from number to name, also has to cope with a number outside the
    // families, here 7.
    EXPECT_EQ(QDUpdateCache::GetQDApplianceOSName(UpdatePatches::QDAPPLIANCE_MSSQL), "MSSQL");
    EXPECT_EQ(
        QDUpdateCache::GetQDApplianceOSName(static_cast<UpdatePatches::QDApplianceMainOSType>(7)),
        "");
}

// Gives each test a settings database of the engine under test, an empty cache folder configured
// as the software cache root, and one cache object. Tests fill the folder themselves, run one
// operation on it and compare what is on disk afterwards.
class CacheOperations : public dbtest::DbEngineTest {
  protected:
    // The base class goes first because the root is stored as a setting, which needs the database
    // to be there. A failed ASSERT here keeps the test body from running, so no operation is tried
    // without a configured root.
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        m_root = (m_dir / "cache").string();
        fs::create_directories(m_root);
        ASSERT_EQ(
            QDPlatformInfo::setString(names::kSoftwareCacheSection, names::kHomeValue, m_root), 1);
    }
    fs::path Root() const { return fs::path(m_root); }
    // OS 3, which RenameRequest names, keeps its files under BinaryPayload, so this is the folder
    // whose CU subfolders the rename works on. The path here and the OS id there have to change
    // together.
    fs::path LooseUpdates() const { return Root() / "BinaryPayload" / "LooseUpdates"; }

    // A cache request for OS 3 carrying pack `pack` (none when 0).
    CacheOpReq RenameRequest(const std::string& cachePath, int pack) const {
        // The pack number sits three levels down: pack in version, version in client info, client
        // info in request.
        RemClientInfo info;
        info.SetString(RemClientInfo::kCachePath, cachePath);
        info.SetInt(RemClientInfo::kOsId, 3);
        // With pack 0 the version object is left out altogether, so the operation meets a request
        // without a version and not one that carries the number 0.
        if (pack != 0) {
            UpdatePatches::UpdatePack up;
            up.SetInt(UpdatePatches::UpdatePack::kPackNumber, pack);
            UpdatePatches::FullVersion version;
            version.SetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion, up);
            info.SetObject(RemClientInfo::kVersion, version);
        }
        CacheOpReq request;
        request.SetObject(CacheOpReq::kRemClientInfo, info);
        return request;
    }
    // Lists names directly inside the folder, hidden ones included, so a leftover such as
    // ".CU5.renaming" makes a comparison fail. The folder must exist, since the iterator throws
    // otherwise.
    std::set<std::string> Folders(const fs::path& folder) const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.insert(entry.path().filename().string());
        return out;
    }
    // Each marker holds the name its folder was created with. After a rename the text still tells
    // the origin: "CU4" read from CU5/marker.txt means CU4 became CU5.
    void MakeFolders(const std::set<std::string>& folders) {
        for (const std::string& name : folders)
            testsupport::WriteFile(LooseUpdates() / name / "marker.txt", name);
    }

    testsupport::TempDir m_dir;
    // The same text goes into the setting and, in most tests, into the request's cache path; a
    // test for refusal sends a different path.
    std::string m_root;
    QDUpdateCache m_cache{31, true};
};

TEST_P(CacheOperations, HighestPackFolderTakesTheRequestedNumber) {
    // With CU3 and CU4 and pack 5, the highest folder, CU4, becomes CU5 and CU3 stays. The number
    // may also go down: CU7 becomes CU5. "CU" and "CUab" have no number and are no candidates, and
    // having nothing to rename still counts as success. If CU5 is already there, nothing moves,
    // even with a higher CU9 beside it, and CU5 keeps its own marker. A request without a pack
    // changes nothing.
    const struct {
        std::set<std::string> before;
        int pack;
        bool result;
        std::set<std::string> after;
        const char* moved;  // the folder whose marker the requested pack folder holds, or null
    } cases[] = {
        {{"CU3", "CU4"}, 5, true, {"CU3", "CU5"}, "CU4"},
        {{"CU7"}, 5, true, {"CU5"}, "CU7"},
        {{"CU", "CUab", "Other"}, 5, true, {"CU", "CUab", "Other"}, nullptr},
        {{"CU5", "CU9"}, 5, true, {"CU5", "CU9"}, "CU5"},
        {{"CU5"}, 0, true, {"CU5"}, nullptr},
    };
    for (const auto& c : cases) {
        // Folders left from the case before would take part in the search for the highest number.
        // In the first round the folder does not exist yet, which remove_all accepts.
        fs::remove_all(LooseUpdates());
        MakeFolders(c.before);
        CacheOpReq request = RenameRequest(m_root, c.pack);
        EXPECT_EQ(m_cache.RenameUpdatePackDirOnClientCache(&request), c.result) << c.pack;
        EXPECT_EQ(Folders(LooseUpdates()), c.after);
        // A null entry means the case leaves no folder with the requested number to look into, or,
        // for pack 0, that no number was requested.
        if (c.moved != nullptr) {
            EXPECT_EQ(testsupport::ReadFile(LooseUpdates() / ("CU" + std::to_string(c.pack)) /
                                            "marker.txt"),
                      c.moved);
        }
    }
}

// The pack folder is renamed in one step: its files keep their inodes, and a file the process may
// not read moves with the rest (a copy would stop at it, leaving a part-filled folder under the
// requested name that blocks every later rename).
TEST_P(CacheOperations, PackFolderIsRenamedInOneStep) {
    // Renaming a folder needs rights on the directories, not on the files inside, so a file with
    // no permissions at all tells a rename from a copy.
    MakeFolders({"CU4"});
    testsupport::WriteFile(LooseUpdates() / "CU4" / "sub" / "unreadable.bin", "secret");
    fs::permissions(LooseUpdates() / "CU4" / "sub" / "unreadable.bin", fs::perms::none);
    struct stat before {};
    ASSERT_EQ(::stat((LooseUpdates() / "CU4" / "marker.txt").c_str(), &before), 0);
    // Root reads files whatever their mode, so under root a copy would get through unnoticed; the
    // operation therefore runs through this helper. The lambda reports by text, and an empty text
    // means success.
    const std::string failure = testsupport::RunWithoutPermissionOverride([&]() -> std::string {
        CacheOpReq request = RenameRequest(m_root, 5);
        if (!m_cache.RenameUpdatePackDirOnClientCache(&request))
            return "the rename failed";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Folders(LooseUpdates()), std::set<std::string>{"CU5"});
    struct stat after {};
    // The inode was taken before the operation because the old path is gone by now. A rename keeps
    // the inode number, while a copied file would get a new one as long as the original still
    // exists.
    ASSERT_EQ(::stat((LooseUpdates() / "CU5" / "marker.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_EQ(testsupport::ReadFile(LooseUpdates() / "CU5" / "sub" / "unreadable.bin"), "secret");
}

// Where the file system will not rename a folder in place (an overlay whose lower layer holds the
// pack folder answers EXDEV), the folder is copied beside under a name that is no pack folder's,
// renamed into place and only then removed; a copy a stopped try left beside is replaced.
TEST_P(CacheOperations, PackFolderTheFileSystemCannotRenameIsCopiedBesideFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an overlay needs root";
    // An overlay needs its lower, upper and work folders in place before the mount, and upper and
    // work on the same file system, which holds here as all are below m_dir. CU4 is written only
    // to the lower layer, since that is the kind of folder an overlay declines to rename.
    const fs::path lower = m_dir / "lower";
    const fs::path upper = m_dir / "upper";
    const fs::path work = m_dir / "work";
    testsupport::WriteFile(lower / "CU4" / "marker.txt", "CU4");
    testsupport::WriteFile(lower / "CU4" / "sub" / "deep.txt", "deep");
    fs::create_directories(upper);
    fs::create_directories(work);
    fs::create_directories(LooseUpdates());
    // With redirect_dir on, the kernel can rename a lower-layer folder by recording a redirect,
    // and the EXDEV this test depends on would not come.
    const std::string options = "lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                                ",workdir=" + work.string() + ",redirect_dir=off";
    if (::mount("overlay", LooseUpdates().c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
    // Created only once the mount has succeeded, so its destructor unmounts on each way out from
    // here, a failed ASSERT included, and before the fixture's members are destroyed. MNT_DETACH
    // takes the mount out of the tree even while something still uses it.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{LooseUpdates()};
    // Checks the precondition with a direct rename to a name the test does not otherwise use. Were
    // it to succeed, the operation would take the plain rename path and the checks below would say
    // nothing about copying.
    ASSERT_NE(std::rename((LooseUpdates() / "CU4").c_str(), (LooseUpdates() / "CU9").c_str()), 0);
    ASSERT_EQ(errno, EXDEV) << "the overlay renames folders of its lower layer";
    // Plays the remains of an interrupted copy under the temporary name used for pack 5. Its
    // partial.txt must not turn up in the finished CU5, which a copy merged into the old folder
    // would cause.
    testsupport::WriteFile(LooseUpdates() / ".CU5.renaming" / "partial.txt", "left by a stop");

    CacheOpReq request = RenameRequest(m_root, 5);
    EXPECT_TRUE(m_cache.RenameUpdatePackDirOnClientCache(&request));
    // One name left means that both the source CU4 and the temporary folder are gone.
    EXPECT_EQ(Folders(LooseUpdates()), std::set<std::string>{"CU5"});
    EXPECT_EQ(testsupport::ReadFile(LooseUpdates() / "CU5" / "marker.txt"), "CU4");
    EXPECT_EQ(testsupport::ReadFile(LooseUpdates() / "CU5" / "sub" / "deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(LooseUpdates() / "CU5" / "partial.txt"));
}

// The foreign folder has the full layout with a CU4 that could be renamed, so the refusal comes
// from the path and not from a missing folder. It lies beside the configured root, under the same
// parent.
TEST_P(CacheOperations, RenameRefusesACachePathOutsideTheConfiguredRoot) {
    const fs::path other = m_dir / "other";
    testsupport::WriteFile(other / "BinaryPayload" / "LooseUpdates" / "CU4" / "marker.txt", "x");
    CacheOpReq request = RenameRequest(other.string(), 5);
    EXPECT_FALSE(m_cache.RenameUpdatePackDirOnClientCache(&request));
    EXPECT_TRUE(fs::exists(other / "BinaryPayload" / "LooseUpdates" / "CU4"));
    EXPECT_FALSE(fs::exists(other / "BinaryPayload" / "LooseUpdates" / "CU5"));
}

// Adds a generated sample cache to the configured root. The tests follow one pattern: generate,
// take a snapshot of the paths, run the deletion with a file set, a version and a request, then
// compare the paths again. The deletion looks in the request for a release entry of that version,
// so the numbers in both places decide whether folders may go.
class ObsoleteMedia : public CacheOperations {
  protected:
    // Returns void because ASSERT_TRUE can only be used in a void function.
    void Generate() {
        samplecache::SampleOptions options;
        options.root = m_root;
        options.kinds = {"16", "appliance"};
        options.osIds = {3, 16};
        options.spVersions = {10};
        options.updatesPerOS = 1;
        options.spUpdatesPerOS = 1;
        options.cuPacks = 0;
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    }
    // Files and folders are both listed, so an emptied folder that wrongly remains, or an empty
    // one that wrongly goes, shows in a comparison. Paths are relative to the root and can be
    // compared with paths put together as text.
    std::set<std::string> Tree() const {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(Root()))
            out.insert(entry.path().lexically_relative(Root()).string());
        return out;
    }
    // The release entry is for service pack 99 while Version() says 10, so a request taken as it
    // is has no entry for the version. Tests that need a match replace the download parameters
    // with their own.
    AkamaiDownloadReq Request(const std::string& cachePath, int kind) const {
        RemClientInfo info;
        info.SetString(RemClientInfo::kCachePath, cachePath);
        AkamaiDownloadParams params;
        params.SetInt(AkamaiDownloadParams::kDownloadKind, kind);
        // One release entry, for a service pack the cache does not hold.
        UpdatePatches::SPVersion sp;
        sp.SetInt(UpdatePatches::SPVersion::kSPNumber, 99);
        sp.SetInt(UpdatePatches::SPVersion::kTransactionId, 1);
        sp.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
        UpdatePatches::FilesForRel rel;
        rel.SetObject(UpdatePatches::FilesForRel::kSPVersion, sp);
        params.SetObjectList(AkamaiDownloadParams::kFilesForRel,
                             std::vector<UpdatePatches::FilesForRel>{rel});
        AkamaiDownloadReq request;
        request.SetObject(AkamaiDownloadReq::kRemClientInfo, info);
        request.SetObject(AkamaiDownloadReq::kDownloadParams, params);
        return request;
    }
    // This FullVersion is a different type from UpdatePatches::FullVersion, which RenameRequest
    // puts into a message. Service pack 10, transaction 5 and revision 1 are the numbers a release
    // entry must repeat to match it.
    FullVersion Version() const {
        FullVersion version;
        version.Set(FullVersion::eSPMajor, 10);
        version.Set(FullVersion::eSPTransactionId, 5);
        version.Set(FullVersion::eRevision, 1);
        return version;
    }
};

TEST_P(ObsoleteMedia, NoReleaseEntryForTheVersionDeletesNoFolder) {
    Generate();
    testsupport::WriteFile(Root() / "listed.bin", "x");
    // Taken after listed.bin is written, so the file is in the snapshot and has to be erased from
    // the expected paths below.
    const std::set<std::string> before = Tree();
    std::set<std::string> files{(Root() / "listed.bin").string()};
    FullVersion version = Version();
    // A refusal concerns folders only: the call answers kDeleteMediaRefused, yet the listed file
    // below the root is gone at the end. In the second round that file is already missing and the
    // answer stays the same.
    for (int kind : {0, 1}) {
        AkamaiDownloadReq request = Request(m_root, kind);
        EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &request),
                  QDUpdateCache::kDeleteMediaRefused);
    }
    std::set<std::string> expected = before;
    expected.erase("listed.bin");
    EXPECT_EQ(Tree(), expected);
}

TEST_P(ObsoleteMedia, CachePathAndListedFilesStayBelowTheConfiguredRoot) {
    Generate();
    const fs::path outside = m_dir / "outside.txt";
    testsupport::WriteFile(outside, "keep");
    const std::set<std::string> before = Tree();
    // Both entries name the same file beside the cache folder. The second begins with the root's
    // own text, so a plain prefix comparison would take it for a file inside; the ".." has to be
    // resolved before comparing.
    std::set<std::string> files{outside.string(), m_root + "/../outside.txt"};
    FullVersion version = Version();
    // Download kind 2 deletes only listed files: none of these may go.
    AkamaiDownloadReq own = Request(m_root, 2);
    // A listed file outside the root is passed over and the call still returns 0, whereas a
    // foreign cache path refuses the whole call.
    EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &own), 0);
    AkamaiDownloadReq foreign = Request((m_dir / "elsewhere").string(), 0);
    EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &foreign),
              QDUpdateCache::kDeleteMediaRefused);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(Tree(), before);
}

// The generated appliance folders are the families the deletion knows: with download kind 0 a
// family the request names stays, the others and an unknown folder go; kind 1 never looks at
// the appliance folder.
TEST_P(ObsoleteMedia, ApplianceFoldersGoByTheRequestedFamilies) {
    Generate();
    // Only directories count, because the appliance folder also holds configuration files next to
    // the family folders.
    const auto subFolders = [this] {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(Root() / "QDAppliance"))
            if (entry.is_directory())
                out.insert(entry.path().filename().string());
        return out;
    };
    testsupport::WriteFile(Root() / "QDAppliance" / "Stray" / "x.bin", "x");
    ASSERT_EQ(subFolders(), (std::set<std::string>{"MSSQL", "Stray", "Unix", "Windows"}));
    // Repeats the numbers of Version(), so the deletion finds a release entry and is not refused.
    // The two OSes are the ones Generate() writes.
    UpdatePatches::SPVersion sp;
    sp.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
    sp.SetInt(UpdatePatches::SPVersion::kTransactionId, 5);
    sp.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
    std::vector<UpdatePatches::FilesForOS> oses(2);
    oses[0].SetInt(UpdatePatches::FilesForOS::kOsId, 3);
    oses[1].SetInt(UpdatePatches::FilesForOS::kOsId, 16);
    UpdatePatches::FilesForRel rel;
    rel.SetObject(UpdatePatches::FilesForRel::kSPVersion, sp);
    rel.SetObjectList(UpdatePatches::FilesForRel::kFilesForOS, oses);
    // Windows is the only family the request names, so MSSQL, Unix and Stray are the ones to go.
    UpdatePatches::QDApplianceOSInfo windows;
    windows.SetString(UpdatePatches::QDApplianceOSInfo::kName, "Windows Server");
    windows.SetInt(UpdatePatches::QDApplianceOSInfo::kType, UpdatePatches::QDAPPLIANCE_WINDOWS);
    UpdatePatches::QDApplianceOSInfoList applianceOSes;
    applianceOSes.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, windows);

    std::set<std::string> files;
    FullVersion version = Version();
    // Kind 1 has to run first: it leaves all four folders, and kind 0 then works on the same tree.
    // The other way round, only Windows would remain by the time the count of 4 is checked.
    for (int kind : {1, 0}) {
        AkamaiDownloadReq request = Request(m_root, kind);
        AkamaiDownloadParams params;
        params.SetInt(AkamaiDownloadParams::kDownloadKind, kind);
        params.SetObjectList(AkamaiDownloadParams::kFilesForRel,
                             std::vector<UpdatePatches::FilesForRel>{rel});
        request.SetObject(AkamaiDownloadReq::kDownloadParams, params);
        request.SetObject(AkamaiDownloadReq::kApplianceOSList, applianceOSes);
        EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &request), 0) << kind;
        if (kind == 1) {
            EXPECT_EQ(subFolders().size(), 4u);
        }
    }
    EXPECT_EQ(subFolders(), (std::set<std::string>{"Windows"}));
    EXPECT_TRUE(fs::exists(Root() / "QDAppliance" / "Windows" / "Base.msi"));
}

// The OS and platform folders of a generated service pack (OS 1 in BinaryPayload32, OS 3 in
// BinaryPayload, OS 16 in Unix/linux-x8664) against the OSes a request names: an OS folder the
// request does not name goes; a platform folder goes only when the request names no OS of its
// family, even when a named OS's own folder is missing from the cache.
TEST_P(ObsoleteMedia, PlatformFoldersStayWhileTheRequestNamesTheirFamily) {
    // Generate() is not used because OS 1 is needed too: it gives the Windows platform folder a
    // second OS folder, so one can go while the other stays.
    samplecache::SampleOptions options;
    options.root = m_root;
    options.kinds = {"16"};
    options.osIds = {1, 3, 16};
    options.spVersions = {10};
    options.updatesPerOS = 1;
    options.spUpdatesPerOS = 0;
    options.filesPerUpdate = 1;
    options.cuPacks = 0;
    samplecache::SampleManifest manifest;
    std::string error;
    // This first generation serves to learn the folder name, whose transaction and revision the
    // generator chooses. Each case generates afresh and relies on getting the same name again.
    ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    const std::vector<std::string> written = manifest.Names("sp", 16, 3);
    ASSERT_EQ(written.size(), 1u);
    int transaction = 0, revision = 0;
    ASSERT_EQ(std::sscanf(written[0].c_str(), "SP10_%d_R%d", &transaction, &revision), 2)
        << written[0];
    // Written relative to the root, in the form Tree() returns, so they can be compared as text.
    const std::string sp = "QDMedia/11.0.0/" + written[0];
    const std::string windows = sp + "/Windows";
    const std::string unix = sp + "/Unix";
    // For the request {3}, OS 1 is not named, so BinaryPayload32 goes; no Unix OS is named, so the
    // whole Unix folder goes; Windows stays for OS 3. In the last case both Windows OS folders
    // were removed beforehand, and the Windows folder itself still has to go because only OS 16 is
    // named.
    const struct {
        std::set<int> named;
        std::vector<std::string> missing;  // removed before the deletion runs
        std::vector<std::string> gone;     // what the deletion removes
    } cases[] = {
        {{1, 3, 16}, {}, {}},
        {{3, 16}, {}, {windows + "/BinaryPayload32"}},
        {{3}, {}, {windows + "/BinaryPayload32", unix}},
        // Named OSes whose own folders are missing keep their platform folders.
        {{1, 3, 16}, {unix + "/linux-x8664"}, {}},
        {{1, 16}, {windows + "/BinaryPayload32"}, {windows + "/BinaryPayload"}},
        // No OS of the family named: the platform folder goes with what is left in it.
        {{16}, {windows + "/BinaryPayload", windows + "/BinaryPayload32"}, {windows}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.named));
        fs::remove_all(Root());
        fs::create_directories(Root());
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
        ASSERT_TRUE(fs::is_directory(Root() / windows / "BinaryPayload32"));
        for (const std::string& folder : c.missing) fs::remove_all(Root() / folder);
        // Taken after the missing folders are removed; otherwise their paths would be expected and
        // then reported as wrongly deleted.
        std::set<std::string> expected = Tree();
        for (const std::string& folder : c.gone)
            std::erase_if(expected, [&](const std::string& path) {
                // The slash is needed: without it, erasing ".../Windows/BinaryPayload" would also
                // erase ".../Windows/BinaryPayload32", and a wrong deletion of that folder would
                // go unnoticed.
                return path == folder || path.starts_with(folder + "/");
            });

        UpdatePatches::SPVersion spVersion;
        spVersion.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
        spVersion.SetInt(UpdatePatches::SPVersion::kTransactionId, transaction);
        spVersion.SetInt(UpdatePatches::SPVersion::kRevisionId, revision);
        std::vector<UpdatePatches::FilesForOS> oses;
        for (int osId : c.named) {
            oses.emplace_back();
            oses.back().SetInt(UpdatePatches::FilesForOS::kOsId, osId);
        }
        UpdatePatches::FilesForRel rel;
        rel.SetObject(UpdatePatches::FilesForRel::kSPVersion, spVersion);
        rel.SetObjectList(UpdatePatches::FilesForRel::kFilesForOS, oses);
        AkamaiDownloadReq request = Request(m_root, 1);
        AkamaiDownloadParams params;
        params.SetInt(AkamaiDownloadParams::kDownloadKind, 1);
        params.SetObjectList(AkamaiDownloadParams::kFilesForRel,
                             std::vector<UpdatePatches::FilesForRel>{rel});
        request.SetObject(AkamaiDownloadReq::kDownloadParams, params);
        // The same transaction and revision go into the request's release entry and into this
        // version; if they differed, the deletion would be refused.
        FullVersion version;
        version.Set(FullVersion::eSPMajor, 10);
        version.Set(FullVersion::eSPTransactionId, transaction);
        version.Set(FullVersion::eRevision, revision);
        std::set<std::string> files;
        EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &request), 0);
        const std::set<std::string> after = Tree();
        std::set<std::string> lost, kept;
        // Two differences instead of one equality check, so a failure tells its direction:
        // expected paths that vanished, or obsolete paths that remained. set_difference needs
        // sorted ranges, which std::set provides.
        std::set_difference(expected.begin(), expected.end(), after.begin(), after.end(),
                            std::inserter(lost, lost.end()));
        std::set_difference(after.begin(), after.end(), expected.begin(), expected.end(),
                            std::inserter(kept, kept.end()));
        EXPECT_TRUE(lost.empty()) << "deleted though wanted: " << testing::PrintToString(lost);
        EXPECT_TRUE(kept.empty()) << "left though obsolete: " << testing::PrintToString(kept);
    }
}

// Service-pack folders of release 11 go by their whole version: the folder the request names
// stays, one of the same service pack with another revision goes, as do one of another
// transaction and one of another service pack; a folder whose name has no service-pack form
// stays.
TEST_P(ObsoleteMedia, ServicePackFoldersGoByTheirRevision) {
    samplecache::SampleOptions options;
    options.root = m_root;
    options.kinds = {"16"};
    options.osIds = {3};
    options.spVersions = {10};
    options.updatesPerOS = 1;
    options.spUpdatesPerOS = 0;
    options.filesPerUpdate = 1;
    options.cuPacks = 0;
    samplecache::SampleManifest manifest;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    const std::vector<std::string> written = manifest.Names("sp", 16, 3);
    ASSERT_EQ(written.size(), 1u);
    int transaction = 0, revision = 0;
    ASSERT_EQ(std::sscanf(written[0].c_str(), "SP10_%d_R%d", &transaction, &revision), 2);
    const fs::path release = Root() / "QDMedia" / "11.0.0";
    const std::string t = std::to_string(transaction);
    // Each neighbour differs from the generated folder in one part only. If that were SP10_5_R1,
    // they would be SP10_5_R2, SP10_6_R1 and SP9_5_R1, so each part of the version is shown to
    // count by itself.
    const std::string otherRevision = "SP10_" + t + "_R" + std::to_string(revision + 1);
    const std::string otherTransaction =
        "SP10_" + std::to_string(transaction + 1) + "_R" + std::to_string(revision);
    const std::string otherServicePack = "SP9_" + t + "_R" + std::to_string(revision);
    for (const std::string& name :
         {otherRevision, otherTransaction, otherServicePack, std::string("Notes")})
        testsupport::WriteFile(release / name / "Windows" / "marker.txt", name);

    UpdatePatches::SPVersion spVersion;
    spVersion.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
    spVersion.SetInt(UpdatePatches::SPVersion::kTransactionId, transaction);
    spVersion.SetInt(UpdatePatches::SPVersion::kRevisionId, revision);
    // OS 3 has to be named, or its BinaryPayload folder inside the kept service pack would be
    // obsolete as well; the last check of this test looks for it.
    UpdatePatches::FilesForOS os;
    os.SetInt(UpdatePatches::FilesForOS::kOsId, 3);
    UpdatePatches::FilesForRel rel;
    rel.SetObject(UpdatePatches::FilesForRel::kSPVersion, spVersion);
    rel.SetObjectList(UpdatePatches::FilesForRel::kFilesForOS,
                      std::vector<UpdatePatches::FilesForOS>{os});
    AkamaiDownloadReq request = Request(m_root, 1);
    AkamaiDownloadParams params;
    params.SetInt(AkamaiDownloadParams::kDownloadKind, 1);
    params.SetObjectList(AkamaiDownloadParams::kFilesForRel,
                         std::vector<UpdatePatches::FilesForRel>{rel});
    request.SetObject(AkamaiDownloadReq::kDownloadParams, params);
    FullVersion version;
    version.Set(FullVersion::eSPMajor, 10);
    version.Set(FullVersion::eSPTransactionId, transaction);
    version.Set(FullVersion::eRevision, revision);
    // No files are listed, so whatever disappears does so by the folder rules alone.
    std::set<std::string> files;
    EXPECT_EQ(m_cache.DeleteObsoleteMediaFromCache(files, version, &request), 0);
    EXPECT_EQ(Folders(release), (std::set<std::string>{written[0], "Notes"}));
    EXPECT_TRUE(fs::exists(release / written[0] / "Windows" / "BinaryPayload"));
}

// TEST_P cases run only for suites that are instantiated. ObsoleteMedia is a suite of its own
// although it derives from CacheOperations, so it needs its own line.
UPD_DB_ENGINES(CacheOperations);
UPD_DB_ENGINES(ObsoleteMedia);

}  // namespace
