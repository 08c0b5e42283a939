#include "platform/log/EvDebugFileInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/base/FolderModes.h"
#include "platform/base/InstanceHome.h"
#include "platform/log/LogLevel.h"
#include "platform/log/LogWriter.h"

namespace {

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

EvDebugFileInstance::EvDebugFileInstance() : m_level(platform::log::kDefaultDebugLevel) {}

EvDebugFileInstance::~EvDebugFileInstance() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

int EvDebugFileInstance::Open(const std::string& name) {
    if (!IsPlainFileName(name))
        return EINVAL;
    const std::filesystem::path home = platform::base::InstanceHome();
    if (home.empty())
        return ENOENT;
    return OpenPath(home / "Log Files" / (name + ".log"), name);
}

int EvDebugFileInstance::OpenPath(const std::filesystem::path& file, const std::string& name) {
    // A log is opened for every call: its folder is made only when the file cannot be opened
    // for want of it, rather than looked at each time. The log folder is the owner's and the
    // group's to read, whatever the umask.
    platform::base::UniqueFd fd =
        platform::base::Open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (!fd && errno == ENOENT) {
        if (const std::error_code ec =
                platform::base::CreateFoldersWithMode(file.parent_path(), 0750))
            return ec.value();
        fd = platform::base::Open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    }
    if (!fd)
        return errno;
    // The level is worked out before the instance's lock is taken and with the thread marked as
    // inside the log: the level source may log, possibly to this very instance.
    int level = platform::log::kDefaultDebugLevel;
    platform::log::LogRotation rotation;
    {
        platform::log::detail::LogReentryGuard inside;
        level = platform::log::DefaultDebugLevel(name);
        rotation = platform::log::CurrentLogRotation();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = std::move(fd);
    m_open.store(true, std::memory_order_release);
    m_name = name;
    m_path = file;
    m_maxBytes = rotation.maxBytes;
    m_keep = rotation.keep;
    m_sinceCheck = m_maxBytes;  // checked at the first write
    m_level.store(level, std::memory_order_relaxed);
    return 0;
}

bool EvDebugFileInstance::IsOpen() const {
    return m_open.load(std::memory_order_acquire);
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
    if (!m_fd)
        return false;
    // O_APPEND places each write at the end atomically; a short write (disk full) is retried
    // for the rest so a line is never cut silently.
    if (platform::base::WriteAll(m_fd.get(), line) != 0)
        return false;
    // The size is looked at every few lines, not at each one.
    m_sinceCheck += line.size();
    if (m_sinceCheck >= std::min<unsigned long long>(64 * 1024, m_maxBytes / 8))
        CheckSizeLocked();
    return true;
}

void EvDebugFileInstance::CheckSizeLocked() {
    m_sinceCheck = 0;
    struct stat own {};
    if (::fstat(m_fd.get(), &own) != 0)
        return;
    struct stat named {};
    const bool renamed = ::stat(m_path.c_str(), &named) != 0 || named.st_ino != own.st_ino ||
                         named.st_dev != own.st_dev;
    if (!renamed && static_cast<unsigned long long>(own.st_size) < m_maxBytes)
        return;
    if (!renamed) {
        // Writers of all processes take turns through a lock on the file being rotated; one
        // that gets it after another rotated finds the name on a new file and only follows.
        // flock fails only on a bad descriptor or when the kernel is out of lock records; the
        // rotation then goes ahead without it rather than leave the log growing.
        platform::base::LockFd(m_fd.get(), LOCK_EX);
        if (::stat(m_path.c_str(), &named) == 0 && named.st_ino == own.st_ino &&
            named.st_dev == own.st_dev) {
            const std::string base = m_path.string();
            for (int i = m_keep - 1; i >= 1; --i)
                ::rename((base + "." + std::to_string(i)).c_str(),
                         (base + "." + std::to_string(i + 1)).c_str());
            ::rename(base.c_str(), (base + ".1").c_str());
        }
        platform::base::LockFd(m_fd.get(), LOCK_UN);
    }
    platform::base::UniqueFd fd =
        platform::base::Open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (!fd)
        return;  // lines go on to the old file
    m_fd = std::move(fd);
}

void EvDebugFileInstance::CloseLocked() {
    m_open.store(false, std::memory_order_release);
    m_fd.reset();
}
