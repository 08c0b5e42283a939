// The mark of a side whose download has not completed: written with the folders it needs below
// the cache root, found, removed; never written through a link out of the cache, never outside
// the root it is given. What is on the disk is read with `find`.
#include "src/shared/cachelayout/IncompleteSideMarker.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "platform/base/PosixIo.h"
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

    // Runs `call`, a write or removal of the mark whose name is `mark`, and gives its result. A
    // writer that opened a FIFO in the mark's place would wait there for a reader for good: when
    // the call has not returned after a bound, the FIFO is opened for reading, which lets such a
    // writer go on (its flush of a FIFO then fails), so the case fails and ends instead of
    // hanging; `waited` says the bound was reached. A call that does not wait on a FIFO gives the
    // same result either way.
    static int BoundedCall(const std::string& mark, const std::function<int()>& call,
                           bool& waited) {
        std::future<int> result = std::async(std::launch::async, call);
        waited = result.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
        if (!waited)
            return result.get();
        const platform::base::UniqueFd reader =
            platform::base::Open(mark.c_str(), O_RDONLY | O_NONBLOCK);
        return result.get();
    }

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

// What an operator (or anyone) may leave in the place of the mark that is no file a download
// wrote: an empty folder, a FIFO, a folder holding a file. The writer and the remover each remove
// an empty folder and a FIFO (the writer then writes its mark as a file; a FIFO is never opened,
// which would wait for a reader: a writer that does is let go after a bound, and fails the case),
// and refuse a folder that holds something (ENOTEMPTY), leaving it and what it holds as they
// were, and telling why.
TEST_F(IncompleteSideMarker, WhatIsNoFileInTheMarksPlace) {
    const std::string mark = Side() + "/.download-incomplete";
    const struct {
        const char* what;
        std::string make;  // shell commands that put it in the mark's place
        int result;        // of the writer and of the remover
    } cases[] = {
        {"an empty folder", "mkdir '" + mark + "'", 0},
        {"a folder holding a file", "mkdir '" + mark + "' && echo kept > '" + mark + "/notes.txt'",
         ENOTEMPTY},
        {"a FIFO", "mkfifo '" + mark + "'", 0},
    };
    for (const auto& c : cases) {
        for (const bool writer : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (writer ? ", marked" : ", cleared"));
            fs::remove_all(Root() + "/QDMedia");
            fs::create_directories(Side());
            const auto made = testsupport::RunShell(c.make);
            ASSERT_EQ(made.exitCode, 0) << made.output;
            const std::string before = Find(Side());
            bool waited = false;
            EXPECT_EQ(BoundedCall(
                          mark,
                          [&] {
                              return writer ? MarkSideIncomplete(Root(), Side())
                                            : ClearSideIncomplete(Root(), Side());
                          },
                          waited),
                      c.result)
                << (waited ? "it had not returned after 5 s: it waited on what is in the mark's "
                             "place"
                           : "");
            if (c.result != 0) {
                EXPECT_EQ(Find(Side()), before);
                EXPECT_TRUE(IsSideIncomplete(Side())) << "anything of the mark's name counts";
            } else if (writer) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mark)));
                EXPECT_EQ(Find(Side()), ".\n./.download-incomplete\n");
            } else {
                EXPECT_EQ(Find(Side()), ".\n");
                EXPECT_FALSE(IsSideIncomplete(Side()));
            }
        }
    }
    EXPECT_NE(upd::cachelayout::MarkErrorText(ENOTEMPTY).find(
                  "a folder named .download-incomplete that holds entries"),
              std::string::npos);
}

}  // namespace
