// The test programs' own way of running other programs: exit status, output, process group, and a
// program that cannot be started.
#include "tests/support/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::RunCommand;

TEST(Process, GivesTheExitStatusAndBothOutputsWithNoInput) {
    const auto result =
        RunCommand({"sh", "-c", "echo out; echo err >&2; cat; exit 3"});  // cat reads /dev/null
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "out\nerr\n");
}

TEST(Process, AProgramThatCannotStartEndsWith127AndSaysWhy) {
    const auto result = RunCommand({"/nonexistent/upd-no-such-program", "x"});
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_EQ(result.output, "/nonexistent/upd-no-such-program: No such file or directory\n");
}

TEST(Process, AChildLeadsAProcessGroupOfItsOwnAndStopsOnASignal) {
    ChildProcess child({"sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(getpgid(child.pid()), child.pid());
    EXPECT_NE(getpgid(child.pid()), getpgrp());
    EXPECT_EQ(child.Stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace
