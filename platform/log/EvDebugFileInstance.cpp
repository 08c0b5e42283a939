#include "platform/log/EvDebugFileInstance.h"

#include <fcntl.h>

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
    platform::base::UniqueFd fd =
        platform::base::Open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (!fd.valid())
        return errno;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = std::move(fd);
    m_name = name;
    m_path = file;
    m_level.store(platform::DefaultDebugLevel(name), std::memory_order_relaxed);
    return 0;
}

bool EvDebugFileInstance::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.valid();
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
    if (!m_fd.valid())
        return false;
    // O_APPEND places each write at the end atomically; a short write (disk full) is retried
    // for the rest so a line is never cut silently.
    return platform::base::WriteAll(m_fd.get(), line) == 0;
}

void EvDebugFileInstance::CloseLocked() {
    m_fd.reset();
}
