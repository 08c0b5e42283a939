// C7zip against archives made by independent tools: GNU tar for ordinary archives, Python's tarfile
// and zipfile for hostile ones, 7z when it is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/suite/archive/C7zip.h"
#include "tests/platform/suite/ServicesTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A small media tree: folders, an empty file, a file with blanks in its name, an executable.
void MakeTree(const fs::path& root) {
    WriteFile(root / "Windows/version.txt", "SP24_1234_R2\n");
    // This file and the next share a name but differ in folder and content, so they collide when
    // an archive is extracted without its folders.
    WriteFile(root / "Windows/BinaryPayload/LooseUpdates/CU3/CUConfiguration.xml", "<cu n='3'/>");
    WriteFile(root / "Unix/linux-x8664/LooseUpdates/CU3/CUConfiguration.xml", "<cu n='3u'/>");
    WriteFile(root / "Unix/version", "SP24\n");
    WriteFile(root / "empty.dat", "");
    WriteFile(root / "with blank/file name.txt", "blank");
    WriteFile(root / "bin/run.sh", "#!/bin/sh\n");
    // The permissions are replaced, giving the owner read, write and execute; the extraction test
    // looks for the execute bit on this file.
    fs::permissions(root / "bin/run.sh", fs::perms::owner_all);
}

// Single quotes keep blanks and shell characters in a path literal. The path itself must not
// contain a single quote, which would end the quoting early.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Runs a Python snippet that builds an archive; `archive` is passed as sys.argv[1].
void Python(const std::string& code, const fs::path& archive) {
    auto r = RunCommand({"python3", "-c", code, archive.string()});
    // A fatal assertion leaves only this helper, not the test that called it; the test then goes
    // on and fails where it needs the archive.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Lists files and folders relative to root. The names are sorted because directory iteration has
// no fixed order. A missing root gives an empty list, so an empty result does not tell a missing
// folder from an empty one.
std::vector<std::string> ListTree(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root))
        return names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        names.push_back(fs::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The archiver is returned without Initialize having been called, which is the state the
// initialization test needs.
C7zip Archiver() {
    return C7zip("/usr/bin/7z", C7zip::FORMAT_7Z);
}

// Every test gets its own instance home, work folder and initialized archiver. A fatal failure in
// SetUp keeps the test body from running. m_home is declared first, so it is destroyed last and
// the home stays set while the archiver and the work folder go away.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_7zip.Initialize().IsSuccess()); }
    suitetest::TestHome m_home;
    TempDir m_dir;
    C7zip m_7zip{"/usr/bin/7z", C7zip::FORMAT_7Z};
};

TEST_F(ArchiveTest, ExtractsEveryCompressionOfGnuTarWithFullPaths) {
    MakeTree(m_dir / "src");
    // The flags select no compression, gzip, bzip2 and xz. They also become part of the file name,
    // so media.tarz or media.tarJ has no customary suffix that would give the format away.
    for (const char* flag : {"", "z", "j", "J"}) {
        SCOPED_TRACE(flag);
        const fs::path archive = m_dir / (std::string("media.tar") + flag);
        const fs::path dest = m_dir / (std::string("out") + flag);
        // Archiving "." from inside src stores names with a leading "./", such as
        // ./Windows/version.txt, so extraction has to cope with that prefix too.
        auto tar = RunShell("tar -c" + std::string(flag) + "f " + Quote(archive) + " -C " +
                            Quote(m_dir / "src") + " .");
        ASSERT_EQ(tar.exitCode, 0) << tar.output;
        auto result = m_7zip.ExtractFilesWithFullPathsFromArchive(archive.string(), dest.string());
        ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
        // diff -r exits with 0 only when both trees hold the same files with the same contents. It
        // does not compare permissions, so the execute bit is checked separately below.
        auto diff = RunCommand({"diff", "-r", (m_dir / "src").string(), dest.string()});
        EXPECT_EQ(diff.exitCode, 0) << diff.output;
        EXPECT_TRUE((fs::status(dest / "bin/run.sh").permissions() & fs::perms::owner_exec) !=
                    fs::perms::none);
    }
}

TEST_F(ArchiveTest, ExtractsZipAndKeepsLinksInside) {
    // Both symbolic links resolve to a/b/file.txt: a/link from folder a, and a/b/up by going up
    // from a/b to a and down again. A ".." is therefore accepted as long as the target stays
    // inside. The hard link's target is counted from the archive root, not from its own folder.
    Python(R"(
import sys, tarfile, io
with tarfile.open(sys.argv[1], 'w') as t:
    def add(name, data):
        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))
    add('a/b/file.txt', b'payload')
    l = tarfile.TarInfo('a/link'); l.type = tarfile.SYMTYPE; l.linkname = 'b/file.txt'; t.addfile(l)
    u = tarfile.TarInfo('a/b/up'); u.type = tarfile.SYMTYPE; u.linkname = '../b/file.txt'; t.addfile(u)
    h = tarfile.TarInfo('a/hard'); h.type = tarfile.LNKTYPE; h.linkname = 'a/b/file.txt'; t.addfile(h)
)",
           m_dir / "links.tar");
    auto result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / "links.tar").string(),
                                                              (m_dir / "out").string());
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    // The link must come out as a link with its stored relative target, not as a copy of the file.
    EXPECT_EQ(fs::read_symlink(m_dir / "out/a/link"), "b/file.txt");
    EXPECT_EQ(ReadFile(m_dir / "out/a/b/up"), "payload");
    EXPECT_EQ(ReadFile(m_dir / "out/a/hard"), "payload");

    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('x/y/z.txt', 'zipped' * 1000)
)",
           m_dir / "a.zip");
    result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / "a.zip").string(),
                                                         (m_dir / "zip").string());
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    // "zipped" has 6 characters and is written 1000 times, which makes 6000 bytes.
    EXPECT_EQ(ReadFile(m_dir / "zip/x/y/z.txt").size(), 6000u);
}

// Entries that would land outside the destination: the whole archive is refused, and nothing is
// written anywhere, not even the harmless entry that comes first.
TEST_F(ArchiveTest, RefusesEveryEntryThatLeavesTheDestination) {
    struct Case {
        const char* name;
        const char* entries;  // Python statements adding the hostile entry to tarfile t
    };
    // Some cases look harmless on their own. In "link through link", a/up points to the
    // destination itself, so a/m with target up/.. leads to the destination's parent, although the
    // text a/up/.. reads like a. In "file below link", the link stays inside, but the file would
    // be written through it. "link out" and "hard link out" aim at the outside folder made beside
    // dest, so their targets really exist.
    const std::vector<Case> cases = {
        {"dotdot", "add('../evil.txt', b'x')"},
        {"nested dotdot", "add('a/../../evil.txt', b'x')"},
        {"absolute", "add('/tmp/evil-absolute.txt', b'x')"},
        {"absolute link", "sym('a/l', '/etc')"},
        {"link out", "sym('a/l', '../../outside')"},
        {"link through link", "sym('a/up', '..'); sym('a/m', 'up/..')"},
        {"file below link", "sym('a/l', '.'); add('a/l/x.txt', b'x')"},
        {"hard link out", "hard('a/h', '../outside/secret')"},
        {"device", "dev('a/null')"},
    };
    // One Python run makes every archive: a Python start takes seconds on a busy machine.
    std::vector<std::string> argv{"python3", "-c", R"(
import sys, tarfile, io
def build(path, entries):
    t = tarfile.open(path, 'w')
    def add(name, data):
        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))
    def sym(name, target):
        i = tarfile.TarInfo(name); i.type = tarfile.SYMTYPE; i.linkname = target; t.addfile(i)
    def hard(name, target):
        i = tarfile.TarInfo(name); i.type = tarfile.LNKTYPE; i.linkname = target; t.addfile(i)
    def dev(name):
        i = tarfile.TarInfo(name); i.type = tarfile.CHRTYPE; i.devmajor = 1; i.devminor = 3
        t.addfile(i)
    add('first.txt', b'harmless')
    exec(entries, {'add': add, 'sym': sym, 'hard': hard, 'dev': dev})
    t.close()
for path, entries in zip(sys.argv[1::2], sys.argv[2::2]):
    build(path, entries)
)"};
    for (const auto& c : cases) {
        const fs::path work = m_dir / c.name;
        // The secret lies beside dest as a target for the links that lead out. Writing it first
        // also creates the case's folder, where Python then opens bad.tar.
        WriteFile(work / "outside/secret", "secret");
        // Paths and entries alternate after the code. Python's sys.argv[0] is "-c", so the slice
        // from 1 in steps of 2 picks the paths and the slice from 2 the entries.
        argv.push_back((work / "bad.tar").string());
        argv.push_back(c.entries);
    }
    auto made = RunCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = m_dir / c.name;
        const fs::path archive = work / "bad.tar";
        const fs::path dest = work / "dest";
        platform::log::LogCapture capture;
        auto result = m_7zip.ExtractFilesWithFullPathsFromArchive(archive.string(), dest.string());
        EXPECT_TRUE(result.IsError());
        EXPECT_NE(result.GetErrorText().find("Refused archive entry"), std::string::npos)
            << result.GetErrorText();
        EXPECT_TRUE(capture.Contains("Refused archive entry"));
        EXPECT_EQ(ListTree(dest), std::vector<std::string>{});
        // The listing of the whole case folder is stricter than the one of dest: it also shows an
        // empty dest left behind, or an evil.txt written one level up.
        EXPECT_EQ(ListTree(work),
                  (std::vector<std::string>{"bad.tar", "outside", "outside/secret"}));
        EXPECT_EQ(ReadFile(work / "outside/secret"), "secret");
    }
    // The absolute entry aims outside the work folder, where none of the listings above would show
    // it.
    EXPECT_FALSE(fs::exists("/tmp/evil-absolute.txt"));
}

// A link that was in the destination before is not followed either.
TEST_F(ArchiveTest, DoesNotWriteThroughALinkAlreadyInTheDestination) {
    fs::create_directories(m_dir / "dest");
    fs::create_directories(m_dir / "outside");
    // dest/sub leads to outside, so an ordinary write to dest/sub/file.txt would create
    // outside/file.txt. The archive itself holds only a plain file and no link.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "dest/sub");
    WriteFile(m_dir / "src/sub/file.txt", "x");
    ASSERT_EQ(RunShell("tar -cf " + Quote(m_dir / "a.tar") + " -C " + Quote(m_dir / "src") +
                       " sub/file.txt")
                  .exitCode,
              0);
    auto result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / "a.tar").string(),
                                                              (m_dir / "dest").string());
    EXPECT_TRUE(result.IsError());
    EXPECT_TRUE(fs::is_empty(m_dir / "outside"));
}

TEST_F(ArchiveTest, DamagedArchivesFailCleanly) {
    MakeTree(m_dir / "src");
    ASSERT_EQ(
        RunShell("tar -czf " + Quote(m_dir / "good.tgz") + " -C " + Quote(m_dir / "src") + " .")
            .exitCode,
        0);
    const std::string good = ReadFile(m_dir / "good.tgz");
    // Each file fails in its own way: the first half of a gzip stream starts correctly and then
    // breaks off, the noise is 4096 equal bytes, the empty file has no content at all, and
    // missing.tar is never created.
    WriteFile(m_dir / "truncated.tgz", good.substr(0, good.size() / 2));
    WriteFile(m_dir / "noise.bin", std::string(4096, '\x5a'));
    WriteFile(m_dir / "empty.tar", "");
    for (const char* name : {"truncated.tgz", "noise.bin", "empty.tar", "missing.tar"}) {
        SCOPED_TRACE(name);
        auto result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / name).string(),
                                                                  (m_dir / "out" / name).string());
        EXPECT_TRUE(result.IsError());
        EXPECT_FALSE(result.GetErrorText().empty());
        // The broken stream may fail after some entries have been read, yet nothing may remain in
        // its folder.
        EXPECT_EQ(ListTree(m_dir / "out" / name), std::vector<std::string>{});
    }
}

TEST_F(ArchiveTest, CommandLineExtractsMatchingFilesFlat) {
    MakeTree(m_dir / "src");
    ASSERT_EQ(RunShell("tar -czf " + Quote(m_dir / "media archive.tgz") + " -C " +
                       Quote(m_dir / "src") + " .")
                  .exitCode,
              0);
    const std::string archive = (m_dir / "media archive.tgz").string();
    const std::string dest = (m_dir / "flat dest").string();
    // The accepted form is e, the quoted archive, -o with the quoted destination, and -r with a
    // quoted mask. Both paths contain a blank to test the quoting. The mask is matched against
    // file names in every folder: version* finds Windows/version.txt and Unix/version, and both
    // land directly in dest.
    auto result = m_7zip.RunCommandLine("e \"" + archive + "\" -o\"" + dest + "\" -r \"version*\"");
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    EXPECT_EQ(ListTree(dest), (std::vector<std::string>{"version", "version.txt"}));

    // Two files of one name: without -y the first stays, with -y the last one wins.
    result = m_7zip.RunCommandLine("e \"" + archive + "\" -o\"" + dest + "\" -r \"*.xml\"");
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    // Which of the two files comes first depends on the order in which tar read the folders, so
    // the check further down accepts either content.
    const std::string first = ReadFile(fs::path(dest) / "CUConfiguration.xml");
    // The changed text shows whether the next run touches the file: without -y an existing file is
    // kept and the command still succeeds.
    WriteFile(fs::path(dest) / "version.txt", "local");
    result = m_7zip.RunCommandLine("e \"" + archive + "\" -o\"" + dest + "\" -r \"version.txt\"");
    ASSERT_TRUE(result.IsSuccess());
    EXPECT_EQ(ReadFile(fs::path(dest) / "version.txt"), "local");
    result = m_7zip.RunCommandLine("e \"" + archive + "\" -o\"" + dest + "\" -r \"*\" -y");
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    EXPECT_EQ(ReadFile(fs::path(dest) / "version.txt"), "SP24_1234_R2\n");
    // With -y the later of the two files wins, and which one that is depends on the archive's
    // order, so only an empty result is ruled out.
    EXPECT_NE(ReadFile(fs::path(dest) / "CUConfiguration.xml"), "");
    EXPECT_TRUE(first == "<cu n='3'/>" || first == "<cu n='3u'/>") << first;
    EXPECT_TRUE(fs::exists(fs::path(dest) / "file name.txt"));
}

TEST_F(ArchiveTest, CommandLineRefusesAnythingButTheExtractionCommand) {
    const std::string marker = (m_dir / "marker").string();
    // Each line departs from the one accepted form: another command, a missing mask, an extra or
    // different switch, an unclosed quote, an empty value, an archive name that starts with a
    // dash, or text after the end. The lines with touch would create the marker if a shell ever
    // ran them.
    const std::vector<std::string> refused = {
        "",
        "x \"a.7z\" -o\"d\" -r \"*\"",
        "e \"a.7z\" -o\"d\"",
        "e \"a.7z\" -o\"d\" -r \"*\" -y -p",
        "e \"a.7z\" -o\"d\" -r \"*\" -aoa",
        "e \"a.7z\" -o\"d\" -x \"*\"",
        "e \"a.7z -o\"d\" -r \"*\"",
        "e \"\" -o\"d\" -r \"*\"",
        "e \"a.7z\" -o\"\" -r \"*\"",
        "e \"a.7z\" -o\"d\" -r \"\"",
        "e \"-sdel\" -o\"d\" -r \"*\"",
        "e \"a.7z\" -o\"d\" -r \"*\"; touch " + marker,
        "e \"a.7z\" -o\"d\" -r \"*\" && touch " + marker,
        "$(touch " + marker + ")",
    };
    for (const auto& line : refused) {
        SCOPED_TRACE(line);
        platform::log::LogCapture capture;
        auto result = m_7zip.RunCommandLine(line);
        EXPECT_TRUE(result.IsError());
        EXPECT_NE(result.GetErrorText().find("Refused archiver command line"), std::string::npos)
            << result.GetErrorText();
        EXPECT_TRUE(capture.Contains("Refused archiver command line"));
    }
    // Checked once after the loop, because one executed line would be enough to create the marker.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ArchiveTest, CommandLineRefusesHostileEntriesToo) {
    Python(R"(
import sys, tarfile, io
with tarfile.open(sys.argv[1], 'w') as t:
    i = tarfile.TarInfo('../../evil.xml'); i.size = 1; t.addfile(i, io.BytesIO(b'x'))
)",
           m_dir / "bad.tar");
    // The mask *.txt does not select evil.xml, yet the command must fail: entries are checked even
    // when they would not be extracted.
    auto result = m_7zip.RunCommandLine("e \"" + (m_dir / "bad.tar").string() + "\" -o\"" +
                                        (m_dir / "d").string() + "\" -r \"*.txt\"");
    EXPECT_TRUE(result.IsError());
    EXPECT_FALSE(fs::exists(m_dir / "d"));
}

TEST(C7zipTest, MustBeInitializedWithAKnownFormat) {
    TempDir dir;
    C7zip unknown("/usr/bin/7z", static_cast<C7zip::CompressionFormat>(42));
    EXPECT_TRUE(unknown.Initialize().IsError());
    // A failed Initialize leaves the object unusable, so a later extraction reports an error as
    // well.
    EXPECT_TRUE(unknown.ExtractFilesWithFullPathsFromArchive("a", (dir / "d").string()).IsError());
    C7zip fresh = Archiver();
    // Initialize was not called here. The line has the accepted form, so its syntax is not what
    // causes the error.
    EXPECT_TRUE(fresh.RunCommandLine("e \"a\" -o\"d\" -r \"*\"").IsError());
    EXPECT_EQ(fresh.GetArchiverPath(), "/usr/bin/7z");
}

// Where Debian's 7-Zip is installed (7zz, or 7z), its archives, including one with a traversal
// entry, are read as well.
TEST_F(ArchiveTest, ReadsArchivesMadeBy7Zip) {
    std::string sevenZip;
    // The first name found is used, so 7zz is preferred to 7z when both are installed.
    for (const char* name : {"7zz", "7z"})
        if (sevenZip.empty() && RunShell(std::string("command -v ") + name).exitCode == 0)
            sevenZip = name;
    if (sevenZip.empty())
        GTEST_SKIP() << "7-Zip is not installed";
    MakeTree(m_dir / "src");
    // Changing into src first makes the stored names relative to it, so the extracted tree can be
    // compared directly with src.
    auto made = RunShell("cd " + Quote(m_dir / "src") + " && " + sevenZip + " a -bd " +
                         Quote(m_dir / "m.7z") + " . >/dev/null");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / "m.7z").string(),
                                                              (m_dir / "out").string());
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    EXPECT_EQ(
        RunCommand({"diff", "-r", (m_dir / "src").string(), (m_dir / "out").string()}).exitCode, 0);
    result = m_7zip.RunCommandLine("e \"" + (m_dir / "m.7z").string() + "\" -o\"" +
                                   (m_dir / "flat").string() + "\" -r \"version.txt\" -y");
    ASSERT_TRUE(result.IsSuccess()) << result.GetErrorText();
    EXPECT_EQ(ReadFile(m_dir / "flat/version.txt"), "SP24_1234_R2\n");

    // -spf stores the name as given, "../inner/evil.txt".
    WriteFile(m_dir / "t/inner/evil.txt", "x");
    // Seen from t/inner, ../inner/evil.txt is the file just written, so 7-Zip can read it while
    // storing a name that starts with "..".
    auto bad = RunShell("cd " + Quote(m_dir / "t/inner") + " && " + sevenZip + " a -bd -spf " +
                        Quote(m_dir / "bad.7z") + " ../inner/evil.txt >/dev/null");
    ASSERT_EQ(bad.exitCode, 0) << bad.output;
    result = m_7zip.ExtractFilesWithFullPathsFromArchive((m_dir / "bad.7z").string(),
                                                         (m_dir / "bad/dest").string());
    EXPECT_TRUE(result.IsError());
    // The entry would land in bad/inner, beside dest. Checking bad itself covers that as well as a
    // dest left behind.
    EXPECT_FALSE(fs::exists(m_dir / "bad"));
}

}  // namespace
