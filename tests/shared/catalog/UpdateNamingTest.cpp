/*
 * Feeds names, package ids and paths through the update naming rules and compares the answers, and
 * for refused names also the exact log text. Tests built on the fixture run after SetOSTypesInfo
 * has been called, while those for package ids and Unix flavors do without it. The name rules
 * depend on the type and on where the name was found: a remote name has to end in ".exe", a local
 * one does not.
 */
#include "src/shared/catalog/UpdateNaming.h"

#include <gtest/gtest.h>

#include <string>

#include "src/shared/catalog/UpdateTables.h"
#include "tests/shared/SharedTestHome.h"

namespace {

struct NameCase {
    std::string name;
    // Picks the grammar. A value outside the two named types, such as 7, skips the name rules, and
    // only the remote extension check remains.
    UPDATETYPE type;
    UPDATE_FILE_LOC location;
    const char* error;  // null when the name is valid
};

class UpdateNaming : public ::testing::Test {
  protected:
    // Runs before each fixture test, after the members are constructed, so the test home already
    // exists when the OS types are set.
    void SetUp() override { SetOSTypesInfo(); }
    sharedtest::TestHome home;
};

constexpr UPDATETYPE SP = UPDATETYPE_SERVICEPACK;
constexpr UPDATETYPE UPD = UPDATETYPE_UPDATE;
constexpr UPDATE_FILE_LOC LOCAL = UPDATE_FILE_LOC_LOCAL;
constexpr UPDATE_FILE_LOC REMOTE = UPDATE_FILE_LOC_REMOTE;

TEST_F(UpdateNaming, GrammarOfServicePackAndUpdateNames) {
    // Several rows differ by one step around a limit: a middle part of 512 characters passes and
    // 513 is too long, while 33 characters are too many for the first or last part. The order of
    // checks shows too. "win_abc_defg" at the remote site has 12 characters and is reported as too
    // short, not as lacking ".exe"; "win_abcdef_defgh" has 16 and gets as far as the extension
    // error. "winabcdefg12" is long enough locally, so it fails on its missing separators instead.
    const NameCase cases[] = {
        {"SP24", SP, LOCAL, nullptr},
        {"SP24a", SP, LOCAL, nullptr},
        {"SPa", SP, LOCAL, nullptr},
        {"SP00", SP, LOCAL, nullptr},
        {"SP0", SP, LOCAL, "Invalid SP major number"},
        {"SX24", SP, LOCAL, "Invalid initial tokens"},
        {"XP24", SP, LOCAL, "Invalid initial tokens"},
        {"SP", SP, LOCAL, "Name too short"},
        {"SP" + std::string(33, '1'), SP, LOCAL,
         "Internal Error:Too long SP major or minor number"},
        {"SP1" + std::string(33, 'a'), SP, LOCAL,
         "Internal Error:Too long SP major or minor number"},
        {"SP24.exe", SP, REMOTE, nullptr},
        {"SP24.EXE", SP, REMOTE, "Invalid file extension"},
        {"SP.exe", SP, REMOTE, "Name too short"},
        {"linux-x8664_A_1", UPD, LOCAL, nullptr},
        {"Win32_abcdef_1", UPD, LOCAL, nullptr},
        {"unix_abcdef_1", UPD, LOCAL, "Unrecognized OS name [unix] in patch"},
        {"Unknown_abc_1", UPD, LOCAL, "Unrecognized OS name [Unknown] in patch"},
        {"WIN_abcdefg_1", UPD, LOCAL, "Unrecognized OS name [WIN] in patch"},
        {"win_abc_def_g", UPD, LOCAL, "Invalid patch"},
        {"win__abc_1234", UPD, LOCAL, "Invalid patch"},
        {"_win_abc_1234", UPD, LOCAL, "Invalid patch"},
        {"win_abcdefgh_", UPD, LOCAL, "Invalid patch"},
        {"win_abc defg_1", UPD, LOCAL, "Invalid patch"},
        {"win_abc\tdefg_1", UPD, LOCAL, "Invalid patch"},
        {"winabcdefg12", UPD, LOCAL, "Invalid patch"},
        {"win_abc", UPD, LOCAL, "Name too short"},
        {std::string(33, 'w') + "_a_1", UPD, LOCAL, "Internal Error:Patch name too long"},
        {"win_" + std::string(512, 'a') + "_1", UPD, LOCAL, nullptr},
        {"win_" + std::string(513, 'a') + "_1", UPD, LOCAL, "Internal Error:Patch name too long"},
        {"win_abc_" + std::string(33, '1'), UPD, LOCAL, "Internal Error:Patch name too long"},
        {"win_abc_defg.exe", UPD, REMOTE, nullptr},
        {"win_abcdef_defgh", UPD, REMOTE, "Invalid file extension"},
        {"win_abc_defg", UPD, REMOTE, "Name too short"},
        {"win_ab_def.exe", UPD, REMOTE, "Name too short"},
        {"anything", static_cast<UPDATETYPE>(7), LOCAL, nullptr},
        {"x.exe", static_cast<UPDATETYPE>(7), REMOTE, nullptr},
        {"x.ex", static_cast<UPDATETYPE>(7), REMOTE, "Invalid file extension"},
        // Names that would leave their folder once joined to a path.
        {"win_../../etc_1", UPD, LOCAL, "Invalid patch"},
        {"win_a/b/cdefgh_1", UPD, LOCAL, "Invalid patch"},
        {"win_a\\b\\cdefg_1", UPD, LOCAL, "Invalid patch"},
        {"win_abcdefgh_..", UPD, LOCAL, "Invalid patch"},
        {"win_..abcdefg_1", UPD, LOCAL, "Invalid patch"},
        {"win_a/../b.exe_1.exe", UPD, REMOTE, "Invalid patch"},
        {"SP24/../../x", SP, LOCAL, "Invalid SP minor number"},
        {"SP..", SP, LOCAL, "Invalid SP minor number"},
        {"SP1\\x", SP, LOCAL, "Invalid SP minor number"},
        {"SP/x.exe", SP, REMOTE, "Invalid SP minor number"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for every case, because the checks below need the log to hold this name's lines
        // and no earlier ones.
        home.log().Clear();
        EXPECT_EQ(isUpdateFileStrValid(c.name.c_str(), c.type, c.location), c.error == nullptr);
        // A valid name has to pass silently, so an empty log is part of the expected result.
        if (c.error == nullptr) {
            EXPECT_TRUE(home.log().Lines().empty());
            continue;
        }
        const std::string where = c.location == LOCAL ? "local cache" : "remote site";
        const std::string kind = c.type == SP ? "Invalid SP [" : "Invalid Update [";
        // The whole message is compared, so its wording, its brackets and the missing space before
        // "Error" are all fixed by this test.
        EXPECT_TRUE(home.log().Contains("[isUpdateFileStrValid] " + kind + c.name + "] found at " +
                                        where + ".Error[" + c.error + "]"));
        // One line also means that checking stops at the first error, even for a name that breaks
        // several rules.
        EXPECT_EQ(home.log().Lines().size(), 1u);
    }
}

TEST_F(UpdateNaming, NullNameIsRefused) {
    EXPECT_FALSE(isUpdateFileStrValid(nullptr, UPD, LOCAL));
    // Type 7 accepts a local name such as "anything", so this shows that null is refused before
    // the type is looked at.
    EXPECT_FALSE(isUpdateFileStrValid(nullptr, static_cast<UPDATETYPE>(7), LOCAL));
}

TEST_F(UpdateNaming, OSShortNamesAndNewerPrefixes) {
    // Both spellings of the Windows prefixes are accepted, "win" as well as "Win32". The match is
    // exact: "WIN" fails on case and "linux-x8664 " on its trailing blank.
    for (const char* name :
         {"win", "win64", "winx64", "nw", "sol", "hp", "aix", "linux", "fbsd", "osf", "dwn", "irix",
          "aix-ppc", "linux-arm64", "aix52-32", "Win32", "WinIA64", "WinX64"}) {
        EXPECT_TRUE(isOSShortNameInList(name)) << name;
    }
    for (const char* name : {"unix", "Unknown", "", "Windows", "WIN", "Netware", "linux-x8664 "}) {
        EXPECT_FALSE(isOSShortNameInList(name)) << name;
    }
    EXPECT_FALSE(isOSShortNameInList(nullptr));
}

TEST(UpdateNamingPackages, PackageIdTexts) {
    struct Case {
        const char* text;
        bool valid;
        int value;  // the out int afterwards; it starts at -5
    };
    // The number is stored only when the text has nothing but digits, so "4a", "-4" and " 4" leave
    // -5 in place, as does "99999999999", which does not fit an int. "0" and the empty text do
    // store 0 but are still refused, so a caller must go by the result and not by the number.
    const Case cases[] = {{"42", true, 42},           {"0", false, 0},   {"", false, 0},
                          {"4a", false, -5},          {"-4", false, -5}, {"007", true, 7},
                          {"99999999999", false, -5}, {" 4", false, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -5;
        EXPECT_EQ(IsSIMPkgIDValid(c.text, value), c.valid);
        EXPECT_EQ(value, c.value);
    }
    int value = -5;
    EXPECT_FALSE(IsSIMPkgIDValid(nullptr, value));
    EXPECT_EQ(value, -5);

    // Both ends belong to the range: 6000 and 7000 are in, 5999 and 7001 are out.
    EXPECT_TRUE(IsThirdPartyPackage(6000) && IsThirdPartyPackage(7000));
    EXPECT_FALSE(IsThirdPartyPackage(5999) || IsThirdPartyPackage(7001));
    // Here the round numbers are outside: 801 to 899 are in, 800 and 900 are not.
    EXPECT_TRUE(IsDBRelatedPackage(801) && IsDBRelatedPackage(899));
    EXPECT_FALSE(IsDBRelatedPackage(800) || IsDBRelatedPackage(900));
}

TEST_F(UpdateNaming, ReleaseOfAPathChoosesTheWindowsPrefixes) {
    struct Case {
        const char* path;
        bool newer;
    };
    // A release counts only as a whole path component. "/cache/7.0.0/Windows" gives the older
    // prefixes, while "7.0.01" and "x7.0.0" merely contain the digits and give the newer ones. The
    // empty path and "//7.0.0" also fall to the newer side.
    const Case cases[] = {{"8.0.0", false},
                          {"7.0.0/Windows", false},
                          {"/cache/7.0.0/Windows", false},
                          {"/cache/8.0.0", false},
                          {"/cache/7.0.01", true},
                          {"9.0.0", true},
                          {"/cache/x7.0.0", true},
                          {"//7.0.0", true},
                          {"/a/b/7.0.0/c", false},
                          {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Use900DirNames(c.path), c.newer);
        EXPECT_STREQ(GetWin32Prefix(c.path), c.newer ? "Win32" : "win");
        EXPECT_STREQ(GetWinX64Prefix(c.path, true), c.newer ? "WinX64" : "winx64");
        EXPECT_STREQ(GetWinIA64Prefix(c.path, false), c.newer ? "WinIA64" : "win64");
    }
    // A null path is treated like the empty one and gives the newer prefix.
    EXPECT_STREQ(GetWin32Prefix(nullptr), "Win32");
}

TEST(UpdateNamingPaths, UnixFlavorOfAPath) {
    struct Case {
        const char* path;
        const char* flavor;
    };
    // The flavor is the component that follows "/Unix/". Case matters, the leading slash is
    // required, and an empty component is passed over: "/a/Unix//Unix/sol-x8664/b" gives
    // "sol-x8664". Without a match the answer is the text "nounix", not an empty string.
    const Case cases[] = {{"/cache/Unix/linux-x8664/LooseUpdates", "linux-x8664"},
                          {"/cache/Unix/", "nounix"},
                          {"/cache/unix/x", "nounix"},
                          {"/cache/Unix/aix-ppc", "aix-ppc"},
                          {"/a/Unix//Unix/sol-x8664/b", "sol-x8664"},
                          {"Unix/linux-x86", "nounix"},
                          {"", "nounix"}};
    for (const Case& c : cases) EXPECT_EQ(ExtractUnixFlavor(c.path), c.flavor) << c.path;
    EXPECT_EQ(ExtractUnixFlavor(nullptr), "nounix");
}

}  // namespace
