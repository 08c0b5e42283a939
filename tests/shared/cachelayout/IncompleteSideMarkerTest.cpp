// The mark of a side whose download has not completed: written with the folders it needs below
// the cache root, found, removed; never written through a link out of the cache, never outside
// the root it is given. What is on the disk is read with `find`.
#include "src/shared/cachelayout/IncompleteSideMarker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using upd::cachelayout::ClearSideIncomplete;
using upd::cachelayout::IsSideIncomplete;
using upd::cachelayout::MarkSideIncomplete;

class IncompleteSideMarker : public ::testing::Test {
  protected:
    std::string Root() const { return (m_dir.path() / "cache").string(); }
    std::string Side() const {
        return Root() + "/QDMedia/11.0.0/SP10_4305_R2/Windows/BinaryPayload";
    }
    // Every entry below `folder`, one per line, as `find` lists them (sorted).
    static std::string Find(const std::string& folder) {
        return testsupport::RunShell("cd '" + folder + "' && find . | sort").output;
    }
    void SetUp() override { fs::create_directories(Root()); }

    testsupport::TempDir m_dir;
};

TEST_F(IncompleteSideMarker, MarkedWithItsFoldersThenCleared) {
    EXPECT_FALSE(IsSideIncomplete(Side()));
    ASSERT_EQ(MarkSideIncomplete(Root(), Side()), 0);
    EXPECT_EQ(Find(Root()),
              ".\n./QDMedia\n./QDMedia/11.0.0\n./QDMedia/11.0.0/SP10_4305_R2\n"
              "./QDMedia/11.0.0/SP10_4305_R2/Windows\n"
              "./QDMedia/11.0.0/SP10_4305_R2/Windows/BinaryPayload\n"
              "./QDMedia/11.0.0/SP10_4305_R2/Windows/BinaryPayload/.download-incomplete\n");
    EXPECT_TRUE(IsSideIncomplete(Side()));
    // A second mark (a second failed run) is the same mark.
    ASSERT_EQ(MarkSideIncomplete(Root(), Side()), 0);
    EXPECT_TRUE(IsSideIncomplete(Side()));

    ASSERT_EQ(ClearSideIncomplete(Root(), Side()), 0);
    EXPECT_FALSE(IsSideIncomplete(Side()));
    EXPECT_TRUE(fs::is_directory(Side())) << "only the mark goes";
    EXPECT_EQ(ClearSideIncomplete(Root(), Side()), 0) << "no mark left: nothing to do";
    EXPECT_EQ(ClearSideIncomplete(Root(), Root() + "/QDMedia/11.0.0/SP9_1_R1/Windows/x"), 0)
        << "no folder: nothing to do";
}

// A link in the place of the service pack's folder leads out of the cache: the mark is refused
// and nothing is written where it leads; a folder outside the root is refused as well.
TEST_F(IncompleteSideMarker, NeverThroughALinkNorOutsideTheRoot) {
    const fs::path outside = m_dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Root() + "/QDMedia/11.0.0");
    fs::create_directory_symlink(outside, Root() + "/QDMedia/11.0.0/SP10_4305_R2");
    EXPECT_EQ(MarkSideIncomplete(Root(), Side()), ELOOP);
    EXPECT_EQ(Find(outside.string()), ".\n");
    EXPECT_EQ(ClearSideIncomplete(Root(), Side()), ELOOP);

    EXPECT_EQ(MarkSideIncomplete(Root(), (outside / "Windows").string()), EINVAL);
    EXPECT_EQ(MarkSideIncomplete(Root(), Root() + "/../outside/Windows"), EINVAL);
    EXPECT_EQ(MarkSideIncomplete(Root(), Root()), EINVAL);
    EXPECT_EQ(Find(outside.string()), ".\n");

    // A link in the place of the mark itself counts as a mark, and is never written through.
    fs::create_directories(Root() + "/QDMedia/11.0.0/SP9_1_R1/Unix/linux-x8664");
    const std::string other = Root() + "/QDMedia/11.0.0/SP9_1_R1/Unix/linux-x8664";
    fs::create_symlink(outside / "target", other + "/.download-incomplete");
    EXPECT_TRUE(IsSideIncomplete(other));
    EXPECT_EQ(MarkSideIncomplete(Root(), other), ELOOP);
    EXPECT_EQ(Find(outside.string()), ".\n");
}

}  // namespace
