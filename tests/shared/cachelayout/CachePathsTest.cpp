/*
 * Pins the exact folder names built for each release, operating system and kind of content. A
 * fixed catalogue maps releases 16, 15 and 14 to 11.0.0, 10.0.0 and 9.0.0, and the expected paths
 * are plain text, so no folder has to exist. Most of the functions append to the path they are
 * given, which is why the tests set it to a known root before such calls.
 */
#include "src/shared/cachelayout/CachePaths.h"

#include <gtest/gtest.h>

#include <string>

#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/shared/catalog/FakeReleaseSource.h"

namespace {

// Releases 16, 15 and 14: one of each layout.
class CachePaths : public ::testing::Test {
  protected:
    // The catalogue member is constructed before SetUp runs, so it is in place when the releases
    // are set up. If that step fails, the assertion keeps the test body from running.
    void SetUp() override {
        SetOSTypesInfo();
        SetUpdateTypesInfo();
        ASSERT_TRUE(SetReleasesSupported());
    }
    sharedtest::TestHome home;
    sharedtest::ScopedCatalogue catalogue{{{"11.0", 16}, {"10.0", 15}, {"9.0", 14}}};
};

TEST_F(CachePaths, LooseUpdateFolders) {
    struct Case {
        int release;
        int os;
        bool staging;
        bool osFolderOnly;
        const char* path;
    };
    // Release 16 alone has a full path here; 15 and 14 give "Updates" whatever the flags say.
    // Asking for the system folder only drops LooseUpdates, and on Windows the BinaryPayload
    // folder as well.
    const Case cases[] = {
        {16, 16, false, false, "/QDMedia/11.0.0/Unix/linux-x8664/LooseUpdates"},
        {16, 16, true, false, "/QDMedia-Staging/11.0.0/Unix/linux-x8664/LooseUpdates"},
        {16, 16, false, true, "/QDMedia/11.0.0/Unix/linux-x8664"},
        {16, 3, false, false, "/QDMedia/11.0.0/Windows/BinaryPayload/LooseUpdates"},
        {16, 1, false, false, "/QDMedia/11.0.0/Windows/BinaryPayload32/LooseUpdates"},
        {16, 1, false, true, "/QDMedia/11.0.0/Windows"},
        {15, 16, true, false, "Updates"},
        {14, 1, false, true, "Updates"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLooseUpdateFolder(c.release, c.os, c.staging, c.osFolderOnly), c.path);

    // This variant takes the system number first and no release, so its result starts below the
    // release folder. For Windows with the folder-only flag nothing but "/" is left.
    EXPECT_EQ(GetLooseUpdateFolderNew(16, false), "/linux-x8664/LooseUpdates");
    EXPECT_EQ(GetLooseUpdateFolderNew(16, true), "/linux-x8664");
    EXPECT_EQ(GetLooseUpdateFolderNew(1, false), "/BinaryPayload32/LooseUpdates");
    EXPECT_EQ(GetLooseUpdateFolderNew(3, false), "/BinaryPayload/LooseUpdates");
    EXPECT_EQ(GetLooseUpdateFolderNew(3, true), "/");
    EXPECT_EQ(GetCacheReleaseFolder(15), "/QDMedia/10.0.0");
}

TEST_F(CachePaths, UpdateAndServicePackFoldersOfTheThreeLayouts) {
    struct Case {
        int release;
        int os;
        int type;
        const char* oldLayout;  // FindPathForOS
        const char* newLayout;  // FindNewPathForOS
    };
    // Type 1 means updates and type 0 service packs. For release 14 the old layout puts the system
    // below Updates and leaves it out for service packs, while the new one puts the system first.
    // For release 15 both functions give the same path.
    const Case cases[] = {
        {14, 16, 1, "/root/QDUpdates/9.0.0/Unix/Updates/linux-x8664",
         "/root/QDUpdates/9.0.0/linux-x8664/Updates"},
        {14, 16, 0, "/root/QDUpdates/9.0.0/Unix/ServicePacks",
         "/root/QDUpdates/9.0.0/linux-x8664/ServicePacks"},
        {15, 1, 1, "/root/QDUpdates/10.0.0/Windows/Updates",
         "/root/QDUpdates/10.0.0/Windows/Updates"},
        {15, 3, 0, "/root/QDUpdates/10.0.0/WinX64/ServicePacks",
         "/root/QDUpdates/10.0.0/WinX64/ServicePacks"},
    };
    for (const Case& c : cases) {
        std::string path = "/root";
        EXPECT_TRUE(FindPathForOS(c.release, c.os, c.type, path));
        EXPECT_EQ(path, c.oldLayout);
        // Set back to the root, because the second function would otherwise append to the first
        // one's result.
        path = "/root";
        EXPECT_TRUE(FindNewPathForOS(c.release, c.os, c.type, path));
        EXPECT_EQ(path, c.newLayout);
    }

    struct InstallCase {
        int release;
        int os;
        const char* path;
    };
    // Release 16 leads into the QDMedia tree and its loose updates; the older releases stop at the
    // system folder under QDUpdates.
    const InstallCase install[] = {
        {16, 16, "/root/QDMedia/11.0.0/Unix/linux-x8664/LooseUpdates"},
        {16, 1, "/root/QDMedia/11.0.0/Windows/BinaryPayload32/LooseUpdates"},
        {15, 22, "/root/QDUpdates/10.0.0/sol-sparc"},
        {14, 3, "/root/QDUpdates/9.0.0/WinX64"},
    };
    for (const InstallCase& c : install) {
        std::string path = "/root";
        EXPECT_TRUE(FindInstallUpdPathForOS(c.release, c.os, path));
        EXPECT_EQ(path, c.path);
    }

    // These two functions replace the path instead of appending to it, so the stale text must
    // disappear.
    std::string path = "stale";
    EXPECT_TRUE(FindPathForMainOS(14, 22, path));
    EXPECT_EQ(path, "/QDUpdates/9.0.0/Unix");
    EXPECT_TRUE(FindNewPathForMainOS(15, 22, path));
    EXPECT_EQ(path, "/QDUpdates/10.0.0/sol-sparc");

    // Under a service pack, a Unix system gets its own folder below Updates, while Windows stops
    // at Updates. The new layout ends at the service pack's own folder for system 3.
    const _SPVersion sp("SP24a");
    path = "/sp";
    EXPECT_TRUE(FindSPPathForOS(16, sp, path));
    EXPECT_EQ(path, "/sp/SP24a/Updates/linux-x8664");
    path = "/sp";
    EXPECT_TRUE(FindSPPathForOS(1, sp, path));
    EXPECT_EQ(path, "/sp/SP24a/Updates");
    path = "/sp";
    EXPECT_TRUE(FindNewSPPathForOS(3, sp, path));
    EXPECT_EQ(path, "/sp/SP24a");
}

TEST_F(CachePaths, OperatingSystemsWithoutFoldersAreRefused) {
    const _SPVersion sp("SP1");
    for (int os : {0, 5}) {
        SCOPED_TRACE(os);
        // All seven calls must refuse before they write anything, so one check after them covers
        // the path for the whole group.
        std::string path = "untouched";
        EXPECT_FALSE(FindPathForMainOS(16, os, path));
        EXPECT_FALSE(FindNewPathForMainOS(16, os, path));
        EXPECT_FALSE(FindPathForOS(16, os, 1, path));
        EXPECT_FALSE(FindNewPathForOS(16, os, 1, path));
        EXPECT_FALSE(FindInstallUpdPathForOS(16, os, path));
        EXPECT_FALSE(FindSPPathForOS(os, sp, path));
        EXPECT_FALSE(FindNewSPPathForOS(os, sp, path));
        EXPECT_EQ(path, "untouched");
    }
}

TEST_F(CachePaths, PackageLocations) {
    // Without a root argument the path itself serves as the root; with one, as in the next call,
    // its old content is thrown away. Release 0 gives 11.0.0 here, the same folder as release 16.
    std::string path = "/cache";
    EXPECT_STREQ(GetPackageLocation(path, 0, PushUpdOSType_Windows, nullptr, false, nullptr),
                 "/cache/QDMedia/11.0.0/Windows");
    path = "ignored";
    GetPackageLocation(path, 15, PushUpdOSType_Unix, "/r", true, "Seed");
    EXPECT_EQ(path, "/r/QDMedia-Staging/10.0.0/Seed/Unix");
    path.clear();
    // A system type that is neither Windows nor Unix adds no system folder, and the version text
    // is used as given.
    GetPackageLocation(path, "x.0.0", static_cast<PushUpdOSType>(3), nullptr, false, nullptr);
    EXPECT_EQ(path, "/QDMedia/x.0.0");

    char buffer[64];
    EXPECT_STREQ(GetPackageLocation(buffer, sizeof buffer, "11.0.0", PushUpdOSType_Unix, "/c",
                                    false, nullptr),
                 "/c/QDMedia/11.0.0/Unix");
    // The full path has 22 characters and needs 23 bytes with its terminator. In 16 bytes the
    // result is empty rather than cut short, and the previous text is gone.
    char small[16] = "previous";
    EXPECT_STREQ(
        GetPackageLocation(small, sizeof small, "11.0.0", PushUpdOSType_Unix, "/c", false, nullptr),
        "");
    EXPECT_TRUE(home.log().Contains("does not fit in a buffer of 16 bytes"));

    path = "/root";
    // The Windows result ends in a slash and the Unix one does not, so a caller that adds a file
    // name has to allow for both.
    FindMiscPkgPath(path, 3);
    EXPECT_EQ(path, "/root/AdditionalPackages/WinX64/");
    path = "/root";
    FindMiscPkgPath(path, 16);
    EXPECT_EQ(path, "/root/AdditionalPackages/Unix");

    path = "/root";
    EXPECT_TRUE(FindPkgPath(16, 1, path, true, true));
    EXPECT_EQ(path, "/root/QDMedia/11.0.0/Windows/Win32/");
    path = "/root";
    EXPECT_TRUE(FindPkgPath(15, 16, path, true, true));
    EXPECT_EQ(path, "/root/QDMedia/10.0.0/Unix");
    path = "/root";
    // The order of the numbers turns round here: system 1 comes before release 16, whereas
    // FindPkgPath above takes the release first.
    FindPkgPathForOS(path, 1, 16);
    EXPECT_EQ(path, "/root/QDMedia/11.0.0/Windows");
    path = "/root";
    GetSeedDir(path, 16, true);
    EXPECT_EQ(path, "/root/QDMedia/11.0.0/Unix");
}

}  // namespace
