// The tar writer, checked by reading its archives back with GNU tar, Python's tarfile and
// libarchive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/shared/archive/QdMakeTar.h"
#include "src/shared/archive/TarHeader.h"
#include "tests/shared/archive/TarTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WriteFile;

// Readers may or may not leave a slash on a folder's name, so "t/" and "t" are made to compare
// equal. The size check keeps a bare "/" from becoming an empty name.
std::string StripSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// The order of the archive is kept, so comparing the result with a list also checks the order in
// which the entries were written.
std::vector<std::string> Names(const std::vector<tartest::Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(StripSlash(e.name));
    return names;
}

// Every reader gives the same entries, and GNU tar's extraction equals the source tree.
void ExpectReadersAgree(const fs::path& archive, const fs::path& sourceRoot,
                        const std::vector<std::string>& expected, const fs::path& scratch) {
    std::string error;
    const auto py = tartest::ReadWithPython(archive, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(Names(py), expected);
    // The same string serves both readers; text left from the first would fail the check of the
    // second.
    error.clear();
    const auto la = tartest::ReadWithLibarchive(archive, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(Names(la), expected);
    std::string output;
    const fs::path out = scratch / "extracted";
    // Inside this helper ASSERT_TRUE returns from the helper only, so the calling test carries on
    // after a failed extraction; the failure is still recorded.
    ASSERT_TRUE(tartest::ListAndExtractWithGnuTar(archive, out, output)) << output;
    EXPECT_EQ(output.find("checksum"), std::string::npos) << output;
    // Links are compared as links, by their targets, and not by what they point to. The archive
    // must have been made with the parent of sourceRoot as its base folder: its entries then start
    // with the folder's own name, which is where the extracted copy is looked for.
    const auto diff = RunCommand({"diff", "-r", "--no-dereference", sourceRoot.string(),
                                  (out / sourceRoot.filename()).string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
}

// Each test works in its own temporary folder, with the sources below "src" and the archive beside
// them, so the archive never becomes part of the tree it stores.
class QdMakeTarTest : public ::testing::Test {
  protected:
    // The tests expect exact permission bits. With mask 022 a file created as 0666 ends up as
    // 0644, whatever mask the test run was started with. The mask belongs to the whole process, so
    // TearDown has to put the old one back.
    void SetUp() override { m_oldMask = ::umask(022); }
    void TearDown() override { ::umask(m_oldMask); }

    fs::path Src() const { return m_dir / "src"; }
    fs::path Archive() const { return m_dir / "out.tar"; }

    TempDir m_dir;
    mode_t m_oldMask = 0;
};

TEST_F(QdMakeTarTest, EmptyArchiveIsOneRecordOfZerosWithMode0644) {
    QdMakeTar tar;
    ASSERT_TRUE(tar.CreateTar(Archive().c_str())) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar()) << tar.GetLastError();
    // A record is 20 blocks of 512 bytes, 10240 in all. The end mark of a tar is two zero blocks,
    // and the padding up to the record is zeros as well, so an archive without entries is nothing
    // but zeros.
    EXPECT_EQ(ReadFile(Archive()), std::string(10240, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(Archive().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(QdMakeTarTest, OneFileOf513BytesFillsOneRecord) {
    // One byte more than a block: the data needs two blocks, the second holding only the "y".
    // Header and data then take 3 * 512 = 1536 bytes, and the rest of the record is zeros.
    WriteFile(Src() / "f", std::string(512, 'x') + "y");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFileRelative("f")) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar());
    const std::string bytes = ReadFile(Archive());
    ASSERT_EQ(bytes.size(), 10240u);
    // The length is passed because a string built from the bare literal would end at the first
    // NUL, and the terminator is part of what is checked.
    EXPECT_EQ(bytes.substr(0, 2), std::string("f\0", 2));
    // The mode field carries the file type bits too: 0100000 for a regular file plus 0644.
    EXPECT_EQ(bytes.substr(100, 8), std::string("0100644\0", 8));
    // The size is octal: 513 = 512 + 1, which is 1001.
    EXPECT_EQ(bytes.substr(124, 12), std::string("00000001001\0", 12));
    EXPECT_EQ(bytes[156], '0');
    EXPECT_EQ(bytes.substr(257, 6), std::string(6, '\0'));  // no prefix, no magic
    EXPECT_EQ(bytes.substr(512, 512), std::string(512, 'x'));
    EXPECT_EQ(bytes.substr(1024, 512), "y" + std::string(511, '\0'));
    EXPECT_EQ(bytes.substr(1536), std::string(10240 - 1536, '\0'));
    EXPECT_EQ(tar.GetFilesAdded(), 1);
}

// Archive names of 99, 100, 154, 155 and 254 characters: the short ones whole in the name
// field, the long ones split into prefix and name.
TEST_F(QdMakeTarTest, LongNamesAreReadBackByEveryReader) {
    const std::vector<std::string> names = {
        "t/" + std::string(97, 'a'),                                // 99
        "t/" + std::string(98, 'b'),                                // 100
        "t/" + std::string(60, 'c') + "/" + std::string(91, 'c'),   // 154
        "t/" + std::string(60, 'd') + "/" + std::string(92, 'd'),   // 155
        "t/" + std::string(152, 'e') + "/" + std::string(99, 'e'),  // 254
    };
    // The lengths are checked apart from the strings, since the test only means something at these
    // exact limits. For example 2 + 152 + 1 + 99 = 254, which splits into a prefix of 154 and a
    // name of 99 around the slash.
    const size_t lengths[] = {99, 100, 154, 155, 254};
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(names[i].size(), lengths[i]);
        WriteFile(Src() / names[i], "content " + std::to_string(i));
    }
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFolderRelative("t", nullptr)) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar());

    // A folder comes directly ahead of its contents, and siblings are in byte order. The three
    // long folder names and "t" itself are entries of their own, so nine entries are read back
    // while GetFilesAdded counts only the five files.
    const std::vector<std::string> expected = {"t",      names[0],
                                               names[1], "t/" + std::string(60, 'c'),
                                               names[2], "t/" + std::string(60, 'd'),
                                               names[3], "t/" + std::string(152, 'e'),
                                               names[4]};
    ExpectReadersAgree(Archive(), Src() / "t", expected, m_dir.path());
    EXPECT_EQ(tar.GetFilesAdded(), 5);
}

TEST(TarHeaderTest, NamesThatCannotBeStoredAreRefusedWithTheirReason) {
    struct Case {
        std::string name;
        std::string error;  // empty: stored
    };
    // The third name has 40 + 1 + 109 = 150 characters, but its only slash leaves 109 for the name
    // field, which is too many. The fourth has 181 and a name part of just 20, but a prefix of
    // 160, above the limit of 154.
    const Case cases[] = {
        {std::string(99, 'a'), ""},
        {std::string(255, 'a'), "File path too long :"},
        {std::string(40, 'a') + "/" + std::string(109, 'b'),
         "Ustar format(prefix/name) doesn't support. Last 100 characters doesn't have the "
         "delimiter:"},
        {std::string(160, 'a') + "/" + std::string(20, 'b'),
         "Ustar format(prefix/name) doesn't support.prefix is more than 154 length:"},
    };
    for (const Case& c : cases) {
        std::string prefix, name, error;
        const bool ok = upd::shared::SplitName(c.name, '/', prefix, name, error);
        // An empty error text in the table means that the split must succeed; any other text means
        // it must be refused.
        EXPECT_EQ(ok, c.error.empty()) << c.name.size();
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(c.name), std::string::npos);
        }
    }
}

TEST_F(QdMakeTarTest, FolderIsStoredOnceAheadOfItsContents) {
    WriteFile(Src() / "F" / "f", "data");
    // An empty folder has no file whose path would imply it, so it survives only through an entry
    // of its own.
    fs::create_directories(Src() / "F" / "s");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFolderRelative("F", nullptr)) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar());
    std::string error;
    const auto entries = tartest::ReadWithPython(Archive(), error);
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 3u) << error;
    EXPECT_EQ(entries[0].name, "F");
    EXPECT_EQ(entries[0].type, 'd');
    EXPECT_EQ(entries[1].name, "F/f");
    EXPECT_EQ(entries[1].size, 4);
    EXPECT_EQ(entries[2].name, "F/s");
    EXPECT_EQ(entries[2].type, 'd');
    ExpectReadersAgree(Archive(), Src() / "F", {"F", "F/f", "F/s"}, m_dir.path());
}

// The filter names whole entries of the top level; deeper levels take everything.
TEST_F(QdMakeTarTest, FilterMatchesWholeNamesOfTheTopLevelOnly) {
    // "a/x" makes "a" a folder. The names "a,b" and ",b" are both substrings of the filter used
    // below, so a plain text search in the filter would wrongly take them; "ab" would slip in if
    // the comma were ignored.
    for (const char* name : {"a/x", "b", "c", "a,b", ",b", "ab"})
        WriteFile(Src() / "T" / name, "1");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFolderRelative("T", "a,b")) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar());
    std::string error;
    // "T/a/x" is present although "x" is not in the filter: once "a" is accepted, its contents
    // come along unfiltered.
    EXPECT_EQ(Names(tartest::ReadWithPython(Archive(), error)),
              (std::vector<std::string>{"T", "T/a", "T/a/x", "T/b"}))
        << error;
}

TEST_F(QdMakeTarTest, SymbolicLinksAreStoredAsLinksNeverFollowed) {
    WriteFile(m_dir / "outside" / "secret", "not for the archive");
    WriteFile(Src() / "L" / "real", "data");
    fs::create_symlink(m_dir / "outside" / "secret", Src() / "L" / "tofile");
    fs::create_directory_symlink(m_dir / "outside", Src() / "L" / "todir");
    // Opening a pipe for reading blocks until a writer appears, so a writer that opened it before
    // checking its type could hang the test.
    ASSERT_EQ(::mkfifo((Src() / "L" / "pipe").c_str(), 0600), 0);
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    // Adding the folder passes over the pipe and still succeeds; only asking for the pipe by name
    // is an error.
    ASSERT_TRUE(tar.AddFolderRelative("L", nullptr)) << tar.GetLastError();
    EXPECT_FALSE(tar.AddFileRelative("L/pipe"));  // refused, and never opened
    EXPECT_NE(tar.GetLastError().find("not a regular file"), std::string::npos);
    ASSERT_TRUE(tar.CloseTar());
    std::string error;
    const auto entries = tartest::ReadWithPython(Archive(), error);
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"L", "L/real", "L/todir", "L/tofile"}))
        << error;
    EXPECT_EQ(entries[2].type, 'l');
    EXPECT_EQ(entries[3].type, 'l');
    // The target is stored as it was given, here an absolute path, and is not rewritten relative
    // to the archive.
    EXPECT_EQ(entries[3].link, (m_dir / "outside" / "secret").string());
    // Searching the raw bytes shows that the outside file's content was not stored under any entry
    // at all.
    EXPECT_EQ(ReadFile(Archive()).find("not for the archive"), std::string::npos);
    // The pipe is not in the archive, so diff would report it as present in the source tree only.
    fs::remove(Src() / "L" / "pipe");
    ExpectReadersAgree(Archive(), Src() / "L", {"L", "L/real", "L/todir", "L/tofile"},
                       m_dir.path());
}

TEST_F(QdMakeTarTest, NamesWithBytesAbove0x7FPassTheChecksum) {
    // The header checksum is a sum of unsigned bytes; adding these as signed chars would give a
    // different total. Letters that are also hex digits are written as escapes after a hex escape,
    // which would otherwise swallow them.
    const std::string name = "\xc3\xbc\x62\x65r-\xe2\x82\xac";
    WriteFile(Src() / "U" / name, "x");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFolderRelative("U", nullptr));
    ASSERT_TRUE(tar.CloseTar());
    ExpectReadersAgree(Archive(), Src() / "U", {"U", "U/" + name}, m_dir.path());
}

// A file that cannot be opened leaves nothing in the archive.
TEST_F(QdMakeTarTest, UnreadableFileLeavesNoOrphanHeader) {
    // /proc/sys honours its permission bits even for root: this file is write-only.
    const char* writeOnly = "/proc/sys/vm/drop_caches";
    struct stat st {};
    // Without this file, as where /proc/sys is not mounted, there is nothing to test.
    if (::lstat(writeOnly, &st) != 0 || !S_ISREG(st.st_mode))
        GTEST_SKIP() << "no write-only file to try";
    QdMakeTar tar;
    tar.SetBaseFolder("/proc/sys/vm");
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    // The stat succeeds and only the open fails. The header may therefore be written only after
    // the open, or it would stand in the archive without its data.
    EXPECT_FALSE(tar.AddFileRelative("drop_caches"));
    EXPECT_NE(tar.GetLastError().find("could not be opened for reading"), std::string::npos);
    EXPECT_FALSE(tar.AddFileRelative("no-such-file"));
    EXPECT_NE(tar.GetLastError().find("could not be statted"), std::string::npos);
    ASSERT_TRUE(tar.CloseTar());
    // After both refusals the archive is byte for byte the same as an empty one.
    EXPECT_EQ(ReadFile(Archive()), std::string(10240, '\0'));
}

// Files whose size differs from what they give (as files of /proc and /sys do) are stored with
// exactly the size of their header, and the difference is reported.
TEST_F(QdMakeTarTest, FileThatChangesSizeKeepsTheArchiveWhole) {
    struct Case {
        const char* folder;
        const char* file;
    };
    const Case cases[] = {{"/proc/self", "status"},  // says 0, gives more
                          {"/sys/kernel/mm/transparent_hugepage", "enabled"}};  // says 4096
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        struct stat st {};
        // Not every kernel or container offers both files; a missing one is passed over.
        if (::lstat((std::string(c.folder) + "/" + c.file).c_str(), &st) != 0)
            continue;
        QdMakeTar tar;
        tar.SetBaseFolder(c.folder);
        ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
        // False here does not mean that nothing was stored: the entry is in the archive, and the
        // result reports that its data did not match the size.
        EXPECT_FALSE(tar.AddFileRelative(c.file));
        EXPECT_NE(tar.GetLastError().find("changed size"), std::string::npos) << tar.GetLastError();
        // A second entry shows that the next header still starts where readers look for it. If the
        // data written did not fit the size in the first header, they would take file data for a
        // header.
        WriteFile(Src() / "after", "still readable");
        tar.SetBaseFolder(Src().string());
        ASSERT_TRUE(tar.AddFileRelative("after"));
        ASSERT_TRUE(tar.CloseTar());
        std::string error;
        const auto entries = tartest::ReadWithPython(Archive(), error);
        ASSERT_EQ(entries.size(), 2u) << error;
        // The header's size is the one from lstat. For "status" that is 0, so the entry is empty
        // although the file gives text.
        EXPECT_EQ(entries[0].size, static_cast<long long>(st.st_size));
        EXPECT_EQ(entries[1].name, "after");
        const auto gnu = RunCommand({"tar", "-tvf", Archive().string()});
        EXPECT_EQ(gnu.exitCode, 0) << gnu.output;
    }
}

// Sizes of 8 GiB and more and ids above the octal range use the base-256 form.
TEST_F(QdMakeTarTest, ValuesBeyondTheOctalFieldsUseBase256) {
    QdMakeTar tar;
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    // The stat data is made up and only the header is written, so no file of 9 GiB is needed.
    struct stat st {};
    st.st_mode = S_IFREG | 0640;
    // Eleven octal digits reach 8589934591, one byte short of 8 GiB, and 9 GiB is 9663676416.
    // Likewise seven digits reach 2097151, so the uid needs the other form while the gid just
    // fits.
    st.st_size = 9LL << 30;
    st.st_uid = 3000000;
    st.st_gid = 2097151;  // the largest octal value of the field
    st.st_mtime = 1700000000;
    ASSERT_TRUE(tar.WriteHeaderBlock("big", st)) << tar.GetLastError();
    ASSERT_TRUE(tar.CloseTar());
    // Only the first 512 bytes are parsed, because the data the header announces does not follow.
    // The parser also rejects a header whose checksum is wrong.
    const auto py = RunCommand({"python3", "-c",
                                "import sys,tarfile\n"
                                "b=open(sys.argv[1],'rb').read(512)\n"
                                "t=tarfile.TarInfo.frombuf(b,'utf-8','surrogateescape')\n"
                                "print(t.name,t.size,t.uid,t.gid,t.mtime,oct(t.mode))",
                                Archive().string()});
    EXPECT_EQ(py.output, "big 9663676416 3000000 2097151 1700000000 0o100640\n");
    unsigned char field[12];
    // A negative value has its sign carried through the whole field, so for -1 the first and the
    // last byte are both 0xFF.
    upd::shared::PutNumber(field, 12, -1);
    EXPECT_EQ(field[0], 0xFF);
    EXPECT_EQ(field[11], 0xFF);
}

TEST_F(QdMakeTarTest, WriteErrorsAreReportedUpToTheClose) {
    WriteFile(Src() / "f", "data");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    // This Linux device can be opened for writing, but writes to it fail as on a full disk.
    ASSERT_TRUE(tar.CreateTar("/dev/full"));
    EXPECT_FALSE(tar.AddFileRelative("f"));
    EXPECT_NE(tar.GetLastError().find("Couldn't write tar header for file f"), std::string::npos);
    // The earlier failure is reported again at the close, so a caller that checks only CloseTar
    // still learns of it. The archive is closed all the same.
    EXPECT_FALSE(tar.CloseTar());
    EXPECT_NE(tar.GetLastError().find("Error reported when writing"), std::string::npos);
    EXPECT_FALSE(tar.IsOpen());
}

TEST_F(QdMakeTarTest, MisuseIsRefusedWithAReason) {
    QdMakeTar tar;
    EXPECT_FALSE(tar.AddFileRelative("f"));
    EXPECT_FALSE(tar.CloseTar());
    EXPECT_FALSE(tar.CreateTar((m_dir / "no" / "such" / "folder.tar").c_str()));
    EXPECT_NE(tar.GetLastError().find("could not be created; errno value="), std::string::npos);
    // The failed attempt above leaves the object usable: the same one can create an archive
    // afterwards.
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    EXPECT_FALSE(tar.AddFolderRelative("missing", nullptr));
    EXPECT_NE(tar.GetLastError().find("Could not stat passed directory "), std::string::npos);
    EXPECT_FALSE(tar.AddFileRelative(nullptr));
    EXPECT_FALSE(tar.AddFolderRelative("", "x"));
    // Refused calls do not count as write errors, so the close succeeds.
    EXPECT_TRUE(tar.CloseTar());
}

// GNU tar's own archive of the same tree lists the same names.
TEST_F(QdMakeTarTest, ListsAsGnuTarsOwnArchive) {
    WriteFile(Src() / "G" / "one", std::string(1000, 'a'));
    WriteFile(Src() / "G" / "sub" / "two", "");
    QdMakeTar tar;
    tar.SetBaseFolder(Src().string());
    ASSERT_TRUE(tar.CreateTar(Archive().c_str()));
    ASSERT_TRUE(tar.AddFolderRelative("G", nullptr));
    ASSERT_TRUE(tar.CloseTar());
    // GNU tar stores names in the order the file system returns them, so both lists are sorted.
    // Both also pass through the same lister, which writes folder names the same way for each.
    const auto ours = RunShell("tar -tf " + Archive().string() + " | sort");
    const auto theirs = RunShell("tar -cf - -C " + Src().string() + " G | tar -tf - | sort");
    EXPECT_EQ(ours.output, theirs.output);
}

}  // namespace
