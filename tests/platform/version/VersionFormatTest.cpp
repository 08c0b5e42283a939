/*
 * Writes a version as text in the formats numbered 1 to 8 and reads such texts back, comparing the
 * results with literal strings and with the fields of one sample version. A helper builds the
 * sample afresh, so a test can change its copy without affecting another. Writing is checked
 * against fixed texts and by creating real directories. Reading is checked for filling the fields
 * a format carries, leaving the others as they were, and refusing bad text with one log line and
 * no change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/log/LogCapture.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "tests/support/TempDir.h"

namespace {

// The values set here differ from one another (release 11, build 80, service pack 24 with minor 1
// for the letter a, transaction 100, revision 7, update pack 3 and 55), so swapping two fields
// shows up in the texts.
FullVersion Sample() {
    _SPVersion sp("SP24a", "", 0, 100, 7);
    sp.setReleaseVersion(11);
    sp.setBuildNumber(80);
    return FullVersion(sp, _UPVersion(3, 55, "Maintenance Release 3"));
}

TEST(VersionFormat, EveryFormatOfOneVersion) {
    const FullVersion v = Sample();
    const char* expected[] = {
        "SP24a",                // 1
        "V11B80",               // 2
        "V11B80_SP24a_100_R7",  // 3
        "SP24a_100_R7_CU3_55",  // 4
        "V11B80_SP24a",         // 5
        "SP24a_100_R7_CU3_55",  // 6
        "CU3_55",               // 7
        "V11B80_SP24a_100",     // 8
    };
    for (int format = 1; format <= 8; ++format) {
        EXPECT_EQ(v.formatted_str(format), expected[format - 1]) << "format " << format;
    }
    // Numbers just outside 1 to 8 give an empty string.
    EXPECT_EQ(v.formatted_str(0), "");
    EXPECT_EQ(v.formatted_str(9), "");
}

TEST(VersionFormat, FolderNameOmitsAnEmptyUpdatePack) {
    const FullVersion sp{_SPVersion(24, 1, 100, 7)};
    EXPECT_EQ(sp.formatted_str(FullVersion::eFormatFolderName), "SP24a_100_R7");
    // This format keeps an update pack of zeros as CU0_0, where the folder name drops that part.
    EXPECT_EQ(sp.formatted_str(FullVersion::eFormatSPAndUpdatePack), "SP24a_100_R7_CU0_0");
    const FullVersion empty;
    EXPECT_EQ(empty.formatted_str(FullVersion::eFormatFolderName), "SP0_0_R0");
}

TEST(VersionFormat, FolderNameMatchesTheServicePackLongText) {
    // Besides a plain version, the list holds a major of -1, versions made from text, and a minor
    // of 40, which is past the 26 letters.
    const _SPVersion cases[] = {_SPVersion(24, 1, 100, 7), _SPVersion(-1, 0, 0, 0),
                                _SPVersion("SP10", "CU4", 4, 9, 2), _SPVersion("SPz"),
                                _SPVersion(3, 40, 1, 1)};
    for (const _SPVersion& sp : cases) {
        EXPECT_EQ(FullVersion(sp).formatted_str(4), sp.ToFullStr(true));
    }
}

TEST(VersionFormat, FolderNamesAreRealFolderNames) {
    testsupport::TempDir dir;
    FullVersion odd = Sample();
    odd.Set(FullVersion::eSPMajor, -1);
    odd.Set(FullVersion::eSPMinor, -4);
    odd.Set(FullVersion::eSPTransactionId, -9000000000LL);
    odd.SetStr(FullVersion::eFriendlyName, "a/b c");  // texts never enter the folder name
    for (const FullVersion& v : {Sample(), odd, FullVersion()}) {
        const std::string name = v.formatted_str(FullVersion::eFormatFolderName);
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find_first_of("/ \t\\\"'*?"), std::string::npos);
        const std::filesystem::path folder = dir.path() / name;
        // create_directory returns false when the directory already exists, so this also requires
        // the three versions to give three different names.
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        EXPECT_EQ(folder.parent_path(), dir.path());
        EXPECT_EQ(folder.filename().string(), name);
    }
}

TEST(VersionFormat, EveryFormatReadsBackItsOwnFields) {
    const FullVersion source = Sample();
    // The fields each format carries.
    const std::vector<std::vector<int>> carried = {
        {2, 3},
        {0, 1},
        {0, 1, 2, 3, 5, 6},
        {2, 3, 5, 6, 8, 9},
        {0, 1, 2, 3},
        {2, 3, 5, 6, 8, 9},
        {8, 9},
        {0, 1, 2, 3, 5},
    };
    for (int format = 1; format <= 8; ++format) {
        // A fresh target starts with zeros, so a field that the format does not carry must still
        // read 0; after format 1, field 2 is 24 and field 0 is 0.
        FullVersion target;
        ASSERT_TRUE(target.set_formatted_str(source.formatted_str(format), format)) << format;
        const std::vector<int>& fields = carried[format - 1];
        for (int field : {0, 1, 2, 3, 4, 5, 6, 8, 9}) {
            const bool isCarried = std::find(fields.begin(), fields.end(), field) != fields.end();
            EXPECT_EQ(target.Get(field), isCarried ? source.Get(field) : 0)
                << "format " << format << " field " << field;
        }
    }
}

TEST(VersionFormat, SettingsTextsOfTheInstalledVersion) {
    FullVersion v;
    ASSERT_TRUE(v.set_formatted_str("V11B80_SP24a_0100", FullVersion::eFormatSPTransaction));
    ASSERT_TRUE(v.set_formatted_str("CU3_055", FullVersion::eFormatUPTransaction));
    // Neither text above carries the revision, so it is set by itself; each of the three steps
    // must keep what the earlier ones stored.
    ASSERT_TRUE(v.Set(FullVersion::eRevision, 7));
    EXPECT_EQ(v.Get(FullVersion::eSPTransactionId), 100);  // decimal, not octal
    EXPECT_EQ(v.Get(FullVersion::eUPTransactionId), 55);
    EXPECT_EQ(v.formatted_str(FullVersion::eFormatSPAndUpdatePack), "SP24a_100_R7_CU3_55");
    EXPECT_EQ(v.Compare(Sample(), FullVersion::eCompareAll), 0);
}

TEST(VersionFormat, FolderNameWithoutUpdatePackClearsIt) {
    FullVersion v = Sample();
    ASSERT_TRUE(v.set_formatted_str("SP25_1_R2", FullVersion::eFormatFolderName));
    EXPECT_EQ(v.Get(FullVersion::eUPNumber), 0);
    EXPECT_EQ(v.Get(FullVersion::eUPTransactionId), 0);
    EXPECT_EQ(v.Get(FullVersion::eRelease), 11);  // not a field of format 4
}

TEST(VersionFormat, MalformedTextsChangeNothing) {
    struct Case {
        const char* text;
        int format;
    };
    const Case cases[] = {
        {"", 8},
        {"V11B80_SP24a", 8},
        {"V11B80_SP24a_100_extra", 8},
        {"V11_B80_SP24a_100", 8},
        {"V11B80_SP24ab_100", 8},
        {"V11B80_SP24a_1x0", 8},
        {"V99999999999B80_SP24a_100", 8},
        {"W11B80_SP24a_100", 8},
        {"CU3", 7},
        {"CU3_", 7},
        {"CU_5", 7},
        {"3_5", 7},
        {"CU3_5_6", 7},
        {"CU0x3_5", 7},
        {"SP24a_100_R7_CU3", 4},
        {"SP24a_100_7", 4},
        {"24a", 1},
        {"SP24a", 0},
        {"SP24a", 9},
    };
    for (const Case& c : cases) {
        FullVersion v = Sample();
        platform::log::LogCapture log;
        EXPECT_FALSE(v.set_formatted_str(c.text, c.format)) << c.text << " / " << c.format;
        // A refusal logs exactly one line, also for the format numbers 0 and 9, where the text
        // itself is well formed.
        EXPECT_EQ(log.Lines().size(), 1u) << c.text;
        // Some texts go wrong only near their end, such as V11B80_SP24a_1x0, so fields parsed
        // before the error must not have been stored.
        EXPECT_EQ(v.Compare(Sample(), FullVersion::eCompareAll), 0) << c.text;
    }
}

}  // namespace
