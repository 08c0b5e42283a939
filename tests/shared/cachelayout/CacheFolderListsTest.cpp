/*
 * Checks the functions that look through cache folders: plain listings, the search for the highest
 * service pack, and the search for an update's name prefix. Each test builds a small tree in a
 * temporary home and includes entries that look nearly right, such as a file named like a service
 * pack. The listings are compared with the output of the find command, the other results with
 * fixed values.
 */
#include "src/shared/cachelayout/CacheFolderLists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <sstream>
#include <string>

#include "src/shared/catalog/ServicePackNames.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::WriteFile;

namespace {

// Lists the folder by a second, independent route. -L follows links, so a link to a folder counts
// as a folder, and -mindepth 1 leaves out the starting folder itself. LC_ALL=C sorts by byte
// value, which puts SP10 before SP9 and capitals before small letters; the tested functions must
// return the same order.
std::list<std::string> FindNames(const fs::path& folder, const char* type) {
    const auto r =
        testsupport::RunShell("cd '" + folder.string() + "' && find -L . -mindepth 1 " +
                              "-maxdepth 1 " + type + " -printf '%f\\n' | LC_ALL=C sort");
    std::list<std::string> names;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
}

TEST(CacheFolderLists, FoldersAndFilesAgreeWithFind) {
    sharedtest::TestHome home;
    const fs::path root = home.path() / "cache";
    WriteFile(root / "SP9" / "x", "x");
    WriteFile(root / "SP10" / "y", "y");
    WriteFile(root / "readme.txt", "r");
    WriteFile(root / "SP11.txt", "not a folder");
    fs::create_directory_symlink(root / "SP9", root / "linked");

    // The extra element shows that GetFolderList appends. It is removed again before the
    // comparison with find.
    std::list<std::string> folders{"kept"};
    ASSERT_TRUE(GetFolderList(root.c_str(), folders));
    folders.pop_front();
    EXPECT_EQ(folders, FindNames(root, "-type d"));
    std::list<std::string> files;
    ASSERT_TRUE(GetFileList(root.c_str(), files));
    EXPECT_EQ(files, FindNames(root, "! -type d"));

    EXPECT_FALSE(GetFolderList((root / "missing").c_str(), folders));
    EXPECT_TRUE(home.log().Contains("GetFolderList Unable to open directory ["));
}

TEST(CacheFolderLists, HighestServicePack) {
    sharedtest::TestHome home;
    const fs::path root = home.path() / "sp";
    WriteFile(root / "SP9" / "x", "");
    WriteFile(root / "SP10" / "x", "");
    WriteFile(root / "readme.txt", "");
    _SPVersion highest(1, 1);
    ASSERT_TRUE(GetHighestSP(highest, root.c_str()));
    // Service packs are compared as numbers: 10 beats 9, although "SP9" is the later text.
    EXPECT_EQ(highest.getMajorNum(), 10);
    // A plain file this time, not a folder; its name counts all the same, and the letter ranks it
    // above SP10.
    WriteFile(root / "SP10a", "");
    ASSERT_TRUE(GetHighestSP(highest, root.c_str()));
    EXPECT_EQ(highest.ToStr(true), "SP10a");

    fs::create_directories(home.path() / "empty");
    // An empty folder is a success with version 0.0, which replaces the earlier SP10a. A missing
    // folder, tested below, returns false and leaves the version as it was.
    ASSERT_TRUE(GetHighestSP(highest, (home.path() / "empty").c_str()));
    EXPECT_EQ(highest.getMajorNum(), 0);
    EXPECT_EQ(highest.getMinorNum(), 0);

    const _SPVersion before(7, 2);
    highest = before;
    EXPECT_FALSE(GetHighestSP(highest, (home.path() / "missing").c_str()));
    EXPECT_EQ(highest, before);
}

TEST(ServicePackFolders, ServicePackNumberOfAMediaLocation) {
    sharedtest::TestHome home;
    SetOSTypesInfo();
    const fs::path root = home.path();
    // The ten characters from "QDMedia" on are replaced: "<root>/QDMedia123/11.0.0/Windows"
    // gives "<root>//QDUpdates/11.0.0/" and then "/" and the processor folder.
    WriteFile(root / "QDUpdates" / "11.0.0" / "WinX64" / "ServicePacks" / "SP7b" / "f", "");
    WriteFile(root / "QDUpdates" / "11.0.0" / "Windows" / "ServicePacks" / "SP3" / "f", "");
    WriteFile(root / "QDUpdates" / "11.0.0" / "Windows" / "ServicePacks" / "SP2.txt", "");
    // Ends in "Windows" for both calls, yet the folder searched follows the system number: 3 looks
    // in WinX64 and finds SP7b, 1 looks in Windows and finds SP3.
    const std::string location = root.string() + "/QDMedia123/11.0.0/Windows";
    _SPVersion version;
    ASSERT_TRUE(getServicePackNumber(location, 3, version));
    EXPECT_EQ(version.ToStr(true), "SP7b");
    ASSERT_TRUE(getServicePackNumber(location, 1, version));
    EXPECT_EQ(version.ToStr(true), "SP3");
    EXPECT_TRUE(home.log().Contains("dvdloc: [" + location + "]"));

    // A location without "QDMedia" is the service-pack folder's parent itself.
    WriteFile(root / "plain" / "ServicePacks" / "readme", "");
    // The ServicePacks folder exists but holds no service pack, which fails just like the missing
    // folder on the next line.
    EXPECT_FALSE(getServicePackNumber((root / "plain").string(), 16, version));
    EXPECT_FALSE(getServicePackNumber((root / "missing").string(), 16, version));
    EXPECT_TRUE(home.log().Contains("No Feature Release found " + (root / "missing").string() +
                                    "/ServicePacks"));
}

// The prefix is the update's name without its last number, underscore kept:
// "linux-x8664_QO12345_1" gives "linux-x8664_QO12345_". The entry that is no update is passed
// over, and the sol-sparc one has no effect on the result.
TEST(ServicePackFolders, PrefixOfTheFirstValidUpdate) {
    sharedtest::TestHome home;
    SetOSTypesInfo();
    const fs::path root = home.path() / "updates";
    WriteFile(root / "aaa-not-an-update", "");
    WriteFile(root / "linux-x8664_QO12345_1" / "f", "");
    WriteFile(root / "sol-sparc_QO99999_2" / "f", "");
    std::string prefix;
    ASSERT_TRUE(GetUnixUpdatePrefix(root.c_str(), prefix));
    EXPECT_EQ(prefix, "linux-x8664_QO12345_");
    fs::create_directories(home.path() / "none");
    // No valid update, no folder and a null path all return false.
    EXPECT_FALSE(GetUnixUpdatePrefix((home.path() / "none").c_str(), prefix));
    EXPECT_FALSE(GetUnixUpdatePrefix((home.path() / "missing").c_str(), prefix));
    EXPECT_FALSE(GetUnixUpdatePrefix(nullptr, prefix));
}

}  // namespace
