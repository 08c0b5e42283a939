// The folder layout behind the folder-structure reader: every kind the system asks for on the
// default layout, where the numbers come from, a custom layout read from XML, and bad documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/suite/FolderLayout.h"
#include "platform/suite/FolderLayoutXml.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace platform::layout;

namespace {

// Resolves folder and file paths from a layout tree, for the built-in layout and for one read from
// XML. A LayoutResolver joins a layout, a set of variables and its own version, and each query
// adds a kind, an operating system and a version. The tests fix which source wins for each number
// and when the answer is an empty path with a reason. XML goes through LayoutFromXml and then
// ValidateLayout before it is used. This constant is the service-pack folder that most expected
// paths of the default layout start with.
const std::string kSp = "/cache/QDMedia/11.0.0/SP24_1234_R2";

// Leaves the release at its default, so a test that needs one sets it afterwards. A service pack
// of 0 makes a version count as not given.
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
    // The resolver gets an empty version, so the 24, 1234, 2 and CU3 in the expected paths can
    // only come from these variables.
    Variables vars = {{"MEDIAROOT", "/cache"},   {"VERSION", "11"},      {"BUILD", "80"},
                      {"SPMAJOR", "24"},         {"TRANSACTIONID", "1234"}, {"REVISIONID", "2"},
                      {"CUNUMBER", "3"}};
    return LayoutResolver(GetDefaultLayout(), vars, LayoutVersion{}, "/");
}

// Files and folders number their kinds separately, so the flag is part of the key: folder 9 is the
// CU folder, while file 9 is CUConfiguration.xml.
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
    // "Windows" and "Win32" lead to the 32-bit payload folder and "WinX64" to the other one. Names
    // of operating systems match whatever their case. Kinds 11 and 16 sit above the
    // operating-system folder, so they resolve with an empty name, while kinds below it give no
    // path without one.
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
        SCOPED_TRACE(std::string(c.file ? "file " : "folder ") + std::to_string(c.kind) + " " + c.os);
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
    // The media root ends in a slash here, and the expected paths show that it is not doubled.
    LayoutResolver cache(GetDefaultLayout(), vars, LayoutVersion{}, "/");
    std::string why;
    // The version passed in supplies all three numbers, since neither the variables nor the reader
    // has them.
    EXPECT_EQ(cache.FolderPath(2, "WinX64", Sp(24, 1234, 2), why), kSp + "/Windows");
    // With no source for the numbers they become 0. That still gives a path, unlike a missing
    // MEDIAROOT.
    EXPECT_EQ(cache.FolderPath(11, "", LayoutVersion{}, why), "/cache/QDMedia/11.0.0/SP0_0_R0");

    // A reader bound by its version alone (no SPMAJOR variable), asked with service pack 0.
    LayoutVersion bound = Sp(25, 7, 1, 4);
    bound.release = 16;  // a release id: release 11
    LayoutResolver byVersion(GetDefaultLayout(), {{"MEDIAROOT", "/m"}}, bound, "/");
    // Service pack 0 in the question means the whole bound version applies, including its pack
    // number 4.
    EXPECT_EQ(byVersion.FolderPath(9, "WinX64", LayoutVersion{}, why),
              "/m/QDMedia/11.0.0/SP25_7_R1/Windows/BinaryPayload/LooseUpdates/CU4");
    // Asked with another version: that one, and its pack number (none here).
    EXPECT_EQ(byVersion.FolderPath(9, "WinX64", Sp(26, 1, 0), why),
              "/m/QDMedia/11.0.0/SP26_1_R0/Windows/BinaryPayload/LooseUpdates/CU0");

    // Variables beat the reader's version; "24a" counts as 24.
    LayoutResolver mixed(GetDefaultLayout(),
                         {{"MEDIAROOT", "/m"}, {"SPMAJOR", "24a"}, {"TRANSACTIONID", "9"}}, bound,
                         "/");
    // Each number is looked up on its own: 24 and 9 come from variables, while the revision has no
    // variable and falls back to the 1 of the bound version.
    EXPECT_EQ(mixed.FolderPath(11, "", LayoutVersion{}, why), "/m/QDMedia/11.0.0/SP24_9_R1");
}

TEST(FolderLayout, MissingMediaRootOrVariableGivesNoPath) {
    LayoutResolver none(GetDefaultLayout(), {}, Sp(24, 1, 1), "/");
    std::string why;
    EXPECT_EQ(none.FolderPath(2, "WinX64", LayoutVersion{}, why), "");
    // The reason names the missing variable, so a caller can report what was not set.
    EXPECT_NE(why.find("MEDIAROOT"), std::string::npos) << why;
    // An empty root counts as missing; otherwise the result would be a path starting at the root
    // of the file system.
    LayoutResolver empty(GetDefaultLayout(), {{"MEDIAROOT", ""}}, Sp(24, 1, 1), "/");
    EXPECT_EQ(empty.FolderPath(2, "WinX64", LayoutVersion{}, why), "");
}

TEST(FolderLayout, DefaultLayoutSurvivesItsXmlAndXmllint) {
    const std::string xml = LayoutToXml(GetDefaultLayout());
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "FolderStruct.xml", xml);
    // Lets a separate parser confirm that the generated text is well-formed, as a reader sharing
    // the writer's mistakes would not notice them.
    auto lint = testsupport::RunCommand({"xmllint", "--noout", (dir / "FolderStruct.xml").string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    FolderLayout back;
    std::string why;
    ASSERT_TRUE(LayoutFromXml(xml, back, why)) << why;
    // Writing the parsed layout again must give the same text, which shows that nothing the writer
    // puts out is lost in reading.
    EXPECT_EQ(LayoutToXml(back), xml);
    EXPECT_TRUE(ValidateLayout(back, "/", why)) << why;
}

TEST(FolderLayout, CustomLayoutFromXml) {
    // Has other names, depths and placeholders than the default, so a path built into the code
    // would show up. Two files share kind 1 and differ only by family, and SITE is a variable that
    // the resolver cannot work out itself.
    const std::string xml = R"xml(<?xml version="1.0"?>
<CacheHierarchy>
  <Folder name="$(MEDIAROOT)">
    <Folder name="media-$(VERSION)-b$(BUILD)">
      <Folder name="sp$(SPMAJOR).$(TRANSACTIONID)" kind="11">
        <File name="info.txt" kind="16"/>
        <Folder name="$(OSFOLDER)" kind="2">
          <File name="ver.win" kind="1" family="Win"/>
          <File name="ver.nix" kind="1" family="Nix"/>
          <Folder name="pkgs" kind="5">
            <Folder name="site-$(SITE)" kind="3"/>
          </Folder>
        </Folder>
      </Folder>
    </Folder>
  </Folder>
  <OperatingSystem name="WinX64" family="Win" folder="w64"/>
  <OperatingSystem name="linux-x8664" family="Nix" folder="l64"/>
</CacheHierarchy>)xml";
    FolderLayout layout;
    std::string why;
    ASSERT_TRUE(LayoutFromXml(xml, layout, why)) << why;
    ASSERT_TRUE(ValidateLayout(layout, "/", why)) << why;
    // No variables for the service pack are given, so 3 and 5 come from the reader's version and
    // the folder becomes "sp3.5".
    LayoutResolver reader(layout, {{"MEDIAROOT", "/srv"}, {"VERSION", "11"}, {"BUILD", "80"}},
                          Sp(3, 5, 0), "/");
    EXPECT_EQ(reader.FolderPath(11, "", LayoutVersion{}, why), "/srv/media-11-b80/sp3.5");
    EXPECT_EQ(reader.FolderPath(2, "WinX64", LayoutVersion{}, why), "/srv/media-11-b80/sp3.5/w64");
    // The operating system does two things here: its folder value "w64" replaces OSFOLDER, and its
    // family "Win" picks ver.win over ver.nix.
    EXPECT_EQ(reader.FilePath(1, "WinX64", LayoutVersion{}, why),
              "/srv/media-11-b80/sp3.5/w64/ver.win");
    EXPECT_EQ(reader.FilePath(1, "linux-x8664", LayoutVersion{}, why),
              "/srv/media-11-b80/sp3.5/l64/ver.nix");
    EXPECT_EQ(reader.FolderPath(5, "linux-x8664", LayoutVersion{}, why),
              "/srv/media-11-b80/sp3.5/l64/pkgs");
    EXPECT_EQ(reader.FilePath(16, "", LayoutVersion{}, why), "/srv/media-11-b80/sp3.5/info.txt");
    // A kind the custom layout has not: empty. A variable it needs but is not given: empty.
    EXPECT_EQ(reader.FolderPath(6, "WinX64", LayoutVersion{}, why), "");
    // Kind 3 exists in this layout but its name needs SITE, so the path is empty and the reason
    // must name the variable.
    EXPECT_EQ(reader.FolderPath(3, "WinX64", LayoutVersion{}, why), "");
    EXPECT_NE(why.find("SITE"), std::string::npos);
    // A variable whose value would climb out gives no path either.
    LayoutResolver hostile(layout, {{"MEDIAROOT", "/srv"}, {"SITE", "x/../../etc"}}, Sp(3, 5, 0),
                           "/");
    // The value is refused as a whole and not cleaned up, so a variable cannot lead out of the
    // media root.
    EXPECT_EQ(hostile.FolderPath(3, "WinX64", LayoutVersion{}, why), "");
    LayoutResolver dots(layout, {{"MEDIAROOT", "/srv"}, {"SITE", "ok"}}, Sp(3, 5, 0), "/");
    // The same kind resolves once SITE is harmless, so the refusal above was due to its value.
    // VERSION and BUILD are not given either, but they fall back to 0 and yield "media-0-b0".
    EXPECT_EQ(dots.FolderPath(3, "WinX64", LayoutVersion{}, why),
              "/srv/media-0-b0/sp3.5/w64/pkgs/site-ok");
}

TEST(FolderLayout, BadDocumentsAreRefused) {
    // The first list holds documents that the parser itself must refuse, each with a reason.
    // Unknown elements and attributes are errors and are not skipped, so a misspelt layout cannot
    // load in part.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not xml", "<CacheHierarchy><Folder name='x'>"},
        {"empty", ""},
        {"other root", "<Other><Folder name='x'/></Other>"},
        {"no folder", "<CacheHierarchy/>"},
        {"doctype",
         "<!DOCTYPE CacheHierarchy [<!ENTITY e 'x'>]><CacheHierarchy><Folder name='&e;'/>"
         "</CacheHierarchy>"},
        {"unknown element", "<CacheHierarchy><Folder name='x'><Link name='y'/></Folder></CacheHierarchy>"},
        {"unknown attribute", "<CacheHierarchy><Folder name='x' mode='7'/></CacheHierarchy>"},
        {"bad kind", "<CacheHierarchy><Folder name='x' kind='two'/></CacheHierarchy>"},
        {"negative kind", "<CacheHierarchy><Folder name='x' kind='-2'/></CacheHierarchy>"},
        {"file without kind", "<CacheHierarchy><Folder name='x'><File name='f'/></Folder></CacheHierarchy>"},
        {"too deep", "<CacheHierarchy>" + [] {
             // Opens and closes 100 folders, so the document is well-formed and only its depth can
             // be the reason for the refusal.
             std::string s;
             for (int i = 0; i < 100; ++i) s += "<Folder name='d'>";
             for (int i = 0; i < 100; ++i) s += "</Folder>";
             return s;
         }() + "</CacheHierarchy>"},
        {"too large", "<CacheHierarchy>" + std::string(2 * 1024 * 1024, ' ') + "</CacheHierarchy>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Starts from a filled layout, so the comparison below would notice a parser that clears
        // or half fills its output before failing.
        FolderLayout layout = GetDefaultLayout();
        std::string why;
        EXPECT_FALSE(LayoutFromXml(text, layout, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(LayoutToXml(layout), LayoutToXml(GetDefaultLayout()));  // left unchanged
    }
    // Well-formed but unusable layouts fail validation.
    const std::vector<std::pair<const char*, std::string>> invalid = {
        {"separator in a name", "<CacheHierarchy><Folder name='r'><Folder name='a/b'/></Folder></CacheHierarchy>"},
        {"open placeholder", "<CacheHierarchy><Folder name='$(MEDIAROOT'/></CacheHierarchy>"},
        {"empty placeholder", "<CacheHierarchy><Folder name='$()'/></CacheHierarchy>"},
        {"empty name", "<CacheHierarchy><Folder name=''/></CacheHierarchy>"},
        {"bad os", "<CacheHierarchy><Folder name='r'/><OperatingSystem name='x' family='..' folder='y'/></CacheHierarchy>"},
    };
    for (const auto& [name, text] : invalid) {
        SCOPED_TRACE(name);
        FolderLayout layout;
        std::string why;
        // Parsing has to succeed first. It shows that these faults are found only by
        // ValidateLayout, so code that loads a layout must call both.
        ASSERT_TRUE(LayoutFromXml(text, layout, why)) << why;
        EXPECT_FALSE(ValidateLayout(layout, "/", why));
    }
}

}  // namespace
