// ReducedPackBuilder: the older-layout rewrite, the media-layout loose-update files of generated
// release media, the console variant and the package filter.
#include <filesystem>

#include "src/packages/reduced/ReducedPackBuilder.h"
#include "src/packages/reduced/ReducedPackages.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/packages/ReducedMediaFixture.h"

namespace packagestest {
namespace {

namespace fs = std::filesystem;

class ReducedPackBuilderTest : public ReducedMediaTest {};

TEST_F(ReducedPackBuilderTest, OlderLayoutLocationsAreRewrittenAndAMissingOneFails) {
    struct Case {
        std::string tail;
        int osId;
        std::string rewritten;
    };
    const std::vector<Case> cases = {
        {"QDMedia/10.0.0/Windows/BinaryPayload", 3, "QDUpdates/10.0.0/WinX64"},
        {"QDMedia/10.0.0/Windows/BinaryPayload", 1, "QDUpdates/10.0.0/Windows"},
        {"QDMedia/10.0.0/Unix/linux-x8664", 16, "QDUpdates/10.0.0"},
        {"QDMedia/7.7.7/Unix/linux-x8664", 16, "QDUpdates/7.7.7"},  // not in the release table
        {"QDMedia/11.0.0/Unix/linux-x8664", 16, "QDMedia/11.0.0/Unix/linux-x8664"},
        {"nowhere/Unix", 16, "nowhere/Unix"},
    };
    const std::string prefix = (m_dir / "absent").string() + "/";
    for (const Case& c : cases) {
        ReducedPackBuilder builder;
        std::string root;
        std::list<std::string> files;
        uint64_t size = 5;
        std::string error;
        EXPECT_FALSE(builder.ComputeReducedUpdates(prefix + c.tail, c.osId, {1}, root, files, size,
                                                   error, 0))
            << c.tail;
        EXPECT_EQ(root, prefix + c.rewritten);
        EXPECT_EQ(error, "ComputeReducedUpdates: Unable to access dvd location [" + prefix +
                             c.rewritten + "]");
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(size, 5u);
    }
}

TEST_F(ReducedPackBuilderTest, MediaLayoutListsLooseUpdateFilesBelowTheirFolder) {
    const ReleaseMedia media = WriteRelease("cache", 2, 1);
    ReducedPackBuilder builder;
    std::string root;
    std::list<std::string> files;
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(
        builder.ComputeReducedUpdates(media.windowsRoot, 3, {1}, root, files, size, error, 0))
        << error;
    EXPECT_EQ(root, media.windowsRoot + "/BinaryPayload/LooseUpdates");
    ASSERT_FALSE(files.empty());
    std::string list;
    for (const std::string& f : files) {
        EXPECT_EQ(f.find('\\'), std::string::npos) << f;
        list += f + "\n";
    }
    // Every listed file exists below the root, and every update binary on disk is listed.
    testsupport::WriteFile(m_dir / "listed.txt", list);
    Shell("cd '" + root + "' && while read -r f; do test -f \"$f\" || exit 1; done < '" +
          (m_dir / "listed.txt").string() + "'");
    // Package 1 ("Base") is selected: every one of its update binaries is listed, and no
    // binary of an unselected package is.
    Shell("cd '" + root + "' && find Updates -path '*/Base/*' -type f -print | sort > '" +
          (m_dir / "binaries.txt").string() + "' && sort '" + (m_dir / "listed.txt").string() +
          "' | comm -23 '" + (m_dir / "binaries.txt").string() + "' - | (! grep .)");
    EXPECT_EQ(list.find("/FileSystemCore/"), std::string::npos);
}

TEST_F(ReducedPackBuilderTest, BinarySetZeroAndTheRemappedSetsListAsTheirOS) {
    const ReleaseMedia media = WriteRelease("cache", 2, 0);
    ReducedPackBuilder builder;
    std::string root;
    std::list<std::string> byOs;
    std::list<std::string> byBs;
    std::list<std::string> other;
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(
        builder.ComputeReducedUpdates(media.windowsRoot, 3, {1}, root, byOs, size, error, 0));
    ASSERT_TRUE(
        builder.ComputeReducedUpdates(media.windowsRoot, 3, {1}, root, byBs, size, error, 3));
    ASSERT_TRUE(
        builder.ComputeReducedUpdates(media.windowsRoot, 3, {1}, root, other, size, error, 31));
    EXPECT_EQ(byOs, byBs);
    EXPECT_FALSE(byOs.empty());
    // Binary set 31 lists as 7, which the sample updates do not carry.
    EXPECT_TRUE(other.empty());
}

// A release and OS folder of the install-map layout (release 15) gives its service pack's, loose
// updates' and installer files that the packages need, relative to the folder: what find lists
// less the other package's binaries, the service pack's update INI copies and the update pack
// (whose files a release-15 list does not carry).
TEST_F(ReducedPackBuilderTest, OlderLayoutListsServicePackLooseAndInstallerFiles) {
    samplecache::SampleOptions options;
    options.osIds = {16};
    options.spVersions = {9, 10};
    options.spUpdatesPerOS = 1;
    options.updatesPerOS = 2;
    options.filesPerUpdate = 3;
    options.packageIds = {1002, 1003, 51};
    options.cuPacks = 1;
    const std::string location =
        WriteInstallMapRelease("cache", options) + "/" + GetOSNameFromId(16);
    ReducedPackBuilder builder;
    std::string root;
    std::list<std::string> files;
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(
        builder.ComputeReducedUpdates(location, 16, {1002, 1003}, root, files, size, error, 0))
        << error;
    EXPECT_EQ(root, location);
    std::string listed;
    for (const std::string& f : files) {
        listed += f + "\n";
    }
    testsupport::WriteFile(m_dir / "listed.txt", listed);
    // The highest service pack (SP10) only.
    const std::string expected =
        Shell("cd '" + location +
              "' && find . -type f ! -path '*/Package51/*' ! -path './ServicePacks/SP9/*' "
              "! -path './ServicePacks/SP10/UpdateINI/*' ! -path './CU1/*' | sed 's|^\\./||' | "
              "LC_ALL=C sort");
    EXPECT_EQ(Shell("LC_ALL=C sort '" + (m_dir / "listed.txt").string() + "'"), expected);
    EXPECT_NE(expected.find("ServicePacks/SP10/Updates/"), std::string::npos);
    EXPECT_NE(expected.find("Installer/setup0.so"), std::string::npos);
}

// The console variant on updates that carry the console's jars: the jars, the configuration files
// of the updates that carry them, and the files outside any update folder. Updates without jars
// give no file and no error text; a release without payloads gives no file with its own text; a
// location that is not there fails.
TEST_F(ReducedPackBuilderTest, ConsoleVariantWithAndWithoutJars) {
    samplecache::SampleOptions options;
    options.osIds = {3};
    options.spVersions = {10};
    options.spUpdatesPerOS = 1;
    options.updatesPerOS = 2;
    options.filesPerUpdate = 2;
    options.packageIds = {1118, 51};
    options.cuPacks = 0;
    options.consoleJars = true;
    const std::string location = WriteInstallMapRelease("jars", options) + "/" + GetOSNameFromId(3);
    ReducedPackBuilder builder;
    std::list<std::string> files;
    std::string error;
    ASSERT_TRUE(builder.ComputeReducedUpdatesForGUI(location, 3, files, error));
    EXPECT_EQ(error, "");
    std::string listed;
    for (const std::string& f : files) {
        listed += f + "\n";
    }
    testsupport::WriteFile(m_dir / "listed.txt", listed);
    // Every jar below a BinaryPayload folder, every file of the Config folder beside such a
    // folder, and the service pack's own INI file and the installer files.
    const std::string expected = Shell(
        "cd '" + location +
        "' && { find . -path '*/BinaryPayload/*.jar'; "
        "for d in $(find . -type d -name BinaryPayload); do test -d $d/../Config && "
        "find $d/../Config -type f; done | sed 's|/BinaryPayload/\\.\\./|/|'; "
        "find ServicePacks/SP10/servicepack.ini Installer InstallFileCheckSum.xml* -type f; } | "
        "sed 's|^\\./||' | LC_ALL=C sort");
    EXPECT_EQ(Shell("LC_ALL=C sort '" + (m_dir / "listed.txt").string() + "'"), expected);
    EXPECT_NE(expected.find("Updates/"), std::string::npos);
    EXPECT_EQ(listed.find("/Package51/"), std::string::npos);

    // Without jars among the reduced files: true, no file, no error text.
    options.consoleJars = false;
    const std::string plain = WriteInstallMapRelease("plain", options) + "/" + GetOSNameFromId(3);
    std::list<std::string> none;
    std::string noError;
    EXPECT_TRUE(builder.ComputeReducedUpdatesForGUI(plain, 3, none, noError));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(noError, "");

    const fs::path empty = m_dir / "QDMedia" / "11.0.0" / "Windows";
    fs::create_directories(empty);
    EXPECT_TRUE(builder.ComputeReducedUpdatesForGUI(empty.string(), 3, none, error));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(error, "No applicable updates found for Trellox Console");
    EXPECT_FALSE(builder.ComputeReducedUpdatesForGUI((m_dir / "absent").string(), 3, none, error));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(error, "Failed to compute GUI only applicable updates for Trellox Console");
}

TEST(ReducedPackBuilderFilter, PackageTokensMatchExactly) {
    ReducedPackBuilder builder;
    INIInfoForPatch a;
    a.PatchName = "a";
    a.Packages = "(200)";
    INIInfoForPatch b;
    b.PatchName = "b";
    b.Packages = "2000";
    INIInfoForPatch c;
    c.PatchName = "c";
    c.Packages = "7,100,";
    builder.m_spUpdates = {a, b, c};
    builder.m_additionalUpdates = {b, c};
    EXPECT_TRUE(builder.FilterSPUpdates("100, 200"));
    ASSERT_EQ(builder.m_filteredSPUpdates.size(), 2u);
    EXPECT_EQ(builder.m_filteredSPUpdates[0].PatchName, "a");
    EXPECT_EQ(builder.m_filteredSPUpdates[1].PatchName, "c");
    EXPECT_TRUE(builder.FilterAdditionalUpdates("2000"));
    ASSERT_EQ(builder.m_filteredAdditionalUpdates.size(), 1u);
    EXPECT_EQ(builder.m_filteredAdditionalUpdates[0].PatchName, "b");
}

TEST_F(ReducedPackBuilderTest, UnixMembersFindAndReadUpdateFolders) {
    const ReleaseMedia media = WriteRelease("cache", 2, 0);
    ReducedPackBuilder builder;
    const std::string loose = media.windowsRoot + "/BinaryPayload/LooseUpdates";
    builder.SetUpdatesFolderUnix(loose);
    EXPECT_EQ(builder.m_additionalUpdatesFolder, loose + "/Updates");
    EXPECT_TRUE(builder.ReadAdditionalUpdateIniUnix());
    EXPECT_EQ(builder.m_additionalUpdates.size(), 2u);
    EXPECT_FALSE(builder.ReadSPUpdateIniUnix());  // no service-pack updates folder was found
    builder.GetFileListUnix(loose);
    EXPECT_FALSE(builder.m_fileList.empty());
    builder.SetUpdatesFolderUnix((m_dir / "absent").string());
    EXPECT_EQ(builder.m_errorText, "SetUpdatesFolderUnix: Unable to access dvd location[" +
                                       (m_dir / "absent").string() + "]");
}

}  // namespace
}  // namespace packagestest
