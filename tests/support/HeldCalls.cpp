/*
 * Builds one shell line that runs a program under strace with delays injected into chosen system
 * calls, and starts it as a child process. The shell and env replace themselves, so the child's
 * pid becomes strace's, and `SignalTracee` finds the program as a child of that pid.
 */
#include "tests/support/HeldCalls.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

// The word quoted for sh.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    // Single quotes cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::unique_ptr<ChildProcess> StartHolding(const std::vector<std::string>& command,
                                           const HeldCalls& held, const std::string& output) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The setting goes last so that it overrides an earlier `detect_leaks` from the environment.
    const std::string asan =
        "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    std::string line = "exec env " + Quoted(asan) +
                       " strace -f -qq --seccomp-bpf -o /dev/null -e trace=" + held.calls +
                       " -e inject=" + held.calls + ":delay_" +
                       (held.afterTheCall ? "exit" : "enter") + "=" +
                       std::to_string(held.length.count());
    for (const std::string& path : held.paths) line += " -P " + Quoted(path);
    for (const std::string& arg : command) line += " " + Quoted(arg);
    line += " >" + Quoted(output) + " 2>&1";
    return std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", line});
}

void SignalTracee(const ChildProcess& traced, int signal) {
    const std::string pid = std::to_string(traced.pid());
    std::istringstream children(ReadFile("/proc/" + pid + "/task/" + pid + "/children"));
    // The file lists pids separated by spaces. If it is empty, the loop ends without sending
    // anything.
    for (pid_t child = 0; children >> child;) ::kill(child, signal);
}

}  // namespace testsupport
