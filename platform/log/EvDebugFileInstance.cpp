#include "platform/log/EvDebugFileInstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogLevel.h"

namespace {

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

EvDebugFileInstance::EvDebugFileInstance() : m_level(platform::kDefaultDebugLevel) {}

EvDebugFileInstance::~EvDebugFileInstance() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

int EvDebugFileInstance::Open(const std::string& name) {
    if (!IsPlainFileName(name))
        return EINVAL;
    const std::filesystem::path home = platform::InstanceHome();
    if (home.empty())
        return ENOENT;
    return OpenPath(home / "Log Files" / (name + ".log"), name);
}

int EvDebugFileInstance::OpenPath(const std::filesystem::path& file, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return ec.value();
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        return errno;
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    m_fd = fd;
    m_name = name;
    m_path = file;
    m_level.store(platform::DefaultDebugLevel(name), std::memory_order_relaxed);
    return 0;
}

bool EvDebugFileInstance::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

std::string EvDebugFileInstance::GetName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

std::filesystem::path EvDebugFileInstance::GetPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

bool EvDebugFileInstance::WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    // O_APPEND places each write at the end atomically; a short write (disk full) is retried
    // for the rest so a line is never cut silently.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void EvDebugFileInstance::CloseLocked() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
