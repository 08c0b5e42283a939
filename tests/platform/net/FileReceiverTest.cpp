// Pushed files land below the receiving root and nowhere else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "platform/net/CQdsFileReceiver.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/support/TempDir.h"

using namespace platform::net;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// CRC-32 as zlib computes it, begun from zlib's own initial value; for empty data the result is
// that initial value, 0.
uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Runs one push through Begin, Write and Finish and returns the first status that is not a
// success, skipping the steps after it. Size and CRC always match the data, so a refusal seen
// through this helper is about the destination. Empty data goes from Begin straight to Finish.
QdsStatus Push(CQdsFileReceiver& rx, const std::string& folder, const std::string& name,
               const std::string& data, uint32_t mode = 0644) {
    QdsFileBegin begin{folder, name, data.size(), 1, 1, mode, "", 0};
    QdsStatus s = rx.Begin(begin);
    if (s.IsSuccess() && !data.empty())
        s = rx.Write(data);
    if (s.IsSuccess())
        s = rx.Finish(QdsFileEnd{data.size(), Crc(data)});
    return s;
}

// Checks the path rules alone; the root named here is never created. Empty and "." parts vanish,
// so "./cache//x/." gives cache/x. A ".." may not climb above the root: "cache/../../x" goes one
// down and two up. Backslashes separate folders but are refused in a file name.
TEST(ConfinedFolders, TableOfDestinations) {
    const std::filesystem::path root = "/srv/peer/root";
    struct Case {
        const char* folder;
        const char* file;
        bool ok;
        const char* expect;  // joined folders, or a piece of the refusal
    } cases[] = {
        {"", "a.txt", true, ""},
        {"cache/SP1", "a", true, "cache/SP1"},
        {"cache\\SP1\\Updates", "a", true, "cache/SP1/Updates"},
        {"./cache//x/.", "a", true, "cache/x"},
        {"/srv/peer/root/cache", "a", true, "cache"},
        {"/srv/peer/root", "a", true, ""},
        {"../x", "a", false, "leaves the root"},
        {"cache/../../x", "a", false, "leaves the root"},
        {"..\\x", "a", false, "leaves the root"},
        {"/etc", "a", false, "outside the receiving root"},
        {"/srv/peer/rootx/a", "a", false, "outside the receiving root"},
        {"/srv/peer", "a", false, "outside the receiving root"},
        {"cache", "../x", false, "not a plain name"},
        {"cache", "a/b", false, "not a plain name"},
        {"cache", "a\\b", false, "not a plain name"},
        {"cache", "..", false, "not a plain name"},
        {"cache", "", false, "not a plain name"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> folders;
        QdsStatus s = ConfinedFolders(root, c.folder, c.file, folders);
        // Stops the test on a wrong verdict, since the checks below read either the folders or the
        // refusal depending on it.
        ASSERT_EQ(s.IsSuccess(), c.ok) << c.folder << " " << c.file << ": " << s.text;
        if (c.ok) {
            std::string joined;
            for (const auto& f : folders) joined += (joined.empty() ? "" : "/") + f;
            EXPECT_EQ(joined, c.expect) << c.folder;
        } else {
            EXPECT_EQ(s.code, QDS_E_FILE_REFUSED);
            EXPECT_NE(s.text.find(c.expect), std::string::npos) << s.text;
        }
    }
}

// One receiver takes several pushes in a row, covering missing folders, an absolute destination
// inside the root, an empty file, the mode bits and a file that already exists.
TEST(FileReceiver, StoresBelowRootCreatingFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir / "root");
    CQdsFileReceiver rx(dir / "root");
    ASSERT_TRUE(Push(rx, "a/b/c", "file.bin", "payload").IsSuccess());
    EXPECT_EQ(ReadFile(dir / "root/a/b/c/file.bin"), "payload");
    // The stored path is given relative to the root.
    EXPECT_EQ(rx.StoredPath(), std::filesystem::path("a/b/c/file.bin"));
    ASSERT_TRUE(Push(rx, (dir / "root" / "abs").string(), "empty", "").IsSuccess());
    EXPECT_TRUE(std::filesystem::exists(dir / "root/abs/empty"));
    // The sender asks for 04777; without the set-user-id bit (04000) and write access for group
    // and others (0022), 0755 is left.
    ASSERT_TRUE(Push(rx, "x", "tool", "#!/bin/sh\n", 04777).IsSuccess());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "root/x/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // no set-id or world-write from the sender
    ASSERT_TRUE(Push(rx, "a/b/c", "file.bin", "replaced").IsSuccess());
    EXPECT_EQ(ReadFile(dir / "root/a/b/c/file.bin"), "replaced");
}

TEST(FileReceiver, RefusesEscapesAndLeavesNothing) {
    TempDir dir;
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_directories(dir / "outside");
    // The link lies inside the root, so its path passes every check on the text; only looking at
    // the folders on disk can refuse it.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "root" / "link");
    CQdsFileReceiver rx(dir / "root");
    EXPECT_EQ(Push(rx, "../outside", "x", "bad").code, QDS_E_FILE_REFUSED);
    EXPECT_EQ(Push(rx, "", "../x", "bad").code, QDS_E_FILE_REFUSED);
    EXPECT_EQ(Push(rx, (dir / "outside").string(), "x", "bad").code, QDS_E_FILE_REFUSED);
    QdsStatus viaLink = Push(rx, "link", "x", "bad");
    EXPECT_EQ(viaLink.code, QDS_E_FILE_REFUSED) << viaLink.text;
    EXPECT_NE(viaLink.text.find("links are not followed"), std::string::npos) << viaLink.text;
    // Covers three of the attempts at once: the relative path, the absolute path and the link all
    // lead to this folder. The file name "../x" would have landed beside the root, which the next
    // check covers.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// The folder of the last push is used again only while its path still leads to it: a folder
// removed, replaced by another or by a link between pushes is walked afresh.
TEST(FileReceiver, FolderKeptBetweenPushesOnlyWhileItIsStillThere) {
    TempDir dir;
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_directories(dir / "outside");
    CQdsFileReceiver rx(dir / "root");
    ASSERT_TRUE(Push(rx, "a/b", "1", "one").IsSuccess());
    // The second push to the same folder is the one that can use the kept folder again.
    ASSERT_TRUE(Push(rx, "a/b", "2", "two").IsSuccess());
    std::filesystem::remove_all(dir / "root" / "a" / "b");
    ASSERT_TRUE(Push(rx, "a/b", "3", "three").IsSuccess());
    // After the rename, a folder kept open would still be valid but would now be root/moved. Push
    // 4 has to land in the new a/b, so it is not enough that the old folder still exists.
    std::filesystem::rename(dir / "root" / "a" / "b", dir / "root" / "moved");
    std::filesystem::create_directories(dir / "root" / "a" / "b");
    ASSERT_TRUE(Push(rx, "a/b", "4", "four").IsSuccess());
    EXPECT_FALSE(std::filesystem::exists(dir / "root/a/b/3"));  // went with the moved folder
    EXPECT_EQ(ReadFile(dir / "root/moved/3"), "three");
    EXPECT_EQ(ReadFile(dir / "root/a/b/4"), "four");
    std::filesystem::rename(dir / "root" / "a" / "b", dir / "root" / "moved-again");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "root" / "a" / "b");
    QdsStatus viaLink = Push(rx, "a/b", "5", "bad");
    EXPECT_EQ(viaLink.code, QDS_E_FILE_REFUSED) << viaLink.text;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    // Had the receiver gone on with the folder it kept, the file would have ended up here without
    // ever touching the link.
    EXPECT_FALSE(std::filesystem::exists(dir / "root" / "moved-again" / "5"));
}

// Three ways for a push to end badly: a wrong CRC at Finish, more data than announced, and a
// receiver destroyed before the end.
TEST(FileReceiver, DamagedOrOverlongDataLeavesNoFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "root");
    CQdsFileReceiver rx(dir / "root");
    ASSERT_TRUE(rx.Begin(QdsFileBegin{"d", "f", 4, 1, 1, 0644, "", 0}).IsSuccess());
    ASSERT_TRUE(rx.Write("abcd").IsSuccess());
    EXPECT_EQ(rx.Finish(QdsFileEnd{4, 12345}).code, QDS_E_FILE_REFUSED);  // wrong CRC
    ASSERT_TRUE(rx.Begin(QdsFileBegin{"d", "g", 2, 1, 1, 0644, "", 0}).IsSuccess());
    // rx is still alive when the folder is checked and this push never reaches Finish, so the
    // refused Write itself has to remove the file.
    EXPECT_EQ(rx.Write("abc").code, QDS_E_FILE_REFUSED);  // more than announced
    {
        // The inner scope makes the destructor run before the folder is checked.
        CQdsFileReceiver dropped(dir / "root");
        ASSERT_TRUE(dropped.Begin(QdsFileBegin{"d", "h", 2, 1, 1, 0644, "", 0}).IsSuccess());
    }  // destroyed mid-file
    // The folder itself stays behind: is_empty() would throw if "d" did not exist.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "root" / "d"));
}

}  // namespace
