/*
 * Checks the path, folder and search helpers against small trees built in a temporary folder.
 * Where a helper selects files by age, name or depth, the shell's find makes the same selection
 * and the two results are compared. The purely textual helpers run through tables of inputs
 * instead. Those tables also pin what happens to output arguments on failure: they start with a
 * marker value and must still hold it afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <list>
#include <string>

#include "platform/fs/FXFile.h"
#include "platform/fs/FXFolder.h"
#include "platform/fs/FXPath.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "tests/platform/fs/FsTestTree.h"

namespace {

namespace QIU = QDInstallCommonUtils;

TEST(FXHelpers, PathsFoldersAndOldFiles) {
    testsupport::TempDir dir;
    EXPECT_FALSE(FXPath::DoesPathExist((dir / "x").c_str()));
    EXPECT_FALSE(FXPath::DoesPathExist(nullptr));
    // Neither x nor y exists yet, so the missing parent has to be made before the folder itself.
    ASSERT_TRUE(FXFolder::CreateFoldersIteratively((dir / "x" / "y").c_str()).IsSuccess());
    EXPECT_TRUE(FXPath::DoesPathExist((dir / "x" / "y").c_str()));

    // Files of the cache request log, some older than the cut-off.
    const auto logDir = dir / "DownloadSoftware";
    for (const char* name : {"cacheUpdateRequest_1.xml", "cacheUpdateRequest_2.xml",
                             "cacheUpdateRequest_3.xml", "other_1.xml"}) {
        testsupport::WriteFile(logDir / name, "x");
    }
    // The inner file is written before the folder's date is set back, since creating an entry in a
    // folder renews the folder's modification time.
    testsupport::WriteFile(logDir / "cacheUpdateRequest_old_dir" / "inner", "x");
    const auto touch = [&](const std::string& name, const std::string& when) {
        testsupport::RunShell("touch -h -d '" + when + "' " +
                              fstest::Quote((logDir / name).string()));
    };
    touch("cacheUpdateRequest_1.xml", "100 days ago");
    touch("cacheUpdateRequest_2.xml", "91 days ago");
    touch("other_1.xml", "100 days ago");
    touch("cacheUpdateRequest_old_dir", "100 days ago");
    // The cut-off lies 90 * 86400 = 7776000 seconds in the past. The files dated 100 and 91 days
    // ago fall before it, and cacheUpdateRequest_3.xml, written just now, falls after it.
    const int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - 90 * 86400;
    // With kFiles the old folder stays although its name and age both match. other_1.xml is old
    // enough but does not match the pattern, so it stays as well.
    ASSERT_TRUE(FXFile::DeleteMatchingFilesOlderThan(logDir.c_str(), "cacheUpdateRequest*", cutoff,
                                                     FXFile::kFiles)
                    .IsSuccess());
    // The same selection made by find, on what is left.
    EXPECT_EQ(fstest::Find(logDir,
                           "-mindepth 1 -maxdepth 1 -name 'cacheUpdateRequest*' -type f "
                           "-mtime +90"),
              std::vector<std::string>{});
    EXPECT_EQ(fstest::Find(logDir, "-mindepth 1 -maxdepth 1"),
              (std::vector<std::string>{"./cacheUpdateRequest_3.xml",
                                        "./cacheUpdateRequest_old_dir", "./other_1.xml"}));
    // The folder now goes with its content. Its own date decides: the file inside is new and does
    // not hold it back.
    ASSERT_TRUE(FXFile::DeleteMatchingFilesOlderThan(logDir.c_str(), "cacheUpdateRequest*", cutoff,
                                                     FXFile::kFilesAndFolders)
                    .IsSuccess());
    EXPECT_FALSE(std::filesystem::exists(logDir / "cacheUpdateRequest_old_dir"));
    // A folder that does not exist has nothing to delete, which counts as success.
    EXPECT_TRUE(FXFile::DeleteMatchingFilesOlderThan((dir / "missing").c_str(), "*", cutoff, 3)
                    .IsSuccess());
}

TEST(QDInstallCommonUtils, AccessAndStat) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", "12345");
    // Mode 0 is F_OK, which asks only whether the path exists.
    EXPECT_EQ(QIU::QDInstallAccess((dir / "f").c_str(), 0), 0);
    EXPECT_EQ(QIU::QDInstallAccess((dir / "g").c_str(), 0), -1);
    EXPECT_EQ(QIU::QDInstallAccess(nullptr, 0), -1);
    struct stat st {};
    EXPECT_EQ(QIU::QDInstallmystat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(QIU::QDInstallmystat((dir / "g").c_str(), &st), -1);
}

TEST(QDInstallCommonUtils, PathElementsAndLevels) {
    // Both slash and backslash separate elements, and trailing separators are skipped, so "/a/b/"
    // gives "b". A path without any element returns 0 and leaves the output string as it was.
    const struct {
        const char* path;
        int rc;
        const char* element;
    } elements[] = {{"/a/b/version.txt", 1, "version.txt"},
                    {"C:\\media\\WinX64\\ver.txt", 1, "ver.txt"},
                    {"/a/b/", 1, "b"},
                    {"plain", 1, "plain"},
                    {"", 0, "kept"},
                    {"///", 0, "kept"}};
    for (const auto& c : elements) {
        std::string element = "kept";
        EXPECT_EQ(QIU::GetLastPathElement(c.path, element), c.rc) << c.path;
        EXPECT_EQ(element, c.element) << c.path;
    }
    // The level is the number of folders between the root and the file: WinX64, SP12 and Config
    // make 3, and a file directly in the root makes 0. The root has to match whole elements, so
    // "/mediaX" is not under "/media", while a trailing slash or backslashes make no difference.
    // On a mismatch the result is 0 and the output keeps its starting -1.
    const struct {
        const char* templatePath;
        const char* file;
        const char* root;
        int rc;
        int levels;
    } levels[] = {{"/media/WinX64/SP12/Config/ver.txt", "ver.txt", "/media", 1, 3},
                  {"/media/ver.txt", "ver.txt", "/media/", 1, 0},
                  {"\\media\\A\\ver.txt", "ver.txt", "/media", 1, 1},
                  {"/mediaX/A/ver.txt", "ver.txt", "/media", 0, -1},
                  {"/media/A/other.txt", "ver.txt", "/media", 0, -1},
                  {"/elsewhere/ver.txt", "ver.txt", "/media", 0, -1}};
    EvDebug log;
    for (const auto& c : levels) {
        int n = -1;
        EXPECT_EQ(QIU::GetLevelsToFileFromRoot(&log, n, c.templatePath, c.file, c.root), c.rc)
            << c.templatePath;
        EXPECT_EQ(n, c.levels) << c.templatePath;
    }
}

TEST(QDInstallCommonUtils, SearchAtDepthMatchesFind) {
    testsupport::TempDir dir;
    // The name ver.txt occurs at depths 0, 1 and 2. E/B/ver.txt is a folder, created for the file
    // inside it, and must not be reported as a match at level 2.
    for (const char* p : {"ver.txt", "A/ver.txt", "A/B/ver.txt", "C/B/ver.txt", "C/ver.txt",
                          "D/B/other.txt", "E/B/ver.txt/inner"}) {
        testsupport::WriteFile(dir / p, "v");
    }
    // Each level is an exact depth, not a maximum: level 1 finds A/ver.txt and C/ver.txt but not
    // the ver.txt in the root.
    for (int level = 0; level <= 2; ++level) {
        std::vector<std::string> found;
        ASSERT_EQ(QIU::SearchDirectoryForFile(nullptr, found, "ver.txt", dir.str(), level), 1);
        // find counts the starting folder as depth 0, so files directly in it are at depth 1 and
        // level n becomes n + 1. Given the full folder path, find prints full paths, which the
        // helper must return too.
        const auto r = testsupport::RunShell(
            "find " + fstest::Quote(dir.str()) + " -mindepth " + std::to_string(level + 1) +
            " -maxdepth " + std::to_string(level + 1) + " -name ver.txt -type f | LC_ALL=C sort");
        // The order of the matches is not part of the contract. std::sort compares bytes, as sort
        // does under LC_ALL=C.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, fstest::Lines(r.output)) << "level " << level;
    }
    // Results are appended: the entry already there plus the two matches at level 1 make 3.
    std::list<std::string> list{"already"};
    ASSERT_EQ(QIU::SearchDirectoryForFile(nullptr, list, "ver.txt", dir.str(), 1), 1);
    EXPECT_EQ(list.size(), 3u);
    // A second search for another OS whose files share the place finds nothing new.
    ASSERT_EQ(QIU::SearchDirectoryForFile(nullptr, list, "ver.txt", dir.str(), 1), 1);
    EXPECT_EQ(list.size(), 3u);
    // The vector form has to skip duplicates just as the list form does.
    std::vector<std::string> twice;
    ASSERT_EQ(QIU::SearchDirectoryForFile(nullptr, twice, "ver.txt", dir.str(), 1), 1);
    ASSERT_EQ(QIU::SearchDirectoryForFile(nullptr, twice, "ver.txt", dir.str(), 1), 1);
    EXPECT_EQ(twice.size(), 2u);
    std::vector<std::string> none;
    // A starting folder that is missing yields 1 and no matches, so the return value alone does
    // not say that something was found.
    EXPECT_EQ(QIU::SearchDirectoryForFile(nullptr, none, "ver.txt", (dir / "nope").string(), 1), 1);
    EXPECT_TRUE(none.empty());
}

}  // namespace
