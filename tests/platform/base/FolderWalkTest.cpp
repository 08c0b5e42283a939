// The walk below a root folder against the kernel: a symbolic link in the place of the first, a
// middle and the last folder (to a folder, to a file, dangling) is refused, nothing is made or
// written where it leads; folders made and folders found are told apart; every folder made gets
// the one mode whatever the umask lets through; and a durable walk flushes the folder above each
// folder it made. What is on the disk is read with `find` and stat(1).
#include "platform/base/FolderWalk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

// The folders this program flushed (fsync) while recording, as their descriptors name them.
struct FlushRecord {
    std::mutex mutex;
    bool on = false;
    std::vector<std::string> paths;
};
FlushRecord g_flushes;

}  // namespace

// Every fsync of this test program passes through here on its way to the C library's.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        if (g_flushes.on) {
            char path[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
            g_flushes.paths.emplace_back(path, n > 0 ? static_cast<size_t>(n) : 0);
        }
    }
    return next(fd);
}

namespace {

namespace fs = std::filesystem;
namespace io = platform::base;
using io::eMissingFolder;
using testsupport::RunShell;

const std::vector<std::string> kNames{"QDMedia", "11.0.0", "SP10_4305_R2"};

class FolderWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Root());
        fs::create_directories(Outside() + "/folder");
        testsupport::WriteFile(Outside() + "/file", "outside\n");
        m_root = io::Open(Root().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(m_root.valid());
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        g_flushes.on = false;
        g_flushes.paths.clear();
    }

    std::string Root() const { return (m_dir.path() / "root").string(); }
    std::string Outside() const { return (m_dir.path() / "outside").string(); }
    // Every entry below `folder`, one per line, as `find` lists them (sorted).
    static std::string Find(const std::string& folder) {
        return RunShell("cd '" + folder + "' && find . | sort").output;
    }
    // The permission bits of a folder as stat(1) prints them.
    static std::string Mode(const std::string& folder) {
        return RunShell("stat -c %a '" + folder + "'").output;
    }
    // Whether the walk's folder is the folder at `path`.
    static bool Is(const io::tFolderWalk& walk, const std::string& path) {
        struct stat opened {};
        struct stat named {};
        return walk.folder.valid() && ::fstat(walk.folder.get(), &opened) == 0 &&
               ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
               opened.st_ino == named.st_ino;
    }

    testsupport::TempDir m_dir;
    io::UniqueFd m_root;
};

// A link in the place of each folder of the walk, to a folder outside, to a file outside, and to
// nothing: refused as the link it is (ELOOP) at its own step, whether missing folders are made
// or not; nothing is made below it, and nothing appears where it leads.
TEST_F(FolderWalk, RefusesALinkAtEveryStep) {
    const std::string outsideBefore = Find(Outside());
    const struct {
        const char* kind;
        std::string target;
    } links[] = {{"to a folder", Outside() + "/folder"},
                 {"to a file", Outside() + "/file"},
                 {"dangling", Outside() + "/nothing"}};
    for (const auto& link : links) {
        for (size_t at = 0; at < kNames.size(); ++at) {
            for (const eMissingFolder missing :
                 {eMissingFolder::kFail, eMissingFolder::kMake, eMissingFolder::kMakeDurably}) {
                SCOPED_TRACE(std::string(link.kind) + " at step " + std::to_string(at) +
                             ", missing mode " + std::to_string(static_cast<int>(missing)));
                fs::remove_all(Root() + "/QDMedia");
                const std::string above = io::JoinNames(Root(), kNames, at);
                fs::create_directories(above);
                fs::create_symlink(link.target, io::JoinNames(Root(), kNames, at + 1));
                const std::string rootBefore = Find(Root());

                const io::tFolderWalk walk = io::WalkBelow(m_root.get(), kNames, missing);
                EXPECT_EQ(walk.error, ELOOP);
                EXPECT_EQ(walk.failedAt, at);
                EXPECT_FALSE(walk.making);
                EXPECT_TRUE(walk.made.empty());
                EXPECT_FALSE(walk.folder.valid());
                EXPECT_EQ(Find(Root()), rootBefore);
                EXPECT_EQ(Find(Outside()), outsideBefore);
            }
        }
    }
    // A file in a folder's place is no folder (ENOTDIR), and is left as it is.
    fs::remove_all(Root() + "/QDMedia");
    fs::create_directories(Root() + "/QDMedia");
    testsupport::WriteFile(Root() + "/QDMedia/11.0.0", "a file\n");
    const io::tFolderWalk walk = io::WalkBelow(m_root.get(), kNames, eMissingFolder::kMake);
    EXPECT_EQ(walk.error, ENOTDIR);
    EXPECT_EQ(walk.failedAt, 1u);
    EXPECT_EQ(testsupport::ReadFile(Root() + "/QDMedia/11.0.0"), "a file\n");
}

// Folders that are missing are made (and said to be), folders that are there are entered; the
// walk ends in the last folder. Under a umask of 000 each folder made has mode 755: nobody but
// its owner may put a name in it. Without making, a missing folder fails the walk at its step.
TEST_F(FolderWalk, MakesWhatIsMissingWithOneModeAndEntersTheRest) {
    fs::create_directories(Root() + "/QDMedia");
    fs::permissions(Root() + "/QDMedia", fs::perms(0700));

    io::tFolderWalk missing = io::WalkBelow(m_root.get(), kNames, eMissingFolder::kFail);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.failedAt, 1u);
    EXPECT_EQ(Find(Root()), ".\n./QDMedia\n");

    const mode_t umaskBefore = ::umask(0);
    io::tFolderWalk made = io::WalkBelow(m_root.get(), kNames, eMissingFolder::kMake);
    ::umask(umaskBefore);
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(made.made, (std::vector<size_t>{1, 2}));
    EXPECT_TRUE(Is(made, Root() + "/QDMedia/11.0.0/SP10_4305_R2"));
    EXPECT_EQ(Mode(Root() + "/QDMedia"), "700\n") << "a folder that was there keeps its mode";
    EXPECT_EQ(Mode(Root() + "/QDMedia/11.0.0"), "755\n");
    EXPECT_EQ(Mode(Root() + "/QDMedia/11.0.0/SP10_4305_R2"), "755\n");

    io::tFolderWalk again = io::WalkBelow(m_root.get(), kNames, eMissingFolder::kMake);
    ASSERT_EQ(again.error, 0);
    EXPECT_TRUE(again.made.empty()) << "all were there";
    EXPECT_TRUE(Is(again, Root() + "/QDMedia/11.0.0/SP10_4305_R2"));

    io::tFolderWalk none = io::WalkBelow(m_root.get(), {}, eMissingFolder::kFail);
    ASSERT_EQ(none.error, 0);
    EXPECT_TRUE(Is(none, Root())) << "no names: the root's own copy";
    EXPECT_NE(none.folder.get(), m_root.get());
}

// A durable walk flushes the folder above each folder it made, after making it and before going
// down into it; an ordinary one flushes nothing.
TEST_F(FolderWalk, ADurableWalkFlushesTheFolderAboveEachFolderItMade) {
    fs::create_directories(Root() + "/QDMedia");
    {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        g_flushes.on = true;
    }
    ASSERT_EQ(io::WalkBelow(m_root.get(), {"QDMedia", "plain"}, eMissingFolder::kMake).error, 0);
    ASSERT_EQ(io::WalkBelow(m_root.get(), kNames, eMissingFolder::kMakeDurably).error, 0);
    ASSERT_EQ(io::WalkBelow(m_root.get(), kNames, eMissingFolder::kMakeDurably).error, 0);
    std::lock_guard<std::mutex> lock(g_flushes.mutex);
    EXPECT_EQ(g_flushes.paths,
              (std::vector<std::string>{fs::canonical(Root() + "/QDMedia").string(),
                                        fs::canonical(Root() + "/QDMedia/11.0.0").string()}));
}

// Names that name no single folder below the one above are refused before anything is made.
TEST_F(FolderWalk, RefusesNamesThatLeaveTheFolderAbove) {
    for (const std::string bad : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE("'" + bad + "'");
        const io::tFolderWalk walk =
            io::WalkBelow(m_root.get(), {"QDMedia", bad, "x"}, eMissingFolder::kMake);
        EXPECT_EQ(walk.error, EINVAL);
        EXPECT_EQ(walk.failedAt, 1u);
    }
    EXPECT_EQ(Find(Root()), ".\n./QDMedia\n");
}

TEST(FolderWalkNames, NamesBelowARootAndJoinedAgain) {
    const struct {
        const char* root;
        const char* path;
        bool below;
        std::vector<std::string> names;
    } cases[] = {
        {"/c", "/c/QDMedia/11.0.0", true, {"QDMedia", "11.0.0"}},
        {"/c/", "/c/./QDMedia//x/../11.0.0", true, {"QDMedia", "11.0.0"}},
        {"/c", "/c", false, {}},
        {"/c", "/c/../d/x", false, {}},
        {"/c", "/d/x", false, {}},
        {"/c", "c/x", false, {}},
        {"", "/c/x", false, {}},
        {"/c", "/c/x/", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.path);
        std::vector<std::string> names{"left over"};
        EXPECT_EQ(io::NamesBelow(c.root, c.path, names), c.below);
        if (c.below) {
            EXPECT_EQ(names, c.names);
        }
    }
    EXPECT_EQ(io::JoinNames("/c", kNames, 2), "/c/QDMedia/11.0.0");
    EXPECT_EQ(io::JoinNames("", kNames, 3), "QDMedia/11.0.0/SP10_4305_R2");
    EXPECT_EQ(io::JoinNames("/c", kNames, 0), "/c");
}

}  // namespace
