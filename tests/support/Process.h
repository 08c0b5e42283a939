// Real child processes for tests: run a command to its end, or start one and stop it later.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// How long tests wait for an event or a process by default: on a busy machine a sanitized
// program's start alone can take ten seconds.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

struct CommandResult {
    int exitCode = -1;   // the exit status, or 128 + signal when a signal ended it
    std::string output;  // standard output and standard error together
};

// Runs argv[0] (a path, or a name looked up in PATH) with its arguments and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv);
// Runs a shell command line; for tests that check against other tools (find, tar, diff).
CommandResult RunShell(const std::string& commandLine);
// Runs the commands side by side and waits for all; their results in the same order. A sanitized
// program takes a second or more just to start on a busy machine, so commands that do not depend
// on one another run together.
std::vector<CommandResult> RunCommands(const std::vector<std::vector<std::string>>& argvs);

// A child running in the background. Its output goes to a file that Output() reads.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool Running();
    // Sends the signal and waits up to the timeout; returns the exit code as RunCommand does, or
    // -1 when the child did not end in time. The default leaves a sanitized program time to end
    // on a busy machine.
    int Stop(int signal, std::chrono::milliseconds timeout = kPatience);
    int Wait(std::chrono::milliseconds timeout = kPatience);
    std::string Output() const;

  private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_outputFile;
};

// Polls until the predicate holds or the timeout passes. The default is a time no busy machine
// needs for what a test waits for; a wait that holds early ends early.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = kPatience);

}  // namespace testsupport

#include "tests/support/Process-inl.h"
