// Whether the cache holds a side, from its folder as a download leaves it: a table of what stands
// in the OS folder's place, each made the way the download or a shell makes it (MarkSideIncomplete
// for the mark, mkdir, ln -s and a plain file for the rest).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using upd::cachelayout::eSideHolding;
using upd::cachelayout::SideHolding;

struct Case {
    const char* name;
    // Makes what stands at `side` below `root`.
    std::function<void(const std::string& root, const std::string& side)> make;
    eSideHolding expected;
};

void Shell(const std::string& command) {
    const auto r = testsupport::RunShell(command);
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
}

TEST(SideHolding, WhatStandsInTheSidesPlace) {
    const Case cases[] = {
        {"a folder with files",
         [](auto&, auto& side) {
             Shell("mkdir -p '" + side + "/Base' && echo x > '" + side + "/Base/a.dll'");
         },
         eSideHolding::kHeld},
        {"an empty folder", [](auto&, auto& side) { Shell("mkdir -p '" + side + "'"); },
         eSideHolding::kHeld},
        {"a folder with the mark",
         [](auto& root, auto& side) {
             ASSERT_EQ(upd::cachelayout::MarkSideIncomplete(root, side), 0);
         },
         eSideHolding::kIncomplete},
        {"a folder with a folder of the mark's name",
         [](auto&, auto& side) { Shell("mkdir -p '" + side + "/.download-incomplete'"); },
         eSideHolding::kIncomplete},
        {"no folder", [](auto&, auto&) {}, eSideHolding::kAbsent},
        {"a file",
         [](auto&, auto& side) {
             Shell("mkdir -p \"$(dirname '" + side + "')\" && echo x > '" + side + "'");
         },
         eSideHolding::kAbsent},
        {"a link to a folder",
         [](auto& root, auto& side) {
             Shell("mkdir -p '" + root + "/elsewhere' \"$(dirname '" + side + "')\" && ln -s '" +
                   root + "/elsewhere' '" + side + "'");
         },
         eSideHolding::kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string root = (dir.path() / "cache").string();
        fs::create_directories(root);
        const std::string side = root + "/QDMedia/11.0.0/SP10_4305_R2/Windows/BinaryPayload";
        c.make(root, side);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(SideHolding(side), c.expected);
        EXPECT_EQ(std::string(upd::cachelayout::SideHoldingText(SideHolding(side))).empty(),
                  c.expected == eSideHolding::kHeld);
    }
    EXPECT_EQ(SideHolding(""), eSideHolding::kAbsent);
}

}  // namespace
