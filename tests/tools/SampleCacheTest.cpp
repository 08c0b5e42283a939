// The sample-cache generator: the same bytes for the same seed, checksum texts checked against
// Python's zlib, XML checked by xmllint, and its output read back by the library's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/checksum/CRCCoderUnix.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleMutation.h"

namespace {

using samplecache::SampleManifest;
using samplecache::SampleOptions;
using testsupport::RunCommand;
using testsupport::RunShell;

// Tests that pair this program with a direct library call give both the same options and then
// compare the two manifest texts. RunCommand takes the path as one list item, while the RunShell
// call further down has to put quotes round it itself.
const std::string kProgram = std::string(UPD_BINARY_DIR) + "/tools/upd-samplecache";

// Every kind and stray entries, kept small so that the tests stay quick on a busy machine.
SampleOptions Small() {
    // Fields not set here keep the defaults of SampleOptions, and the root stays unset until
    // Generate fills it in. The mutation test repeats these values as program flags ("--os 1,9,16
    // --updates 1 --sp-updates 2 --files 1 --stray"), so a change here has to be made there as
    // well, or the program would mutate a different tree from the library's.
    SampleOptions o;
    o.osIds = {1, 9, 16};  // Windows; linux for the Unix group of kind 14; linux-x8664
    o.updatesPerOS = 1;
    o.spUpdatesPerOS = 2;
    o.filesPerUpdate = 1;
    o.strayFiles = true;
    return o;
}

class SampleCache : public ::testing::Test {
  protected:
    // The instance home is a setting outside the fixture object, so it points at a fresh folder
    // for the length of one test. The member m_home is already built when this body runs, although
    // it is declared further down.
    SampleCache() {
        platform::base::SetInstanceHome(m_home.path());
        SetOSTypesInfo();
    }
    // A destructor's body runs before the members are destroyed, so the setting is cleared while
    // the folder still exists, and a later test does not inherit a path to a folder that is gone.
    ~SampleCache() override { platform::base::SetInstanceHome({}); }

    // The options come in by value, so the root set here does not reach the caller's copy, and one
    // SampleOptions can be written several times under different names. The failure is an EXPECT
    // because an ASSERT returns without a value and cannot stand in a function that returns one.
    // After a failure the test goes on with whatever the manifest holds.
    SampleManifest Generate(SampleOptions o, const std::string& name = "cache") {
        o.root = m_dir.str() + "/" + name;
        SampleManifest manifest;
        std::string error;
        EXPECT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
        return manifest;
    }
    std::string Root(const std::string& name = "cache") const { return m_dir.str() + "/" + name; }
    // Returns the first unit in manifest order that has this kind and OS, as a reference into the
    // manifest passed in: keep that manifest in a variable for as long as the result is used. With
    // no match the test is marked failed and the first unit is returned just to have something to
    // refer to, so the manifest must hold at least one unit.
    const samplecache::ManifestUnit& Unit(const SampleManifest& m, const std::string& kind,
                                          int osId) {
        for (const auto& unit : m.units) {
            if (unit.kind == kind && unit.osId == osId) {
                return unit;
            }
        }
        ADD_FAILURE() << "no unit " << kind << " for OS " << osId;
        return m.units.front();
    }

    // Two folders, so that whatever is put in the instance home stays out of the cache trees under
    // m_dir, which the tests list, count and compare with diff.
    testsupport::TempDir m_home;
    testsupport::TempDir m_dir;
};

// The equal manifests of "a" and "b" also show that the manifest text does not depend on the root,
// which differs between the two. Other tests rely on this when they compare a cache the program
// wrote in one folder with one the library wrote in another.
TEST_F(SampleCache, SameSeedSameBytesOtherSeedOtherBytes) {
    SampleOptions o = Small();
    const SampleManifest a = Generate(o, "a");
    const SampleManifest b = Generate(o, "b");
    EXPECT_EQ(a.ToText(), b.ToText());
    const auto d = RunShell("diff -r '" + Root("a") + "' '" + Root("b") + "'");
    EXPECT_EQ(d.exitCode, 0) << d.output;
    // Must differ from the default seed, which the first two runs used. The seed may change names
    // and bytes but not the number of files, as the comparison of the two sizes below requires.
    o.seed = 2;
    const SampleManifest c = Generate(o, "c");
    EXPECT_NE(a.ToText(), c.ToText());
    EXPECT_EQ(a.files.size(), c.files.size());
    // Every file on disk is in the manifest and the other way round.
    EXPECT_EQ(RunShell("cd '" + Root("a") + "' && find . -type f | wc -l").output,
              std::to_string(a.files.size()) + "\n");
}

TEST_F(SampleCache, ChecksumTextsAgreeWithPythonZlib) {
    const SampleManifest m = Generate(Small());
    {
        // The inner block closes the stream, so the whole manifest is on disk before Python opens
        // it. Its path is the cache root with ".manifest" added, which puts it beside the cache
        // folder and not inside it.
        std::ofstream out(Root() + ".manifest");
        out << m.ToText();
    }
    // Of a "file" line the script reads the path, size, OS id, decimal CRC-32 and checksum text,
    // split at tabs. For an OS id above 4 the text is 0x and eight hex digits of the complement,
    // otherwise the plain decimal: a CRC of 0 gives "0xffffffff" for OS 16 and "0" for OS 1.
    // Cutting 12 characters takes ".description" off a name and leaves the file it describes. A
    // manifest without file lines fails too, through n == 0.
    const char* script = R"(
import sys, zlib, os
root, bad, n = sys.argv[1], 0, 0
for line in open(sys.argv[2]):
    f = line.rstrip("\n").split("\t")
    if f[0] != "file": continue
    data = open(os.path.join(root, f[1]), "rb").read()
    crc = zlib.crc32(data)
    want = ("0x%08x" % (crc ^ 0xFFFFFFFF)) if int(f[3]) > 4 else str(crc)
    if len(data) != int(f[2]) or want != f[5] or str(crc) != f[4]:
        bad += 1; print("mismatch", f[1], want, f[5])
    if f[1].endswith(".description"):
        target = open(os.path.join(root, f[1][:-12]), "rb").read()
        c = zlib.crc32(target)
        w = ("0x%08x" % (c ^ 0xFFFFFFFF)) if int(f[3]) > 4 else str(c)
        if data.decode() != w: bad += 1; print("description", f[1])
    n += 1
print(n, "files", bad, "bad")
sys.exit(1 if bad or n == 0 else 0)
)";
    const auto r = RunCommand({"python3", "-c", script, Root(), Root() + ".manifest"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(SampleCache, InstallMapsAndOtherXmlAreWellFormed) {
    Generate(Small());
    // The count runs only if xmllint accepted the files, because && stops at its failure. With
    // --noout xmllint prints nothing for a well-formed file, so the output is the count alone, and
    // the check against "0\n" keeps the test from passing on a cache without XML.
    const auto r = RunShell("cd '" + Root() +
                            "' && find . -name '*.xml' -print0 | "
                            "xargs -0 xmllint --noout && find . -name '*.xml' | wc -l");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output, "0\n");
}

TEST_F(SampleCache, LibraryReadersReadTheNewLayout) {
    // One OS of each family is enough here: 3 is looked up as WinX64 and 16 as linux-x8664. The
    // service pack number 24 comes back in the version check below and in the SPMAJOR value given
    // to the folder reader, so the three have to change together.
    SampleOptions o;
    o.kinds = {"16"};
    o.osIds = {3, 16};
    o.spVersions = {24};
    const SampleManifest m = Generate(o);
    const samplecache::ManifestUnit& sp = Unit(m, "sp", 3);
    const std::string spFolder = Root() + "/" + sp.path;

    // Media version files, Windows and Unix form.
    for (const char* file : {"/Windows/version.txt", "/Unix/version"}) {
        SCOPED_TRACE(file);
        _SPVersion version;
        // The same numbers are expected from both files, since both describe one service pack. The
        // last comparison ties the content to the disk: the folder name built from the parsed
        // version must be the name the generator gave the folder.
        ASSERT_TRUE(SetSPVersionFromVersionFile(version, spFolder + file, 1, true));
        EXPECT_EQ(version.getMajorNum(), 24);
        EXPECT_EQ(version.getReleaseVersion(), 11);
        EXPECT_EQ(version.getBuildNumber(), 80);
        EXPECT_EQ(version.getRevisionId(), 1);
        EXPECT_EQ(version.getSPFolderNameStr(), sp.name);
    }

    // The default folder structure finds the loose updates and packs where they were written.
    auto hierarchy = std::make_unique<UpdatePatches::CacheHierarchy>();
    ASSERT_EQ(
        XMLDecoder::unSerialize(
            QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true), *hierarchy),
        0);
    // The transaction id is part of the generated folder name, so it is parsed back out of that
    // name and not written here as a constant. It goes into the reader's values below; with
    // another id the paths the reader builds would not lead to this folder.
    _SPVersion folderVersion(sp.name);
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    EvDebug log;
    ASSERT_EQ(CreateFolderStructReader(
                  reader, &log, hierarchy.get(),
                  {{"MEDIAROOT", Root()},
                   {"VERSION", "11"},
                   {"SPMAJOR", "24"},
                   {"TRANSACTIONID", std::to_string(folderVersion.getTransactionId())},
                   {"REVISIONID", "1"},
                   {"CUNUMBER", "1"}},
                  FullVersion(), "/"),
              0);
    // The reader comes back as a raw pointer and has to go through DestroyFolderStructReader. The
    // owner does that even when a later ASSERT leaves the test early. As it is declared after the
    // log and the hierarchy, it is destroyed before them, so both outlive the reader that was
    // given their addresses.
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                    void (*)(QDInstallCommonUtils::IFolderStruct*)>
        owned(reader, DestroyFolderStructReader);
    const FullVersion own(_SPVersion(0));
    for (int os : {3, 16}) {
        const std::string osName = os == 3 ? "WinX64" : "linux-x8664";
        const std::string loose = reader->GetFolderPath(3, osName, own, false);
        ASSERT_FALSE(loose.empty());
        // The manifest lists units of both OSes and several kinds, so the loop picks the loose
        // updates of the current OS. Each must be a folder directly below the path the reader
        // gave, which shows that generator and reader agree on the layout.
        for (const auto& unit : m.units) {
            if (unit.osId == os && unit.kind == "update") {
                EXPECT_TRUE(std::filesystem::is_directory(loose + "/" + unit.name)) << unit.name;
                // Its INI file through the update cache's reader.
                QDUpdateCache cache(1, true);
                INIInfoForPatch ini;
                ASSERT_TRUE(cache.ReadUpdateINIFile(ini, loose + "/" + unit.name, true, false, ""));
                EXPECT_EQ(ini.PatchName, unit.name);
                EXPECT_EQ(ini.Packages, "Base,FileSystemCore,");
                // The description beside the install map holds the map's checksum as the CRC
                // coders compute it.
                const std::string map =
                    loose + "/" + unit.name + "/Config/UpdateFileInstallMap.xml";
                // The expected text comes from the library's own coder for the family, not from
                // the manifest, so this is a second check beside the Python one. The split at id 4
                // is the same as in that script.
                std::string expected;
                if (os > 4) {
                    // Zeroed and with room to spare: the longest form, 0x with eight hex digits
                    // and the closing null, takes 11 characters.
                    char text[32] = {};
                    ASSERT_TRUE(CRCCoderUnix::GetChecksum(map.c_str(), text, sizeof text));
                    expected = text;
                } else {
                    CRCCoder coder;
                    long value = 0;
                    ASSERT_TRUE(coder.GetCheckSum(map.c_str(), value));
                    // The value is held in a signed long, while the file has the unsigned decimal
                    // form. The cast makes them agree if the coder leaves a CRC with its top bit
                    // set as a negative number: -1 becomes 4294967295 and not "-1".
                    expected = std::to_string(static_cast<uint32_t>(value));
                }
                EXPECT_EQ(getChecksumFromFile(map + ".description"), expected);
            }
        }
        const std::string cu = reader->GetFilePath(15, osName, own, false);
        EXPECT_TRUE(std::filesystem::is_regular_file(cu)) << cu;
        EXPECT_TRUE(std::filesystem::is_regular_file(reader->GetFilePath(9, osName, own, false)));
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(reader->GetFilePath(1, "WinX64", own, false)));
}

TEST_F(SampleCache, ServicePackListOfRelease15) {
    SampleOptions o;
    o.kinds = {"15"};
    o.osIds = {16};
    o.spVersions = {10};
    o.strayFiles = true;
    const SampleManifest m = Generate(o);
    // The library fills this list from the Config folder of SP10. The comparison with the manifest
    // covers order as well as content, and since the vectors must be equal, an extra name picked
    // up from a stray entry would fail it.
    std::vector<std::string> names;
    ASSERT_TRUE(GetSPUpdatesNew(
        (Root() + "/QDUpdates/10.0.0/linux-x8664/ServicePacks/SP10/Config").c_str(), &names));
    EXPECT_EQ(names, m.Names("spupdate", 15, 16));
}

// Kind 15 with install maps, from the program and the library alike: well-formed maps whose
// service-pack entries, read by the library for each binary set written, name files that exist
// below the service pack's folder.
TEST_F(SampleCache, InstallMapsOfRelease15) {
    const auto run = RunCommand({kProgram,
                                 "--root",
                                 Root("p"),
                                 "--kind",
                                 "15",
                                 "--install-maps",
                                 "--os",
                                 "16",
                                 "--sp",
                                 "10",
                                 "--updates",
                                 "1",
                                 "--sp-updates",
                                 "1",
                                 "--files",
                                 "3",
                                 "--binary-sets",
                                 "16,17",
                                 "--pack-binary-sets",
                                 "17",
                                 "--packages",
                                 "1002,1118",
                                 "--console-jars",
                                 "--manifest",
                                 Root("p.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Each field repeats a flag of the run above, for example --binary-sets as binarySetIds and
    // --sp-updates as spUpdatesPerOS. The seed is left out on both sides, so both take the
    // default. An option changed on one side only shows up as a difference between the manifest
    // texts.
    SampleOptions o;
    o.kinds = {"15"};
    o.installMaps = true;
    o.osIds = {16};
    o.spVersions = {10};
    o.updatesPerOS = 1;
    o.spUpdatesPerOS = 1;
    o.filesPerUpdate = 3;
    o.binarySetIds = {16, 17};
    o.packBinarySetIds = {17};
    o.packageIds = {1002, 1118};
    o.consoleJars = true;
    const SampleManifest m = Generate(o);
    std::ifstream in(Root("p.txt"));
    // Reads the whole file: the empty braces stand for the end-of-stream iterator. If the program
    // wrote no manifest, the text is empty and the comparison with the library's manifest fails.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, m.ToText());
    // The number of maps expected below follows from the options: one service pack, one loose
    // update, and one pack with one update in it. Raising --updates, --sp-updates or the list
    // after --sp changes it.
    const auto xml = RunShell("cd '" + Root() +
                              "' && find . -name '*InstallMap.xml' -print0 | "
                              "xargs -0 xmllint --noout && find . -name '*InstallMap.xml' | wc -l");
    ASSERT_EQ(xml.exitCode, 0) << xml.output;
    EXPECT_EQ(xml.output,
              "4\n");  // the service pack's, the loose update's, the pack's and its update's

    const std::string servicePacks = Root() + "/QDUpdates/10.0.0/linux-x8664/ServicePacks";
    for (int binarySet : {16, 17}) {
        SCOPED_TRACE(binarySet);
        // A new cache object for each binary set, so that nothing read for set 16 can help set 17
        // pass. The version is declared without a value and filled by the call, as the check for
        // 10 confirms.
        QDUpdateCache cache(0, false);
        _SPVersion version;
        std::vector<UpdatePatches::File> files;
        ASSERT_TRUE(
            cache.GetServicePackFilesCheckSumList(servicePacks, 16, binarySet, version, {}, files));
        EXPECT_EQ(version.getMajorNum(), 10);
        bool jar = false;
        // Names in the list are relative to the service pack's folder, so each is looked up below
        // SP10. The loop alone would accept an empty list; the jar flag closes that gap, because
        // it becomes true only if at least one listed name lies at /BinaryPayload/console.
        for (const UpdatePatches::File& f : files) {
            const std::string name = f.GetStringOr(UpdatePatches::File::kName);
            EXPECT_TRUE(std::filesystem::is_regular_file(servicePacks + "/SP10/" + name)) << name;
            jar = jar || name.find("/BinaryPayload/console") != std::string::npos;
        }
        EXPECT_TRUE(jar);
    }
}

TEST_F(SampleCache, ProgramHelpAndManifest) {
    const auto help = RunCommand({kProgram, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("Adding a kind"), std::string::npos);
    EXPECT_NE(help.output.find("--updates"), std::string::npos);
    // Uses both ways of giving several values: --kind is repeated, while --os takes a list with
    // commas. The library run below has to end up with the same two kinds and two OSes for the
    // manifests to match.
    const auto run = RunCommand({kProgram, "--root", Root("p"), "--seed", "5", "--kind", "14",
                                 "--kind", "16", "--os", "1,16", "--updates", "1", "--sp-updates",
                                 "1", "--manifest", Root("p.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    SampleOptions o;
    o.seed = 5;
    o.kinds = {"14", "16"};
    o.osIds = {1, 16};
    o.updatesPerOS = 1;
    o.spUpdatesPerOS = 1;
    const SampleManifest m = Generate(o, "lib");
    std::ifstream in(Root("p.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, m.ToText());
    // A kind the generator does not know must end in a failure exit and not in an empty cache
    // reported as a success.
    EXPECT_NE(RunCommand({kProgram, "--root", Root("q"), "--kind", "17"}).exitCode, 0);
}

// The generated files have fixed modes whatever the umask: under umask 000 nothing is writable by
// others (find, the independent judge), files are 0644 and folders 0755. Install media and a
// mutation write through other code than the cache's files.
TEST_F(SampleCache, ModesDoNotFollowTheUmask) {
    // With umask 000 the system takes no permission bits away, so a file created with the common
    // request of 0666 would stay 0666 and a folder asked for as 0777 would stay 0777. Modes of
    // 0644 and 0755 therefore appear only if the program asks for them or sets them itself.
    const auto run = RunShell("umask 000 && '" + kProgram + "' --root '" + Root("p") +
                              "' --seed 5 --kind 16 --os 3 --updates 1 --sp-updates 1 --mutate 3 "
                              "--media '" +
                              Root("m") + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& root : {Root("p"), Root("m")}) {
        // The two conditions are joined by "or", so a write bit for the group or for others is
        // enough for an entry to be listed. find also tests the folder it starts from, so the root
        // the program created is held to the same modes.
        EXPECT_EQ(RunShell("find '" + root + "' -perm -o+w -o -perm -g+w").output, "") << root;
        EXPECT_EQ(RunShell("find '" + root + "' -type f ! -perm 0644").output, "") << root;
        EXPECT_EQ(RunShell("find '" + root + "' -type d ! -perm 0755").output, "") << root;
    }
}

TEST_F(SampleCache, FixedPathLayoutAndItsStagingMirror) {
    // The service packs are given out of order, with the greatest in the middle. Taking the first
    // or the last would give 9 or 10, and comparing them as text would give 9, because "9" sorts
    // after "12"; only a comparison by number gives 12.
    const auto run =
        RunCommand({kProgram, "--root", Root("p"), "--kind", "16fixed", "--staging", "--os", "3,16",
                    "--sp", "9,12,10", "--updates", "2", "--manifest", Root("p.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    SampleOptions o;
    o.kinds = {"16fixed"};
    o.staging = true;
    o.osIds = {3, 16};
    o.spVersions = {9, 12, 10};
    o.updatesPerOS = 2;
    const SampleManifest m = Generate(o, "lib");
    std::ifstream in(Root("p.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, m.ToText());
    // One service pack per family, the greatest, named in both version files.
    const std::string media = Root("lib") + "/QDMedia-Staging/11.0.0";
    const std::string sp = Unit(m, "sp", 3).name;
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix "SP12_". The rest of the name is generated and is compared only between the two OSes.
    EXPECT_EQ(sp.rfind("SP12_", 0), 0u) << sp;
    EXPECT_EQ(Unit(m, "sp", 16).name, sp);
    // The pattern is anchored at both ends, so a line for another pack, or one with anything after
    // SP12, does not count. The output "1\n" also means the line stands in the file once.
    const auto windows = RunShell("grep -c '^ServicePack=SP12$' " + media + "/Windows/version.txt");
    EXPECT_EQ(windows.output, "1\n");
    const auto unix = RunShell("grep -c '^ServicePack=SP12$' " + media + "/Unix/version");
    EXPECT_EQ(unix.output, "1\n");
    // The two depth limits list just the entries directly inside each Updates folder and not what
    // the updates contain. Sorting under LC_ALL=C goes by byte value, the same order std::sort
    // gives the expected strings, so the two lists can be compared as one text.
    const auto updates = RunShell("cd " + media +
                                  " && find Windows/BinaryPayload/LooseUpdates/Updates "
                                  "Unix/linux-x8664/LooseUpdates/Updates -mindepth 1 -maxdepth 1 "
                                  "-type d | LC_ALL=C sort");
    std::vector<std::string> expected;
    for (int os : {3, 16})
        for (const std::string& name : m.Names("update", 16, os))
            expected.push_back(std::string(os == 3 ? "Windows/BinaryPayload" : "Unix/linux-x8664") +
                               "/LooseUpdates/Updates/" + name);
    std::sort(expected.begin(), expected.end());
    std::string listed;
    for (const std::string& line : expected) listed += line + "\n";
    EXPECT_EQ(updates.output, listed);
    // The staging tree takes the place of the normal one: with the staging option on, no QDMedia
    // folder may appear beside QDMedia-Staging.
    EXPECT_FALSE(std::filesystem::exists(Root("lib") + "/QDMedia"));
}

// A family folder no OS of --os falls in is written without OS folders with --bare-families:
// empty, or holding only the loose file --bare-family-file names; never side by side, and never
// when an OS of the family is written. A file name that leaves the folder is refused.
TEST_F(SampleCache, BareFamilyFolders) {
    // OS 1 and 3 are both Windows, so in each case Unix is the family without an OS. "Unix\n"
    // means the folder is there and empty, while an empty text means it is not there at all, as
    // with --side-by-side or without the flag.
    const struct {
        std::vector<std::string> extra;
        const char* os;
        std::string unixFolder;  // `find` of QDMedia/11.0.0/Unix ("" when it is missing)
    } cases[] = {
        {{"--bare-families"}, "1,3", "Unix\n"},
        {{"--bare-families", "--bare-family-file", "notes.txt"}, "1,3", "Unix\nUnix/notes.txt\n"},
        {{"--bare-families", "--side-by-side"}, "1,3", ""},
        {{}, "1,3", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own root, b0 to b3, so a Unix folder written by one case cannot be
        // found by the next.
        const std::string root = Root("b" + std::to_string(n++));
        std::vector<std::string> args = {kProgram, "--root", root, "--kind",    "16fixed", "--os",
                                         c.os,     "--sp",   "10", "--updates", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = RunCommand(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // A missing Unix folder is an expected result here, so the error texts of cd and find are
        // thrown away and the output is simply empty. The exit code is not checked; the run itself
        // was checked above.
        const auto found = RunShell("cd '" + root +
                                    "/QDMedia/11.0.0' 2>/dev/null && find Unix 2>/dev/null | "
                                    "LC_ALL=C sort");
        EXPECT_EQ(found.output, c.unixFolder) << root;
    }
    // The mirror of the cases above: only a Unix OS is written, so Windows is the family left
    // bare. The folder has to exist and be empty.
    const auto windowsBare = RunCommand({kProgram, "--root", Root("w"), "--kind", "16fixed", "--os",
                                         "16", "--sp", "10", "--bare-families"});
    ASSERT_EQ(windowsBare.exitCode, 0) << windowsBare.output;
    EXPECT_TRUE(std::filesystem::is_directory(Root("w") + "/QDMedia/11.0.0/Windows"));
    EXPECT_TRUE(std::filesystem::is_empty(Root("w") + "/QDMedia/11.0.0/Windows"));
    const auto refused = RunCommand({kProgram, "--root", Root("r"), "--kind", "16fixed", "--os",
                                     "1", "--bare-families", "--bare-family-file", "../notes.txt"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(Root("notes.txt")));
}

TEST_F(SampleCache, PackDescriptionsNameThePackVersion) {
    SampleOptions o;
    o.kinds = {"16"};
    o.osIds = {3};
    o.spVersions = {9};
    o.cuPacks = 2;
    // Only this field changes between the two caches, so a difference in their description files
    // comes from it alone. The options object is used again for the refused value at the end.
    o.packDescriptions = SampleOptions::kPackDescribed;
    Generate(o, "described");
    o.packDescriptions = SampleOptions::kPackConfigurationOnly;
    Generate(o, "old");
    // The sed step cuts each path up to LooseUpdates/, which removes the service pack folder and
    // its generated transaction id. What is left, such as "CU1/CUConfiguration.xml:[CUVersion]=1",
    // is the same whatever the seed.
    const auto described = RunShell("cd " + Root("described") +
                                    " && grep -r '^\\[CUVersion\\]=' --include=*.xml . | "
                                    "sed 's|.*/LooseUpdates/||' | LC_ALL=C sort");
    EXPECT_EQ(described.output,
              "CU1/CUConfiguration.xml:[CUVersion]=1\n"
              "CU1/MaintenanceReleasesInfo.xml:[CUVersion]=1\n"
              "CU2/CUConfiguration.xml:[CUVersion]=2\n"
              "CU2/MaintenanceReleasesInfo.xml:[CUVersion]=2\n");
    // In the configuration-only form each of the two packs still has its CUConfiguration.xml,
    // hence 2, but no MaintenanceReleasesInfo.xml, hence 0.
    const auto old = RunShell("cd " + Root("old") +
                              " && find . -name MaintenanceReleasesInfo.xml | wc -l && find . "
                              "-name CUConfiguration.xml | wc -l");
    EXPECT_EQ(old.output, "0\n2\n");
    // The first value past the accepted range of 0 to 2. The generator is called directly because
    // the Generate helper would count the refusal as a test failure, which is why the root is set
    // by hand here.
    o.packDescriptions = 3;
    SampleManifest manifest;
    std::string error;
    o.root = Root("bad");
    EXPECT_FALSE(samplecache::GenerateSampleCache(o, manifest, error));
    EXPECT_EQ(error, "pack descriptions must be 0, 1 or 2");
}

// The appliance and additional-sync folders: the program writes what the library writes.
TEST_F(SampleCache, ApplianceAndAdditionalSyncKinds) {
    const auto run = RunCommand({kProgram, "--root", Root("a"), "--kind", "appliance", "--kind",
                                 "addsync", "--os", "3,16", "--manifest", Root("a.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    SampleOptions o;
    o.kinds = {"appliance", "addsync"};
    o.osIds = {3, 16};
    const SampleManifest m = Generate(o, "lib");
    std::ifstream in(Root("a.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, m.ToText());
    // The equal manifests compare what the two runs report. This loop looks at the disk itself,
    // with a few files from each of the two kinds.
    for (const char* path :
         {"/QDAppliance/Unix/linux-x8664/Base.rpm", "/QDAppliance/Windows/Base.msi",
          "/QDAppliance/MSSQL/SQLServerPatch.msp", "/AdditionalSync/site.cfg",
          "/AdditionalSync/Base/tool.bin"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(Root("a") + path)) << path;
    }
}

}  // namespace

namespace {

// "Only in A: name" / "Files A/x and B/x differ" of diff -rq, as sorted relative paths per kind.
std::map<std::string, std::vector<std::string>> DiffRq(const std::string& a, const std::string& b) {
    const auto r = RunShell("diff -rq '" + a + "' '" + b + "'");
    // diff exits with 0 for equal trees, 1 for differences and 2 for trouble, so the callers must
    // pass two trees that do differ.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    std::map<std::string, std::vector<std::string>> kinds;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Files ", 0) == 0) {
            // Skips the six characters of "Files " and stops at " and ": from "Files /t/a/x and
            // /t/b/x differ" it takes "/t/a/x", and cutting the root "/t/a" with its slash leaves
            // "x". A path that itself contained " and " would be cut short.
            const std::string path = line.substr(6, line.find(" and ") - 6);
            kinds["changed"].push_back(path.substr(a.size() + 1));
        } else if (line.rfind("Only in " + a, 0) == 0 || line.rfind("Only in " + b, 0) == 0) {
            // "Only in /t/a/sub: f" gives the folder "/t/a/sub" and the name "f", joined and cut
            // to "sub/f". What only the first tree has was removed, what only the second has was
            // added. Neither root may begin with the other's text, or lines would be credited to
            // the wrong side. A folder present on one side only is one entry, without its files.
            const bool inA = line.rfind("Only in " + a, 0) == 0;
            const std::string folder = line.substr(8, line.find(": ") - 8);
            std::string path = folder + "/" + line.substr(line.find(": ") + 2);
            path = path.substr((inA ? a : b).size() + 1);
            kinds[inA ? "removed" : "added"].push_back(path);
        }
    }
    // The callers compare whole vectors with the mutation report, so the order has to be fixed. A
    // kind without differences has no key in the map; reading it with [] gives an empty list.
    for (auto& [kind, paths] : kinds) std::sort(paths.begin(), paths.end());
    return kinds;
}

}  // namespace

// A mutated cache differs from the same cache unmutated in exactly the files the report names,
// as diff -rq sees it; the same seed mutates the same files, and only payload and loose-update
// files are touched.
TEST_F(SampleCache, MutationChangesTheReportedFilesOnly) {
    SampleOptions o = Small();
    o.kinds = {"15", "16"};
    // Both trees come from the same options, so the manifest of "central" describes "remote" too.
    // That lets it guide the mutation of "remote" while "central" stays as the unchanged side for
    // diff.
    const SampleManifest m = Generate(o, "central");
    Generate(o, "remote");
    samplecache::MutationOptions mutation;
    mutation.seed = 11;
    samplecache::MutationReport report;
    std::string error;
    ASSERT_TRUE(samplecache::MutateSampleCache(Root("remote"), m, mutation, report, error))
        << error;
    auto diff = DiffRq(Root("central"), Root("remote"));
    EXPECT_EQ(diff["removed"], report.removed);
    EXPECT_EQ(diff["changed"], report.changed);
    EXPECT_EQ(diff["added"], report.added);
    // The default mutation touches six files in total. The same number appears in the refusal
    // further down, "fewer than the 6 asked for".
    EXPECT_EQ(report.removed.size() + report.changed.size() + report.added.size(), 6u);
    for (const auto& paths : {report.removed, report.changed, report.added})
        for (const std::string& path : paths)
            EXPECT_TRUE(
                path.find("/BinaryPayload") != std::string::npos ||
                path.find("/Unix/") != std::string::npos ||
                (path.rfind("QDUpdates/", 0) == 0 && path.find("/Updates/") != std::string::npos))
                << path;

    // The program: the same seed mutates the same files; too few files is refused.
    const auto again = RunCommand({kProgram, "--root", Root("p"), "--kind", "15", "--kind", "16",
                                   "--os", "1,9,16", "--updates", "1", "--sp-updates", "2",
                                   "--files", "1", "--stray", "--mutate", "11"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // The program got the options of Small() as flags, with the same kinds and the mutation seed
    // 11. Each path the library changed must therefore be on a line of its own in the program's
    // output.
    for (const std::string& path : report.changed)
        EXPECT_NE(again.output.find("mutated: changed " + path + "\n"), std::string::npos)
            << again.output;
    // Kind 14 alone does not offer enough files to mutate. This ends with exit code 1, unlike the
    // code 2 given for a missing or refused argument elsewhere in these tests.
    const auto tooFew =
        RunCommand({kProgram, "--root", Root("q"), "--kind", "14", "--mutate", "1"});
    EXPECT_EQ(tooFew.exitCode, 1) << tooFew.output;
    EXPECT_NE(tooFew.output.find("fewer than the 6 asked for"), std::string::npos) << tooFew.output;

    // A folder already written (a synced remote cache's payload folder) is mutated in place, as
    // many files of each kind as asked, with paths relative to it; nothing outside it changes.
    const auto plain = RunCommand(
        {kProgram, "--root", Root("r-plain"), "--kind", "16", "--os", "3", "--files", "1"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    // The mutation works in place, so it is run on a copy and the untouched original remains for
    // the comparison.
    const auto copied = RunShell("cp -r '" + Root("r-plain") + "' '" + Root("s") + "'");
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    const auto payload =
        RunShell("cd '" + Root("s") + "' && ls -d QDMedia/*/SP*/Windows/BinaryPayload");
    ASSERT_EQ(payload.exitCode, 0) << payload.output;
    // There can be one line for each service pack, and only the first is used. The path is
    // relative to the cache root, which is the form DiffRq returns.
    const std::string folder = payload.output.substr(0, payload.output.find('\n'));
    // The 2 after --mutate is the seed, not a count; the counts are the three flags that follow,
    // one file for each kind of change.
    const auto inPlace =
        RunCommand({kProgram, "--mutate-folder", Root("s") + "/" + folder, "--mutate", "2",
                    "--mutate-removed", "1", "--mutate-changed", "1", "--mutate-added", "1"});
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.output;
    auto inPlaceDiff = DiffRq(Root("r-plain"), Root("s"));
    ASSERT_EQ(inPlaceDiff["removed"].size(), 1u) << inPlace.output;
    ASSERT_EQ(inPlaceDiff["changed"].size(), 1u) << inPlace.output;
    ASSERT_EQ(inPlaceDiff["added"].size(), 1u) << inPlace.output;
    // The size checks above make paths[0] valid for each of the three kinds. The prefix shows that
    // the change lies inside the chosen folder, and cutting the prefix with its slash gives the
    // path as the program prints it, relative to that folder.
    for (const auto& [kind, paths] : inPlaceDiff) {
        EXPECT_EQ(paths[0].rfind(folder + "/", 0), 0u) << paths[0];
        EXPECT_NE(inPlace.output.find("mutated: " + kind + " " +
                                      paths[0].substr(folder.size() + 1) + "\n"),
                  std::string::npos)
            << inPlace.output;
    }
    // Naming a folder without the --mutate seed is a usage error with exit code 2.
    EXPECT_EQ(RunCommand({kProgram, "--mutate-folder", Root("s")}).exitCode, 2);
}

namespace {

// The list files of a download source: the program writes what the library writes, xmllint takes
// every list, CR LF ends every line when asked, each fault is there when asked, and every file a
// well-formed entry names was written.
TEST_F(SampleCache, DownloadListKinds) {
    const auto run = RunCommand({kProgram, "--root", Root("p"), "--kind", "downloadlists", "--os",
                                 "1,16", "--cu-packs", "2", "--list-faults",
                                 "crlf,unknown-os,duplicates,escape", "--manifest", Root("p.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    SampleOptions o;
    o.kinds = {"downloadlists"};
    o.osIds = {1, 16};
    o.cuPacks = 2;
    o.listFaults = {"crlf", "unknown-os", "duplicates", "escape"};
    const SampleManifest m = Generate(o, "lib");
    std::ifstream in(Root("p.txt"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), m.ToText());

    const std::string lists = Root("p") + "/DownloadLists/";
    const auto lint = RunShell("xmllint --noout '" + lists + "MaintenanceReleases.xml' '" + lists +
                               "HotfixList.xml' '" + lists + "CU1/CumulativeUpdatePack.xml'");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    // Every line ends in CR LF: no LF without its CR.
    const auto bare =
        RunCommand({"python3", "-c",
                    "import sys; d = open(sys.argv[1], 'rb').read(); print(d.count(b'\\n'), "
                    "d.count(b'\\r\\n'))",
                    lists + "HotfixList.xml"});
    // The script prints two counts, all line feeds and those preceded by a carriage return. If
    // both are 12 the output is "12 12\n"; a single bare line feed would make the first number
    // greater. The check against "0" rules out a file without lines, where the counts would agree
    // as well.
    const std::string ends = bare.output.substr(0, bare.output.find(' '));
    EXPECT_EQ(bare.output, ends + " " + ends + "\n");
    EXPECT_NE(ends, "0");
    // Counts lines, not occurrences, and with -F the dots in a pattern such as "../../Escaped.bin"
    // stand for themselves. grep exits with 1 when it finds nothing, so "|| true" keeps a count of
    // 0 from ending the command as a failure.
    const auto count = [&](const std::string& pattern, const std::string& file) {
        return RunShell("grep -c -F '" + pattern + "' '" + lists + file + "' || true").output;
    };
    EXPECT_EQ(count("binarySetId=\"999\"", "HotfixList.xml"), "1\n");
    EXPECT_EQ(count("../../Escaped.bin", "HotfixList.xml"), "1\n");
    EXPECT_EQ(count("../../../escaped.dll", "CU1/CumulativeUpdatePack.xml"), "1\n");
    EXPECT_EQ(count("packNumber=\"1\"", "MaintenanceReleases.xml"), "3\n");  // twice for SP9
    for (const auto& unit : m.units) {
        if (unit.kind == "hotfix") {
            EXPECT_TRUE(std::filesystem::is_regular_file(Root("p") + "/" + unit.path)) << unit.path;
        }
    }

    // One known fault beside an unknown one: the whole request must fail, and the message must
    // name the unknown entry.
    o.listFaults = {"crlf", "typo"};
    o.root = Root("bad");
    SampleManifest manifest;
    std::string error;
    EXPECT_FALSE(samplecache::GenerateSampleCache(o, manifest, error));
    EXPECT_EQ(error, "unknown list fault 'typo'");
}

}  // namespace

// Kind downloadsite: the program writes what the library writes; the site's media are the bytes
// kind 16 writes for the seed (diff); every file a media file list names has the checksum it
// gives (python's zlib); the complete cache holds the site's media and each hotfix in the loose
// updates of its OS in every service pack; the lists are well-formed XML.
TEST_F(SampleCache, DownloadSiteKind) {
    const auto run =
        RunCommand({kProgram, "--root", Root("s"), "--kind", "downloadsite", "--os", "1,16",
                    "--updates", "1", "--site-cache", "--manifest", Root("s.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    SampleOptions o;
    o.kinds = {"downloadsite"};
    o.osIds = {1, 16};
    o.updatesPerOS = 1;
    o.siteCache = true;
    const SampleManifest m = Generate(o, "lib");
    std::ifstream in(Root("s.txt"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), m.ToText());

    // Writes the plain media of kind 16 with the other options unchanged, seed included, as the
    // reference for the site's media. The site cache is a matter of the other kind, so it is
    // switched off again.
    o.kinds = {"16"};
    o.siteCache = false;
    Generate(o, "plain");
    const std::string site = Root("s") + "/DownloadSite";
    const auto same = RunShell("diff -r -x MediaFiles.xml '" + Root("plain") + "/QDMedia' '" +
                               site + "/QDMedia'");
    EXPECT_EQ(same.exitCode, 0) << same.output;
    // Files ending in .bin are skipped on both sides, so this comparison says nothing about them.
    // The hotfix copies in the cache are looked for by name further down.
    const auto cache = RunShell("diff -r -x MediaFiles.xml -x '*.bin' '" + Root("s") +
                                "/QDMedia' '" + site + "/QDMedia'");
    EXPECT_EQ(cache.exitCode, 0) << cache.output;
    const auto lint = RunShell("xmllint --noout '" + site + "'/DownloadLists/*.xml '" + site +
                               "'/QDMedia/*/*/MediaFiles.xml");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;

    // Each listed file's checksum: decimal CRC-32 (Windows) or 0x and the complement (Unix).
    const auto checked = RunCommand(
        {"python3", "-c",
         "import glob, re, sys, zlib\n"
         "bad = 0; n = 0\n"
         "for lst in glob.glob(sys.argv[1] + '/QDMedia/*/*/MediaFiles.xml'):\n"
         "    sp = lst[:-len('/MediaFiles.xml')]\n"
         "    for c, p in re.findall(r'checksum=\"([^\"]+)\" path=\"([^\"]+)\"', "
         "open(lst).read()):\n"
         "        crc = zlib.crc32(open(sp + '/' + p, 'rb').read())\n"
         "        text = '0x%08x' % (crc ^ 0xffffffff) if c.startswith('0x') else str(crc)\n"
         "        n += 1; bad += text != c\n"
         "print(n, bad)\n",
         site});
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    // The output is the number of entries checked and the number that failed, for example "42
    // 0\n". A start of "0 " would mean the pattern matched no entry, and what follows the first
    // number has to be " 0\n".
    EXPECT_NE(checked.output.substr(0, 2), "0 ");
    EXPECT_EQ(checked.output.substr(checked.output.find(' ')), " 0\n");

    // Counted so that the loop cannot pass by finding no hotfix in the manifest.
    int hotfixes = 0;
    for (const auto& unit : m.units) {
        if (unit.kind != "hotfix")
            continue;
        ++hotfixes;
        EXPECT_TRUE(std::filesystem::is_regular_file(Root("s") + "/" + unit.path)) << unit.path;
        const auto copies = RunShell("find '" + Root("s") + "/QDMedia' -name '" + unit.name +
                                     "' -path '*/LooseUpdates/Updates/*' | wc -l");
        EXPECT_EQ(copies.output, "2\n") << unit.name << ": one per service pack";
    }
    EXPECT_EQ(hotfixes, 2);
}

// Kind downloadsite with --list-faults bad-checksums: in each service pack's media file list the
// first payload file of the first OS has an empty checksum and that of the second OS "0xZZ"; the
// files are written all the same, and every other entry keeps its checksum.
TEST_F(SampleCache, DownloadSiteWithBadChecksums) {
    const auto run = RunCommand({kProgram, "--root", Root("b"), "--kind", "downloadsite", "--os",
                                 "1,3,16", "--list-faults", "bad-checksums"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The checksum pattern here accepts an empty value, which the pattern in the test before it
    // would skip. For each list the script prints how many checksums are blank, how many are
    // "0xZZ", whether those files exist, and the second part of each first path, which is the
    // payload folder and so tells the OS. OS 16, the third, must not add to either count.
    const auto counted = RunCommand(
        {"python3", "-c",
         "import glob, os, re, sys\n"
         "for lst in sorted(glob.glob(sys.argv[1] + '/QDMedia/*/*/MediaFiles.xml')):\n"
         "    sp = lst[:-len('/MediaFiles.xml')]\n"
         "    pairs = re.findall(r'checksum=\"([^\"]*)\" path=\"([^\"]+)\"', open(lst).read())\n"
         "    blank = [p for c, p in pairs if c == '']\n"
         "    zz = [p for c, p in pairs if c == '0xZZ']\n"
         "    ok = all(os.path.isfile(sp + '/' + p) for p in blank + zz)\n"
         "    print(len(blank), len(zz), ok, blank[0].split('/')[1] if blank else '-',\n"
         "          zz[0].split('/')[1] if zz else '-')\n",
         Root("b") + "/DownloadSite"});
    ASSERT_EQ(counted.exitCode, 0) << counted.output;
    // Two service packs; the first OS (1) pays in BinaryPayload32, the second (3) in BinaryPayload.
    EXPECT_EQ(counted.output,
              "1 1 True BinaryPayload32 BinaryPayload\n1 1 True BinaryPayload32 BinaryPayload\n");
    // The fault "crlf" is accepted for kind downloadlists but not for this kind, so the program
    // has to refuse it and not ignore it.
    const auto refused = RunCommand(
        {kProgram, "--root", Root("r"), "--kind", "downloadsite", "--list-faults", "crlf"});
    EXPECT_NE(refused.exitCode, 0);
}
