#include "tests/support/runner/CaseWatch.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/log/LogWriter.h"

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The case that runs now, for the message of the time-limit signal handler (which may only use
// what is async-signal-safe, so it is kept in a fixed buffer).
char g_runningCase[512];

void OnTimeLimit(int) {
    static const char kPrefix[] = "\n[ TIME-OUT ] ";
    static const char kSuffix[] = " ran past its time limit; the process ends here\n";
    (void)!::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    (void)!::write(STDERR_FILENO, g_runningCase, ::strlen(g_runningCase));
    (void)!::write(STDERR_FILENO, kSuffix, sizeof kSuffix - 1);
    ::_exit(124);
}

std::string ReadUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return line.substr(6);
    }
    return "";
}

std::set<int> ReadOpenFiles() {
    std::set<int> fds;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        fds.insert(std::atoi(entry.path().filename().c_str()));
    }
    // The listing's own descriptor is among them and is closed again.
    std::set<int> open;
    for (int fd : fds) {
        if (::fcntl(fd, F_GETFD) != -1)
            open.insert(fd);
    }
    return open;
}

size_t CountThreads() {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++count;
    }
    return count;
}

std::string FileTarget(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

}  // namespace

ProcessState CaptureProcessState() {
    ProcessState state;
    for (char** entry = environ; entry && *entry; ++entry) state.environment.emplace_back(*entry);
    std::sort(state.environment.begin(), state.environment.end());
    std::error_code ec;
    state.workingFolder = fs::current_path(ec).string();
    state.umask = ReadUmask();
    state.openFiles = ReadOpenFiles();
    state.threads = CountThreads();
    return state;
}

std::string DescribeLeftovers(const ProcessState& before, const ProcessState& after) {
    std::string text;
    auto add = [&text](const std::string& what) { text += (text.empty() ? "" : "; ") + what; };
    std::vector<std::string> changed;
    std::set_symmetric_difference(before.environment.begin(), before.environment.end(),
                                  after.environment.begin(), after.environment.end(),
                                  std::back_inserter(changed));
    for (const auto& entry : changed) {
        const bool now =
            std::binary_search(after.environment.begin(), after.environment.end(), entry);
        add(std::string(now ? "environment has " : "environment lost ") + entry);
    }
    if (before.workingFolder != after.workingFolder) {
        add("working folder is " + after.workingFolder + " (was " + before.workingFolder + ")");
    }
    if (before.umask != after.umask)
        add("umask is" + after.umask + " (was" + before.umask + ")");
    for (int fd : after.openFiles) {
        if (!before.openFiles.count(fd)) {
            add("file descriptor " + std::to_string(fd) + " is open (" + FileTarget(fd) + ")");
        }
    }
    if (after.threads > before.threads) {
        add(std::to_string(after.threads - before.threads) + " more thread(s) run");
    }
    return text;
}

bool CaseWatch::SharesTheProcess() {
    return testing::UnitTest::GetInstance()->test_to_run_count() > 1;
}

CaseWatch::CaseWatch(unsigned timeLimitSeconds) : m_timeLimit(timeLimitSeconds) {
    if (m_timeLimit > 0)
        ::signal(SIGALRM, OnTimeLimit);
}

void CaseWatch::OnTestStart(const testing::TestInfo& info) {
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    ::snprintf(g_runningCase, sizeof g_runningCase, "%s", name.c_str());
    if (m_timeLimit > 0)
        ::alarm(m_timeLimit);
    if (SharesTheProcess())
        m_before = CaptureProcessState();
}

void CaseWatch::OnTestEnd(const testing::TestInfo& info) {
    if (m_timeLimit > 0)
        ::alarm(0);
    // The process's default log stays open on the case's home, which is gone now; a case run
    // alone ends there, so the next case starts as it would alone: without it.
    platform::log::detail::CloseDefaultInstance();
    if (!SharesTheProcess())
        return;
    const ProcessState after = CaptureProcessState();
    const std::string left = DescribeLeftovers(m_before, after);
    if (left.empty())
        return;
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    // Threads and open files a case leaves are, in this library, its process-wide pools (the job
    // pool, the database connections), which live as long as the process by design: they are
    // told, not counted. What changes how the next case runs (its environment, working folder,
    // file-creation mask) fails the process.
    ProcessState settingsOnly = after;
    settingsOnly.openFiles = m_before.openFiles;
    settingsOnly.threads = m_before.threads;
    if (DescribeLeftovers(m_before, settingsOnly).empty()) {
        std::cerr << "[ NOTE ] " << name << " leaves running: " << left << std::endl;
        return;
    }
    std::cerr << "[ LEFTOVER ] " << name << " left the process changed: " << left << std::endl;
    m_leftovers.push_back(name + ": " + left);
}

int RunCases(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const char* limit = std::getenv("UPD_TEST_CASE_TIMEOUT");
    auto* watch =
        new CaseWatch(limit ? static_cast<unsigned>(std::strtoul(limit, nullptr, 10)) : 0);
    testing::UnitTest::GetInstance()->listeners().Append(watch);  // gtest owns it from here
    const int result = RUN_ALL_TESTS();
    if (!watch->Leftovers().empty()) {
        std::cerr << "[ LEFTOVER ] " << watch->Leftovers().size()
                  << " case(s) left the process changed:\n";
        for (const auto& entry : watch->Leftovers()) std::cerr << "[ LEFTOVER ] " << entry << "\n";
        return 1;
    }
    return result;
}

}  // namespace testsupport
