#include "src/shared/locks/CacheWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/PosixIo.h"
#include "platform/base/PrintableText.h"

namespace upd::shared {

const char* const CacheWriterLock::kFileName = "CacheWriter.lock";

namespace {

namespace io = platform::base;

using tKey = std::pair<unsigned long long, unsigned long long>;  // the cache folder's device, inode

// A lock this process holds: the cache folder and the locked file, open, the thread that holds
// it and how many of its objects on that thread do.
struct tTaken {
    io::UniqueFd folder;
    io::UniqueFd file;
    std::thread::id owner;
    int depth = 0;
    std::string holder;
};

// The locks of this process, by cache folder: a flock is the open file's, so a second take in
// the same process must find the first here rather than lock the file again.
struct tTakenRegistry {
    std::mutex mutex;
    std::map<tKey, tTaken> taken;
};
tTakenRegistry& Registry() {
    static tTakenRegistry registry;
    return registry;
}

// What the file says of its holder: "process <pid> (<program>) since <local time> for <work>".
std::string HolderText(const std::string& work) {
    std::string program;
    if (io::UniqueFd comm = io::Open("/proc/self/comm", O_RDONLY))
        io::ReadToEnd(comm.get(), program);
    while (!program.empty() && (program.back() == '\n' || program.back() == '\r'))
        program.pop_back();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32] = "";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return "process " + std::to_string(::getpid()) + " (" + program + ") since " + when + " for " +
           work;
}

// The holder a locked file names, as printable text on one line.
std::string NamedHolder(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) == 0)
        io::ReadToEnd(fd, text);
    text = text.substr(0, text.find('\n'));
    text = io::PrintableText(text.substr(0, 200));
    return text.empty() ? std::string("another run") : text;
}

// Whether the folder's entry of the lock file still is the file open as `fd` (its holder may
// have removed it between our open and our lock).
bool StillNamed(int folder, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(folder, CacheWriterLock::kFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Locks the file in `folder` for `work`: the locked file, or an invalid one with `refusal` set.
io::UniqueFd LockFile(int folder, const std::string& cacheDir, const std::string& work,
                      std::string& refusal) {
    const std::string cannot = "cannot lock the cache " + cacheDir + ": ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        io::UniqueFd fd = io::OpenAtNoFollow(folder, CacheWriterLock::kFileName,
                                             O_RDWR | O_CREAT | O_NONBLOCK, 0644);
        if (!fd.valid()) {
            refusal = cannot + CacheWriterLock::kFileName + ": " + std::strerror(errno);
            return {};
        }
        if (const int err = io::LockFd(fd.get(), LOCK_EX | LOCK_NB); err != 0) {
            refusal = err == EWOULDBLOCK
                          ? "the cache " + cacheDir + " is in use by " + NamedHolder(fd.get())
                          : cannot + std::strerror(err);
            return {};
        }
        if (!StillNamed(folder, fd.get()))
            continue;  // its holder removed it as we opened it: the lock is a new file's now
        const std::string holder = HolderText(work) + "\n";
        if (::ftruncate(fd.get(), 0) != 0 || io::WriteAll(fd.get(), holder) != 0) {
            refusal =
                cannot + "writing " + CacheWriterLock::kFileName + ": " + std::strerror(errno);
            ::unlinkat(folder, CacheWriterLock::kFileName, 0);
            return {};
        }
        return fd;
    }
    refusal = cannot + "its lock file is taken and removed again and again";
    return {};
}

}  // namespace

CacheWriterLock::CacheWriterLock(const std::string& cacheDir, const std::string& work)
    : m_path(cacheDir + "/" + kFileName) {
    io::UniqueFd folder = io::Open(cacheDir.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
        m_refusal = "cannot lock the cache " + cacheDir + ": " + std::strerror(errno);
        return;
    }
    const tKey key(info.st_dev, info.st_ino);
    tTakenRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    const auto found = registry.taken.find(key);
    if (found != registry.taken.end()) {
        if (found->second.owner != std::this_thread::get_id()) {
            m_refusal = "the cache " + cacheDir + " is in use by " + found->second.holder;
            return;
        }
        ++found->second.depth;
    } else {
        io::UniqueFd file = LockFile(folder.get(), cacheDir, work, m_refusal);
        if (!file.valid())
            return;
        tTaken& taken = registry.taken[key];
        taken.folder = std::move(folder);
        taken.file = std::move(file);
        taken.owner = std::this_thread::get_id();
        taken.depth = 1;
        taken.holder = NamedHolder(taken.file.get());
    }
    m_held = true;
    m_device = key.first;
    m_inode = key.second;
}

CacheWriterLock::~CacheWriterLock() {
    if (!m_held)
        return;
    tTakenRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    const auto found = registry.taken.find(tKey(m_device, m_inode));
    if (found == registry.taken.end() || --found->second.depth > 0)
        return;
    // Removed while still locked: whoever opened it meanwhile sees that the name left it.
    ::unlinkat(found->second.folder.get(), kFileName, 0);
    registry.taken.erase(found);
}

}  // namespace upd::shared
