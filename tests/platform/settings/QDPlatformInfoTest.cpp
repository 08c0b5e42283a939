/*
 * Drives the settings file through QDPlatformInfo: values are set, read back as text or as numbers
 * of several widths, deleted, and compared with what lands on disk. The calls answer 1 for success
 * and 0 for failure, and a missing value leaves the caller's variable as it was. Most tests start
 * from a TestHome, which supplies the settings file, and a LogCapture collects the messages that
 * bad input must produce. The later tests read the file from Python and from a second thread
 * during writes, so they depend on its format and on how it is replaced, not just on the calls.
 */
#include "platform/settings/QDPlatformInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/log/LogCapture.h"
#include "platform/settings/NumberSetting.h"
#include "tests/platform/settings/SettingsTestHome.h"
#include "tests/support/Process.h"

namespace {

using settingstest::TestHome;

TEST(QDPlatformInfo, MissingIsNotZero) {
    TestHome home;
    // The 77 is a marker: a missing value must return 0 and leave it alone, while a stored 0
    // returns 1 and overwrites it. Callers can tell the two apart only by the return value.
    uint32_t value = 77;
    EXPECT_EQ(QDPlatformInfo::getNumber("UpdateFlags", "nPerformOptimalSyncup", &value), 0);
    EXPECT_EQ(value, 77u);
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nPerformOptimalSyncup", 0), 1);
    EXPECT_EQ(QDPlatformInfo::getNumber("UpdateFlags", "nPerformOptimalSyncup", &value), 1);
    EXPECT_EQ(value, 0u);
    std::string text = "untouched";
    EXPECT_EQ(QDPlatformInfo::getString("Base", "dHOME", &text), 0);
    EXPECT_EQ(text, "untouched");
    // A null section or a null target is answered with 0 like any other failed read.
    EXPECT_EQ(QDPlatformInfo::getNumber(nullptr, "x", &value), 0);
    EXPECT_EQ(QDPlatformInfo::getNumber("UpdateFlags", "nPerformOptimalSyncup",
                                        static_cast<uint32_t*>(nullptr)),
              0);
}

TEST(QDPlatformInfo, NumberTable) {
    TestHome home;
    // Each flag says whether a read at that width must succeed; the value beside it counts only
    // when the flag is true.
    struct Case {
        const char* text;
        bool u32;
        uint32_t u32Value;
        bool i32;
        int32_t i32Value;
        bool u64;
        uint64_t u64Value;
    };
    // The rows sit on the edges of the widths. 4294967295 fits uint32_t but not int32_t, and
    // 4294967296, one more, fits only uint64_t. A negative number is refused by the unsigned reads
    // instead of wrapping. Outer blanks and a 0x prefix are accepted, but trailing letters spoil
    // the whole number, and 010 is decimal ten, not octal eight.
    const Case cases[] = {
        {"42", true, 42, true, 42, true, 42},
        {" 0x1F ", true, 31, true, 31, true, 31},
        {"-1", false, 0, true, -1, false, 0},
        {"-2147483648", false, 0, true, INT32_MIN, false, 0},
        {"4294967295", true, UINT32_MAX, false, 0, true, UINT32_MAX},
        {"4294967296", false, 0, false, 0, true, 4294967296ULL},
        {"18446744073709551615", false, 0, false, 0, true, UINT64_MAX},
        {"18446744073709551616", false, 0, false, 0, false, 0},
        {"12abc", false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0},
        {"010", true, 10, true, 10, true, 10},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(QDPlatformInfo::setString("T", "n", c.text), 1);
        // The markers are set afresh for each row, so a refused read has to leave exactly 5
        // behind, not a partly parsed number or the result of the row before.
        uint32_t u32 = 5;
        int32_t i32 = 5;
        uint64_t u64 = 5;
        EXPECT_EQ(QDPlatformInfo::getNumber("T", "n", &u32), c.u32 ? 1 : 0) << c.text;
        EXPECT_EQ(QDPlatformInfo::getNumber("T", "n", &i32), c.i32 ? 1 : 0) << c.text;
        EXPECT_EQ(QDPlatformInfo::getNumber("T", "n", &u64), c.u64 ? 1 : 0) << c.text;
        EXPECT_EQ(u32, c.u32 ? c.u32Value : 5u) << c.text;
        EXPECT_EQ(i32, c.i32 ? c.i32Value : 5) << c.text;
        EXPECT_EQ(u64, c.u64 ? c.u64Value : 5u) << c.text;
    }
    platform::log::LogCapture cap;
    uint32_t v = 0;
    ASSERT_EQ(QDPlatformInfo::setString("T", "nBad", "junk"), 1);
    EXPECT_EQ(QDPlatformInfo::getNumber("T", "nBad", &v), 0);
    // In the literal, the doubled backslash is the separator between section T and name nBad, not
    // a line break.
    EXPECT_TRUE(cap.Contains("Setting [T\\nBad] value [junk] is not a number"));
}

// The reader of a setting a computation uses takes only what lies in the use's range; anything
// else set there (out of range, 0 below a range from 1, no number) gives the default, logged,
// and a missing value gives it silently.
TEST(QDPlatformInfo, ANumberSettingKeepsToItsRange) {
    TestHome home;
    using platform::settings::NumberSetting;
    struct Case {
        const char* text;  // null: missing
        long long min;
        long long max;
        long long expected;  // the default is 7
        bool logged;
    };
    // Both ends of the range belong to it: 100 passes in 1 to 100, while 101 gives 7 and a log
    // line. The last number is one above INT64_MAX, so it is refused even where the range reaches
    // as far as the type does.
    const Case signedCases[] = {
        {nullptr, 1, 100, 7, false}, {"42", 1, 100, 42, false},
        {"100", 1, 100, 100, false}, {"101", 1, 100, 7, true},
        {"0", 1, 100, 7, true},      {"-3", 1, 100, 7, true},
        {"-3", -5, 5, -3, false},    {"0x10", 1, 100, 16, false},
        {"junk", 1, 100, 7, true},   {"9223372036854775808", 1, INT64_MAX, 7, true},
    };
    for (const Case& c : signedCases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(missing)");
        // Setting a value returns 1, while deleting one that is not there returns 0, so the added
        // 1 lets both branches expect 1. This holds because the missing case is the first row;
        // after a row that stores T\n the delete would return 1 and the sum would be 2.
        ASSERT_EQ(c.text != nullptr ? QDPlatformInfo::setString("T", "n", c.text)
                                    : QDPlatformInfo::deleteField("T", "n") + 1,
                  1);
        platform::log::LogCapture cap;
        EXPECT_EQ(NumberSetting<long long>("T", "n", c.min, c.max, 7), c.expected);
        // The same row is read again as int32_t. The bounds are clamped before the cast because
        // INT64_MAX does not fit: the last row becomes 1 to 1000, and the other rows keep their
        // bounds.
        EXPECT_EQ(NumberSetting<int32_t>("T", "n", static_cast<int32_t>(std::max(c.min, -99LL)),
                                         static_cast<int32_t>(std::min(c.max, 1000LL)), 7),
                  c.expected);
        EXPECT_EQ(cap.Contains("Setting [T\\n] value ["), c.logged);
    }
    // Neither 4294967296 nor -1 may wrap into the range: cut to 32 bits they would become 0 and
    // 4294967295, and the second would pass as valid. Both must give 9.
    const struct {
        const char* text;
        uint64_t expected;  // the default is 9
        bool logged;
    } unsignedCases[] = {
        {"4294967295", UINT32_MAX, false},
        {"4294967296", 9, true},
        {"-1", 9, true},
        {"0", 9, true},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(QDPlatformInfo::setString("T", "u", c.text), 1);
        platform::log::LogCapture cap;
        EXPECT_EQ(NumberSetting<uint32_t>("T", "u", 1, UINT32_MAX, 9), c.expected);
        EXPECT_EQ(cap.Contains("is not a number from [1] to [4294967295]; its default is used"),
                  c.logged);
    }
    // This value lies above the signed 64-bit maximum, so it comes back whole only if the unsigned
    // read does not pass through a signed type.
    ASSERT_EQ(QDPlatformInfo::setString("T", "u", "18446744073709551615"), 1);
    EXPECT_EQ(NumberSetting<uint64_t>("T", "u", 1, UINT64_MAX, 9), UINT64_MAX);
}

TEST(QDPlatformInfo, StringsIntoBuffersNeverCut) {
    TestHome home;
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", "/opt/instance"), 1);
    // The text has 13 characters, so with its terminator it fills these 14 bytes exactly.
    char buf[14];
    EXPECT_EQ(QDPlatformInfo::getString("Base", "dVELTRANEHOME", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/opt/instance");
    // One byte too few: the read fails and empties the buffer, so a caller that ignores the result
    // finds no shortened path. This differs from a missing value read into a std::string, which
    // leaves the old text.
    char small[13] = "xxxxxxxxxxxx";
    EXPECT_EQ(QDPlatformInfo::getString("Base", "dVELTRANEHOME", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    CZuString z;
    // Section and value names match regardless of case.
    EXPECT_EQ(QDPlatformInfo::getString("base", "dveltranehome", &z), 1);
    EXPECT_EQ(z.str(), "/opt/instance");
}

TEST(QDPlatformInfo, DeleteValuesAndAbsoluteKeys) {
    TestHome home;
    // A full key path serves as an ordinary section name: setString writes under it and
    // getRegStringFromAbsPath finds the value there.
    const char* key = "SOFTWARE\\Quindle Systems\\Veltrane\\Instance001";
    ASSERT_EQ(QDPlatformInfo::setString(key, "sPhysicalNodeName", "node2"), 1);
    ASSERT_EQ(QDPlatformInfo::setString("UpdateBinTran", "Pkg_7", "12_700"), 1);
    ASSERT_EQ(QDPlatformInfo::setString("UpdateBinTran", "Pkg_3", "12_300"), 1);
    ASSERT_EQ(QDPlatformInfo::setString("SoftwareCache", "sInstallerCachePath", "/c"), 1);
    std::string node;
    EXPECT_EQ(QDPlatformInfo::getRegStringFromAbsPath(key, "sPhysicalNodeName", &node), 1);
    EXPECT_EQ(node, "node2");
    char nodeBuf[512];
    EXPECT_EQ(QDPlatformInfo::getRegStringFromAbsPath(key, "sPhysicalNodeName", nodeBuf, 512), 1);
    QDRegValueList values;
    ASSERT_EQ(QDPlatformInfo::getRegValues("UpdateBinTran", values), 1);
    // The values come back in the order they were written, not sorted, so Pkg_7 stays ahead of
    // Pkg_3.
    const QDRegValueList expected{{"Pkg_7", "12_700"}, {"Pkg_3", "12_300"}};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(QDPlatformInfo::getRegValues("NoSuchKey", values), 0);
    EXPECT_EQ(QDPlatformInfo::deleteField("SoftwareCache", "sInstallerCachePath"), 1);
    EXPECT_EQ(QDPlatformInfo::deleteField("SoftwareCache", "sInstallerCachePath"), 0);
    std::string gone;
    EXPECT_EQ(QDPlatformInfo::getString("SoftwareCache", "sInstallerCachePath", &gone), 0);
}

TEST(QDPlatformInfo, RejectsLineBreaksAndLogsMalformedLines) {
    TestHome home;
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dHOME", "/home/a"), 1);
    platform::log::LogCapture cap;
    // Written as it stands, this value would add a second Base section with its own dHOME line.
    // The write is refused as a whole, and dHOME is checked below to be unchanged.
    EXPECT_EQ(QDPlatformInfo::setString("Base", "sX", "a\n[Base]\ndHOME=/evil"), 0);
    // An equals sign in the name would move the point where the line is split, and it would read
    // back as name s with value X=a.
    EXPECT_EQ(QDPlatformInfo::setString("Base", "s=X", "a"), 0);
    EXPECT_TRUE(cap.Contains("Cannot write setting [Base\\sX]"));
    std::string home1;
    EXPECT_EQ(QDPlatformInfo::getString("Base", "dHOME", &home1), 1);
    EXPECT_EQ(home1, "/home/a");

    // The file is replaced directly, past the setters, so the next read must notice the new
    // content and give /home/b instead of the earlier /home/a.
    testsupport::WriteFile(home.Settings(), "[Base]\ndHOME=/home/b\ngarbage line\n[broken\nnN=3\n");
    std::string value;
    EXPECT_EQ(QDPlatformInfo::getString("Base", "dHOME", &value), 1);
    EXPECT_EQ(value, "/home/b");
    EXPECT_TRUE(cap.Contains("[garbage line] is not a section, a value or a comment; skipped"));
    EXPECT_TRUE(cap.Contains("[[broken] is not a section"));
    uint32_t n = 0;
    EXPECT_EQ(QDPlatformInfo::getNumber("Base", "nN", &n), 1);  // still in section Base
    // A write keeps the lines it does not understand.
    ASSERT_EQ(QDPlatformInfo::setNumber("Base", "nM", 4), 1);
    const std::string text = testsupport::ReadFile(home.Settings());
    EXPECT_NE(text.find("garbage line\n"), std::string::npos) << text;
    EXPECT_NE(text.find("nM=4\n"), std::string::npos) << text;
}

TEST(QDPlatformInfo, WithoutHomeEverythingFails) {
    // Both the instance home and the UPD_HOME variable are cleared, leaving no place for a
    // settings file. Reads and writes then return 0, and v keeps its 9. The tests that follow
    // build their own TestHome.
    platform::base::SetInstanceHome({});
    unsetenv("UPD_HOME");
    uint32_t v = 9;
    EXPECT_EQ(QDPlatformInfo::getNumber("UpdateFlags", "n", &v), 0);
    EXPECT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "n", 1), 0);
    EXPECT_EQ(v, 9u);
}

TEST(QDPlatformInfo, PythonReadsWhatWasWritten) {
    TestHome home;
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dVELTRANEHOME", home.path().c_str()), 1);
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nThreadPoolSize", 12), 1);
    ASSERT_EQ(QDPlatformInfo::setString("SOFTWARE\\Q\\M", "sHOSTNAME", "h1"), 1);
    // configparser lowers the case of option names by default and treats percent signs as
    // interpolation; both are turned off so that names and values compare as written. The four
    // backslashes in the C++ literal reach Python as two, which its string turns into the single
    // one in the section name.
    const auto r = testsupport::RunCommand(
        {"python3", "-c",
         "import configparser,sys\n"
         "c=configparser.ConfigParser(interpolation=None)\n"
         "c.optionxform=str\n"
         "c.read(sys.argv[1])\n"
         "print(c['Base']['dVELTRANEHOME'], c['UpdateFlags']['nThreadPoolSize'],"
         " c['SOFTWARE\\\\Q\\\\M']['sHOSTNAME'])\n",
         home.Settings().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, home.path().string() + " 12 h1\n");
    struct stat st {};
    ASSERT_EQ(stat(home.Settings().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new settings file is the owner's alone
}

TEST(QDPlatformInfo, ReadersNeverSeeAHalfWrittenFile) {
    TestHome home;
    // The value is stored before the reader starts, so any failed or different read counts as a
    // miss.
    ASSERT_EQ(QDPlatformInfo::setString("Base", "dHOME", "/stays"), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::thread reader([&] {
        while (!stop) {
            std::string v;
            if (QDPlatformInfo::getString("Base", "dHOME", &v) != 1 || v != "/stays")
                ++misses;
        }
    });
    // These writes change another value in the same file. The reader's dHOME must stay readable
    // throughout, which would fail if it could meet a file that is emptied or only partly written.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nCounter", i), 1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);
    uint32_t last = 0;
    EXPECT_EQ(QDPlatformInfo::getNumber("UpdateFlags", "nCounter", &last), 1);
    // The loop's last value is 199; finding it shows that the final write was kept.
    EXPECT_EQ(last, 199u);
}

}  // namespace
