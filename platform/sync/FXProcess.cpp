#include "platform/sync/FXProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

namespace {

// Only ids a process can have; kill() with 0 or a negative id would address process groups.
bool IsProcessId(long long pid) {
    return pid > 0 && pid <= INT_MAX;
}

std::string ProcFile(long long pid, const char* entry) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + entry, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The state letter of /proc/<pid>/stat: the field after the name, which ends at the last ')'.
char ProcessState(long long pid) {
    const std::string stat = ProcFile(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return '\0';
    return stat[close + 2];
}

}  // namespace

FXProcess::FXProcess(long long pid, const CTimeStamp& timeStamp)
    : m_pid(pid == 0 ? static_cast<long long>(getpid()) : pid), m_timeStamp(timeStamp) {
    if (!IsProcessId(m_pid))
        return;
    m_name = ProcFile(m_pid, "comm");
    if (!m_name.empty() && m_name.back() == '\n')
        m_name.pop_back();
    m_cmdLine = ProcFile(m_pid, "cmdline");
    while (!m_cmdLine.empty() && m_cmdLine.back() == '\0') m_cmdLine.pop_back();
    for (char& c : m_cmdLine) {
        if (c == '\0')
            c = ' ';
    }
}

bool FXProcess::IsAlive() const {
    if (!IsProcessId(m_pid))
        return false;
    if (kill(static_cast<pid_t>(m_pid), 0) != 0 && errno != EPERM)
        return false;
    const char state = ProcessState(m_pid);
    return state != '\0' && state != 'Z' && state != 'X';
}
