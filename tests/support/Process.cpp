#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

int DecodeStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string NewOutputFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "upd-out.XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd >= 0)
        close(fd);
    return pattern;
}

// Starts argv with its output in outputFile, its input from /dev/null, in a process group of its
// own (so that a test can stop it and what it started). posix_spawn, not fork: forking a sanitized
// test process copies the page tables of its hundreds of megabytes for a child that only calls
// exec (about 65 ms against 8 ms a start at 400 MB), and the end-to-end tests start thousands of
// programs. Returns the child, or -1 with errno set when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    CommandResult result;
    result.exitCode = child.Wait(std::chrono::minutes(5));
    result.output = child.Output();
    return result;
}

std::vector<CommandResult> RunCommands(const std::vector<std::vector<std::string>>& argvs) {
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const auto& argv : argvs) children.push_back(std::make_unique<ChildProcess>(argv));
    std::vector<CommandResult> results(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        results[i].exitCode = children[i]->Wait(std::chrono::minutes(5));
        results[i].output = children[i]->Output();
    }
    return results;
}

CommandResult RunShell(const std::string& commandLine) {
    return RunCommand({"/bin/sh", "-c", commandLine});
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : m_outputFile(NewOutputFile()) {
    m_pid = Spawn(argv, m_outputFile);
    if (m_pid < 0) {
        // As a shell reports a program it cannot run: exit status 127, and the reason in the
        // output.
        std::ofstream(m_outputFile) << argv.front() << ": " << std::strerror(errno) << "\n";
        m_status = 127 << 8;
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && Running())
        Stop(SIGKILL);
    std::error_code ec;
    std::filesystem::remove(m_outputFile, ec);
}

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_status != -1)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = status;
        return false;
    }
    return r == 0;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0)
        return m_status == -1 ? -1 : DecodeStatus(m_status);
    if (!WaitFor([&] { return !Running(); }, timeout))
        return -1;
    return DecodeStatus(m_status);
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
    if (Running())
        kill(m_pid, signal);
    return Wait(timeout);
}

std::string ChildProcess::Output() const {
    return ReadFile(m_outputFile);
}

}  // namespace testsupport
