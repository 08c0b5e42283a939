// Service-pack and cumulative-pack folders and stale-folder deletion, on a temporary cache laid out
// as the default folder structure describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/CZuDirectory.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/records/RetrievalRecords.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nPatchDownload::CPatchInstallCommon;
using nPatchDownload::tRetrievalSide;
using nPatchDownload::tRetrievalVersion;
using nPatchDownload::tSideRemovalMap;

// Checks how media folders are recognised, chosen for deletion and deleted, and how the folder
// structure reader maps a version to paths. The name rules are compared with grep on the list
// below, so the expected result comes from an independent matcher. The deletion tests go through
// two stages: the add calls collect folder paths and a map from sides to readers, and
// DeleteStaleFolders then empties the path list. The readers in the map stay alive until the test
// destroys them.
const std::vector<std::string> kCandidateNames = {
    "SP24_1234_R2",
    "sp24_1234_r2",
    "SP0_0_R0",
    "SP24_01234_R2",
    "SP024_1_R1",
    "SP24_1234_R02",
    "SP24_1234_R2_old",
    "SP24_1234",
    "SP24a_1_R1",
    "SP_1_R1",
    "XSP24_1_R1",
    "SP24_1_R",
    "CU3",
    "cu3",
    "CU03",
    "CU",
    "CU0",
    "CU12x",
    "cu10",
    "SP1_2_R3 ",
    "Sp9_9_r9",
    "CU 3",
};

// The names of kCandidateNames that `grep -E -i -x` selects with the pattern.
std::set<std::string> GrepSelects(const std::string& pattern) {
    // One name per line, because grep works on lines; the trailing space of "SP1_2_R3 " is part of
    // its line and so counts in the match.
    std::string input;
    for (const std::string& name : kCandidateNames) {
        input += name + "\n";
    }
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "names", input);
    // The pattern stands in single quotes for the shell, so it must not contain one itself. The
    // callers' patterns begin with ^ and end with $, which makes a match cover the whole name.
    const auto result =
        testsupport::RunShell("grep -E -i '" + pattern + "' " + (dir / "names").string());
    std::set<std::string> selected;
    size_t start = 0;
    // Cuts the output at each newline. This relies on grep ending every line with one, the last
    // included.
    while (start < result.output.size()) {
        const size_t end = result.output.find('\n', start);
        selected.insert(result.output.substr(start, end - start));
        start = end + 1;
    }
    return selected;
}

// Fixture for tests that lay out a media cache below a temporary home. It also provides versions
// of release 11 and the clean-up of the readers that the add calls leave in a side map.
class InstallCommonFolders : public ::testing::Test {
  protected:
    std::string P(const std::string& relative) const { return (home.path() / relative).string(); }
    // The service pack text carries no release, so 11 is set separately. It is the release behind
    // the 11.0.0 folder in the expected paths.
    static FullVersion Version(const char* servicePack) {
        FullVersion version{_SPVersion(servicePack)};
        version.Set(FullVersion::eRelease, 11);
        return version;
    }
    // Several sides can point to one reader, as the two OS sides of a service pack do. The set
    // keeps each pointer once, so no reader is destroyed twice, and clearing the map leaves no
    // dangling pointers in it.
    static void DestroyReaders(tSideRemovalMap& sides) {
        std::set<QDInstallCommonUtils::IFolderStruct*> readers;
        for (const auto& entry : sides) {
            readers.insert(entry.second);
        }
        for (auto* reader : readers) {
            DestroyFolderStructReader(reader);
        }
        sides.clear();
    }
    sharedtest::TestHome home;
};

TEST_F(InstallCommonFolders, FolderNamesAgreeWithGrep) {
    // Each candidate becomes a real folder, including pairs that differ only in case, so the walk
    // meets the same names that grep gets.
    for (const std::string& name : kCandidateNames) {
        fs::create_directories(P("walk/" + name));
    }
    testsupport::WriteFile(P("walk/SP1_1_R1.txt"), "a file is never a folder");
    tRetrievalVersion walk;
    walk.current = Version("SP30");
    // Walk calls the matcher for the entries it finds and hands it &walk as context, where the
    // matcher gathers the versions.
    ASSERT_TRUE(CZuDirectory::Walk(P("walk").c_str(), &walk, 0, true,
                                   &CPatchInstallCommon::servicePackNameMatch)
                    .IsSuccess());
    std::set<std::string> found;
    for (const FullVersion& version : walk.versions) {
        // Versions are compared in their folder format, not by the names on disk, so SP24_1234_R2
        // and sp24_1234_r2 count as one.
        found.insert(version.formatted_str(FullVersion::eFormatFolderName));
    }
    std::set<std::string> expected;
    // A number is 0 or starts with 1 to 9. This rules out SP24_01234_R2, SP024_1_R1 and
    // SP24_1234_R02, whose leading zeros would otherwise read as the same version as another
    // folder.
    for (const std::string& name :
         GrepSelects("^SP([1-9][0-9]*|0)_([1-9][0-9]*|0)_R([1-9][0-9]*|0)$")) {
        expected.insert(_SPVersion(name).ToFullStr(true));
    }
    EXPECT_EQ(found, expected);
    // The fixed count guards against both sides agreeing on an empty or wrong set.
    EXPECT_EQ(expected.size(), 3u);  // SP24_1234_R2 (in two cases), SP0_0_R0, Sp9_9_r9

    std::set<uint32_t> packs;
    ASSERT_TRUE(
        CZuDirectory::Walk(P("walk").c_str(), &packs, 0, true, &CPatchInstallCommon::matchCUFolders)
            .IsSuccess());
    std::set<uint32_t> expectedPacks;
    for (const std::string& name : GrepSelects("^CU([1-9][0-9]*|0)$")) {
        // substr(2) drops the letters CU in either case; CU3 and cu3 both give 3.
        expectedPacks.insert(static_cast<uint32_t>(std::stoul(name.substr(2))));
    }
    EXPECT_EQ(packs, expectedPacks);
    EXPECT_EQ(packs, (std::set<uint32_t>{0, 3, 10}));
    EXPECT_TRUE(home.log().Contains("Current folder [CU03] is not an CU folder"));
}

TEST_F(InstallCommonFolders, PreviousAndLatestServicePacks) {
    tRetrievalVersion walk;
    walk.current = Version("SP24_100_R1");
    // The order is mixed on purpose: SP21 comes after SP22, and SP25 after SP26. Code that kept
    // the last suitable folder instead of the highest would fail.
    const char* folders[] = {"SP20_1_R1",   "SP22_5_R1", "SP21_9_R9",
                             "SP24_100_R1", "SP26_1_R1", "SP25_1_R1"};
    for (const char* name : folders) {
        ASSERT_TRUE(
            CPatchInstallCommon::servicePackNameMatch("/media", name, true, &walk).IsSuccess());
    }
    // The current version is itself among the folders and is counted, but it is not its own
    // previous version.
    EXPECT_EQ(walk.versions.size(), 6u);
    // SP20, SP21 and SP22 are below the current SP24, and the highest of them wins.
    EXPECT_EQ(walk.previous.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B0_SP22_5_R1");
    // The latest version is the highest of all the folders, so it may be newer than the current
    // one.
    EXPECT_EQ(walk.latest.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B0_SP26_1_R1");

    // An entry that is not a folder is passed over with success, even though its path is null. For
    // a folder, a null name or a null context is an error.
    EXPECT_TRUE(CPatchInstallCommon::servicePackNameMatch(nullptr, "x", false, &walk).IsSuccess());
    const CZuError error =
        CPatchInstallCommon::servicePackNameMatch("/media", nullptr, true, &walk);
    EXPECT_EQ(error.GetErrorCode(), 0x80000008);
    EXPECT_EQ(error.GetErrorText(), "Invalid input param detected.");
    EXPECT_FALSE(error.GetLocation().empty());
    EXPECT_EQ(CPatchInstallCommon::matchCUFolders("/m", "CU1", true, nullptr).GetErrorCode(),
              0x80000008);
    EXPECT_TRUE(
        home.log().Contains("At lease one input param [/media], [NULL] or context is empty."));
    // Numbers beyond their range are not taken.
    std::set<uint32_t> packs;
    EXPECT_TRUE(
        CPatchInstallCommon::matchCUFolders("/m", "CU99999999999", true, &packs).IsSuccess());
    // 99999999999 is above 4294967295, the largest 32-bit value. The folder is skipped with
    // success and must not appear as a wrapped number.
    EXPECT_TRUE(packs.empty());
}

TEST_F(InstallCommonFolders, StaleServicePackOnTheDefaultLayout) {
    const std::string media = P("cache");
    const std::string sp = media + "/QDMedia/11.0.0/SP24_1234_R2";
    // Each OS folder below the version leads to one side. These two give the ids 3 and 16 expected
    // below.
    fs::create_directories(sp + "/Windows/BinaryPayload");
    fs::create_directories(sp + "/Unix/linux-x8664");
    const FullVersion version = Version("SP24_1234_R2");

    std::vector<std::string> folders;
    tSideRemovalMap sides;
    ASSERT_TRUE(CPatchInstallCommon::addSPToDelete(version, folders, sides, media, nullptr));
    // The version folder itself is listed once, not once for each OS folder.
    EXPECT_EQ(folders, std::vector<std::string>{sp});
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_EQ(sides.begin()->first.osId, 3);
    EXPECT_EQ(std::next(sides.begin())->first.osId, 16);
    EXPECT_EQ(sides.begin()->second, std::next(sides.begin())->second);  // one shared reader
    EXPECT_TRUE(home.log().Contains("Adding Side [SP24_1234_R2_CU0_0:WinX64] to DB removal list"));

    // The same version again: the sides are there, so the new reader is used by none and goes.
    ASSERT_TRUE(CPatchInstallCommon::addSPToDelete(version, folders, sides, media, nullptr));
    EXPECT_EQ(sides.size(), 2u);
    EXPECT_TRUE(
        home.log().Contains("The folder struct object is not used by anyone, deleting it."));

    // A version with no OS folders lists its folder and adds no side.
    ASSERT_TRUE(
        CPatchInstallCommon::addSPToDelete(Version("SP23_5_R1"), folders, sides, media, nullptr));
    // This folder does not exist on disk, yet its path is added to the list.
    EXPECT_EQ(folders.back(), media + "/QDMedia/11.0.0/SP23_5_R1");
    EXPECT_EQ(sides.size(), 2u);
    // Without a reader there is nothing to find the OS folders with, so the call reports failure.
    EXPECT_FALSE(CPatchInstallCommon::AddAllSubOSesToDelete(version, nullptr, sides));

    folders.push_back(P("a-file"));
    testsupport::WriteFile(P("a-file"), "x");
    // A failure does not stop the others from being deleted. The regular file gives ENOTDIR and
    // stays in the list, while the deleted pack and the missing SP23_5_R1 are dropped from it.
    // What is left is what still needs attention.
    EXPECT_EQ(CPatchInstallCommon::DeleteStaleFolders(folders), static_cast<uint32_t>(ENOTDIR));
    EXPECT_EQ(folders, std::vector<std::string>{P("a-file")});
    EXPECT_FALSE(fs::exists(sp));
    // Deletion ends at the listed folder; its parent stays.
    EXPECT_TRUE(fs::exists(media + "/QDMedia/11.0.0"));
    EXPECT_TRUE(home.log().Contains("Cannot delete folder [" + P("a-file") + "]"));
    DestroyReaders(sides);
}

TEST_F(InstallCommonFolders, StaleCumulativePacks) {
    const std::string media = P("cache");
    const std::string root = media + "/QDMedia/11.0.0/SP24_1_R1/Windows/BinaryPayload/LooseUpdates";
    fs::create_directories(root + "/CU3");
    FullVersion version = Version("SP24_1_R1");
    version.Set(FullVersion::eUPNumber, 3);
    // The side combines OS id 3 with a version that includes pack number 3, so another pack on the
    // same OS is a different key.
    const tRetrievalSide side{3, version, {}};

    std::vector<std::string> folders;
    tSideRemovalMap sides;
    ASSERT_TRUE(CPatchInstallCommon::addCUToDelete(side, folders, sides, media, root, nullptr));
    EXPECT_EQ(folders, std::vector<std::string>{root + "/CU3"});
    ASSERT_EQ(sides.size(), 1u);
    // The reader stored with the side must lead back to the pack's folder.
    EXPECT_EQ(sides.begin()->second->GetFolderPath(9, "WinX64", FullVersion(_SPVersion(0)), false),
              root + "/CU3");

    // Already there: the new reader is destroyed; a pack without a folder still adds its side.
    ASSERT_TRUE(CPatchInstallCommon::addCUToDelete(side, folders, sides, media, root, nullptr));
    // The folder list takes the duplicate path, but the map keeps one entry for the side.
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_TRUE(home.log().Contains("is already in the DB deletion list"));
    FullVersion other = version;
    other.Set(FullVersion::eUPNumber, 4);
    ASSERT_TRUE(
        CPatchInstallCommon::addCUToDelete({3, other, {}}, folders, sides, media, root, nullptr));
    // There is no CU4 folder, so the list stays at 2 while the map grows.
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(sides.size(), 2u);
    // CU3 is listed twice. The second deletion finds it gone, which does not count as an error,
    // and the list ends up empty.
    EXPECT_EQ(CPatchInstallCommon::DeleteStaleFolders(folders), 0u);
    EXPECT_TRUE(folders.empty());
    EXPECT_FALSE(fs::exists(root + "/CU3"));
    DestroyReaders(sides);
}

TEST_F(InstallCommonFolders, ReaderOfAVersion) {
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    FullVersion version = Version("SP24_1234_R2");
    version.Set(FullVersion::eUPNumber, 3);
    // The reader is returned through the reference and belongs to the caller, who has to destroy
    // it.
    ASSERT_TRUE(CPatchInstallCommon::constructFSObject(version, reader, "/cache", nullptr));
    ASSERT_NE(reader, nullptr);
    const auto variables = reader->GetVariables();
    // The media root and the parts of the version become named text variables, the pack number
    // included.
    EXPECT_EQ(variables.at("MEDIAROOT"), "/cache");
    EXPECT_EQ(variables.at("VERSION"), "11");
    EXPECT_EQ(variables.at("SPMAJOR"), "24");
    EXPECT_EQ(variables.at("TRANSACTIONID"), "1234");
    EXPECT_EQ(variables.at("REVISIONID"), "2");
    EXPECT_EQ(variables.at("CUNUMBER"), "3");
    // The path for a Unix platform is built from those variables: 11 appears as 11.0.0, and pack
    // number 3 plays no part in it.
    EXPECT_EQ(reader->GetFolderPath(5, "linux-x8664", FullVersion(_SPVersion(0)), false),
              "/cache/QDMedia/11.0.0/SP24_1234_R2/Unix/linux-x8664");
    DestroyFolderStructReader(reader);
}

}  // namespace
