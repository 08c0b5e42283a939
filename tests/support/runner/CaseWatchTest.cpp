// The watch that lets test cases share a process, and the shard runner that names the cases of a
// failing shard. The CaseWatchDemo cases misbehave only when UPD_CASEWATCH_DEMO is set (they run
// so as children of the cases below); otherwise they skip.
#include "tests/support/runner/CaseWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

namespace {

namespace fs = std::filesystem;

// Only the presence of the variable counts: even an empty value turns the demo cases on.
bool DemoWanted() {
    return std::getenv("UPD_CASEWATCH_DEMO") != nullptr;
}

// Resolves the link to the running program, so that the children started below are this same
// binary with a different filter.
std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

TEST(CaseWatchDemo, LeavesAnEnvironmentVariable) {
    // GTEST_SKIP returns from the case, so without the variable nothing below it runs and the
    // environment stays as it was.
    if (!DemoWanted())
        GTEST_SKIP() << "runs only as a child of the CaseWatch cases";
    setenv("UPD_CASEWATCH_LEFT", "1", 1);
}

// Leaves nothing behind. Run beside another demo case it brings the count of cases to two, which
// is what makes CaseWatch compare states.
TEST(CaseWatchDemo, Passes) {
    if (!DemoWanted())
        GTEST_SKIP() << "runs only as a child of the CaseWatch cases";
}

TEST(CaseWatchDemo, Fails) {
    if (!DemoWanted())
        GTEST_SKIP() << "runs only as a child of the CaseWatch cases";
    ADD_FAILURE() << "fails on purpose";
}

TEST(CaseWatch, SeesWhatACaseLeavesBehind) {
    // Taken before the folder, descriptor, variable and thread below exist, so each of them shows
    // up as a difference.
    const testsupport::ProcessState before = testsupport::CaptureProcessState();
    EXPECT_EQ(testsupport::DescribeLeftovers(before, testsupport::CaptureProcessState()), "");

    testsupport::TempDir dir;
    const int fd = ::open((dir.path() / "open").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    setenv("UPD_CASEWATCH_PROBE", "x", 1);
    std::atomic<bool> stop{false};
    // Spins until told to stop, so it is sure to be listed among the process's threads at the
    // capture. It reads stop by reference and must be joined before that goes out of scope.
    std::thread running([&stop] {
        while (!stop) std::this_thread::yield();
    });
    const fs::path folder = fs::current_path();
    fs::current_path(dir.path());
    // Captured while all four changes hold. They are undone before the text is checked, so a
    // failed expectation cannot leave them to later cases.
    const std::string left =
        testsupport::DescribeLeftovers(before, testsupport::CaptureProcessState());
    fs::current_path(folder);
    stop = true;
    // The join must precede the last capture, or the thread could still be counted there.
    running.join();
    unsetenv("UPD_CASEWATCH_PROBE");
    ::close(fd);

    EXPECT_NE(left.find("environment has UPD_CASEWATCH_PROBE=x"), std::string::npos) << left;
    EXPECT_NE(left.find("working folder is " + dir.str()), std::string::npos) << left;
    EXPECT_NE(left.find("(" + (dir.path() / "open").string() + ")"), std::string::npos) << left;
    EXPECT_NE(left.find("1 more thread(s) run"), std::string::npos) << left;
    // All undone: nothing is left.
    EXPECT_EQ(testsupport::DescribeLeftovers(before, testsupport::CaptureProcessState()), "");
}

TEST(CaseWatch, ACaseThatLeavesStateFailsTheProcessItShares) {
    // The variable is set for the child's command only, so this process's own environment stays
    // unchanged. Both chosen cases pass in gtest's eyes; the non-zero exit comes from RunCases,
    // which returns 1 once a leftover is recorded.
    const auto shared = testsupport::RunShell(
        "UPD_CASEWATCH_DEMO=1 '" + Self() +
        "' --gtest_filter='CaseWatchDemo.LeavesAnEnvironmentVariable:CaseWatchDemo.Passes' 2>&1");
    EXPECT_NE(shared.exitCode, 0) << shared.output;
    EXPECT_NE(shared.output.find("[ LEFTOVER ] CaseWatchDemo.LeavesAnEnvironmentVariable left the "
                                 "process changed: environment has UPD_CASEWATCH_LEFT=1"),
              std::string::npos)
        << shared.output;
    // Alone it harms no other case, and passes.
    const auto alone =
        testsupport::RunShell("UPD_CASEWATCH_DEMO=1 '" + Self() +
                              "' --gtest_filter='CaseWatchDemo.LeavesAnEnvironmentVariable' 2>&1");
    // With one case to run, the count is not above 1, so OnTestEnd returns before it compares
    // anything.
    EXPECT_EQ(alone.exitCode, 0) << alone.output;
}

// Runs the shard runner on this program with the given cases (filter and shown name alike).
testsupport::CommandResult RunShard(const testsupport::TempDir& dir,
                                    const std::vector<std::string>& cases) {
    // One case per line, filter and shown name parted by a tab. The stream is closed before the
    // runner starts, so that the buffered lines are in the file.
    const fs::path list = dir.path() / "shard.cases";
    std::ofstream out(list);
    for (const auto& name : cases) out << name << '\t' << name << '\n';
    out.close();
    return testsupport::RunShell("UPD_CASEWATCH_DEMO=1 '" + std::string(UPD_SOURCE_DIR) +
                                 "/tests/support/runner/run-shard' '" + Self() + "' '" +
                                 list.string() + "' 60 2>&1");
}

TEST(RunShard, PassesWhenItsCasesPass) {
    testsupport::TempDir dir;
    const auto passing = RunShard(dir, {"CaseWatchDemo.Passes"});
    EXPECT_EQ(passing.exitCode, 0) << passing.output;
    EXPECT_EQ(passing.output.find("run-shard:"), std::string::npos) << passing.output;
}

TEST(RunShard, NamesEachCaseThatFailsAlone) {
    testsupport::TempDir dir;
    const auto failing = RunShard(dir, {"CaseWatchDemo.Passes", "CaseWatchDemo.Fails"});
    EXPECT_EQ(failing.exitCode, 1) << failing.output;
    // The line ends on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(failing.output.find("\nFAILED: CaseWatchDemo.Fails\n"), std::string::npos)
        << failing.output;
    EXPECT_EQ(failing.output.find("FAILED: CaseWatchDemo.Passes"), std::string::npos)
        << failing.output;
}

TEST(RunShard, FailsAShardWhoseCasesPassOnlyAlone) {
    testsupport::TempDir dir;
    // Each of the two exits with 0 when run alone, yet together the leftover variable makes the
    // process exit with 1. No single case can be blamed, so the shard itself is named.
    const auto result =
        RunShard(dir, {"CaseWatchDemo.LeavesAnEnvironmentVariable", "CaseWatchDemo.Passes"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("FAILED: the shard as a whole"), std::string::npos)
        << result.output;
    // The watch's own message must come through the runner's output, as it alone tells which case
    // left the variable.
    EXPECT_NE(result.output.find("[ LEFTOVER ] CaseWatchDemo.LeavesAnEnvironmentVariable"),
              std::string::npos)
        << result.output;
}

}  // namespace
