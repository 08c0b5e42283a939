// Maintenance-release pack lists read from lists the sample generator publishes: the packs of a
// service pack, the files of one pack against the files the generator wrote (paths, checksums,
// package filter, stubs, duplicates, a name leading out of the pack's folder), and the same lists
// written with CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/PatchStatus.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"
#include "tools/samplecache/SampleCache.h"

namespace {

using IPM = nPatchDownload::IPatchDataManager;
using UpdatePatches::BinaryV11;

constexpr uint32_t kNotKept = 0x440001D8;

// The service pack the generated pack list describes for major `major` (release id 16).
FullVersion ServicePack(int major) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, major);
    v.Set(FullVersion::eSPTransactionId, 1000 + major);
    v.Set(FullVersion::eRevision, 1);
    return v;
}

class CUPackListsTest : public pdmtest::PatchDataManagerTest {
  protected:
    // Generates the lists below home()/<folder> with the given faults.
    void Generate(const std::string& folder, std::vector<std::string> faults) {
        samplecache::SampleOptions o;
        o.root = (home().path() / folder).string();
        o.kinds = {"downloadlists"};
        o.osIds = {1, 3};
        o.spVersions = {9, 10};
        o.cuPacks = 2;
        o.updatesPerOS = 2;
        o.listFaults = std::move(faults);
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m_written, error)) << error;
        m_root = o.root + "/DownloadLists/";
    }

    // The files the generator wrote below pack `pack`, relative to its folder, with their
    // checksums; `keep` selects by relative path.
    template <typename Keep>
    std::map<std::string, std::string> WrittenPackFiles(const std::string& pack, Keep keep) {
        std::map<std::string, std::string> files;
        const std::string prefix = "DownloadLists/" + pack + "/";
        for (const auto& f : m_written.files) {
            if (f.path.rfind(prefix, 0) != 0)
                continue;
            const std::string relative = f.path.substr(prefix.size());
            if (relative != "CumulativeUpdatePack.xml" && keep(relative))
                files[m_root + pack + "/" + relative] = f.checksum;
        }
        return files;
    }

    static std::map<std::string, std::string> Listed(const std::vector<BinaryV11>& files) {
        std::map<std::string, std::string> listed;
        for (const BinaryV11& f : files)
            listed[f.GetStringOr(BinaryV11::kPath)] = f.GetStringOr(BinaryV11::kChecksum);
        return listed;
    }

    samplecache::SampleManifest m_written;
    std::string m_root;
};
UPD_DB_ENGINES(CUPackListsTest);

TEST_P(CUPackListsTest, ThePacksOfTheMatchingServicePackAreKept) {
    Generate("lists", {});
    IPM::tUpdatePackSet packs;
    std::string text;
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           &packs, &text),
              0u);
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(IPM::tUpdatePackLess::Number(*packs.begin()), 1);
    EXPECT_EQ(packs.begin()->GetStringOr(UpdatePatches::UpdatePack::kName),
              "Maintenance Release 1");
    EXPECT_NE(text.find("<AvailableCumulativeUpdatePacks>"), std::string::npos);
    EXPECT_TRUE(
        m_log.Contains("Current Version [SP10_1010_R1] did not match required Version "
                       "[SP9_1009_R1], continuing"));
    EXPECT_EQ(m_manager->CUPackConfig().packs.size(), 2u);

    // A second read appends again; the pack is still found.
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    EXPECT_EQ(m_manager->CUPackConfig().packs.size(), 4u);
    std::vector<BinaryV11> files;
    EXPECT_EQ(m_manager->GetCUFilesList(m_root + "CU2/CumulativeUpdatePack.xml", m_root + "CU2/", 2,
                                        files, {}),
              0u);
    EXPECT_FALSE(files.empty());

    // A service pack the list does not name: nothing more is kept.
    IPM::tUpdatePackSet none;
    EXPECT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(11),
                                           &none, nullptr),
              0u);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(m_manager->CUPackConfig().packs.size(), 4u);
}

// A list without its AvailableCUs section empties the packs kept so far; a pack file is then not
// read at all.
TEST_P(CUPackListsTest, AListWithoutPacksEmptiesTheKeptPacks) {
    Generate("lists", {});
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    ASSERT_EQ(m_manager->CUPackConfig().packs.size(), 2u);
    const std::string none = m_root + "none.xml";
    std::ofstream(none) << "<AvailableCumulativeUpdatePacks/>";
    IPM::tUpdatePackSet packs;
    ASSERT_EQ(m_manager->GetAllCUPacksList(none, ServicePack(9), &packs, nullptr), 0u);
    EXPECT_TRUE(
        m_log.Contains("There is no AvailableCUs set in the AvailableCumulativeUpdatePacks"));
    EXPECT_TRUE(m_manager->CUPackConfig().packs.empty());
    EXPECT_TRUE(packs.empty());
    std::vector<BinaryV11> files;
    EXPECT_EQ(m_manager->GetCUFilesList(m_root + "CU1/CumulativeUpdatePack.xml", m_root + "CU1/", 1,
                                        files, {}),
              0u);
    EXPECT_TRUE(files.empty());
}

// The parts of a pack file that give nothing to fetch: a binary without an install flag, an
// update without binary sets (its configuration files are not taken either), and a pack without
// updates (not even its own configuration files are taken).
TEST_P(CUPackListsTest, PartsOfAPackFileThatGiveNothing) {
    Generate("lists", {});
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    const std::string packConfig =
        "<configFiles><UpdatePackConfigFiles><files><File name=\"Config/pack.ini\" "
        "checksum=\"11\"/></files></UpdatePackConfigFiles></configFiles>";
    auto updateConfig = [](const std::string& update) {
        return "<configFiles><UpdateConfigFiles><files><File name=\"" + update +
               "/update.ini\" checksum=\"12\"/></files></UpdateConfigFiles></configFiles>";
    };
    const std::string pack = m_root + "parts.xml";
    std::ofstream(pack) << "<CumulativeUpdatePack name=\"CU1\">" + packConfig +
                               "<updates><SingleUpdate name=\"NoSets\">" + updateConfig("NoSets") +
                               "</SingleUpdate><SingleUpdate name=\"Flags\">" +
                               updateConfig("Flags") +
                               "<binarySets><BinarySet id=\"1\" name=\"Windows\"><packages>"
                               "<Package id=\"702\"><binaries>"
                               "<Binary checksum=\"14\" path=\"Flags/noflag.dll\"/>"
                               "<Binary checksum=\"15\" path=\"Flags/flagged.dll\" "
                               "kind=\"Binary\"/></binaries></Package></packages></BinarySet>"
                               "</binarySets></SingleUpdate></updates></CumulativeUpdatePack>";
    std::vector<BinaryV11> files;
    ASSERT_EQ(m_manager->GetCUFilesList(pack, "B/", 1, files, {}), 0u);
    EXPECT_EQ(Listed(files), (std::map<std::string, std::string>{{"B/Config/pack.ini", "11"},
                                                                 {"B/Flags/flagged.dll", "15"},
                                                                 {"B/Flags/update.ini", "12"}}));
    EXPECT_TRUE(m_log.Contains("InstallFlag is not set, continuing"));
    EXPECT_TRUE(m_log.Contains("UpdBinarySet section is not set int the XML"));

    const std::string noUpdates = m_root + "no-updates.xml";
    std::ofstream(noUpdates) << "<CumulativeUpdatePack name=\"CU1\">" + packConfig +
                                    "</CumulativeUpdatePack>";
    files.clear();
    ASSERT_EQ(m_manager->GetCUFilesList(noUpdates, "B/", 1, files, {}), 0u);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(m_log.Contains("UPUpdate section is not set, skipping it"));
}

TEST_P(CUPackListsTest, APackListedTwiceIsOneInTheCallersSet) {
    Generate("lists", {"duplicates"});
    IPM::tUpdatePackSet packs;
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           &packs, nullptr),
              0u);
    EXPECT_EQ(packs.size(), 2u);
    EXPECT_EQ(m_manager->CUPackConfig().packs.size(), 3u) << "the manager keeps what it read";
}

TEST_P(CUPackListsTest, UnreadableListsFailAndKeepNothing) {
    Generate("lists", {});
    IPM::tUpdatePackSet packs;
    EXPECT_EQ(m_manager->GetAllCUPacksList(m_root + "missing.xml", ServicePack(9), &packs, nullptr),
              0x80000010u);
    // A valid document of another message is no pack list.
    EXPECT_EQ(
        m_manager->GetAllCUPacksList(m_root + "HotfixList.xml", ServicePack(9), &packs, nullptr),
        0x8000000Fu);
    EXPECT_TRUE(m_log.Contains("Failed to unserialize maintenance release configuration XML."));
    EXPECT_TRUE(packs.empty());

    // Without kept packs a pack file is not even read.
    std::vector<BinaryV11> files;
    EXPECT_EQ(m_manager->GetCUFilesList(m_root + "missing.xml", m_root + "CU1/", 1, files, {}), 0u);
    EXPECT_TRUE(m_log.Contains("No CUs exist in configuration file."));
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    EXPECT_EQ(m_manager->GetCUFilesList(m_root + "missing.xml", m_root + "CU1/", 1, files, {}),
              0x80000010u);
    EXPECT_EQ(m_manager->GetCUFilesList(m_root + "CU1/CumulativeUpdatePack.xml", m_root + "CU1/", 7,
                                        files, {}),
              kNotKept);
    EXPECT_TRUE(files.empty());
}

TEST_P(CUPackListsTest, ThePackFilesAreTheFilesWrittenForThePackagesAskedFor) {
    Generate("lists", {"duplicates"});
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    const std::string packFile = m_root + "CU1/CumulativeUpdatePack.xml";
    const auto any = [](const std::string&) { return true; };
    const auto notBase = [](const std::string& r) { return r.find("/Base/") == std::string::npos; };
    const auto packConfigOnly = [](const std::string& r) { return r.rfind("Config/", 0) == 0; };
    struct Case {
        std::set<int> packages;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {{}, WrittenPackFiles("CU1", any)},                 // every package
        {{702}, WrittenPackFiles("CU1", notBase)},          // the update's config files come along
        {{9999}, WrittenPackFiles("CU1", packConfigOnly)},  // only the pack's own
    };
    for (const Case& c : cases) {
        std::vector<BinaryV11> files;
        ASSERT_EQ(m_manager->GetCUFilesList(packFile, m_root + "CU1/", 1, files, c.packages), 0u);
        // One record per path, in path order, each the file written with its checksum; no stub.
        EXPECT_EQ(Listed(files), c.expected);
        EXPECT_EQ(files.size(), c.expected.size());
        EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                                   nPatchDownload::CPatchDataManager::tBinaryV11Less()));
    }
    EXPECT_FALSE(m_log.Contains("Add binary [stub.bin]"));
}

// A pack file that names a file outside the pack's folder is refused whole: none of its files
// is handed out, so that no caller takes the rest for the complete pack. A package filter that
// leaves the name out takes the rest.
TEST_P(CUPackListsTest, APackNamingAFileOutsideItsFolderIsRefusedWhole) {
    Generate("lists", {"escape"});
    ASSERT_EQ(m_manager->GetAllCUPacksList(m_root + "MaintenanceReleases.xml", ServicePack(9),
                                           nullptr, nullptr),
              0u);
    const std::string packFile = m_root + "CU1/CumulativeUpdatePack.xml";
    std::vector<BinaryV11> files(1);  // appended to, never cleared
    EXPECT_EQ(m_manager->GetCUFilesList(packFile, m_root + "CU1/", 1, files, {}),
              nPatchDownload::PATCH_STATUS_FILE_ERROR);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_TRUE(m_log.Contains("Refusing file [../../../escaped.dll] below"));
    EXPECT_TRUE(m_log.Contains("Maintenance release [1] of [" + packFile +
                               "] lists [1] files outside its folder"));
    const auto packConfigOnly = [](const std::string& r) { return r.rfind("Config/", 0) == 0; };
    files.clear();
    ASSERT_EQ(m_manager->GetCUFilesList(packFile, m_root + "CU1/", 1, files, {9999}), 0u);
    EXPECT_EQ(Listed(files), WrittenPackFiles("CU1", packConfigOnly));
}

TEST_P(CUPackListsTest, ListsWrittenWithCrLfReadAsWithLf) {
    Generate("lf", {});
    const std::string lf = m_root;
    Generate("crlf", {"crlf"});
    const std::string crlf = m_root;
    for (const std::string& root : {lf, crlf}) {
        m_manager = nullptr;
        int status = -1;
        m_manager = std::make_unique<nPatchDownload::CPatchDataManagerHV>(m_sink, status);
        IPM::tUpdatePackSet packs;
        ASSERT_EQ(m_manager->GetAllCUPacksList(root + "MaintenanceReleases.xml", ServicePack(10),
                                               &packs, nullptr),
                  0u);
        EXPECT_EQ(packs.size(), 2u) << root;
        std::vector<BinaryV11> files;
        ASSERT_EQ(
            m_manager->GetCUFilesList(root + "CU2/CumulativeUpdatePack.xml", "", 2, files, {}), 0u);
        std::vector<std::string> paths;
        for (const BinaryV11& f : files) paths.push_back(f.GetStringOr(BinaryV11::kPath));
        EXPECT_EQ(paths.size(), 2u * 3u + 1u) << root;  // per update 2 binaries and its ini
        if (root == crlf) {
            std::vector<std::string> lfPaths;
            m_manager->GetCUFilesList(lf + "CU2/CumulativeUpdatePack.xml", "", 2, files, {});
            for (size_t i = paths.size(); i < files.size(); ++i)
                lfPaths.push_back(files[i].GetStringOr(BinaryV11::kPath));
            EXPECT_EQ(paths, lfPaths);
        }
    }
}

}  // namespace
