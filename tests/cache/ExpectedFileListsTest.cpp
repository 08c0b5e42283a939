// The expected file lists of a release and OS (media, loose updates, update packs, installer
// files) on generated caches, checked against zlib; the whole cache request, and its
// additional-sync checksums, which must fail the request rather than read as an empty folder.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/MediaFileSource.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"

namespace fs = std::filesystem;
using UpdatePatches::AdditionalSyncFilesList;
using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::PackageDesc;

namespace {

int g_listerCalls = 0;
std::string g_listerFolder;
std::vector<std::vector<uint32_t>> g_listerIds;  // the package ids of each call, as given

// Stands in for the install-media computation: no media files; package 1 depends on 702.
bool TestLister(std::string folder, int, int, uint64_t, std::vector<uint32_t>& ids,
                std::vector<BinaryV11>&, bool) {
    ++g_listerCalls;
    g_listerFolder = folder;
    g_listerIds.push_back(ids);
    if (std::find(ids.begin(), ids.end(), 1u) != ids.end() ||
        std::find(ids.begin(), ids.end(), 7u) != ids.end()) {
        ids.push_back(702);
    }
    return true;
}

std::string ZlibChecksum(const fs::path& path, bool unix) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    char text[32];
    if (unix) {
        std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(~crc & 0xFFFFFFFFu));
    } else {
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(crc));
    }
    return text;
}

std::vector<std::string> Names(const std::vector<File>& files) {
    std::vector<std::string> names;
    for (const File& f : files) {
        names.push_back(f.GetStringOr(File::kName));
    }
    return names;
}

class ExpectedFileListsTest : public cachetest::CacheTest {
  protected:
    ExpectedFileListsTest() {
        upd::cache::SetMediaFileLister(&TestLister);
        g_listerIds.clear();
    }
    ~ExpectedFileListsTest() override { upd::cache::SetMediaFileLister(nullptr); }

    void GenerateMedia() {
        samplecache::SampleOptions options;
        options.kinds = {"16"};
        options.spVersions = {10};
        options.cuPacks = 2;
        Generate(options);
        for (const auto& e : fs::directory_iterator(fs::path(Cache()) / "QDMedia/11.0.0")) {
            m_folder = e.path().filename().string();
        }
        ASSERT_TRUE(upd::cache::IsFeatureReleaseFolderName(m_folder));
        m_windows = fs::path(Cache()) / "QDMedia/11.0.0" / m_folder / "Windows";
    }

    std::string m_folder;
    fs::path m_windows;
};

TEST_F(ExpectedFileListsTest, RemoteSyncListsEveryLooseUpdatePackAndInstallerFile) {
    GenerateMedia();
    QDUpdateCache cache(5, true);
    _SPVersion sp;
    std::vector<PackageDesc> packages(1);
    packages[0].SetInt(PackageDesc::kPackageId, 1);
    std::vector<File> spFiles, loose, installer;
    std::vector<BinaryV11> media;
    const std::string path = (m_windows / "BinaryPayload/LooseUpdates").string() + "/";
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(path, 16, 3, 3, sp, &packages, &spFiles, &loose,
                                             &installer, &media, false, ""));
    EXPECT_EQ(g_listerFolder, m_windows.string());
    ASSERT_EQ(packages.size(), 2u);  // the dependent package came back
    EXPECT_EQ(packages[1].GetIntOr(PackageDesc::kPackageId, 0), 702);
    EXPECT_TRUE(spFiles.empty());
    EXPECT_TRUE(loose.empty());
    EXPECT_TRUE(installer.empty());
    bool update = false, pack1 = false, pack2 = false, setup = false;
    for (const BinaryV11& m : media) {
        const std::string p = m.GetStringOr(BinaryV11::kPath);
        ASSERT_EQ(p.rfind("BinaryPayload/LooseUpdates/", 0), 0u) << p;
        // A pack's entries are named by its install map (its updates' files relative to the
        // pack); the pack's own install map, the loose updates and installer files lie where
        // their entries say and must carry their zlib CRC.
        std::string local = p;
        for (char& c : local) {
            c = c == '\\' ? '/' : c;
        }
        const bool inPack = local.find("/CU") != std::string::npos;
        if (!inPack || local.find("CumulativeUpdatePackInstallMap.xml") != std::string::npos) {
            EXPECT_EQ(m.GetStringOr(BinaryV11::kChecksum), ZlibChecksum(m_windows / local, false))
                << p;
        }
        update = update || p.find("LooseUpdates/Updates/") != std::string::npos;
        pack1 = pack1 || p.find("LooseUpdates/CU1/") != std::string::npos;
        pack2 = pack2 || p.find("LooseUpdates/CU2/") != std::string::npos;
        setup = setup || p.find("Installer/setup") != std::string::npos;
    }
    EXPECT_TRUE(update && pack1 && pack2 && setup);

    // An install-updates job up to CU1 lists only that pack and the installer files.
    std::vector<BinaryV11> job;
    std::vector<PackageDesc> none;
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(path, 16, 3, 3, sp, &none, &spFiles, &loose,
                                             &installer, &job, true, "CU1"));
    bool onlyCU1 = !job.empty();
    for (const BinaryV11& m : job) {
        const std::string p = m.GetStringOr(BinaryV11::kPath);
        onlyCU1 = onlyCU1 && p.find("/CU2/") == std::string::npos &&
                  p.find("LooseUpdates/Updates/") == std::string::npos;
    }
    EXPECT_TRUE(onlyCU1);
}

TEST_F(ExpectedFileListsTest, EmptyPackageFolderAndMissingMediaComputation) {
    GenerateMedia();
    QDUpdateCache cache(5, true);
    _SPVersion sp;
    std::vector<PackageDesc> packages;
    std::vector<File> spFiles, loose, installer;
    std::vector<BinaryV11> media;
    fs::create_directories(m_dir / "empty/BinaryPayload");
    g_listerCalls = 0;
    EXPECT_TRUE(cache.ReadCacheFilesPerRelOS((m_dir / "empty").string(), 16, 3, 3, sp, &packages,
                                             &spFiles, &loose, &installer, &media, false, ""));
    EXPECT_TRUE(media.empty());
    EXPECT_TRUE(packages.empty());
    EXPECT_EQ(g_listerCalls, 0);
    upd::cache::SetMediaFileLister(nullptr);
    EXPECT_FALSE(cache.ReadCacheFilesPerRelOS((m_windows / "BinaryPayload/LooseUpdates").string(),
                                              16, 3, 3, sp, &packages, &spFiles, &loose, &installer,
                                              &media, false, ""));
}

TEST_F(ExpectedFileListsTest, FilingTwoOSesOfOneRelease) {
    QDUpdateCache cache(5, true);
    std::vector<FilesForRel> releases;
    std::vector<File> a{}, b{}, c{};
    std::vector<BinaryV11> m{};
    cache.ConvertCacheFilesPerRelOS(16, 1, a, b, c, m, releases);
    cache.ConvertCacheFilesPerRelOS(16, 3, a, b, c, m, releases);
    ASSERT_EQ(releases.size(), 1u);
    std::vector<FilesForOS> oses;
    releases[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 2u);
    EXPECT_EQ(oses[1].GetIntOr(FilesForOS::kOsId, 0), 3);
}

// A release-15 cache of the install-map layout for OS 16 below `root`: one service pack with an
// update, two loose updates and an update pack, binaries of packages 1002, 1003 and 51 in turn.
std::string WriteRelease15(const std::string& root, int spVersions, int updates) {
    samplecache::SampleOptions options;
    options.root = root;
    options.kinds = {"15"};
    options.installMaps = true;
    options.osIds = {16};
    options.spVersions.clear();
    for (int i = 0; i < spVersions; ++i) {
        options.spVersions.push_back(10 + i);
    }
    options.spUpdatesPerOS = 1;
    options.updatesPerOS = updates;
    options.filesPerUpdate = 3;
    options.packageIds = {1002, 1003, 51};
    options.cuPacks = updates > 0 ? 1 : 0;
    samplecache::SampleManifest manifest;
    std::string error;
    EXPECT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
    return root + "/QDUpdates/10.0.0/" + GetOSNameFromId(16);
}

// The files below `folder` that find lists for the shell expression, relative to it, sorted.
std::vector<std::string> Found(const std::string& folder, const std::string& expression) {
    const auto found =
        testsupport::RunShell("cd '" + folder + "' && find " + expression +
                              " -type f 2>/dev/null | sed 's|^\\./||' | LC_ALL=C sort");
    std::vector<std::string> names;
    std::istringstream in(found.output);
    for (std::string line; std::getline(in, line);) {
        names.push_back(line);
    }
    return names;
}

// The names of a list, sorted; each entry's checksum is zlib's CRC-32 of the file below `base`.
std::vector<std::string> CheckedNames(const std::vector<File>& files, const fs::path& base) {
    std::vector<std::string> names;
    for (const File& f : files) {
        const std::string name = f.GetStringOr(File::kName);
        EXPECT_EQ(f.GetStringOr(File::kChecksum), ZlibChecksum(base / name, true)) << name;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Release 15: the service pack's files below its folder, the loose updates' below "Updates", the
// installer files below the OS folder, only for package 1002; no media, no further packages.
TEST_F(ExpectedFileListsTest, Release15ListsServicePackLooseAndInstallerFiles) {
    const std::string folder = WriteRelease15(Cache(), 2, 2);
    QDUpdateCache cache(5, true);
    platform::log::LogCapture log(1);
    _SPVersion sp;
    std::vector<PackageDesc> packages(1);
    packages[0].SetInt(PackageDesc::kPackageId, 1002);
    std::vector<File> spFiles, loose, installer;
    std::vector<BinaryV11> media;
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(folder, 15, 16, 16, sp, &packages, &spFiles, &loose,
                                             &installer, &media, false, ""));
    EXPECT_EQ(sp.getMajorNum(), 11);  // the highest service pack
    EXPECT_EQ(packages.size(), 1u);
    EXPECT_TRUE(media.empty());
    const std::string others = " ! -path '*/Package1003/*' ! -path '*/Package51/*'";
    const std::string spFolder = folder + "/ServicePacks/SP11";
    EXPECT_EQ(CheckedNames(spFiles, spFolder),
              Found(spFolder, ". ! -path './UpdateINI/*'" + others));
    EXPECT_EQ(CheckedNames(loose, folder + "/Updates"), Found(folder + "/Updates", "." + others));
    EXPECT_EQ(
        CheckedNames(installer, folder),
        Found(folder, "Installer InstallFileCheckSum.xml InstallFileCheckSum.xml.description"));
    EXPECT_FALSE(loose.empty());
    EXPECT_GT(log.Count("Checking if any update pack exists at ["), 0u);

    // A service pack and no loose updates: the service pack's list is enough for the installer
    // files, read from the OS folder itself.
    const std::string spOnly = WriteRelease15(m_dir.str() + "/sponly", 1, 0);
    spFiles.clear();
    loose.clear();
    installer.clear();
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(spOnly, 15, 16, 16, sp, &packages, &spFiles, &loose,
                                             &installer, &media, false, ""));
    EXPECT_FALSE(spFiles.empty());
    EXPECT_TRUE(loose.empty());
    EXPECT_EQ(
        CheckedNames(installer, spOnly),
        Found(spOnly, "Installer InstallFileCheckSum.xml InstallFileCheckSum.xml.description"));

    // Nothing at all: no installer files either, though InstallFileCheckSum.xml is there.
    const std::string nothing = WriteRelease15(m_dir.str() + "/nothing", 0, 0);
    ASSERT_TRUE(fs::exists(nothing + "/InstallFileCheckSum.xml"));
    spFiles.clear();
    installer.clear();
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(nothing, 15, 16, 16, sp, &packages, &spFiles, &loose,
                                             &installer, &media, false, ""));
    EXPECT_TRUE(spFiles.empty() && loose.empty() && installer.empty() && media.empty());
}

// A whole cache request for release 15: the OS folder comes from the release's name, the three
// lists are those of the release and OS, and an OS without files is left out.
TEST_F(ExpectedFileListsTest, WholeRequestForRelease15) {
    const std::string folder = WriteRelease15(Cache(), 1, 2);
    QDUpdateCache cache(5, true);
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, 15);
    std::vector<FilesForOS> oses(2);
    oses[0].SetInt(FilesForOS::kOsId, 16);
    oses[1].SetInt(FilesForOS::kOsId, 1);  // no folder in the cache
    for (FilesForOS& os : oses) {
        os.SetIntList(FilesForOS::kPackageIds, std::vector<int>{1002});
    }
    rel.SetObjectList(FilesForRel::kFilesForOS, oses);
    std::vector<FilesForRel> requested{rel};
    std::vector<PackageDesc> packages;
    std::vector<FilesForRel> output;
    ASSERT_TRUE(cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output, "rc",
                                           "", nullptr, false, "", nullptr, nullptr, ""));
    EXPECT_EQ(packages.size(), 2u);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].GetIntOr(FilesForRel::kRelId, 0), 15);
    std::vector<FilesForOS> listed;
    output[0].GetObjectList(FilesForRel::kFilesForOS, listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetIntOr(FilesForOS::kOsId, 0), 16);

    // The same lists as the release and OS read directly.
    _SPVersion sp;
    std::vector<PackageDesc> own(1);
    own[0].SetInt(PackageDesc::kPackageId, 1002);
    std::vector<File> spFiles, loose, installer;
    std::vector<BinaryV11> media;
    ASSERT_TRUE(cache.ReadCacheFilesPerRelOS(folder, 15, 16, 0, sp, &own, &spFiles, &loose,
                                             &installer, &media, false, ""));
    struct ListCase {
        int position;
        const std::vector<File>& direct;
    };
    for (const ListCase& c :
         {ListCase{FilesForOS::kSPFiles, spFiles}, ListCase{FilesForOS::kLooseUpdateFiles, loose},
          ListCase{FilesForOS::kInstallerFiles, installer}}) {
        std::vector<File> inRequest;
        listed[0].GetObjectList(c.position, inRequest);
        EXPECT_FALSE(inRequest.empty()) << c.position;
        EXPECT_EQ(Names(inRequest), Names(c.direct)) << c.position;
    }
    std::vector<BinaryV11> requestMedia;
    listed[0].GetObjectList(FilesForOS::kMediaFiles, requestMedia);
    EXPECT_TRUE(requestMedia.empty());
}

// A release-16 request for two OSes: the first names packages 7 and 8, the second none and is
// computed with the request's packages so far. An OS whose media list comes back empty (no folder
// of it in the cache) is left out, the release is still answered; an appliance list without
// entries runs no appliance step.
TEST_F(ExpectedFileListsTest, WholeRequestForRelease16InheritsPackagesAndLeavesEmptyOSesOut) {
    GenerateMedia();
    QDUpdateCache cache(5, true);
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, 16);
    UpdatePatches::SPVersion version;
    version.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
    version.SetInt(UpdatePatches::SPVersion::kTransactionId,
                   std::stoll(m_folder.substr(5, m_folder.find("_R") - 5)));
    version.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
    rel.SetObject(FilesForRel::kSPVersion, version);
    rel.SetString(FilesForRel::kSPFolderName, m_folder);
    std::vector<FilesForOS> oses(3);
    oses[0].SetInt(FilesForOS::kOsId, 3);
    oses[0].SetIntList(FilesForOS::kPackageIds, std::vector<int>{7, 8});
    oses[1].SetInt(FilesForOS::kOsId, 3);   // no package ids of its own
    oses[2].SetInt(FilesForOS::kOsId, 9);  // no folder of it in the cache
    rel.SetObjectList(FilesForRel::kFilesForOS, oses);
    std::vector<FilesForRel> requested{rel};
    std::vector<PackageDesc> packages;
    std::vector<FilesForRel> output;
    std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo> appliance;
    UpdatePatches::QDApplianceOSInfoList noAppliances;
    noAppliances.SetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList,
                               std::vector<UpdatePatches::QDApplianceOSInfo>{});
    platform::log::LogCapture log(10);
    ASSERT_TRUE(cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output, "rc",
                                           "", nullptr, false, "", &appliance, &noAppliances, ""));
    ASSERT_GE(g_listerIds.size(), 2u);
    EXPECT_EQ(g_listerIds[0], (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(g_listerIds[1], (std::vector<uint32_t>{7, 8})) << "the request's packages so far";
    EXPECT_TRUE(log.Contains("Use remote client package of size [2]"));
    ASSERT_EQ(output.size(), 1u);
    std::vector<FilesForOS> listed;
    output[0].GetObjectList(FilesForRel::kFilesForOS, listed);
    ASSERT_EQ(listed.size(), 2u) << "the OS without media is left out";
    for (const FilesForOS& os : listed) EXPECT_EQ(os.GetIntOr(FilesForOS::kOsId, 0), 3);
    std::vector<int> ids;
    listed[1].GetIntList(FilesForOS::kPackageIds, ids);
    EXPECT_TRUE(ids.empty()) << "an OS keeps the package ids it was asked with";
    EXPECT_TRUE(appliance.empty());
    EXPECT_FALSE(log.Contains("Getting appliance OS patche files for"));

    // Only the OS without media: the release is answered with no OS in it.
    rel.SetObjectList(FilesForRel::kFilesForOS, std::vector<FilesForOS>{oses[2]});
    requested = {rel};
    output.clear();
    ASSERT_TRUE(cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output, "rc",
                                           "", nullptr, false, "", nullptr, nullptr, ""));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].GetIntOr(FilesForRel::kRelId, 0), 16);
    listed.clear();
    output[0].GetObjectList(FilesForRel::kFilesForOS, listed);
    EXPECT_TRUE(listed.empty());
}

// A socket in the folder cannot be opened for reading, also by root.
void PlaceSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(ExpectedFileListsTest, WholeRequestWithAdditionalSyncFolder) {
    GenerateMedia();
    QDUpdateCache cache(5, true);
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, 16);
    UpdatePatches::SPVersion version;
    const std::string txn = m_folder.substr(5, m_folder.find("_R") - 5);
    version.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
    version.SetInt(UpdatePatches::SPVersion::kTransactionId, std::stoll(txn));
    version.SetInt(UpdatePatches::SPVersion::kRevisionId, 1);
    rel.SetObject(FilesForRel::kSPVersion, version);
    rel.SetString(FilesForRel::kSPFolderName, m_folder);
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, 3);
    os.SetIntList(FilesForOS::kPackageIds, std::vector<int>{7, 8});
    rel.SetObjectList(FilesForRel::kFilesForOS, std::vector<FilesForOS>{os});
    std::vector<FilesForRel> requested{rel};

    const fs::path addSync = m_dir / "addsync";
    testsupport::WriteFile(addSync / "a.txt", "additional\n");
    std::vector<PackageDesc> packages;
    std::vector<FilesForRel> output;
    AdditionalSyncFilesList files;
    std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo> appliance;
    platform::log::LogCapture log(2);
    ASSERT_TRUE(cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output, "rc",
                                           addSync.string(), &files, false, "", &appliance, nullptr,
                                           ""));
    EXPECT_EQ(packages.size(), 2u);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].GetStringOr(FilesForRel::kSPFolderName), m_folder);
    std::vector<FilesForOS> oses;
    output[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 1u);
    std::vector<BinaryV11> media;
    oses[0].GetObjectList(FilesForOS::kMediaFiles, media);
    EXPECT_FALSE(media.empty());
    for (const BinaryV11& m : media) {
        const std::string p = m.GetStringOr(BinaryV11::kPath);
        if (p.find("/CU") == std::string::npos) {  // outside the packs (see above)
            EXPECT_EQ(m.GetStringOr(BinaryV11::kChecksum), ZlibChecksum(m_windows / p, false)) << p;
        }
    }
    std::vector<File> synced;
    files.GetObjectList(AdditionalSyncFilesList::kFiles, synced);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].GetStringOr(File::kChecksum), ZlibChecksum(addSync / "a.txt", false));
    // Both functions write their names in brackets.
    EXPECT_TRUE(log.Contains(" 5 [GetCacheFilesFromXML] Checking if SPinfo is set"));
    EXPECT_TRUE(log.Contains(" 5 [GetCacheFilesFromXMLPerRelOS] local cache directory is "));

    // A file that cannot be read: the list is not computed and the request fails.
    PlaceSocket(addSync / "s");
    AdditionalSyncFilesList failed;
    std::vector<FilesForRel> output2;
    EXPECT_FALSE(cache.GetCacheFilesFromXML(Cache(), &requested, nullptr, &packages, &output2, "rc",
                                            addSync.string(), &failed, false, "", &appliance,
                                            nullptr, ""));
    EXPECT_FALSE(failed.isSet(AdditionalSyncFilesList::kFiles));

    // A missing folder is computed as empty.
    AdditionalSyncFilesList missing;
    EXPECT_TRUE(
        cache.CalculateCheckSumForAdditionalSyncFiles((m_dir / "nothing").string(), missing));
    EXPECT_TRUE(missing.isSet(AdditionalSyncFilesList::kFiles));
}

}  // namespace
