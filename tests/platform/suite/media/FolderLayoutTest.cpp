// The folder layout behind the folder-structure reader: every kind the system asks for on the
// default layout, where the numbers come from, a custom layout read from XML, and bad documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/suite/media/FolderLayout.h"

using namespace platform::layout;

namespace {

const std::string kSp = "/cache/QDMedia/11.0.0/SP24_1234_R2";

LayoutVersion Sp(long sp, long txn, long rev, long cu = 0) {
    LayoutVersion v;
    v.spMajor = sp;
    v.transactionId = txn;
    v.revisionId = rev;
    v.cuNumber = cu;
    return v;
}

// A reader bound to one service pack through its variables, as the cache bookkeeping makes it.
LayoutResolver BoundReader() {
    Variables vars = {{"MEDIAROOT", "/cache"}, {"VERSION", "11"},         {"BUILD", "80"},
                      {"SPMAJOR", "24"},       {"TRANSACTIONID", "1234"}, {"REVISIONID", "2"},
                      {"CUNUMBER", "3"}};
    return LayoutResolver(GetDefaultLayout(), vars, LayoutVersion{}, "/");
}

struct PathCase {
    bool file;
    int kind;
    const char* os;
    std::string expected;
};

TEST(FolderLayout, DefaultLayoutAnswersEveryKindTheSystemAsksFor) {
    const auto reader = BoundReader();
    const std::string win = kSp + "/Windows/BinaryPayload";
    const std::string win32 = kSp + "/Windows/BinaryPayload32";
    const std::string lin = kSp + "/Unix/linux-x8664";
    const std::vector<PathCase> cases = {
        {false, 11, "", kSp},
        {false, 2, "WinX64", kSp + "/Windows"},
        {false, 2, "linux-x8664", kSp + "/Unix"},
        {false, 5, "WinX64", win},
        {false, 5, "Windows", win32},
        {false, 5, "Win32", win32},
        {false, 5, "linux-x8664", lin},
        {false, 5, "LINUX-X8664", lin},
        {false, 6, "WinX64", win + "/LooseUpdates"},
        {false, 6, "aix-ppc", kSp + "/Unix/aix-ppc/LooseUpdates"},
        {false, 3, "WinX64", win + "/LooseUpdates/Updates"},
        {false, 3, "linux-x8664", lin + "/LooseUpdates/Updates"},
        {false, 9, "WinX64", win + "/LooseUpdates/CU3"},
        {false, 10, "WinX64", win + "/LooseUpdates/CU3/Updates"},
        {true, 1, "WinX64", kSp + "/Windows/version.txt"},
        {true, 1, "Windows", kSp + "/Windows/version.txt"},
        {true, 1, "linux-x8664", kSp + "/Unix/version"},
        {true, 15, "WinX64", win + "/LooseUpdates/CU3/MaintenanceReleasesInfo.xml"},
        {true, 9, "linux-x8664", lin + "/LooseUpdates/CU3/CUConfiguration.xml"},
        {true, 16, "", kSp + "/UpdatesInfo.xml"},
        {true, 16, "WinX64", kSp + "/UpdatesInfo.xml"},
        // What the layout does not know is empty.
        {false, 5, "", ""},
        {false, 2, "Netware", ""},
        {false, 5, "Unknown", ""},
        {true, 1, "", ""},
        {false, 4, "WinX64", ""},
        {false, 0, "WinX64", ""},
        {true, 7, "WinX64", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file ? "file " : "folder ") + std::to_string(c.kind) + " " +
                     c.os);
        std::string why;
        // Asked with a version of service pack 0: the reader's own version.
        const auto path = c.file ? reader.FilePath(c.kind, c.os, LayoutVersion{}, why)
                                 : reader.FolderPath(c.kind, c.os, LayoutVersion{}, why);
        EXPECT_EQ(path, c.expected) << why;
    }
}

TEST(FolderLayout, VersionAskedWithComesBeforeVariablesAndTheReadersVersion) {
    // The whole-cache reader: no service-pack variables, an empty version.
    Variables vars = {{"MEDIAROOT", "/cache/"}, {"VERSION", "11"}, {"BUILD", "80"}};
    LayoutResolver cache(GetDefaultLayout(), vars, LayoutVersion{}, "/");
    std::string why;
    EXPECT_EQ(cache.FolderPath(2, "WinX64", Sp(24, 1234, 2), why), kSp + "/Windows");
    EXPECT_EQ(cache.FolderPath(11, "", LayoutVersion{}, why), "/cache/QDMedia/11.0.0/SP0_0_R0");

    // A reader bound by its version alone (no SPMAJOR variable), asked with service pack 0.
    LayoutVersion bound = Sp(25, 7, 1, 4);
    bound.release = 16;  // a release id: release 11
    LayoutResolver byVersion(GetDefaultLayout(), {{"MEDIAROOT", "/m"}}, bound, "/");
    EXPECT_EQ(byVersion.FolderPath(9, "WinX64", LayoutVersion{}, why),
              "/m/QDMedia/11.0.0/SP25_7_R1/Windows/BinaryPayload/LooseUpdates/CU4");
    // Asked with another version: that one, and its pack number (none here).
    EXPECT_EQ(byVersion.FolderPath(9, "WinX64", Sp(26, 1, 0), why),
              "/m/QDMedia/11.0.0/SP26_1_R0/Windows/BinaryPayload/LooseUpdates/CU0");

    // Variables beat the reader's version; "24a" counts as 24.
    LayoutResolver mixed(GetDefaultLayout(),
                         {{"MEDIAROOT", "/m"}, {"SPMAJOR", "24a"}, {"TRANSACTIONID", "9"}}, bound,
                         "/");
    EXPECT_EQ(mixed.FolderPath(11, "", LayoutVersion{}, why), "/m/QDMedia/11.0.0/SP24_9_R1");
}

TEST(FolderLayout, MissingMediaRootOrVariableGivesNoPath) {
    LayoutResolver none(GetDefaultLayout(), {}, Sp(24, 1, 1), "/");
    std::string why;
    EXPECT_EQ(none.FolderPath(2, "WinX64", LayoutVersion{}, why), "");
    EXPECT_NE(why.find("MEDIAROOT"), std::string::npos) << why;
    LayoutResolver empty(GetDefaultLayout(), {{"MEDIAROOT", ""}}, Sp(24, 1, 1), "/");
    EXPECT_EQ(empty.FolderPath(2, "WinX64", LayoutVersion{}, why), "");
}

TEST(FolderLayout, CustomLayout) {
    FolderLayout layout;
    layout.folders = {
        {11, "", "", "$(MEDIAROOT)/media-<VERSION>-b$(BUILD)/sp$(SPMAJOR).$(TRANSACTIONID)"},
        {2, "", "", "$(MEDIAROOT)/media-$(VERSION)/sp$(SPMAJOR)/$(OSNAME)"},
        {5, "", "WinX64", "$(MEDIAROOT)/win/pkgs"},
        {5, "Unix", "", "$(MEDIAROOT)/nix/$(OSFOLDER)"},
        {5, "Unix", "", "$(MEDIAROOT)/never/used"},
        {3, "", "", "$(MEDIAROOT)/site-$(SITE)"},
        {4, "", "", "$(MEDIAROOT)/$(SITE)/x"},
        {7, "", "", "/srv/fixed/$(SPMAJOR)"},
        {8, "", "", "relative/<OSFAMILY>"},
    };
    layout.files = {{16, "", "", "$(MEDIAROOT)/info.txt"}};
    std::string why;
    ASSERT_TRUE(ValidateLayout(layout, "/", why)) << why;
    LayoutResolver reader(layout, {{"MEDIAROOT", "/srv"}, {"VERSION", "11"}, {"BUILD", "80"}},
                          Sp(3, 5, 0), "/");
    const std::vector<PathCase> cases = {
        {false, 11, "", "/srv/media-11-b80/sp3.5"},
        {false, 2, "linux-x8664", "/srv/media-11/sp3/linux-x8664"},
        {false, 2, "Plan9", "/srv/media-11/sp3/Plan9"},
        {false, 5, "winx64", "/srv/win/pkgs"},
        {false, 5, "Windows", ""},  // no entry for it: the Windows family has none
        {false, 5, "sol-sparc", "/srv/nix/sol-sparc"},
        {false, 7, "", "/srv/fixed/3"},
        {false, 8, "WinX64", "relative/Windows"},
        {false, 8, "Plan9", ""},  // no family
        {false, 6, "WinX64", ""},
        {true, 16, "", "/srv/info.txt"},
        {true, 1, "WinX64", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.os);
        EXPECT_EQ(c.file ? reader.FilePath(c.kind, c.os, LayoutVersion{}, why)
                         : reader.FolderPath(c.kind, c.os, LayoutVersion{}, why),
                  c.expected)
            << why;
    }
    // A variable the layout needs but is not given; values that would climb out.
    EXPECT_EQ(reader.FolderPath(3, "", LayoutVersion{}, why), "");
    EXPECT_NE(why.find("SITE"), std::string::npos) << why;
    for (const char* site : {"x/../../etc", "..", ".", "", "a/b"}) {
        LayoutResolver hostile(layout, {{"MEDIAROOT", "/srv"}, {"SITE", site}}, Sp(3, 5, 0), "/");
        EXPECT_EQ(hostile.FolderPath(4, "", LayoutVersion{}, why), "") << site;
    }
    LayoutResolver dots(layout, {{"MEDIAROOT", "/srv/"}, {"SITE", "..ok"}}, Sp(3, 5, 0), "/");
    EXPECT_EQ(dots.FolderPath(3, "", LayoutVersion{}, why), "/srv/site-..ok");
    LayoutResolver slash(layout, {{"MEDIAROOT", "/"}, {"SITE", "x"}}, Sp(3, 5, 0), "/");
    EXPECT_EQ(slash.FolderPath(3, "", LayoutVersion{}, why), "/site-x");
}

TEST(FolderLayout, MalformedLayoutsAreRefused) {
    const std::vector<std::pair<const char*, FolderLayout>> cases = {
        {"no entries", FolderLayout{}},
        {"open placeholder", FolderLayout{{{2, "", "", "$(MEDIAROOT/x"}}, {}}},
        {"empty placeholder", FolderLayout{{{2, "", "", "$()/x"}}, {}}},
        {"stray angle", FolderLayout{{{2, "", "", "a>b"}}, {}}},
        {"open angle", FolderLayout{{{2, "", "", "<MEDIAROOT/x"}}, {}}},
        {"empty template", FolderLayout{{}, {{1, "", "", ""}}}},
        {"negative kind", FolderLayout{{{-1, "", "", "x"}}, {}}},
        {"huge template", FolderLayout{{{1, "", "", std::string(5000, 'x')}}, {}}},
    };
    for (const auto& [name, layout] : cases) {
        std::string why;
        EXPECT_FALSE(ValidateLayout(layout, "/", why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    std::string why;
    EXPECT_FALSE(ValidateLayout(GetDefaultLayout(), "", why));
    EXPECT_TRUE(ValidateLayout(GetDefaultLayout(), "/", why)) << why;
    // MEDIAROOT anywhere but at the start, and literal "..", give no path.
    LayoutResolver odd(
        FolderLayout{{{1, "", "", "x/$(MEDIAROOT)"}, {2, "", "", "$(MEDIAROOT)/../x"}}, {}},
        {{"MEDIAROOT", "/m"}}, LayoutVersion{}, "/");
    EXPECT_EQ(odd.FolderPath(1, "", LayoutVersion{}, why), "");
    EXPECT_EQ(odd.FolderPath(2, "", LayoutVersion{}, why), "");
}

}  // namespace
