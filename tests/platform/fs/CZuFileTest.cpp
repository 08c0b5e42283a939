/*
 * Exercises opening, reading, writing, seeking, stat, copying, chmod and deletion on real files
 * under a temporary folder. The position-based calls run on an open object, while the path-based
 * ones are static and need none. Results come back as error values whose code is an errno number,
 * so the failure cases compare against constants such as ENOENT and EINVAL. Where a system tool
 * can answer the same question, its output is the reference: stat for sizes and modes, cmp for
 * copied content. Several tests share the tree built by MakeTree, whose link-to-dir points at "b
 * dir".
 */
#include "platform/fs/CZuFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/fs/FsTestTree.h"

namespace {

TEST(CZuFile, EofOnceThePositionReachesTheSize) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ten", "0123456789");
    testsupport::WriteFile(dir / "empty", "");
    CZuFile f;
    ASSERT_TRUE(f.Open((dir / "ten").c_str(), O_RDONLY, 256).IsSuccess());
    EXPECT_FALSE(f.IsEOF());
    int64_t size = 0;
    // Origin 2 is SEEK_END, so the offset 0 lands on the end, and the third argument receives the
    // resulting position, 10 here, which equals the file size.
    ASSERT_TRUE(f.Seek(0, 2, &size).IsSuccess());
    EXPECT_EQ(size, 10);
    EXPECT_TRUE(f.IsEOF());
    ASSERT_TRUE(f.Seek(0, 0).IsSuccess());
    char buf[11] = {};
    size_t got = 0;
    // Nine of ten bytes leave the position at 9, one short of the size. The next read takes the
    // last byte and the end is reported at once, without a further read that returns nothing,
    // unlike feof in stdio.
    ASSERT_TRUE(f.Read(buf, 9, &got).IsSuccess());
    EXPECT_EQ(got, 9u);
    EXPECT_FALSE(f.IsEOF());
    ASSERT_TRUE(f.Read(buf + 9, 1, &got).IsSuccess());
    EXPECT_TRUE(f.IsEOF());
    EXPECT_STREQ(buf, "0123456789");
    // One read asked for more than there is reads everything and reaches the end.
    ASSERT_TRUE(f.Seek(0, 0).IsSuccess());
    char big[100];
    ASSERT_TRUE(f.Read(big, sizeof big, &got).IsSuccess());
    EXPECT_EQ(got, 10u);
    EXPECT_TRUE(f.IsEOF());
    // 7 is no seek origin, so the call must report an error.
    EXPECT_TRUE(f.Seek(0, 7).IsError());
    CZuFile e;
    ASSERT_TRUE(e.Open((dir / "empty").c_str(), O_RDONLY).IsSuccess());
    // An empty file is at its end straight after opening, because position 0 already equals size
    // 0.
    EXPECT_TRUE(e.IsEOF());
}

TEST(CZuFile, OpenWriteModesAndErrors) {
    testsupport::TempDir dir;
    const std::string path = (dir / "w.txt").string();
    {
        CZuFile f;
        // 65 is O_WRONLY (1) plus O_CREAT (64), and the mode 128 is octal 0200, write for the
        // owner only. The mode check further down still expects 0400, so Open has to add the
        // owner's read bit to the mode it is given.
        ASSERT_TRUE(f.Open(path.c_str(), 65, 128).IsSuccess());  // write-only, create
        ASSERT_TRUE(f.Write("hello", 5).IsSuccess());
    }
    {
        CZuFile f;  // no truncation: the start is overwritten, the rest stays
        ASSERT_TRUE(f.Open(path.c_str(), 65, 128).IsSuccess());
        ASSERT_TRUE(f.Write("J", 1).IsSuccess());
    }
    EXPECT_EQ(testsupport::ReadFile(path), "Jello");
    struct stat st {};
    ASSERT_TRUE(CZuFile::Stat(path.c_str(), st).IsSuccess());
    EXPECT_EQ(st.st_mode & 0200, 0200u);  // the owner can still write and read it
    EXPECT_EQ(st.st_mode & 0400, 0400u);

    CZuFile missing;
    // The error holds more than the code: its text names the path that failed and its location is
    // filled in, which a log line needs to be of use.
    const CZuError e = missing.Open((dir / "nope").c_str(), O_RDONLY);
    EXPECT_EQ(e.GetErrorCode(), ENOENT);
    EXPECT_NE(e.GetErrorText().find("nope"), std::string::npos);
    EXPECT_FALSE(e.GetLocation().empty());
    char c;
    // After a failed Open the object holds no file, so Read gives EBADF. IsEOF is true in that
    // state, so a loop that reads until the end stops instead of spinning.
    EXPECT_EQ(missing.Read(&c, 1).GetErrorCode(), EBADF);
    EXPECT_TRUE(missing.IsEOF());
    EXPECT_EQ(missing.Open(nullptr, 0).GetErrorCode(), EINVAL);
}

TEST(CZuFile, StatAgreesWithTheStatCommand) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    for (const char* name : {"a.txt", "b dir", "b dir/c.bin", "link-to-dir"}) {
        const std::string path = (dir / name).string();
        struct stat st {};
        ASSERT_TRUE(CZuFile::Stat(path.c_str(), &st).IsSuccess()) << name;
        // The -L option makes the command follow links as CZuFile::Stat does, which matters for
        // link-to-dir. The format prints the size in decimal and the raw mode in hex, so the file
        // type bits are compared along with the permissions.
        const auto r = testsupport::RunShell("stat -L -c '%s %f' " + fstest::Quote(path));
        std::ostringstream mine;
        // The size is streamed before std::hex, because the manipulator stays in force for every
        // integer after it.
        mine << st.st_size << " " << std::hex << st.st_mode << "\n";
        EXPECT_EQ(mine.str(), r.output) << name;
    }
    struct stat st {};
    ASSERT_TRUE(CZuFile::Stat((dir / "b dir").c_str(), &st).IsSuccess());
    // 0x4000 is the directory type, octal 040000, within the mode.
    EXPECT_NE(st.st_mode & 0x4000, 0u);
    // Lstat describes the link itself, where Stat in the loop above described the folder behind
    // it.
    ASSERT_TRUE(CZuFile::Lstat((dir / "link-to-dir").c_str(), &st).IsSuccess());
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(CZuFile::Stat((dir / "missing").c_str(), &st).GetErrorCode(), ENOENT);
}

TEST(CZuFile, CopyDeleteChmod) {
    testsupport::TempDir dir;
    fstest::MakeTree(dir.path());
    const std::string src = (dir / "b dir" / "c.bin").string();
    const std::string dst = (dir / "copy.bin").string();
    testsupport::WriteFile(dst, std::string(5000, 'x'));  // longer: must be cut to the source
    // The source has 1000 bytes and the old destination 5000. If the copy only overwrote the
    // start, 4000 'x' bytes would remain and cmp would exit with 1.
    ASSERT_TRUE(CZuFile::Copy(src.c_str(), dst.c_str()).IsSuccess());
    EXPECT_EQ(
        testsupport::RunShell("cmp " + fstest::Quote(src) + " " + fstest::Quote(dst)).exitCode, 0);
    // A copy onto itself, also through a link, keeps the file.
    EXPECT_EQ(CZuFile::Copy(src.c_str(), src.c_str()).GetErrorCode(), EINVAL);
    const std::string viaLink = (dir / "link-to-dir" / "c.bin").string();
    // The two paths differ as text but lead to the same file, so comparing path strings is not
    // enough to detect this case. A copy that cut the destination first would empty its own
    // source; the content check below would show it.
    EXPECT_EQ(CZuFile::Copy(src.c_str(), viaLink.c_str()).GetErrorCode(), EINVAL);
    EXPECT_EQ(testsupport::ReadFile(src), std::string(1000, 'c'));
    EXPECT_EQ(CZuFile::Copy((dir / "b dir").c_str(), dst.c_str()).GetErrorCode(), EISDIR);
    EXPECT_EQ(CZuFile::Copy((dir / "none").c_str(), dst.c_str()).GetErrorCode(), ENOENT);

    ASSERT_TRUE(CZuFile::Chmod(dst.c_str(), 0440).IsSuccess());
    struct stat st {};
    ASSERT_TRUE(CZuFile::Stat(dst.c_str(), &st).IsSuccess());
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    // The file is read-only by now (0440), yet it can go: removing a name needs write permission
    // on the folder, not on the file.
    ASSERT_TRUE(CZuFile::Delete(dst.c_str(), false).IsSuccess());
    // Deleting what is already gone is reported as ENOENT, not passed over as success.
    EXPECT_EQ(CZuFile::Delete(dst.c_str()).GetErrorCode(), ENOENT);
    // Deleting a link removes the link only.
    ASSERT_TRUE(CZuFile::Delete((dir / "link-to-dir").c_str()).IsSuccess());
    EXPECT_TRUE(std::filesystem::exists(dir / "b dir" / "c.bin"));
}

// A copy never reads or writes through a link: a link is copied as the same link, a link in the
// destination's place is replaced while what it names stays, and a source that is neither a file
// nor a link is refused with the destination left as it was. No temporary stays beside it.
TEST(CZuFile, CopyKeepsLinksAsLinks) {
    testsupport::TempDir dir;
    const std::filesystem::path outside = dir / "outside.txt";
    testsupport::WriteFile(outside, "outside");
    testsupport::WriteFile(dir / "file.txt", "inside");
    std::filesystem::create_directories(dir / "to");
    std::filesystem::create_symlink(outside, dir / "link.txt");
    ASSERT_TRUE(
        CZuFile::Copy((dir / "link.txt").c_str(), (dir / "to" / "link.txt").c_str()).IsSuccess());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "to" / "link.txt"));
    // The new link must carry the same target text as the old one, not the content or a rewritten
    // path.
    EXPECT_EQ(std::filesystem::read_symlink(dir / "to" / "link.txt"), outside);

    // The destination name is already taken by a link to outside.txt. Opening it for writing would
    // follow the link and put "inside" into outside.txt, which the last check of this step rules
    // out.
    std::filesystem::create_symlink(outside, dir / "to" / "file.txt");
    ASSERT_TRUE(
        CZuFile::Copy((dir / "file.txt").c_str(), (dir / "to" / "file.txt").c_str()).IsSuccess());
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "to" / "file.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir / "to" / "file.txt"), "inside");
    EXPECT_EQ(testsupport::ReadFile(outside), "outside");

    // A pipe has to be refused by its type before it is opened: a plain blocking open for reading
    // would wait for a writer that does not exist here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(
        CZuFile::Copy((dir / "pipe").c_str(), (dir / "to" / "file.txt").c_str()).GetErrorCode(),
        EINVAL);
    EXPECT_EQ(testsupport::ReadFile(dir / "to" / "file.txt"), "inside");
    // The full listing would also reveal a temporary file left behind by any of the three copies.
    EXPECT_EQ(fstest::Find(dir / "to", "-mindepth 1"),
              (std::vector<std::string>{"./file.txt", "./link.txt"}));
}

}  // namespace
