// Watches each test case of a program for what it leaves behind and for how long it runs, so that
// many cases can share one process: when other cases run in the same process, a case that leaves
// it changed (an environment variable, the working folder, the file-creation mask) fails the
// process instead of letting a later case pass or fail because of it. A thread still running or a
// file still open is told but not counted: the library's pools live as long as the process.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// What of the process a case could leave changed.
struct ProcessState {
    std::vector<std::string> environment;  // sorted "NAME=value" entries
    std::string workingFolder;
    std::string umask;
    std::set<int> openFiles;
    size_t threads = 0;
};

ProcessState CaptureProcessState();
// Says what `after` holds that `before` did not ("" when nothing): more threads or open files than
// before counts, fewer does not (a case may close what an earlier one left for it to close).
std::string DescribeLeftovers(const ProcessState& before, const ProcessState& after);

class CaseWatch : public testing::EmptyTestEventListener {
  public:
    // timeLimitSeconds: how long one case may run before the process ends with a message that
    // names it (0: no limit).
    explicit CaseWatch(unsigned timeLimitSeconds);

    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo& info) override;

    // The cases that left something behind, each with what it left.
    const std::vector<std::string>& Leftovers() const { return m_leftovers; }

  private:
    // Whether other cases run in this process. A case that runs alone may leave what it likes
    // (a test that runs its own program as a child, for one case, sets the process's home and
    // database and ends).
    static bool SharesTheProcess();

    unsigned m_timeLimit;
    ProcessState m_before;
    std::vector<std::string> m_leftovers;
};

// Runs the program's cases with a CaseWatch (UPD_TEST_CASE_TIMEOUT gives the time limit of each
// in seconds) and returns the exit status for main: non-zero when a case failed or left state
// behind.
int RunCases(int argc, char** argv);

}  // namespace testsupport
