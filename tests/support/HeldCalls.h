// A program run under strace with some of its system calls held for a while, so that a test can
// stop it in a step that is otherwise over in a moment (a flush, a rename, the write of its
// output) and see what it tells. Only the calls named, on the files or folders named (by path or
// by a descriptor open on them), are held; every other call runs as it would.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testsupport {

struct HeldCalls {
    std::string calls;          // as strace names them: "fsync", "rename,renameat2"
    bool afterTheCall = false;  // held once the call did its work, else before it
    std::chrono::microseconds length{};
    std::vector<std::string> paths;  // absolute, as the program names them
};

// Starts `command` under strace, holding `held`; its standard output and error go to the file
// `output`. The leak check cannot run under a tracer; nothing else of the sanitizers changes.
// The process is strace's: its exit code is the program's (128 + the signal that ended it).
std::unique_ptr<ChildProcess> StartHolding(const std::vector<std::string>& command,
                                           const HeldCalls& held, const std::string& output);

// Sends `signal` to the program that strace runs for `traced` (StartHolding).
void SignalTracee(const ChildProcess& traced, int signal);

}  // namespace testsupport
