// Install maps, applicable binaries and the file lists of a generated cache.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/log/LogCapture.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"

namespace {

using UpdatePatches::File;

std::map<std::string, std::string> AsMap(const std::vector<File>& files) {
    std::map<std::string, std::string> result;
    for (const File& f : files) {
        result[f.GetStringOr(File::kName)] = f.GetStringOr(File::kChecksum);
    }
    return result;
}

std::string Parent(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}
std::string Leaf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

class InstallMapTest : public cachetest::CacheTest {
  protected:
    void SetUp() override {
        samplecache::SampleOptions options;
        options.kinds = {"16"};
        options.osIds = {3, 16};
        options.spVersions = {10};
        options.strayFiles = true;
        m_manifest = Generate(options);
        for (const samplecache::ManifestUnit& unit : m_manifest.units) {
            if (unit.kind == "update" && unit.osId == 16 && m_update.empty()) {
                m_update = Cache() + "/" + unit.path;
            }
            if (unit.kind == "cu" && unit.osId == 3 && m_pack.empty()) {
                m_pack = Cache() + "/" + unit.path;
            }
        }
        ASSERT_FALSE(m_update.empty());
        ASSERT_FALSE(m_pack.empty());
        for (const samplecache::ManifestFile& f : m_manifest.files) {
            m_checksums[Cache() + "/" + f.path] = f.checksum;
        }
    }

    samplecache::SampleManifest m_manifest;
    std::string m_update;                            // one loose update folder (Unix)
    std::string m_pack;                              // one cumulative update pack folder (Windows)
    std::map<std::string, std::string> m_checksums;  // full path -> checksum text
};

TEST_F(InstallMapTest, LoadsAMapWithItsDescription) {
    QDUpdateCache cache(21, false);
    UpdatePatches::SingleUpdate map;
    std::vector<File> files;
    ASSERT_TRUE(cache.LoadSingleUpdateInstallMap(Parent(m_update), 16, Leaf(m_update), map, files));
    EXPECT_EQ(map.GetStringOr(UpdatePatches::SingleUpdate::kName), Leaf(m_update));
    const std::string mapPath = m_update + "/Config/UpdateFileInstallMap.xml";
    EXPECT_EQ(AsMap(files), (std::map<std::string, std::string>{
                                {"Config/UpdateFileInstallMap.xml", m_checksums.at(mapPath)},
                                {"Config/UpdateFileInstallMap.xml.description",
                                 m_checksums.at(mapPath + ".description")}}));
    UpdatePatches::CumulativeUpdatePack pack;
    files.clear();
    {
        // The pack's loader logs the stated and the computed checksum of its map.
        platform::log::LogCapture log(10);
        ASSERT_TRUE(
            cache.LoadCumulativeUpdatePackInstallMap(Parent(m_pack), 3, Leaf(m_pack), pack, files));
        const std::string packMap =
            m_checksums.at(m_pack + "/Config/CumulativeUpdatePackInstallMap.xml");
        EXPECT_TRUE(
            log.Contains("Checksum of update pack install xml file present in description file [" +
                         packMap + "]"));
        EXPECT_TRUE(
            log.Contains("Calculated checksum of update pack install xml file [" + packMap + "]"));
    }
    EXPECT_EQ(files.size(), 2u);
    UpdatePatches::InstallFiles installer;
    files.clear();
    ASSERT_TRUE(cache.LoadInstallFileChecksum(Parent(m_pack), 3, installer, files));
    EXPECT_EQ(AsMap(files).count("InstallFileCheckSum.xml.description"), 1u);
}

// The description's text is the map's checksum in the list, as it stands: lines joined, nothing
// trimmed, empty allowed; a map whose bytes no longer match it still loads. The map entry is
// listed before the description's own checksum is computed, and stays when that fails.
TEST_F(InstallMapTest, DescriptionTextIsTheMapChecksumAsItStands) {
    QDUpdateCache cache(22, false);
    const std::string mapPath = m_update + "/Config/UpdateFileInstallMap.xml";
    const std::string descriptionPath = mapPath + ".description";
    struct Case {
        const char* what;
        std::string description;  // written to the description file
        std::string listed;       // the map entry's checksum
    };
    const Case cases[] = {{"several lines", "12\n34\n", "1234"},
                          {"empty", "", ""},
                          {"trailing blanks", "5678  \n", "5678  "},
                          {"not the map's checksum", "1\n", "1"}};
    // A blank line keeps the XML valid but changes the map's bytes.
    Append(mapPath, "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(descriptionPath, c.description);
        UpdatePatches::SingleUpdate map;
        std::vector<File> files;
        ASSERT_TRUE(
            cache.LoadSingleUpdateInstallMap(Parent(m_update), 16, Leaf(m_update), map, files));
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].GetStringOr(File::kName), "Config/UpdateFileInstallMap.xml");
        EXPECT_EQ(files[0].GetStringOr(File::kChecksum), c.listed);
        // The description's own checksum: zlib's CRC-32 of its bytes in the Unix form of OS 16.
        const uLong crc =
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(c.description.data()),
                  static_cast<uInt>(c.description.size()));
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lx", ~crc & 0xFFFFFFFFUL);
        EXPECT_EQ(files[1].GetStringOr(File::kName), "Config/UpdateFileInstallMap.xml.description");
        EXPECT_EQ(files[1].GetStringOr(File::kChecksum), text);
    }
    // The loose-update list built on the changed map carries the description's text.
    std::vector<File> listed;
    ASSERT_TRUE(
        cache.GetLooseUpdateFilesCheckSumList(Parent(m_update), 16, 0, {}, listed, nullptr));
    EXPECT_EQ(AsMap(listed).at(Leaf(m_update) + "/Config/UpdateFileInstallMap.xml"), "1");

    // A description that reads as text but whose checksum cannot be computed (a folder): the
    // map entry stays in the list and the load fails.
    ASSERT_EQ(::unlink(descriptionPath.c_str()), 0);
    ASSERT_EQ(::mkdir(descriptionPath.c_str(), 0700), 0);
    UpdatePatches::SingleUpdate map;
    std::vector<File> files;
    EXPECT_FALSE(
        cache.LoadSingleUpdateInstallMap(Parent(m_update), 16, Leaf(m_update), map, files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].GetStringOr(File::kName), "Config/UpdateFileInstallMap.xml");

    // A missing description fails before anything is listed.
    ASSERT_EQ(::rmdir(descriptionPath.c_str()), 0);
    files.clear();
    EXPECT_FALSE(
        cache.LoadSingleUpdateInstallMap(Parent(m_update), 16, Leaf(m_update), map, files));
    EXPECT_TRUE(files.empty());
}

// The update-pack loader logs the map's computed checksum beside the description's text, and a
// difference between them, without refusing the map.
TEST_F(InstallMapTest, PackMapChecksumDifferenceIsLoggedNotRefused) {
    QDUpdateCache cache(28, false);
    const std::string mapPath = m_pack + "/Config/CumulativeUpdatePackInstallMap.xml";
    Append(mapPath, "\n");
    platform::log::LogCapture log(10);
    UpdatePatches::CumulativeUpdatePack pack;
    std::vector<File> files;
    ASSERT_TRUE(
        cache.LoadCumulativeUpdatePackInstallMap(Parent(m_pack), 3, Leaf(m_pack), pack, files));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].GetStringOr(File::kChecksum), m_checksums.at(mapPath));
    EXPECT_TRUE(log.Contains("] differs from its description [" + m_checksums.at(mapPath) + "]"));
}

TEST_F(InstallMapTest, LooseUpdateListMatchesFind) {
    // Every binary set and package applies: the list is every file of the update folders.
    QDUpdateCache cache(23, false);
    const std::string updates = Parent(m_update);
    std::vector<File> files;
    std::vector<std::string> names;
    ASSERT_TRUE(cache.GetLooseUpdateFilesCheckSumList(updates, 16, 0, {}, files, &names));
    const auto found =
        testsupport::RunShell("cd '" + updates + "' && find . -mindepth 2 -type f -printf '%P\\n'");
    ASSERT_EQ(found.exitCode, 0);
    std::map<std::string, std::string> expected;
    std::istringstream lines(found.output);
    std::string line;
    while (std::getline(lines, line)) {
        expected[line] = m_checksums.at(updates + "/" + line);
    }
    EXPECT_EQ(AsMap(files), expected);
    EXPECT_EQ(files.size(), expected.size());  // no name twice
    EXPECT_EQ(names.size(), 3u);
    // Appended to a list that holds entries already, the log counts the whole output list.
    platform::log::LogCapture log(1);
    std::vector<File> twice = files;
    ASSERT_TRUE(cache.GetLooseUpdateFilesCheckSumList(updates, 16, 0, {}, twice, nullptr));
    EXPECT_EQ(twice.size(), 2 * files.size());
    EXPECT_TRUE(log.Contains("] Unique=[" + std::to_string(twice.size()) + "]"));
}

TEST_F(InstallMapTest, CumulativePackListHoldsItsMapAndAppliedFiles) {
    QDUpdateCache cache(24, false);
    std::vector<File> files;
    ASSERT_TRUE(cache.GetCumulativeUpdatePackFilesCheckSumList(Parent(m_pack), 3, 0, Leaf(m_pack),
                                                               {}, files, false));
    const auto listed = AsMap(files);
    const std::string cu = Leaf(m_pack);
    EXPECT_EQ(listed.at(cu + "/Config/CumulativeUpdatePackInstallMap.xml"),
              m_checksums.at(m_pack + "/Config/CumulativeUpdatePackInstallMap.xml"));
    EXPECT_EQ(listed.at(cu + "/CUConfiguration.xml"),
              m_checksums.at(m_pack + "/CUConfiguration.xml"));
    // A binary set that no update has: the pack does not apply and adds nothing.
    files.clear();
    ASSERT_TRUE(cache.GetCumulativeUpdatePackFilesCheckSumList(Parent(m_pack), 3, 777, Leaf(m_pack),
                                                               {}, files, false));
    EXPECT_TRUE(files.empty());
}

UpdatePatches::Binary MakeBinary(const std::string& path, const std::string& kind) {
    UpdatePatches::Binary b;
    b.SetString(UpdatePatches::Binary::kPath, path);
    b.SetString(UpdatePatches::Binary::kChecksum, "1");
    b.SetString(UpdatePatches::Binary::kKind, kind);
    return b;
}

// An update with binary sets 3 and 5: set 3 holds package 1 (a.dll) and package 2 (a stub);
// set 5 holds package 1 (b\c.dll).
UpdatePatches::SingleUpdate TwoSetUpdate() {
    UpdatePatches::Package p1, p2, p1b;
    p1.SetInt(UpdatePatches::Package::kId, 1);
    p1.SetObjectList(UpdatePatches::Package::kBinaries,
                     std::vector<UpdatePatches::Binary>{MakeBinary("a.dll", "Binary")});
    p2.SetInt(UpdatePatches::Package::kId, 2);
    p2.SetObjectList(UpdatePatches::Package::kBinaries,
                     std::vector<UpdatePatches::Binary>{MakeBinary("stub.dll", "Stub")});
    p1b.SetInt(UpdatePatches::Package::kId, 1);
    p1b.SetObjectList(UpdatePatches::Package::kBinaries,
                      std::vector<UpdatePatches::Binary>{MakeBinary("b\\c.dll", "Binary")});
    UpdatePatches::BinarySet s3, s5;
    s3.SetInt(UpdatePatches::BinarySet::kId, 3);
    s3.SetObjectList(UpdatePatches::BinarySet::kPackages,
                     std::vector<UpdatePatches::Package>{p1, p2});
    s5.SetInt(UpdatePatches::BinarySet::kId, 5);
    s5.SetObjectList(UpdatePatches::BinarySet::kPackages, std::vector<UpdatePatches::Package>{p1b});
    UpdatePatches::SingleUpdate u;
    u.SetString(UpdatePatches::SingleUpdate::kName, "U1");
    u.SetObjectList(UpdatePatches::SingleUpdate::kBinarySets,
                    std::vector<UpdatePatches::BinarySet>{s3, s5});
    return u;
}

TEST_F(InstallMapTest, BinaryApplicabilityTable) {
    struct Row {
        int binarySet;
        std::vector<int> packages;
        bool skipStubs;
        bool applies;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {5, {}, false, true, {"b/c.dll"}},
        {0, {}, false, true, {"a.dll", "stub.dll", "b/c.dll"}},
        {0, {}, true, true, {"a.dll", "b/c.dll"}},
        {3, {2}, true, true, {}},  // only a skipped stub: applies, no entry
        {3, {2}, false, true, {"stub.dll"}},
        {3, {9}, false, false, {}},
        {4, {}, false, false, {}},
        {0, {1}, false, true, {"a.dll", "b/c.dll"}},
    };
    QDUpdateCache cache(25, false);
    platform::log::LogCapture log(10);
    const UpdatePatches::SingleUpdate update = TwoSetUpdate();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "set " << row.binarySet << " stubs " << row.skipStubs);
        std::vector<UpdatePatches::PackageDesc> packages;
        for (int id : row.packages) {
            UpdatePatches::PackageDesc p;
            p.SetInt(UpdatePatches::PackageDesc::kPackageId, id);
            packages.push_back(p);
        }
        bool applies = false;
        std::vector<File> files;
        cache.LoadApplicableBinFromUpdate(row.binarySet, &packages, &update, &applies, &files,
                                          row.skipStubs);
        EXPECT_EQ(applies, row.applies);
        std::vector<std::string> names;
        for (const File& f : files) names.push_back(f.GetStringOr(File::kName));
        EXPECT_EQ(names, row.names);
    }
    bool applies = false;
    cache.LoadApplicableBinFromUpdate(0, nullptr, nullptr, &applies, nullptr, false);
    EXPECT_FALSE(applies);

    // A pack none of whose updates applies still lists its own configuration files.
    UpdatePatches::File config;
    config.SetString(File::kName, "Config\\pack.ini");
    config.SetString(File::kChecksum, "0");
    UpdatePatches::UpdatePackConfigFiles packConfig;
    packConfig.SetObjectList(UpdatePatches::UpdatePackConfigFiles::kFiles,
                             std::vector<File>{config});
    UpdatePatches::CumulativeUpdatePack pack;
    pack.SetObject(UpdatePatches::CumulativeUpdatePack::kConfigFiles, packConfig);
    pack.SetObjectList(UpdatePatches::CumulativeUpdatePack::kUpdates,
                       std::vector<UpdatePatches::SingleUpdate>{update});
    std::vector<File> files;
    cache.LoadApplicableBinFromCumulativeUpdatePack(4, nullptr, &pack, &applies, &files);
    EXPECT_FALSE(applies);
    // Both write their names in brackets.
    EXPECT_TRUE(log.Contains(" 25 [LoadApplicableBinFromUpdate] Applicable Update [U1] : Pkg [1]"));
    EXPECT_TRUE(log.Contains(" 25 [LoadApplicableBinFromCumulativeUpdatePack] Client binary set "));
    EXPECT_EQ(AsMap(files), (std::map<std::string, std::string>{{"Config/pack.ini", "0"}}));
}

}  // namespace

namespace {

// Pack folders are "CU" and a number without a leading zero, holding
// Config/QDUpdatePack_Cumulative.ini; only those are loaded (a taken folder without its install
// map fails the list).
TEST_F(InstallMapTest, PackFolderNames) {
    struct Row {
        const char* name;
        bool withIni;
        bool taken;
    };
    const Row rows[] = {{"CU1", true, true},   {"CU12", true, true},  {"CU10", true, true},
                        {"CU0", true, false},  {"CU01", true, false}, {"cu5", true, false},
                        {"CU5a", true, false}, {"CU3", false, false}};
    QDUpdateCache cache(26, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string packs = m_dir.str() + "/packs-" + row.name;
        const std::string config = packs + "/" + row.name + "/Config";
        ASSERT_EQ(testsupport::RunShell("mkdir -p '" + config + "'").exitCode, 0);
        if (row.withIni) {
            Append(config + "/QDUpdatePack_Cumulative.ini", "[NAME]=x\n");
        }
        std::vector<File> files;
        EXPECT_EQ(cache.GetAllCumulativeUpdatePackFilesCheckSumList(packs, 3, 0, {}, files),
                  !row.taken);
        EXPECT_TRUE(files.empty());
    }
}

}  // namespace

namespace {

// The service-pack list of a generated service pack whose binaries are all empty: an empty file
// has the real Windows checksum "0" and is listed like any other file.
class ServicePackListTest : public cachetest::CacheTest {};

TEST_F(ServicePackListTest, EmptyFilesAreListedWithTheirChecksum) {
    samplecache::SampleOptions options;
    options.kinds = {"16"};
    options.osIds = {3};
    options.spVersions = {10};
    options.spUpdatesPerOS = 2;
    options.fileSize = 0;
    const samplecache::SampleManifest manifest = Generate(options);
    std::string spFolder;
    for (const samplecache::ManifestUnit& unit : manifest.units) {
        if (unit.kind == "sp") {
            spFolder = Cache() + "/" + unit.path + "/Windows/BinaryPayload";
        }
    }
    ASSERT_FALSE(spFolder.empty());
    // The service-pack root holds one service pack, SP10, with the generated content.
    const std::string root = m_dir.str() + "/sproot";
    ASSERT_EQ(testsupport::RunShell("mkdir -p '" + root + "' && cp -r '" + spFolder + "' '" + root +
                                    "/SP10'")
                  .exitCode,
              0);
    const auto found =
        testsupport::RunShell("cd '" + root + "/SP10' && find . -type f -empty | wc -l");
    ASSERT_EQ(found.exitCode, 0);
    const int emptyFiles = std::stoi(found.output);
    ASSERT_GT(emptyFiles, 0);

    QDUpdateCache cache(27, false);
    _SPVersion version;
    std::vector<File> files;
    ASSERT_TRUE(cache.GetServicePackFilesCheckSumList(root, 3, 0, version, {}, files));
    EXPECT_EQ(version.getMajorNum(), 10);
    const auto listed = AsMap(files);
    EXPECT_EQ(listed.count("Config/ServicePackFileInstallMap.xml"), 1u);
    EXPECT_EQ(listed.count("Config/ServicePackFileInstallMap.xml.description"), 1u);
    // The binaries of the service pack's updates are in its install map, each empty (the two
    // updates name theirs alike, so each name is listed once).
    size_t zero = 0;
    for (const auto& [name, checksum] : listed) {
        zero += checksum == "0" ? 1 : 0;
    }
    EXPECT_EQ(zero, static_cast<size_t>(options.filesPerUpdate));
}

}  // namespace
