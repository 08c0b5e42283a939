/*
 * Pins down how the readers of the cache's small text files treat good, odd and missing input. A
 * typical test writes a file into the fixture's temporary home, calls one reader on it and
 * compares the return value, the output argument and the captured log. Tables of cases cover the
 * line formats, and the last test reads its values from stored settings instead of a file. Output
 * arguments often start with a marker value, so that a reader that leaves them alone can be told
 * from one that clears them.
 */
#include "src/shared/cachelayout/CacheDescriptionFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

using testsupport::WriteFile;

// GoogleTest builds a new fixture object for each test, so each one starts with its own home
// folder and log. SetOSTypesInfo runs before the test body.
class CacheDescriptionFiles : public ::testing::Test {
  protected:
    void SetUp() override { SetOSTypesInfo(); }
    // Returns the full path so that the call can stand directly as a reader's argument. The table
    // tests write the same name again for each row and rely on the old content being replaced.
    std::string Write(const std::string& name, const std::string& text) {
        WriteFile(home.path() / name, text);
        return (home.path() / name).string();
    }
    sharedtest::TestHome home;
};

TEST_F(CacheDescriptionFiles, UpdateListKeepsValidNamesInFileOrder) {
    // Has the outline of an update name but is 306 characters long (4 + 300 + 2), and is expected
    // to be left out.
    const std::string longName = "win_" + std::string(300, 'a') + "_1";
    // Mixes both kinds of line end, a blank line and a name with path steps in it. Two names
    // survive, in file order, and a rejected line is logged without its carriage return.
    Write("sp/Updates.txt",
          "linux-x8664_A_1\nnot a name\r\nWin32_abcdef_1\r\n" + longName + "\n\nwin_../../etc_1\n");
    std::vector<std::string> names;
    EXPECT_TRUE(GetSPUpdatesNew((home.path() / "sp").c_str(), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"linux-x8664_A_1", "Win32_abcdef_1"}));
    EXPECT_TRUE(home.log().Contains("[not a name]"));

    // The reader appends: the element already in the list stays in front of the names from the
    // file.
    std::list<std::string> list{"first"};
    EXPECT_TRUE(GetSPUpdatesNew((home.path() / "sp").c_str(), &list));
    EXPECT_EQ(list, (std::list<std::string>{"first", "linux-x8664_A_1", "Win32_abcdef_1"}));
}

// A missing file counts as success with no names and leaves just a log line, so a caller cannot
// tell it from an empty file by the return value. Null arguments do return false.
TEST_F(CacheDescriptionFiles, MissingUpdateListIsAnEmptyListAndNullArgumentsFail) {
    std::vector<std::string> names;
    EXPECT_TRUE(GetSPUpdatesNew((home.path() / "none").c_str(), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(home.log().Contains("Could not open file [" + home.str() + "/none/Updates.txt]"));
    EXPECT_FALSE(GetSPUpdatesNew(nullptr, &names));
    // The cast says which container type is meant, since a bare nullptr fits the vector and the
    // list alike.
    EXPECT_FALSE(
        GetSPUpdatesNew(home.str().c_str(), static_cast<std::vector<std::string>*>(nullptr)));
}

// One file content with the timestamp and status expected from it. The text is a std::string
// because one row is put together at run time.
struct TimestampCase {
    std::string text;
    int64_t value;
    const char* status;  // the status text's start, after starting from "unchanged"
};

TEST_F(CacheDescriptionFiles, TimestampLines) {
    // The key matches in any letter case. "010" is decimal 10, while "0x10" is hexadecimal 16. A
    // value with trailing letters is dropped whole: "12abc" does not count as 12, and the 3 on the
    // next line is returned. Of two good lines the later wins, but an overlong line ends the
    // reading, so in the last row the 2 is not reached and 1 stays. ReducedPackage sets the status
    // to "-reduced-" if a timestamp is found too; without one the warning takes its place.
    const TimestampCase cases[] = {
        {"UnixTime=42\n", 42, "unchanged"},
        {"unixtime=42\r\n", 42, "unchanged"},
        {"Built by x\nUNIXTIME = 7\nUnixTime=8\n", 8, "unchanged"},
        {"UnixTime=010\n", 10, "unchanged"},
        {"ReducedPackage=1\n", 0, "2 Warning: couldn't find the \"UnixTime=\" line in ["},
        {"reducedpackage=1\nUnixTime=5\n", 5, "-reduced-"},
        {"UnixTime=0x10\n", 16, "unchanged"},
        {"UnixTime=0x\n", 0, "2 Warning"},
        {"UnixTime=12abc\nUnixTime=3\n", 3, "unchanged"},
        {"UnixTime\n", 0, "2 Warning"},
        {"", 0, "2 Warning"},
        {"UnixTime=9", 9, "unchanged"},
        {"UnixTime=1\n" + std::string(300, 'x') + "\nUnixTime=2\n", 1, "unchanged"},
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Write("timestamp.txt", c.text);
        std::string status = "unchanged";
        EXPECT_EQ(ExtractTimestamp(path.c_str(), &status), c.value);
        // rfind with position 0 tests for a prefix. The full message goes on with the file's path,
        // which the table cannot know.
        EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
        // The status argument is optional; the value must be the same without it.
        EXPECT_EQ(ExtractTimestamp(path.c_str(), nullptr), c.value);
    }
}

// The first character of the status tells the failures apart: 0 for no file, 1 for a file that
// cannot be opened, 2 for a file without a usable timestamp line. The returned value is 0 in all
// three cases.
TEST_F(CacheDescriptionFiles, TimestampFileMissingOrUnreadable) {
    std::string status;
    const std::string missing = home.str() + "/none.txt";
    EXPECT_EQ(ExtractTimestamp(missing.c_str(), &status), 0);
    EXPECT_EQ(status, "0 There is no timestamp file at [" + missing + "]");
    // A file that exists but cannot be read, also when the tests run as root.
    const std::string path = Write("locked.txt", "UnixTime=5\n");
    // Mode 0 takes away all access, but root may read the file regardless, hence the wrapper
    // around the next check.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The callback reports through its return value: empty text means success, and a mismatch
    // comes back as a description that shows up in the failed comparison.
    EXPECT_EQ(testsupport::RunWithoutPermissionOverride([&]() -> std::string {
                  std::string unreadable;
                  const int64_t value = ExtractTimestamp(path.c_str(), &unreadable);
                  const std::string expected =
                      "1 Could not open the timestamp file at [" + path + "], though it exists";
                  if (value != 0 || unreadable != expected)
                      return "got " + std::to_string(value) + " [" + unreadable + "]";
                  return "";
              }),
              "");
    EXPECT_EQ(ExtractTimestamp(nullptr, &status), 0);
}

// Whether the key was found is kept apart from its value, because a key with nothing after it
// counts as found with an empty value.
struct AttrCase {
    const char* text;
    const char* key;
    bool found;
    const char* value;
};

TEST_F(CacheDescriptionFiles, AttributeLines) {
    // The key is compared with the start of the line, letter case included, and the one character
    // after it is skipped unchecked. So "Version" also matches "VersionX=5": the X is skipped and
    // "=5" remains. The first matching line decides, which is why "Version=1" below it is not
    // used. A leading space prevents a match, and a carriage return at the end is removed.
    const AttrCase cases[] = {
        {"Version=11.24.7\n", "Version", true, "11.24.7"},
        {"VersionX=5\nVersion=1\n", "Version", true, "=5"},
        {"version=1\n", "Version", false, ""},
        {"ServicePack=SP24\r\nSPTranID=5\r\n", "ServicePack", true, "SP24"},
        {"ServicePack=SP24\r\nSPTranID=5\r\n", "SPTranID", true, "5"},
        {"Version\n", "Version", true, ""},
        {"Version=\n", "Version", true, ""},
        {"Version=\r\n", "Version", true, ""},
        {" Version=1\n", "Version", false, ""},
        {"BUILD=BUILD80\nVERSION=11.0.0\n", "BUILD", true, "BUILD80"},
        {"a=1\nb=2", "b", true, "2"},
        {"", "Version", false, ""},
    };
    for (const AttrCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        const std::string path = Write("version.txt", c.text);
        // The old text must be gone even when the key is not found; those rows expect an empty
        // value.
        std::string value = "old";
        EXPECT_EQ(ReadAttrFromFile(path, c.key, value, 5), c.found);
        EXPECT_EQ(value, c.value);
    }
    std::string value = "old";
    EXPECT_FALSE(ReadAttrFromFile(home.str() + "/none", "Version", value, 5));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(home.log().Contains("Cannot access file [" + home.str() + "/none] with errorno"));
}

// One version file with the expected outcome. Release and build stay 0 in the rows that do not ask
// for the build.
struct VersionFileCase {
    const char* text;
    bool withBuild;
    bool ok;
    const char* spText;  // ToFullStr(true) of the result
    int release;
    int build;
};

TEST_F(CacheDescriptionFiles, ServicePackVersionFromVersionFile) {
    // ServicePack and a numeric SPTranID are both required; without them the result is SP0_0_R0.
    // RevisionNumber may be absent and is then 0, but a value that is no number fails the read.
    // The build comes in two forms: BUILD=BUILD80 with VERSION=11.0.0 gives 11 and 80, and
    // Version=11.24.7 gives 11 and 24. When just the build part fails, the call returns false but
    // the service pack already read is kept, as in the "11.B" row.
    const VersionFileCase cases[] = {
        {"ServicePack=SP24\nSPTranID=100\nRevisionNumber=7\n", false, true, "SP24_100_R7", 0, 0},
        {"ServicePack=SP24\r\nSPTranID=100\r\n", false, true, "SP24_100_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=010\n", false, true, "SP24_10_R0", 0, 0},
        {"ServicePack=SP24\n", false, false, "SP0_0_R0", 0, 0},
        {"SPTranID=5\n", false, false, "SP0_0_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=0x10\n", false, true, "SP24_16_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=0x1g\n", false, false, "SP0_0_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=5\nRevisionNumber=x\n", false, false, "SP0_0_R0", 0, 0},
        {"ServicePack=SP24a\nSPTranID=5\nBUILD=BUILD80\nVERSION=11.0.0\n", true, true, "SP24a_5_R0",
         11, 80},
        {"ServicePack=SP24\nSPTranID=5\nBUILD=BUILD100\r\nVERSION=11.0.0\r\n", true, true,
         "SP24_5_R0", 11, 100},
        {"ServicePack=SP24\nSPTranID=5\nVersion=11.24.7\n", true, true, "SP24_5_R0", 11, 24},
        {"ServicePack=SP24\nSPTranID=5\nVersion=11\n", true, true, "SP24_5_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=5\nVersion=11.B\n", true, false, "SP24_5_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=5\n", true, false, "SP24_5_R0", 0, 0},
        {"ServicePack=SP24\nSPTranID=5\n", false, true, "SP24_5_R0", 0, 0},
    };
    for (const VersionFileCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Write("version.txt", c.text);
        // Starts from non-zero values so that the rows expecting SP0_0_R0 prove that a failed read
        // resets the object.
        _SPVersion version(30, 1, 9, 9);
        EXPECT_EQ(SetSPVersionFromVersionFile(version, path, 3, c.withBuild), c.ok);
        EXPECT_EQ(version.ToFullStr(true), c.spText);
        EXPECT_EQ(version.getReleaseVersion(), c.release);
        EXPECT_EQ(version.getBuildNumber(), c.build);
    }
    _SPVersion version;
    EXPECT_FALSE(SetSPVersionFromVersionFile(version, home.str() + "/none", 3, true));
    EXPECT_TRUE(home.log().Contains("File " + home.str() + "/none is not present."));
}

TEST_F(CacheDescriptionFiles, FileInStringAndChecksum) {
    std::string text = "old";
    // Line ends are dropped and the lines joined with nothing between them, while the space inside
    // a line stays.
    EXPECT_TRUE(ReadFileInString(Write("d.txt", "a b\r\nc\n\nd"), text, 1));
    EXPECT_EQ(text, "a bcd");
    EXPECT_FALSE(ReadFileInString(home.str() + "/none", text, 1));
    EXPECT_TRUE(home.log().Contains("Failed to open description file " + home.str() + "/none"));

    // The checksum is the first word of the file, with blanks before it skipped. An empty, blank
    // or missing file gives "0", so the result is never empty here.
    EXPECT_EQ(getChecksumFromFile(Write("c1", "  1234abcd  5678\n")), "1234abcd");
    EXPECT_EQ(getChecksumFromFile(Write("c2", "")), "0");
    EXPECT_EQ(getChecksumFromFile(Write("c3", "\n \t\n")), "0");
    EXPECT_EQ(getChecksumFromFile(home.str() + "/none"), "0");
    EXPECT_TRUE(home.log().Contains("Failed to access the file [" + home.str() +
                                    "/none] to read checksum"));
}

// The steps build on each other: each setting stays stored for the later calls, so after the first
// success just the value under test is changed.
TEST_F(CacheDescriptionFiles, InstalledFullVersionFromSettings) {
    FullVersion version;
    EXPECT_FALSE(GetFullVersionInstalledOnClient(version));
    EXPECT_TRUE(home.log().Contains("Could not find SPTranID in registry"));

    const char* section = "UpdateBinTransactions";
    ASSERT_TRUE(QDPlatformInfo::setString(section, "SPTranID", "V11B80_SP24a_100"));
    ASSERT_TRUE(QDPlatformInfo::setString(section, "UP_Transaction", "CU3_55"));
    // The leading zero does not survive: the formatted version ends in R7.
    ASSERT_TRUE(QDPlatformInfo::setString(section, "RevisionId", "07"));
    ASSERT_TRUE(GetFullVersionInstalledOnClient(version));
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatReleaseSPTransaction),
              "V11B80_SP24a_100_R7");
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatUPTransaction), "CU3_55");
    EXPECT_TRUE(home.log().Contains("Full version installed on client is [SP24a_100_R7_CU3_55]"));

    // A revision may be hexadecimal, so this one reads as 16.
    ASSERT_TRUE(QDPlatformInfo::setString(section, "RevisionId", "0x10"));
    FullVersion other;
    EXPECT_TRUE(GetFullVersionInstalledOnClient(other));
    EXPECT_EQ(other.Get(FullVersion::eRevision), 16);

    ASSERT_TRUE(QDPlatformInfo::setString(section, "RevisionId", "1x0"));
    // Clears the 16 from the previous call, so that the 0 checked below cannot depend on it. A
    // malformed revision is logged and counts as 0 without failing the call.
    other = FullVersion();
    EXPECT_TRUE(GetFullVersionInstalledOnClient(other));
    EXPECT_EQ(other.Get(FullVersion::eRevision), 0);
    EXPECT_TRUE(home.log().Contains("RevisionId [1x0] in registry is not a number"));

    // Unlike the revision, a malformed SPTranID makes the whole call fail.
    ASSERT_TRUE(QDPlatformInfo::setString(section, "SPTranID", "garbage"));
    EXPECT_FALSE(GetFullVersionInstalledOnClient(other));
}

}  // namespace
