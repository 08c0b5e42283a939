/*
 * Runs the file and folder helpers on a real temporary tree and compares the results with what
 * find, stat, diff and cp report. The fixture builds a source folder whose links lead to a second
 * folder outside it and back up the tree, so a helper that follows links lists, counts, copies or
 * deletes too much. The text and list helpers need no tree and are tested without the fixture.
 */
#include "src/shared/files/FileHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shared/SharedTestHome.h"
#include "tests/support/OutputText.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::WriteFile;

namespace {

// Single quotes keep blanks and other special characters from the shell. The path itself must not
// contain a single quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What find lists below the folder (relative names, sorted).
std::vector<std::string> Find(const fs::path& folder, const std::string& options) {
    // "-mindepth 1" leaves out the folder itself and sed removes the leading "./", which gives the
    // relative names the helpers return. LC_ALL=C sorts by byte value, the order Sorted gives, so
    // the two lists can be compared directly.
    const auto r = RunShell("cd " + Quote(folder) + " && find . -mindepth 1 " + options +
                            " | sed 's|^\\./||' | LC_ALL=C sort");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(r.output);
}

// Returns the octal permission digits as text, such as "644". For a link, stat reports the link
// itself.
std::string Mode(const fs::path& path) {
    const auto r = RunShell("stat -c %a " + Quote(path));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(r.output).empty() ? "" : Lines(r.output)[0];
}

// A small tree: files at two levels, an empty file, an empty folder, a read-only file, and
// links to a file and a folder outside the tree and a link back up the tree.
void MakeTree(const fs::path& root, const fs::path& outside) {
    WriteFile(root / "a.txt", "alpha");
    WriteFile(root / "empty", "");
    WriteFile(root / "sub" / "b.bin", std::string(3000, 'b'));
    WriteFile(root / "sub" / "deep" / "c", "see");
    WriteFile(root / "ro.txt", "read only");
    fs::create_directories(root / "nothing");
    ::chmod((root / "ro.txt").c_str(), 0444);
    // At 5000 bytes this file is larger than everything inside the tree, so counting it even once
    // pushes a size past the limit checked later.
    WriteFile(outside / "secret", std::string(5000, 's'));
    fs::create_directory_symlink(outside, root / "sub" / "outside-folder");
    fs::create_symlink(outside / "secret", root / "secret-link");
    // The target is resolved from the folder holding the link, so ".." leads back to the root of
    // the tree. A walk that followed it would go round again and again.
    fs::create_directory_symlink("..", root / "sub" / "loop");
}

class FileHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the tree is built, because the modes compared in the tests depend on it: a
        // file created with 666 becomes 644. The mask belongs to the whole process, so TearDown
        // puts the old one back.
        m_oldMask = ::umask(022);
        MakeTree(src, outside);
    }
    void TearDown() override { ::umask(m_oldMask); }

    sharedtest::TestHome home;
    // Has to stay declared before the two paths below, since members are initialized in
    // declaration order and both are built from it.
    testsupport::TempDir dir;
    fs::path src = dir / "src";
    fs::path outside = dir / "outside";

  private:
    mode_t m_oldMask = 022;
};

TEST(FileHelpersText, PathTextHelpers) {
    std::string path = "a\\b\\c";
    UnixPath(path);
    EXPECT_EQ(path, "a/b/c");
    WinPath(path);
    EXPECT_EQ(path, "a\\b\\c");
    char buffer[] = "x\\y/z";
    UnixPath(buffer);
    EXPECT_STREQ(buffer, "x/y/z");
    WinPath(buffer);
    EXPECT_STREQ(buffer, "x\\y\\z");
    // The cast picks the overload for character buffers, which has to accept null.
    UnixPath(static_cast<char*>(nullptr));

    EXPECT_EQ(ToLowerCase("AbC/D"), "abc/d");
    EXPECT_EQ(ToLowerCase(nullptr), "");

    struct StripCase {
        const char* text;
        bool stripped;
        const char* result;
    };
    // At most one character is removed, and a slash counts as well as a backslash: "x//" becomes
    // "x/", not "x".
    for (const StripCase& c : {StripCase{"x//", true, "x/"}, StripCase{"x\\", true, "x"},
                               StripCase{"x", false, "x"}, StripCase{"", false, ""}}) {
        std::string text = c.text;
        EXPECT_EQ(StripTrailingBackslash(text), c.stripped) << c.text;
        EXPECT_EQ(text, c.result);
    }
    // Blanks and newlines are removed in any mixture. The next two cases show that a tab and a
    // carriage return are kept.
    std::string text = "x \n \n";
    StripTrailingWhitespace(text);
    EXPECT_EQ(text, "x");
    text = "x\t";
    StripTrailingWhitespace(text);
    EXPECT_EQ(text, "x\t");
    text = "x\r";
    StripTrailingWhitespace(text);
    EXPECT_EQ(text, "x\r");
    // Blanks and newlines between the given characters go too, so ";", " ", ";" and the newline
    // are all cut, while the ";" inside the text stays.
    text = "a;b; ;\n";
    StripTrailingChars(text, ';');
    EXPECT_EQ(text, "a;b");

    text = "a:b/c*d";
    // Replacing starts at index 2: the ":" at index 1 stays, and the "/" at 3 and the "*" at 5
    // change.
    replaceSpecialChars(text, 2, '_');
    EXPECT_EQ(text, "a:b_c_d");
    // Each of the first nine characters is replaced. The backslash is not in the set and survives.
    text = "/:*?\"<>|%\\x";
    replaceSpecialChars(text, 0, '-');
    EXPECT_EQ(text, "---------\\x");
}

TEST_F(FileHelpers, CreatingFolderChains) {
    EXPECT_FALSE(recursiveCreateDir("no-slash"));
    EXPECT_FALSE(recursiveCreateDir(nullptr));
    const fs::path top = dir / "a";
    // Neither "a" nor "b" exists yet, and the trailing slash adds no extra level.
    ASSERT_TRUE(recursiveCreateDir((top.string() + "/b/c/").c_str()));
    EXPECT_EQ(Find(top, "-type d"), (std::vector<std::string>{"b", "b/c"}));
    EXPECT_EQ(Mode(top / "b" / "c"), "755");
    EXPECT_TRUE(recursiveCreateDir((top / "b").c_str()));  // exists already
    WriteFile(dir / "file", "x");
    // A plain file in the middle of the chain cannot hold a folder, so this fails and is logged.
    EXPECT_FALSE(recursiveCreateDir((dir / "file" / "sub").c_str()));
    EXPECT_TRUE(home.log().Contains("Failed to create directory ["));
}

TEST_F(FileHelpers, ListingFilesAgreesWithFind) {
    // The entry placed here shows that names are appended. If the call cleared the list, the erase
    // below would remove a real name and the comparison with find would fail.
    std::vector<std::string> files{"kept"};
    ASSERT_TRUE(GetAllFilesInDir(src.string(), "", files, true));
    files.erase(files.begin());
    // Links are listed as the entries they are, never walked into.
    EXPECT_EQ(Sorted(files), Find(src, "! -type d"));

    files.clear();
    ASSERT_TRUE(GetAllFilesInDir(src.string(), "", files, false));
    EXPECT_EQ(Sorted(files), Find(src, "-maxdepth 1 ! -type d"));

    files.clear();
    // The second argument is a folder below the root, and it stays in front of the returned names:
    // "sub/b.bin", not "b.bin".
    ASSERT_TRUE(GetAllFilesInDir(src.string(), "sub", files, true));
    std::vector<std::string> expected;
    for (const std::string& f : Find(src / "sub", "! -type d")) expected.push_back("sub/" + f);
    EXPECT_EQ(Sorted(files), expected);

    std::string backslashed = src.string();
    WinPath(backslashed);  // slash form is restored before use
    files.clear();
    EXPECT_TRUE(GetAllFilesInDir(backslashed, "sub\\deep", files, false));
    EXPECT_EQ(files, (std::vector<std::string>{"sub/deep/c"}));

    EXPECT_FALSE(GetAllFilesInDir((dir / "missing").string(), "", files, true));
    EXPECT_TRUE(home.log().Contains("Unable to open directory ["));
}

TEST_F(FileHelpers, ListingFilesAndFoldersEachRelativeToItsOwnFolder) {
    std::vector<std::string> entries;
    ASSERT_TRUE(GetRecursiveFilesNFol(src.string(), entries));
    EXPECT_EQ(Sorted(entries), Find(src, ""));
    // Every folder comes before its contents.
    for (size_t i = 0; i < entries.size(); ++i) {
        // A name without a slash lies directly in the listed folder, which is not an entry itself,
        // so there is no parent to look for.
        const size_t slash = entries[i].rfind('/');
        if (slash == std::string::npos)
            continue;
        const auto parent = std::find(entries.begin(), entries.end(), entries[i].substr(0, slash));
        ASSERT_NE(parent, entries.end()) << entries[i];
        EXPECT_LT(parent - entries.begin(), static_cast<long>(i)) << entries[i];
    }
    std::vector<std::string> second;
    ASSERT_TRUE(GetRecursiveFilesNFol((src / "sub").string(), second));
    EXPECT_EQ(Sorted(second), Find(src / "sub", ""));

    std::vector<std::string> none;
    // A plain file or a missing path gives success and no entries, whereas GetAllFilesInDir
    // reports a missing folder as a failure.
    EXPECT_TRUE(GetRecursiveFilesNFol((src / "a.txt").string(), none));
    EXPECT_TRUE(GetRecursiveFilesNFol((dir / "missing").string(), none));
    EXPECT_TRUE(none.empty());
}

TEST_F(FileHelpers, SizesAgreeWithFindAndStayInsideTheTree) {
    // find prints a link's own size, the length of its target text, and folders are left out, so
    // the sum covers files and links only.
    const auto r = RunShell("find " + Quote(src) +
                            " -mindepth 1 ! -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    ASSERT_EQ(r.exitCode, 0);
    uint64_t size = 0;
    ASSERT_TRUE(GetDirectorySize(src.c_str(), size));
    EXPECT_EQ(size, std::stoull(r.output));
    EXPECT_LT(size, 5000u);  // the linked folder outside is not counted

    // A path to a plain file is allowed and gives the size of that file.
    ASSERT_TRUE(GetDirectorySize((src / "sub" / "b.bin").c_str(), size));
    EXPECT_EQ(size, 3000u);
    EXPECT_FALSE(GetDirectorySize((dir / "missing").c_str(), size));
    EXPECT_TRUE(home.log().Contains("Cannot stat on file ["));

    ASSERT_TRUE(GetRegularFileSize((src / "a.txt").c_str(), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetRegularFileSize(src.c_str(), size));
    EXPECT_TRUE(home.log().Contains("is not a regular file"));

    EXPECT_TRUE(isFilePresent(src.c_str()));
    EXPECT_FALSE(isFilePresent(nullptr));
    // This check does follow links: a link to a folder counts as a folder, although the listing
    // helpers treat it as a single entry.
    EXPECT_TRUE(IsADirectory((src / "sub" / "outside-folder").c_str()));
    EXPECT_FALSE(IsADirectory((src / "a.txt").c_str()));
}

TEST_F(FileHelpers, EmptinessOfFilesAndFolders) {
    WriteFile(dir / "zeros" / "one", "");
    WriteFile(dir / "zeros" / "deeper" / "two", "");
    struct Case {
        fs::path path;
        bool fileEmpty;
        bool folderEmpty;
    };
    // The two checks ask different things. "zeros" holds only files of length zero, one of them a
    // level down, so it is empty by content but not as a folder. A missing path is empty for both,
    // and an empty file is not an empty folder.
    const Case cases[] = {{dir / "missing", true, true}, {dir / "zeros", true, false},
                          {src / "nothing", true, true}, {src / "empty", true, false},
                          {src / "a.txt", false, false}, {src, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsFileEmpty(c.path.c_str()), c.fileEmpty) << c.path;
        EXPECT_EQ(IsFolderEmpty(c.path.c_str()), c.folderEmpty) << c.path;
    }
}

TEST_F(FileHelpers, CopyingATreeAgreesWithDiff) {
    // The parent "copy" does not exist either, so the copy has to create the whole chain.
    const fs::path target = dir / "copy" / "here";
    ASSERT_TRUE(copyDirectory(src.c_str(), target.c_str(), false));
    // Without "--no-dereference" diff would follow the links, including the one leading back up
    // the tree.
    const auto diff = RunShell("diff -r --no-dereference " + Quote(src) + " " + Quote(target));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // Links are copied as links: nothing outside the tree is read into the copy.
    EXPECT_TRUE(fs::is_symlink(target / "secret-link"));
    EXPECT_EQ(fs::read_symlink(target / "secret-link"), outside / "secret");
    EXPECT_TRUE(fs::is_symlink(target / "sub" / "loop"));
    EXPECT_EQ(Mode(target / "ro.txt"), "644");  // the copy is written with the default mode
    EXPECT_EQ(ReadFile(src / "sub" / "b.bin").size(), 3000u);  // the source stays

    const fs::path writable = dir / "writable";
    ASSERT_TRUE(copyDirectory(src.c_str(), writable.c_str(), true));
    // With the last argument true, a file whose source is read-only also gets the group write bit,
    // 664 instead of 644. Files that were already writable keep 644, as the next check shows.
    EXPECT_EQ(Mode(writable / "ro.txt"), "664");
    EXPECT_EQ(Mode(writable / "a.txt"), "644");
    // The attribute is the source file's full mode in hexadecimal: 8000 marks a regular file and
    // 124 is octal 444.
    EXPECT_TRUE(home.log().Contains("has read-only bit set, file attribute [8124]"));
    EXPECT_TRUE(home.log().Contains("Successfuly clear the RO bit for file ["));

    EXPECT_FALSE(copyDirectory((dir / "missing").c_str(), writable.c_str(), false));
    EXPECT_TRUE(home.log().Contains("[copyDirectory] Unable to open directory ["));
}

TEST_F(FileHelpers, MovingATreeIntoAMissingTarget) {
    const fs::path reference = dir / "reference";
    // The move leaves no source to compare with, so a copy that keeps links and modes is made
    // first.
    ASSERT_EQ(RunShell("cp -a " + Quote(src) + " " + Quote(reference)).exitCode, 0);
    const fs::path target = dir / "moved" / "to";
    ASSERT_TRUE(MoveDirectory(src.c_str(), target.c_str()));
    EXPECT_FALSE(fs::exists(src));
    const auto diff =
        RunShell("diff -r --no-dereference " + Quote(reference) + " " + Quote(target));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    EXPECT_EQ(ReadFile(outside / "secret").size(), 5000u);  // what the links point to stays
    EXPECT_TRUE(home.log().Contains("does not exist, creating it"));
}

TEST_F(FileHelpers, DeletingNeverReachesThroughLinks) {
    // The old text has to be gone after the call: success clears the error, and a missing path
    // counts as success.
    std::string error = "stale";
    EXPECT_TRUE(DeleteDir((dir / "missing").string(), error));
    EXPECT_TRUE(error.empty());

    // A link given as the path is removed as a link.
    fs::create_directory_symlink(src, dir / "link-to-src");
    EXPECT_TRUE(DeleteDir((dir / "link-to-src").string()));
    // symlink_status looks at the link itself. A plain exists would follow it and answer for the
    // target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link-to-src")));
    EXPECT_TRUE(fs::exists(src / "a.txt"));

    EXPECT_TRUE(DeleteDir(src.string(), error));
    EXPECT_FALSE(fs::exists(fs::symlink_status(src)));
    EXPECT_EQ(Find(outside, ""), (std::vector<std::string>{"secret"}));
    EXPECT_EQ(ReadFile(outside / "secret").size(), 5000u);
}

TEST_F(FileHelpers, DeletingPathsLongerThanAnyFixedBuffer) {
    fs::path deep = dir / "deep";
    // Eight names of 200 characters, each with a separator, add 1608 characters to the path, while
    // each single name stays below the usual limit of 255.
    for (int i = 0; i < 8; ++i) deep /= std::string(200, static_cast<char>('a' + i));
    WriteFile(deep / "file", "x");
    ASSERT_GT((deep / "file").string().size(), 1600u);
    std::string error;
    EXPECT_TRUE(DeleteDir((dir / "deep").string(), error)) << error;
    EXPECT_FALSE(fs::exists(dir / "deep"));
}

TEST_F(FileHelpers, RemovingFolders) {
    std::string error;
    // 0 means success, and a folder that is already missing counts as success, with a note in the
    // log.
    EXPECT_EQ(RemoveDir((dir / "missing").c_str(), error), 0);
    EXPECT_TRUE(home.log().Contains("RemoveDir Folder [" + (dir / "missing").string() +
                                    "] does not exist"));
    EXPECT_EQ(RemoveDir(src.c_str(), error), 0);
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(ReadFile(outside / "secret").size(), 5000u);
    WriteFile(dir / "plain", "x");
    // A plain file is not accepted as a folder: the result is not 0, and both the error text and
    // the log say so.
    EXPECT_NE(RemoveDir((dir / "plain").c_str(), error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(home.log().Contains("Cannot delete folder ["));
}

TEST(FileHelpersLists, KeepingOnlyAllowedNames) {
    // Works as a filter, not as a set: both "a" entries stay, the order is kept, and the allowed
    // "x" is not added because it was not in the list.
    std::list<std::string> files{"a", "b", "a", "c", "d"};
    EXPECT_TRUE(RemoveExtraFilesFromList(files, {"a", "c", "x"}));
    EXPECT_EQ(files, (std::list<std::string>{"a", "a", "c"}));
}

}  // namespace
