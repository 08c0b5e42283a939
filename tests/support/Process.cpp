#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outputFile.c_str(), O_WRONLY | O_TRUNC);
        int in = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (in >= 0)
            dup2(in, 0);
        setpgid(0, 0);
        execvp(args[0], args.data());
        _exit(127);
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
        return -1;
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
