// A remote cache converging on the central one: both answer a complete-cache checksum request,
// the central lists are compared with the remote's, and the send and delete lists are applied
// with plain file operations, after which `diff -rq` finds the two caches equal. Also: request
// folders that try to leave the configured cache are refused, and links are never walked.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/cache/CacheTestSupport.h"

namespace fs = std::filesystem;
using UpdatePatches::BinaryV11;
using UpdatePatches::CacheOpReq;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

namespace {

constexpr const char* kRel16 = "11.0.0";
constexpr const char* kRel15 = "10.0.0";

// Has to run before a request is answered, because a root in the request that lies outside the
// configured cache is refused. A failed ASSERT_TRUE leaves only this helper; the calling test
// carries on.
void SetCacheRoot(const std::string& root) {
    ASSERT_TRUE(QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                                          platform::settings::kHomeValue, root));
}

// Takes the first matching folder, and directory order is unspecified, so call it while the
// release holds a single feature-release folder. The tests therefore look the name up before they
// add SP8_1234_R3 or the SP11_1_R1 link. An empty result means that no name matched.
std::string FeatureFolder(const std::string& root) {
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "QDMedia" / kRel16)) {
        if (upd::cache::IsFeatureReleaseFolderName(entry.path().filename().string())) {
            return entry.path().filename().string();
        }
    }
    return {};
}

// A complete-cache request as the central server sends it: its own release with the feature
// release folder, and release 15.
CacheOpReq CompleteRequest(const std::string& root, const std::string& folder) {
    CacheOpReq request;
    RemClientInfo info;
    // The root goes in exactly as given, which lets the traversal test pass roots that are
    // relative, empty or outside the cache.
    info.SetString(RemClientInfo::kCachePath, root);
    request.SetObject(CacheOpReq::kRemClientInfo, info);
    FilesForRel newest;
    newest.SetInt(FilesForRel::kRelId, 16);
    newest.SetString(FilesForRel::kSPFolderName, folder);
    UpdatePatches::SPVersion version;
    // The number matches the service pack 10 that GenerateBoth asks the generator for. Release 15
    // gets neither a version nor a folder name here.
    version.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
    newest.SetObject(FilesForRel::kSPVersion, version);
    FilesForRel older;
    older.SetInt(FilesForRel::kRelId, 15);
    request.SetObjectList(CacheOpReq::kFilesForRel, std::vector<FilesForRel>{newest, older});
    request.SetInt(CacheOpReq::kCompleteCache, 1);
    return request;
}

// The result of GetObjectList is not looked at, so an empty list does not tell whether the field
// was set. A test that cares asks isSet as well.
std::vector<FilesForRel> Answer(const CacheOpReq& reply) {
    std::vector<FilesForRel> list;
    reply.GetObjectList(CacheOpReq::kFilesForRel, list);
    return list;
}

// Rebuilds file paths, relative to a cache root, from the fields of an answer. Since the root is
// left out, the same path can be joined to Cache() as the source and to Remote() as the target.
// The folder layout is repeated here by hand and has to follow the one the generator writes.
std::vector<std::string> Paths(const FilesForRel& rel) {
    std::vector<std::string> paths;
    const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
    std::vector<FilesForOS> oses;
    rel.GetObjectList(FilesForRel::kFilesForOS, oses);
    for (const FilesForOS& os : oses) {
        const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
        // From release 16 on only the media list is read; older releases use the three File lists
        // and ignore media. A missing release id counts as 0 and so takes the older layout.
        if (relId >= 16) {
            // The base ends at Unix/ or Windows/, so ids 1 and 3 give the same base. Whatever lies
            // below, such as BinaryPayload, has to come from the media path itself.
            const std::string base = std::string("QDMedia/") + kRel16 + "/" +
                                     rel.GetStringOr(FilesForRel::kSPFolderName) + "/" +
                                     (IsUnix(osId) ? "Unix/" : "Windows/");
            std::vector<BinaryV11> media;
            os.GetObjectList(FilesForOS::kMediaFiles, media);
            for (const BinaryV11& m : media) {
                paths.push_back(base + m.GetStringOr(BinaryV11::kPath));
            }
            continue;
        }
        const std::string base = std::string("QDUpdates/") + kRel15 + "/" + GetOSNameFromId(osId);
        const std::pair<int, std::string> lists[] = {{FilesForOS::kSPFiles, "/ServicePacks/SP10/"},
                                                     {FilesForOS::kLooseUpdateFiles, "/Updates/"},
                                                     {FilesForOS::kInstallerFiles, "/"}};
        for (const auto& [position, folder] : lists) {
            std::vector<File> files;
            os.GetObjectList(position, files);
            for (const File& f : files) {
                paths.push_back(base + folder + f.GetStringOr(File::kName));
            }
        }
    }
    return paths;
}

// The standard CRC-32 of a file by zlib, in the checksum text of its OS.
std::string ZlibChecksum(const std::string& path, int osId) {
    // Reads the whole file into memory. A file that cannot be opened gives no bytes and so the
    // same text as an empty one; a matching sum alone does not prove that the file was there.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    char text[32];
    // Unix text is the complement of the CRC as eight padded hex digits, Windows text the plain
    // CRC in decimal. An empty file has CRC 0, which gives "0xffffffff" on Unix and "0" on
    // Windows. The mask is needed where unsigned long has 64 bits, since the complement would
    // otherwise print sixteen digits.
    if (IsUnix(osId)) {
        std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(~crc & 0xFFFFFFFFu));
    } else {
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(crc));
    }
    return text;
}

// Returns the raw status of std::system, so compare it with 0 only. For diff, 0 means that no
// difference was found; a difference, or a command that could not run, gives another value.
// Callers put paths in single quotes, so a path must not contain one.
int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// Adds a second cache beside the one of CacheTest, both below m_dir. The base constructor has
// already set the instance home and the release table when a test body starts.
class CacheSyncTest : public cachetest::CacheTest {
  protected:
    std::string Remote() const { return m_dir.str() + "/remote"; }

    // The central cache, and with `remote` the same cache again as the remote one.
    void GenerateBoth(bool remote = true) {
        // With `remote` false the cache is smaller and has no folder for OS 3, which the test of
        // named OSes depends on. Kinds 15 and 16 are written and 14 is not, although the release
        // table knows it.
        samplecache::SampleOptions options;
        options.kinds = {"15", "16"};
        options.spVersions = {10};
        options.updatesPerOS = remote ? 2 : 1;
        options.spUpdatesPerOS = remote ? 2 : 1;
        // The convergence needs both Windows ids (which share one folder) and a Unix one.
        options.osIds = remote ? std::vector<int>{1, 3, 16} : std::vector<int>{1, 16};
        Generate(options);
        if (!remote) {
            return;
        }
        // Generate took the options by value, so the root it set is not visible here and the
        // remote one has to be given. All other options stay the same, which is what makes the two
        // trees comparable.
        options.root = Remote();
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    }

    // Points the configured cache at `root` before asking, as the request would be refused
    // otherwise. The setting stays there afterwards. The call is expected to return true even when
    // a file could not be read; that shows only in kErrorStr.
    CacheOpReq Checksums(const std::string& root, const std::string& folder) {
        SetCacheRoot(root);
        CacheOpReq request = CompleteRequest(root, folder);
        CacheOpReq reply;
        QDUpdateCache cache(7, true);
        EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
        return reply;
    }
};

TEST_F(CacheSyncTest, MutatedRemoteConvergesOnTheCentralCache) {
    GenerateBoth();
    const std::string folder = FeatureFolder(Cache());
    ASSERT_FALSE(folder.empty());
    // Both requests carry this one name, and Paths puts it into paths used for both caches, so the
    // two folders have to be called the same.
    ASSERT_EQ(folder, FeatureFolder(Remote()));
    const fs::path central16 = fs::path(Cache()) / "QDMedia" / kRel16 / folder;
    const fs::path remote16 = fs::path(Remote()) / "QDMedia" / kRel16 / folder;
    const fs::path remote15 = fs::path(Remote()) / "QDUpdates" / kRel15;

    // A file deleted, one changed, extras added, an old feature release, an empty file on the
    // central side only, and a changed file that cannot be read.
    std::vector<fs::path> payloadFiles;
    // The paths are collected first and changed afterwards, because changing a folder during
    // iteration leaves it unspecified what the iterator sees. Which two files come first does not
    // matter.
    for (const auto& e : fs::recursive_directory_iterator(remote16 / "Windows/BinaryPayload")) {
        if (e.is_regular_file()) {
            payloadFiles.push_back(e.path());
        }
    }
    ASSERT_GE(payloadFiles.size(), 2u);
    fs::remove(payloadFiles[0]);
    testsupport::WriteFile(payloadFiles[1], "changed on the remote\n");
    const std::string unixOS = GetOSNameFromId(16);
    // This file and extra.txt below are the two entries expected in the delete list. The old.dll
    // file is not one of them: its whole folder is reported as obsolete instead.
    testsupport::WriteFile(remote16 / "Unix" / unixOS / "extra.so", "extra\n");
    testsupport::WriteFile(remote15 / GetOSNameFromId(1) / "Updates" / "extra.txt", "extra\n");
    testsupport::WriteFile(fs::path(Remote()) / "QDMedia" / kRel16 / "SP8_1234_R3/Windows/old.dll",
                           "old feature release\n");
    testsupport::WriteFile(central16 / "Windows/BinaryPayload32/empty.dat", "");
    std::vector<fs::path> looseFiles;
    for (const auto& e :
         fs::recursive_directory_iterator(remote15 / GetOSNameFromId(3) / "Updates")) {
        if (e.is_regular_file()) {
            looseFiles.push_back(e.path());
        }
    }
    ASSERT_FALSE(looseFiles.empty());
    // A socket stands in its place: listed, but it cannot be opened for reading, also by root.
    // It is bound at a short path (socket paths are short) and moved into place.
    {
        const fs::path socketPath = m_dir / "s";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly smaller, because strcpy also writes the terminating null into sun_path.
        ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socketPath.c_str());
        // Binding creates the socket file, and closing the descriptor leaves it on disk, so it can
        // be moved afterwards. Both places are below m_dir because a rename does not work across
        // file systems.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        fs::remove(looseFiles[0]);
        fs::rename(socketPath, looseFiles[0]);
    }
    // Shows that the caches really differ at this point; otherwise the final comparison could
    // succeed without any synchronising.
    ASSERT_NE(Shell("diff -rq '" + Cache() + "' '" + Remote() + "' > /dev/null 2>&1"), 0);

    CacheOpReq centralReply = Checksums(Cache(), folder);
    CacheOpReq remoteReply = Checksums(Remote(), folder);
    std::vector<FilesForRel> central = Answer(centralReply);
    std::vector<FilesForRel> remote = Answer(remoteReply);
    ASSERT_EQ(central.size(), 2u);
    EXPECT_FALSE(centralReply.isSet(CacheOpReq::kErrorStr));
    // The remote could not read one of its files: it says so and answers what it could read.
    EXPECT_TRUE(remoteReply.isSet(CacheOpReq::kErrorStr));

    // Every checksum the central cache answered agrees with zlib.
    size_t checked = 0;
    for (const FilesForRel& rel : central) {
        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            // A copy of the release with just this OS makes Paths return the files of one OS, in
            // the order in which the sums are collected below.
            FilesForRel one(rel);
            one.SetObjectList(FilesForRel::kFilesForOS, std::vector<FilesForOS>{os});
            std::vector<std::string> paths = Paths(one);
            std::vector<std::string> sums;
            for (int position : {FilesForOS::kSPFiles, FilesForOS::kLooseUpdateFiles,
                                 FilesForOS::kInstallerFiles}) {
                std::vector<File> files;
                os.GetObjectList(position, files);
                for (const File& f : files) {
                    sums.push_back(f.GetStringOr(File::kChecksum));
                }
            }
            std::vector<BinaryV11> media;
            os.GetObjectList(FilesForOS::kMediaFiles, media);
            for (const BinaryV11& m : media) {
                sums.push_back(m.GetStringOr(BinaryV11::kChecksum));
            }
            // The sums come from all four lists, but Paths reads only those of the release's
            // layout. Equal sizes therefore also show that the other lists are empty, for instance
            // that release 16 answers no loose updates.
            ASSERT_EQ(paths.size(), sums.size());
            for (size_t i = 0; i < paths.size(); ++i) {
                EXPECT_EQ(sums[i], ZlibChecksum(Cache() + "/" + paths[i], osId)) << paths[i];
                ++checked;
            }
        }
    }
    // Keeps the loops above from passing on answers that list few files or none.
    EXPECT_GT(checked, 40u);

    std::vector<std::string> obsolete;
    remoteReply.GetStringList(CacheOpReq::kObsoleteSPFolders, obsolete);
    EXPECT_EQ(obsolete, std::vector<std::string>{"SP8_1234_R3"});

    QDUpdateCache cache(7, true);
    std::vector<FilesForRel> send;
    std::vector<FilesForRel> remove;
    std::vector<FilesForRel> remoteOnly;
    // The send list holds what the remote lacks or has with another checksum, the delete list what
    // only the remote has. The lists use the same message types as the answers, so Paths can turn
    // them into paths as well.
    ASSERT_TRUE(cache.CompareCacheFiles(&central, &remote, &send, &remove, false, &remoteOnly));
    EXPECT_TRUE(remoteOnly.empty());

    // Apply with plain file operations.
    size_t sent = 0;
    size_t deleted = 0;
    for (const FilesForRel& rel : send) {
        for (const std::string& path : Paths(rel)) {
            // The path is built from message fields, so it is checked before it is joined to a
            // root and touches the disk.
            ASSERT_TRUE(upd::cache::IsSafeRelativeName(path)) << path;
            const fs::path target = fs::path(Remote()) / path;
            fs::create_directories(target.parent_path());
            // copy_file without options fails on an existing target, and one target is the socket,
            // so the old entry goes first. Removing a missing file just returns false, which suits
            // the files the remote never had.
            fs::remove(target);
            fs::copy_file(fs::path(Cache()) / path, target);
            ++sent;
        }
    }
    for (const FilesForRel& rel : remove) {
        for (const std::string& path : Paths(rel)) {
            ASSERT_TRUE(upd::cache::IsSafeRelativeName(path)) << path;
            // fs::remove returns false for a missing file, so this fails if a path is listed twice
            // or names something that the remote does not have.
            EXPECT_TRUE(fs::remove(fs::path(Remote()) / path)) << path;
            ++deleted;
        }
    }
    for (const std::string& name : obsolete) {
        // Has to come before remove_all, which deletes recursively: an empty name would stand for
        // the release folder itself and take the current feature release with it.
        ASSERT_TRUE(upd::cache::IsFeatureReleaseFolderName(name));
        fs::remove_all(fs::path(Remote()) / "QDMedia" / kRel16 / name);
    }
    EXPECT_GE(sent, 4u);  // the deleted, changed, unreadable and empty files at least
    EXPECT_EQ(deleted, 2u);
    // diff also reports a folder found on one side only, so the obsolete folder itself has to be
    // gone and not just its file.
    EXPECT_EQ(Shell("diff -rq '" + Cache() + "' '" + Remote() + "'"), 0);
}

TEST_F(CacheSyncTest, TraversalInRequestFieldsIsRefused) {
    GenerateBoth(false);
    const std::string folder = FeatureFolder(Cache());
    SetCacheRoot(Cache());
    const fs::path outside = m_dir / "outside";
    // The outside folder copies the layout of a real cache. If such a root were accepted there
    // would be a payload file to answer, so an empty answer means refusal and not merely that
    // nothing was found.
    testsupport::WriteFile(outside / "QDMedia" / kRel16 / folder / "Windows/BinaryPayload/x.dll",
                           "x\n");
    testsupport::WriteFile(outside / "secret.txt", "secret\n");
    QDUpdateCache cache(7, true);

    struct Case {
        std::string root;
        std::string folderName;
        std::string addSync;
    };
    // The second root begins with the text of the configured cache but resolves to its sibling, so
    // comparing prefixes without resolving ".." would let it through.
    const std::vector<Case> refusedRoots = {
        {outside.string(), folder, ""},
        {Cache() + "/../outside", folder, ""},
        {"outside", folder, ""},
        {"", folder, ""},
    };
    for (const Case& c : refusedRoots) {
        CacheOpReq request = CompleteRequest(c.root, c.folderName);
        CacheOpReq reply;
        // A refusal is not a failed call: the return value stays true, and the caller learns of it
        // from the empty list and kErrorStr.
        EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
        EXPECT_TRUE(Answer(reply).empty()) << c.root;
        EXPECT_TRUE(reply.isSet(CacheOpReq::kErrorStr)) << c.root;
        // A fresh reply, so that nothing left by the first call can affect the check of the second
        // entry point.
        CacheOpReq reply2;
        EXPECT_TRUE(cache.CalculateCheckSumForCacheFiles(request, reply2));
        EXPECT_TRUE(Answer(reply2).empty()) << c.root;
    }
    for (const std::string& name : std::vector<std::string>{"../../outside", "SP10/../../..",
                                                            "/etc", "SP10_1_R1/..", "Windows"}) {
        CacheOpReq request = CompleteRequest(Cache(), name);
        CacheOpReq reply;
        EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
        // Only release 16 uses the folder name, so release 15 may still be answered.
        for (const FilesForRel& rel : Answer(reply)) {
            EXPECT_NE(rel.GetIntOr(FilesForRel::kRelId, 0), 16) << name;
        }
        EXPECT_TRUE(reply.isSet(CacheOpReq::kErrorStr)) << name;
        // The real feature-release folder is still in this cache. Measured against a refused name
        // it could look outdated, and a caller applying the obsolete list would then delete the
        // current release.
        EXPECT_FALSE(reply.isSet(CacheOpReq::kObsoleteSPFolders)) << name;
    }
    for (const std::string& addSync :
         std::vector<std::string>{outside.string(), Cache() + "/../outside", "relative", "/"}) {
        // No release is asked for: only the additional-sync folder is looked at.
        CacheOpReq request = CompleteRequest(Cache(), folder);
        // With no releases in the request, the error expected below can come only from the
        // additional-sync folder.
        request.SetObjectList(CacheOpReq::kFilesForRel, std::vector<FilesForRel>{});
        CNMessageBase* info = request.GetObject(CacheOpReq::kRemClientInfo);
        info->SetString(RemClientInfo::kAdditionalSyncFolder, addSync);
        request.SetInt(CacheOpReq::kAdditionalMedia, 1);
        CacheOpReq reply;
        EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
        EXPECT_FALSE(reply.isSet(CacheOpReq::kAdditionalSyncFiles)) << addSync;
        EXPECT_TRUE(reply.isSet(CacheOpReq::kErrorStr)) << addSync;
    }
    // An additional-sync folder inside the cache is answered.
    testsupport::WriteFile(fs::path(Cache()) / "AddSync/a.txt", "a\n");
    CacheOpReq request = CompleteRequest(Cache(), folder);
    request.GetObject(CacheOpReq::kRemClientInfo)
        ->SetString(RemClientInfo::kAdditionalSyncFolder, Cache() + "/AddSync");
    request.SetInt(CacheOpReq::kAdditionalMedia, 1);
    CacheOpReq reply;
    EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
    ASSERT_TRUE(reply.isSet(CacheOpReq::kAdditionalSyncFiles));
    std::vector<File> files;
    reply.GetObject(CacheOpReq::kAdditionalSyncFiles)->GetObjectList(1, files);
    ASSERT_EQ(files.size(), 1u);
    // The name is relative to the additional-sync folder and not to the cache, so it is "a.txt"
    // without "AddSync/". The checksum uses the decimal Windows form, hence OS id 1 below.
    EXPECT_EQ(files[0].GetStringOr(File::kName), "a.txt");
    EXPECT_EQ(files[0].GetStringOr(File::kChecksum), ZlibChecksum(Cache() + "/AddSync/a.txt", 1));
}

TEST_F(CacheSyncTest, LinksAreNeverWalked) {
    GenerateBoth(false);
    const std::string folder = FeatureFolder(Cache());
    SetCacheRoot(Cache());
    const fs::path outside = m_dir / "outside";
    testsupport::WriteFile(outside / "secret.txt", "secret\n");
    // Gives the outside folder the inner layout of a feature release, so that following the
    // SP11_1_R1 link would turn up a payload file.
    testsupport::WriteFile(outside / "Windows/BinaryPayload/secret.dll", "secret\n");
    const fs::path release = fs::path(Cache()) / "QDMedia" / kRel16;
    // A file link, a folder link inside the payload, and a feature-release folder that is a link.
    fs::create_symlink(outside / "secret.txt",
                       release / folder / "Windows/BinaryPayload32/link.dll");
    fs::create_symlink(outside, release / folder / "Windows/BinaryPayload32/linkdir");
    fs::create_symlink(outside, release / "SP11_1_R1");
    fs::create_symlink(outside / "secret.txt", fs::path(Cache()) / "QDUpdates" / kRel15 /
                                                   GetOSNameFromId(1) / "Updates" / "link.txt");

    QDUpdateCache cache(7, true);
    CacheOpReq request = CompleteRequest(Cache(), folder);
    CacheOpReq reply;
    EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(request, reply));
    for (const FilesForRel& rel : Answer(reply)) {
        for (const std::string& path : Paths(rel)) {
            // The first check catches a link listed under its own name or walked as a folder, the
            // second anything reached through one. The paths are relative to the cache, so the
            // name of the temporary folder cannot cause a match.
            EXPECT_EQ(path.find("link"), std::string::npos) << path;
            EXPECT_EQ(path.find("secret"), std::string::npos) << path;
        }
    }
    std::vector<std::string> obsolete;
    reply.GetStringList(CacheOpReq::kObsoleteSPFolders, obsolete);
    EXPECT_TRUE(obsolete.empty());  // a link is no feature-release folder to delete

    // Now the link is itself the requested folder. Its name has the form of a release folder, so
    // it is being a link that has to keep release 16 out of the answer.
    CacheOpReq linked = CompleteRequest(Cache(), "SP11_1_R1");
    CacheOpReq linkedReply;
    EXPECT_TRUE(cache.CalculateCheckSumForComplCacheFiles(linked, linkedReply));
    for (const FilesForRel& rel : Answer(linkedReply)) {
        EXPECT_NE(rel.GetIntOr(FilesForRel::kRelId, 0), 16);
    }
}

}  // namespace

namespace {

TEST_F(CacheSyncTest, ReleaseFifteenWithoutServicePackStillListsUpdatesAndInstallerFiles) {
    GenerateBoth(false);
    const fs::path os = fs::path(Cache()) / "QDUpdates" / kRel15 / GetOSNameFromId(1);
    // The ServicePacks folder stays but no longer holds SP10. The files under Retired must not be
    // taken for service-pack files, and their absence must not end the listing early.
    fs::rename(os / "ServicePacks/SP10", os / "ServicePacks/Retired");
    testsupport::WriteFile(os / "setup.exe", "installer\n");
    QDUpdateCache cache(7, true);
    std::vector<File> sp, loose, installer;
    std::vector<BinaryV11> media;
    // Works directly on one OS folder, without a request and without SetCacheRoot. The last two
    // arguments are the release id and the OS id.
    EXPECT_TRUE(cache.CalculateFileCheckSumForOS(os.string(), sp, loose, installer, media, 15, 1));
    EXPECT_TRUE(sp.empty());
    EXPECT_FALSE(loose.empty());
    // Exactly one entry: files in the Updates and ServicePacks subfolders must not appear among
    // the installer files.
    ASSERT_EQ(installer.size(), 1u);
    EXPECT_EQ(installer[0].GetStringOr(File::kName), "setup.exe");
    EXPECT_EQ(installer[0].GetStringOr(File::kChecksum),
              ZlibChecksum((os / "setup.exe").string(), 1));
}

TEST_F(CacheSyncTest, CacheRequestCutsAMediaRootAndAnswersTheNamedOSes) {
    GenerateBoth(false);
    SetCacheRoot(Cache());
    CacheOpReq request;
    RemClientInfo info;
    // The path points into the release 16 media, while the request asks for release 15, which
    // lives under QDUpdates. It is found only if "/QDMedia/11.0.0" is cut off and the cache root
    // remains.
    info.SetString(RemClientInfo::kCachePath, Cache() + "/QDMedia/" + kRel16);
    request.SetObject(CacheOpReq::kRemClientInfo, info);
    const auto rel = [](int relId, std::vector<int> osIds) {
        FilesForRel r;
        r.SetInt(FilesForRel::kRelId, relId);
        std::vector<FilesForOS> oses;
        for (int id : osIds) {
            FilesForOS os;
            os.SetInt(FilesForOS::kOsId, id);
            oses.push_back(os);
        }
        r.SetObjectList(FilesForRel::kFilesForOS, oses);
        return r;
    };
    request.SetObjectList(CacheOpReq::kFilesForRel,
                          std::vector<FilesForRel>{rel(14, {1}), rel(15, {1, 0, 3, 99})});
    QDUpdateCache cache(7, true);
    CacheOpReq reply;
    EXPECT_TRUE(cache.CalculateCheckSumForCacheFiles(request, reply));
    const std::vector<FilesForRel> answer = Answer(reply);
    // Release 14 is in the release table but has no files in this cache, so it drops out of the
    // answer instead of appearing with an empty list.
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].GetIntOr(FilesForRel::kRelId, 0), 15);
    std::vector<FilesForOS> oses;
    answer[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 1u);  // OS 3 has no folder in this cache; 0 and 99 are refused
    EXPECT_EQ(oses[0].GetIntOr(FilesForOS::kOsId, 0), 1);
    // Missing folders and refused OS ids are passed over without an error text, unlike a refused
    // root.
    EXPECT_FALSE(reply.isSet(CacheOpReq::kErrorStr));

    CacheOpReq empty;
    CacheOpReq emptyReply;
    EXPECT_TRUE(cache.CalculateCheckSumForCacheFiles(empty, emptyReply));
    // A request without any fields still gets the release list set, though empty, and no error.
    // This sets it apart from a refused root, where kErrorStr is set.
    EXPECT_TRUE(emptyReply.isSet(CacheOpReq::kFilesForRel));
    EXPECT_TRUE(Answer(emptyReply).empty());
    EXPECT_FALSE(emptyReply.isSet(CacheOpReq::kErrorStr));
}

}  // namespace
