/*
 * Checks the helpers of CPatchInstallCommon that need no files: operating system ids to names and
 * back, the Unix and Windows split, release arithmetic, appliance families, and retrieval sides as
 * log text. The calls are static, and the cases compare them with literal tables. A change to the
 * supported ids therefore has to be carried into kSupported, the Unix-only set and the folder
 * count together.
 */
#include "src/shared/installcommon/CPatchInstallCommon.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/shared/SharedTestHome.h"

namespace {

using nPatchDownload::CPatchInstallCommon;
using nPatchDownload::tRetrievalSide;

// Windows and Unix ids together; only 1 and 3 are Windows. The gaps matter too: 2 lies inside the
// range but is not supported.
const std::set<int32_t> kSupported{1, 3, 14, 15, 16, 17, 18, 20, 22, 23, 25, 26, 27, 32, 34};

TEST(CPatchInstallCommon, NamesOfOperatingSystemIds) {
    struct Case {
        uint32_t id;
        bool payload;
        const char* name;
    };
    // With payload names, 0, 2 and 5 share one folder name and 1 has its own, while a Unix id such
    // as 16 keeps its plain name. The last id does not fit a signed 32-bit integer, where it would
    // turn negative, and must still come out as unknown.
    const Case cases[] = {
        {2, true, "BinaryPayload"}, {2, false, "unknown"},          {1, true, "BinaryPayload32"},
        {1, false, "Windows"},      {0, true, "BinaryPayload"},     {5, true, "BinaryPayload"},
        {16, true, "linux-x8664"},  {3, false, "WinX64"},           {9, false, "unknown"},
        {35, false, "unknown"},     {4000000000u, false, "unknown"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(CPatchInstallCommon::GetUpdateOSNameFromID(c.id, c.payload), c.name)
            << c.id << " " << c.payload;
    }
}

TEST(CPatchInstallCommon, IdsOfOperatingSystemNames) {
    struct Case {
        const char* name;
        int32_t plain;    // without payload names
        int32_t payload;  // with them
    };
    // Windows names match in any letter case (WINX64 gives 3), Unix names only exactly
    // (LINUX-X8664 gives -1). The payload flag swaps the accepted Windows names, except that
    // "Windows" gives 1 both ways.
    const Case cases[] = {{"win32", 1, -1},           {"WINX64", 3, -1}, {"binarypayload", -1, 3},
                          {"BinaryPayload32", -1, 1}, {"Windows", 1, 1}, {"LINUX-X8664", -1, -1},
                          {"linux-x8664", 16, 16},    {"linux", -1, -1}, {"", -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CPatchInstallCommon::GetUpdateOSIDFromName(c.name, false), c.plain) << c.name;
        EXPECT_EQ(CPatchInstallCommon::GetUpdateOSIDFromName(c.name, true), c.payload) << c.name;
    }
}

TEST(CPatchInstallCommon, UnixWindowsSplitAndValidIds) {
    // The download engine counts id 5 as Windows, the update tables (IsUnix above 4) as Unix.
    EXPECT_FALSE(CPatchInstallCommon::IsUnix(5));
    EXPECT_TRUE(CPatchInstallCommon::IsUnix(6));
    EXPECT_TRUE(CPatchInstallCommon::IsWindows(0));
    EXPECT_TRUE(CPatchInstallCommon::IsWindows(5));
    // Being supported means being in the set, so 2 fails here although it lies between 1 and 34.
    EXPECT_FALSE(CPatchInstallCommon::IsOSIdSupported(2));
    EXPECT_FALSE(CPatchInstallCommon::IsOSIdSupported(35));
    EXPECT_FALSE(CPatchInstallCommon::IsOSIdSupported(-1));
    EXPECT_TRUE(CPatchInstallCommon::IsOSIdSupported(34));
    EXPECT_FALSE(CPatchInstallCommon::IsValidUpdateOSId(0));
    EXPECT_FALSE(CPatchInstallCommon::IsValidUpdateOSId(35));
    EXPECT_TRUE(CPatchInstallCommon::IsValidUpdateOSId(34));
}

TEST(CPatchInstallCommon, SupportedIdSets) {
    // The 99 must be gone after the call, because the set is replaced and not added to. The flags
    // then select the Unix ids (false, false), all ids (true, true) or just the Windows ids
    // (false, true).
    std::set<int32_t> ids{99};
    CPatchInstallCommon::GetSupportedOSIds(ids, false, false);
    EXPECT_EQ(ids, (std::set<int32_t>{14, 15, 16, 17, 18, 20, 22, 23, 25, 26, 27, 32, 34}));
    CPatchInstallCommon::GetSupportedOSIds(ids, true, true);
    EXPECT_EQ(ids, kSupported);
    CPatchInstallCommon::GetSupportedOSIds(ids, false, true);
    EXPECT_EQ(ids, (std::set<int32_t>{1, 3}));

    std::map<int32_t, std::string> oses;
    CPatchInstallCommon::GetAllSupportedOSesMap(oses);
    EXPECT_EQ(oses.size(), kSupported.size());
    EXPECT_EQ(oses[16], "linux-x8664");

    std::list<std::pair<int32_t, std::string>> folders;
    CPatchInstallCommon::GetBinaryFolderNames(true, folders);
    EXPECT_EQ(folders, (std::list<std::pair<int32_t, std::string>>{{1, "BinaryPayload32"},
                                                                   {3, "BinaryPayload"}}));
    CPatchInstallCommon::GetBinaryFolderNames(false, folders);
    // 15 supported ids less the 2 Windows ones. The list still held the two Windows folders, so 15
    // here would mean it was appended to.
    ASSERT_EQ(folders.size(), 13u);
    EXPECT_EQ(folders.front(), (std::pair<int32_t, std::string>{14, "aix-ppc"}));
    EXPECT_EQ(folders.back(), (std::pair<int32_t, std::string>{34, "linux-arm64"}));
}

TEST(CPatchInstallCommon, FilteringUnsupportedIds) {
    sharedtest::TestHome home;
    // The unsupported id sits between two supported ones, so the filter has to remove it from the
    // middle of the set and go on to 16.
    std::set<int32_t> ids{1, 2, 16};
    CPatchInstallCommon::FilterOutUnsupportedOSIds(ids);
    EXPECT_EQ(ids, (std::set<int32_t>{1, 16}));
    EXPECT_TRUE(home.log().Contains("Original input Os Ids are [1 ,2 ,16]"));
    EXPECT_TRUE(home.log().Contains("Remove OS Id [2] which is no longer supported"));
    EXPECT_TRUE(home.log().Contains("Final Os Ids are [1 ,16]"));
}

TEST(CPatchInstallCommon, ReleaseArithmetic) {
    // The two numberings differ by 5, so 16 becomes 11. Results below zero are held at 0: 4 would
    // give -1 and -3 would give -8.
    const int32_t toNumber[][2] = {{4, 0}, {5, 0}, {16, 11}, {-3, 0}};
    for (const auto& c : toNumber)
        EXPECT_EQ(CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(c[0]), c[1]) << c[0];
    EXPECT_EQ(CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(11), 16);
    // Adding 5 here would overflow a signed integer, so the result stops at INT_MAX.
    EXPECT_EQ(CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(INT_MAX), INT_MAX);
}

TEST(CPatchInstallCommon, ApplianceFamilyOfAName) {
    struct Case {
        const char* name;
        UpdatePatches::QDApplianceMainOSType type;
    };
    // Matching is case-sensitive, so windows2019 is not taken for Windows. A name that is not
    // recognised, even an empty one, falls into the Unix family.
    const Case cases[] = {{"Windows2019", UpdatePatches::QDAPPLIANCE_WINDOWS},
                          {"MSSQL2017", UpdatePatches::QDAPPLIANCE_MSSQL},
                          {"rhel-8", UpdatePatches::QDAPPLIANCE_UNIX},
                          {"mswindows", UpdatePatches::QDAPPLIANCE_UNIX},
                          {"windows2019", UpdatePatches::QDAPPLIANCE_UNIX},
                          {"", UpdatePatches::QDAPPLIANCE_UNIX}};
    for (const Case& c : cases)
        EXPECT_EQ(CPatchInstallCommon::GetQDApplianceOSTypeByName(c.name), c.type) << c.name;
}

TEST(CPatchInstallCommon, SidesAsLogText) {
    std::map<tRetrievalSide, void*> sides;
    // No sides must give an empty text, not leave the old one in place.
    std::string text = "stale";
    CPatchInstallCommon::ConvertOSIdsToString(sides, text);
    EXPECT_EQ(text, "");

    tRetrievalSide linuxSide;
    linuxSide.osId = 16;
    linuxSide.version.set_formatted_str("SP24a_100_R7", FullVersion::eFormatFolderName);
    tRetrievalSide windows = linuxSide;
    windows.osId = 1;
    tRetrievalSide older;
    older.osId = 3;
    older.version.set_formatted_str("SP9_1_R0", FullVersion::eFormatFolderName);
    sides[linuxSide] = nullptr;
    sides[windows] = nullptr;
    sides[older] = nullptr;
    CPatchInstallCommon::ConvertOSIdsToString(sides, text);
    // The order is that of the map keys: version first, then id. SP9 comes before SP24a because
    // service packs compare as numbers, not as text, and within SP24a id 1 comes before 16.
    EXPECT_EQ(text, "SP9_1_R0:WinX64, SP24a_100_R7:Windows, SP24a_100_R7:linux-x8664");

    // Sides that differ only in their id sets are one key.
    tRetrievalSide again = linuxSide;
    again.ids = {7, 8};
    // Neither side being less than the other is how std::map recognises equal keys, so storing the
    // second would hit the entry of the first.
    EXPECT_FALSE(linuxSide < again || again < linuxSide);
}

}  // namespace
