// File, folder and text helpers of the install-common class.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using nPatchDownload::CPatchInstallCommon;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs the file, folder and text helpers of CPatchInstallCommon against real files and checks what
// they return, what they leave on disk and what they log. The text tests need no set-up. The
// fixture tests work below the folder of one TestHome, build a small tree there, call a helper,
// and then look at the tree and at home.log(). Steps inside a test build on each other: a folder
// made or a setting written early is the input of later calls, so reordering them changes what is
// tested.
class InstallCommonFiles : public ::testing::Test {
  protected:
    // Gives the absolute path of a name below the test's own home, so tests can write plain
    // relative names.
    std::string P(const std::string& relative) const { return (home.path() / relative).string(); }
    sharedtest::TestHome home;
};

// The position is the offset of the first match, and -1 means no match. "aBcAbC" holds "abc" at 0
// and at 3, and 0 is expected. An empty pattern matches at 0, even in an empty text.
TEST(InstallCommonText, FindStringIgnoringCase) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t position;
    };
    const Case cases[] = {
        {"SPTRANID=5", "SPTranID=", 0},
        {"abc", "d", -1},
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"xxVersion=1", "VERSION=", 2},
        {"ab", "abc", -1},
        {"aBcAbC", "abc", 0},
        {"a-b_c", "B_C", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPatchInstallCommon::FindStringIC(c.text, c.pattern), c.position)
            << c.text << " / " << c.pattern;
    }
}

TEST(InstallCommonText, Splitting) {
    // The old entry shows that a split replaces the content of the vector and does not append to
    // it.
    std::vector<std::string> pieces{"old"};
    // An empty piece in the middle is kept, but the one after the last delimiter is dropped:
    // "a,,b;" gives three pieces, not four.
    CPatchInstallCommon::SplitStringToVector("a,,b;", {',', ';'}, pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b"}));
    // With no delimiters the whole text is one piece.
    CPatchInstallCommon::SplitStringToVector("a:b", {}, pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a:b"}));
    // An empty text gives no pieces at all, not one empty piece.
    CPatchInstallCommon::SplitStringToVector("", {','}, pieces);
    EXPECT_TRUE(pieces.empty());

    CPatchInstallCommon::SplitStringByDelimiter("a--b--", "--", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
    // Delimiters stand at offsets 0, 3 and 5, so there is an empty piece before "a" and another
    // between the two adjacent delimiters.
    CPatchInstallCommon::SplitStringByDelimiter("--a----b", "--", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "a", "", "b"}));
    CPatchInstallCommon::SplitStringByDelimiter("abc", "", pieces);  // must not loop forever
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));

    EXPECT_TRUE(CPatchInstallCommon::IsNewLine('\n'));
    EXPECT_TRUE(CPatchInstallCommon::IsNewLine('\r'));
    EXPECT_FALSE(CPatchInstallCommon::IsNewLine(' '));
}

TEST_F(InstallCommonFiles, ExistenceComparesTheWholeFileType) {
    WriteFile(P("f"), "x");
    fs::create_directory(P("d"));
    EXPECT_TRUE(CPatchInstallCommon::IsFileExisted(P("f")));
    EXPECT_FALSE(CPatchInstallCommon::IsFolderExisted(P("f")));
    // A regular file has type bits 0x8000, and owner read adds 0x100. With mode 0644 the full
    // value is 0x81A4, so the test checks just the leading digits and does not depend on the group
    // and other bits.
    EXPECT_TRUE(home.log().Contains("[" + P("f") + "] is not a regular folder (mode: 0x81"));
    EXPECT_TRUE(CPatchInstallCommon::IsFolderExisted(P("d")));
    EXPECT_FALSE(CPatchInstallCommon::IsFileExisted(P("d")));
    EXPECT_FALSE(CPatchInstallCommon::IsFileExisted(P("none")));
    // 2 is ENOENT, the errno of stat for a name that does not exist.
    EXPECT_TRUE(home.log().Contains("Stat returns error [2:"));

    // A socket carries both type bits that a one-bit test looks at; it is neither.
    const std::string socketPath = P("s");
    // Only bind creates the socket's entry in the file system, so the descriptor alone would leave
    // nothing to stat.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. A longer path would be cut by snprintf, and the checks
    // below would then look at a name that was never bound.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The type bits of a socket are 0xC000, which is 0x8000 (regular file) plus 0x4000 (folder).
    // Testing one bit would accept it in both helpers, so the whole type field has to be compared.
    EXPECT_FALSE(CPatchInstallCommon::IsFileExisted(socketPath));
    EXPECT_FALSE(CPatchInstallCommon::IsFolderExisted(socketPath));
    close(fd);
}

TEST_F(InstallCommonFiles, CreateDeleteAndCopyOneFile) {
    // Missing parents are created on the way, so one call makes all three levels.
    EXPECT_EQ(CPatchInstallCommon::CreateDirectories(P("a/b/c")), 0u);
    EXPECT_TRUE(fs::is_directory(P("a/b/c")));
    WriteFile(P("a/file"), "x");
    // A regular file stands where a parent folder is needed, so the call must fail and name the
    // full path in the log.
    EXPECT_NE(CPatchInstallCommon::CreateDirectories(P("a/file/sub")), 0u);
    EXPECT_TRUE(home.log().Contains("Failed to create directory [" + P("a/file/sub") + "]"));

    // The folders x and x/y do not exist yet; the copy has to create them.
    EXPECT_EQ(CPatchInstallCommon::CopySingleFile(P("a/file"), P("x/y/copy")), 0u);
    EXPECT_EQ(ReadFile(P("x/y/copy")), "x");
    // An empty source and an empty destination are both refused with the same code.
    EXPECT_EQ(CPatchInstallCommon::CopySingleFile("", P("z")), 0x8000000Fu);
    EXPECT_EQ(CPatchInstallCommon::CopySingleFile(P("a/file"), ""), 0x8000000Fu);
    EXPECT_NE(CPatchInstallCommon::CopySingleFile(P("none"), P("x/z")), 0u);
    EXPECT_TRUE(home.log().Contains("Failed to copy file from [" + P("none") + "]"));

    // Deleting a tree never follows a link out of it.
    WriteFile(P("outside/keep"), "k");
    // The link lies inside the tree to delete and points to a folder beside it, so following it
    // would remove outside/keep.
    fs::create_directory_symlink(P("outside"), P("a/b/link"));
    EXPECT_EQ(CPatchInstallCommon::DeleteDirectories(P("a")), 0u);
    EXPECT_FALSE(fs::exists(P("a")));
    EXPECT_EQ(ReadFile(P("outside/keep")), "k");
    // Deleting a folder that is already gone is reported as ENOENT, not as success.
    // DeleteStaleFolders is more lenient about missing folders.
    EXPECT_EQ(CPatchInstallCommon::DeleteDirectories(P("a")), static_cast<uint32_t>(ENOENT));
    EXPECT_TRUE(home.log().Contains("Cannot delete folder [" + P("a") + "] with error [2:"));
}

// Walks through a full replacement, a missing source, an unreadable source and a new destination.
// The same src and dst are used throughout, so each step starts from what the one before left.
TEST_F(InstallCommonFiles, CopyFolderReplacesTheDestinationOnlyWhenTheCopyIsComplete) {
    WriteFile(P("src/one"), "1");
    WriteFile(P("src/sub/two"), "2");
    WriteFile(P("dst/old"), "old");
    ASSERT_EQ(CPatchInstallCommon::CopyFolder(P("src"), P("dst"), false), 0u);
    EXPECT_EQ(ReadFile(P("dst/one")), "1");
    EXPECT_EQ(ReadFile(P("dst/sub/two")), "2");
    // The destination is replaced, not merged: a file that the source lacks must be gone.
    EXPECT_FALSE(fs::exists(P("dst/old")));
    // Nothing is left beside the destination.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.path())) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted. Capitals sort first, which
    // puts "Log Files" ahead of "dst".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Log Files", "dst", "src"}));

    // A copy that fails leaves the destination as it was.
    EXPECT_EQ(CPatchInstallCommon::CopyFolder(P("none"), P("dst"), false), 1u);
    EXPECT_EQ(ReadFile(P("dst/one")), "1");
    EXPECT_TRUE(
        home.log().Contains("Failed to copy directory [" + P("none") + "] to [" + P("dst") + "]"));
    // A source file that cannot be read fails the copy, also when the tests run as root.
    ASSERT_EQ(chmod(P("src/sub/two").c_str(), 0), 0);
    // Root can read a file of mode 0, so the copy runs with that privilege out of play. The lambda
    // reports through its string, where an empty one means that CopyFolder returned 1 as expected.
    EXPECT_EQ(testsupport::RunWithoutPermissionOverride([&]() -> std::string {
                  const uint32_t result =
                      CPatchInstallCommon::CopyFolder(P("src"), P("dst"), false);
                  if (result != 1u)
                      return "CopyFolder gave " + std::to_string(result);
                  return "";
              }),
              "");
    // The destination still holds the file of the first copy, although src/one was readable and
    // could have been copied.
    EXPECT_EQ(ReadFile(P("dst/sub/two")), "2");
    // The source must be readable again, or the next copy would fail for the same reason as the
    // last one.
    chmod(P("src/sub/two").c_str(), 0644);

    // A new destination, with a trailing slash, and read-only sources made writable.
    chmod(P("src/one").c_str(), 0444);
    // The last argument asks for writable copies. The source file has mode 0444, so without it the
    // copy could not be expected to have the owner's write bit.
    ASSERT_EQ(CPatchInstallCommon::CopyFolder(P("src"), P("new/dst/"), true), 0u);
    EXPECT_EQ(ReadFile(P("new/dst/one")), "1");
    EXPECT_NE(fs::status(P("new/dst/one")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(InstallCommonFiles, LooseFilesSkipOperatingSystemFolders) {
    WriteFile(P("media/a.txt"), "a");
    WriteFile(P("media/Config/b.txt"), "b");
    WriteFile(P("media/linux-x8664/c"), "c");
    WriteFile(P("media/BinaryPayload/d"), "d");
    WriteFile(P("media/Windows/e"), "e");
    // With true, subfolders are copied except those named like operating system or payload
    // folders: Config arrives, while linux-x8664, BinaryPayload and Windows do not.
    ASSERT_EQ(CPatchInstallCommon::CopyLooseFiles(P("media"), P("out1"), true), 0u);
    EXPECT_EQ(ReadFile(P("out1/a.txt")), "a");
    EXPECT_EQ(ReadFile(P("out1/Config/b.txt")), "b");
    EXPECT_FALSE(fs::exists(P("out1/linux-x8664")));
    EXPECT_FALSE(fs::exists(P("out1/BinaryPayload")));
    EXPECT_FALSE(fs::exists(P("out1/Windows")));

    // With false the file at the top is still copied, but even the ordinary folder Config is left
    // out.
    ASSERT_EQ(CPatchInstallCommon::CopyLooseFiles(P("media"), P("out2"), false), 0u);
    EXPECT_EQ(ReadFile(P("out2/a.txt")), "a");
    EXPECT_FALSE(fs::exists(P("out2/Config")));
    EXPECT_TRUE(home.log().Contains("bIgnoreOSFolder flag is set to [false]"));
}

TEST_F(InstallCommonFiles, UniqueAndTemporaryFolders) {
    // The path is both input and output: a free name comes back unchanged.
    std::string path = P("u");
    EXPECT_EQ(CPatchInstallCommon::GetUniqueFolderName(path), 0u);
    EXPECT_EQ(path, P("u"));
    fs::create_directories(P("u"));
    // With u and u_0 both taken, the next number is tried and u_1 comes back. The helper picks a
    // name; the folders here are made by the test.
    fs::create_directories(P("u_0"));
    EXPECT_EQ(CPatchInstallCommon::GetUniqueFolderName(path), 0u);
    EXPECT_EQ(path, P("u_1"));

    std::string temp;
    // The base folder comes from the setting Base\dHOME, which is not there yet. This call must
    // therefore come before setString.
    EXPECT_EQ(CPatchInstallCommon::CreateTempFolder("Copy", temp, nullptr, false), 0x8000000Du);
    EXPECT_TRUE(home.log().Contains("Failed to get base folder at [Base\\dHOME] in registry"));
    ASSERT_TRUE(QDPlatformInfo::setString("Base", "dHOME", home.str()));
    EXPECT_EQ(CPatchInstallCommon::CreateTempFolder("Copy", temp, nullptr, false), 0u);
    EXPECT_EQ(temp, P("Temp/Copy"));
    EXPECT_TRUE(fs::is_directory(temp));
    WriteFile(P("Temp/Copy/x"), "x");
    std::string again;
    // Without the clearing flag an existing folder is reused, and the file in it survives.
    EXPECT_EQ(CPatchInstallCommon::CreateTempFolder("Copy", again, nullptr, false), 0u);
    EXPECT_EQ(again, temp);
    EXPECT_TRUE(fs::exists(P("Temp/Copy/x")));
    EvDebug log;
    // With true the old folder is removed and made again, so the path stays the same but x is
    // gone. This call also passes a log object where the earlier ones pass null.
    EXPECT_EQ(CPatchInstallCommon::CreateTempFolder("Copy", again, &log, true), 0u);
    EXPECT_TRUE(fs::is_directory(again));
    EXPECT_FALSE(fs::exists(P("Temp/Copy/x")));
    EXPECT_TRUE(home.log().Contains("Successfully removed temp folder [" + temp + "]"));
}

TEST_F(InstallCommonFiles, SizesAndFreeSpace) {
    WriteFile(P("f"), std::string(1234, 'x'));
    EXPECT_EQ(CPatchInstallCommon::GetFileSize(P("f")), 1234u);
    // A missing file and a folder both give 0, so a caller cannot tell them from an empty file.
    EXPECT_EQ(CPatchInstallCommon::GetFileSize(P("none")), 0u);
    EXPECT_EQ(CPatchInstallCommon::GetFileSize(home.str()), 0u);

    std::ifstream in(P("f"));
    // The stream is moved to 10 first, so the check below proves that measuring the size puts the
    // read position back.
    in.seekg(10);
    EXPECT_EQ(CPatchInstallCommon::fileSize(in), 1234u);
    EXPECT_EQ(in.tellg(), std::streampos(10));
    std::ifstream missing(P("none"));
    EXPECT_EQ(CPatchInstallCommon::fileSize(missing), 0u);

    uint64_t freeKB = 0;
    ASSERT_EQ(CPatchInstallCommon::GetFreeDiskSpaces(home.str(), freeKB), 0u);
    struct statvfs info {};
    ASSERT_EQ(statvfs(home.str().c_str(), &info), 0);
    // f_bavail counts blocks of f_frsize bytes, and the shift by 10 turns bytes into KB: 1000
    // blocks of 4096 bytes give 4000. The cast makes the product 64 bits wide.
    const uint64_t expected = (static_cast<uint64_t>(info.f_bavail) * info.f_frsize) >> 10;
    // Other programs may write to the disk between the two measurements, so a difference of 64 MB,
    // counted in KB, is allowed.
    EXPECT_NEAR(static_cast<double>(freeKB), static_cast<double>(expected), 64.0 * 1024);
    EXPECT_NE(CPatchInstallCommon::GetFreeDiskSpaces(P("none"), freeKB), 0u);
    EXPECT_TRUE(
        home.log().Contains("returned when getting free space left for [" + P("none") + "]"));

    // Two leading backslashes mark a server path, and it comes back whole with its share. One
    // backslash or a local path gives an empty string.
    EXPECT_EQ(CPatchInstallCommon::GetRemoteServerPath("\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(CPatchInstallCommon::GetRemoteServerPath("/local/path"), "");
    EXPECT_EQ(CPatchInstallCommon::GetRemoteServerPath("\\single"), "");
    EXPECT_EQ(CPatchInstallCommon::GetChecksumBufferSize(), 8192u);
}

TEST_F(InstallCommonFiles, WholeFileReadAndWrite) {
    std::string text = "old";
    EXPECT_EQ(CPatchInstallCommon::ReadWholeFile(P("none"), text), 0x80000010u);
    EXPECT_TRUE(home.log().Contains("Cannot to open file [" + P("none") + "]"));

    EXPECT_EQ(CPatchInstallCommon::WriteStringToFile("a long first text", P("w")), 0u);
    EXPECT_EQ(CPatchInstallCommon::WriteStringToFile("short", P("w")), 0u);
    EXPECT_EQ(ReadFile(P("w")), "short");  // no tail of the older, longer text
    // The mode must be exactly 0644, so both a missing and an extra permission bit fail the test.
    EXPECT_EQ(fs::status(P("w")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(CPatchInstallCommon::ReadWholeFile(P("w"), text), 0u);
    EXPECT_EQ(text, "short");
    // Empty text is a valid content: the file is emptied, and reading it succeeds and clears the
    // old value of text.
    EXPECT_EQ(CPatchInstallCommon::WriteStringToFile("", P("w")), 0u);
    EXPECT_EQ(CPatchInstallCommon::ReadWholeFile(P("w"), text), 0u);
    EXPECT_EQ(text, "");

    // The length is given because the constructor would otherwise stop at the zero byte. The file
    // holds 5 bytes, but the reader returns the 2 before the zero.
    WriteFile(P("nul"), std::string("ab\0cd", 5));
    EXPECT_EQ(CPatchInstallCommon::ReadWholeFile(P("nul"), text), 0u);
    EXPECT_EQ(text, "ab");
    // Unlike CopySingleFile, writing does not create missing parent folders.
    EXPECT_EQ(CPatchInstallCommon::WriteStringToFile("x", P("no/such/folder/w")), 0x80000010u);
    EXPECT_TRUE(
        home.log().Contains("Failed to open file [" + P("no/such/folder/w") + "] to write"));
}

}  // namespace
