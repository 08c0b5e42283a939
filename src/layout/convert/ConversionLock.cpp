#include "src/layout/convert/ConversionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/PrintableText.h"

namespace upd::layout::convert {

const char* const ConversionLock::kFileName = "ConvertCache.lock";

namespace {

// What the file says of its holder: "process <pid> (<program>) since <local time>".
std::string HolderText() {
    std::string program;
    if (platform::base::UniqueFd comm = platform::base::Open("/proc/self/comm", O_RDONLY))
        platform::base::ReadToEnd(comm.get(), program);
    while (!program.empty() && (program.back() == '\n' || program.back() == '\r'))
        program.pop_back();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32] = "";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return "process " + std::to_string(::getpid()) + " (" + program + ") since " + when;
}

// The holder a locked file names, as printable text on one line.
std::string NamedHolder(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) == 0)
        platform::base::ReadToEnd(fd, text);
    text = text.substr(0, text.find('\n'));
    text = platform::base::PrintableText(text.substr(0, 200));
    return text.empty() ? std::string("another process") : text;
}

// Whether `path` still names the file open as `fd` (it may have been removed by its holder
// between our open and our lock).
bool StillNamed(const std::string& path, int fd) {
    struct stat named {};
    struct stat held {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

ConversionLock::ConversionLock(const std::string& cacheDir) : m_path(cacheDir + "/" + kFileName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        platform::base::UniqueFd fd =
            platform::base::OpenNoFollow(m_path.c_str(), O_RDWR | O_CREAT, 0644);
        if (!fd.valid()) {
            m_refusal = "cannot open " + m_path + ": " + std::strerror(errno);
            return;
        }
        if (const int err = platform::base::LockFd(fd.get(), LOCK_EX | LOCK_NB); err != 0) {
            m_refusal = err == EWOULDBLOCK ? NamedHolder(fd.get())
                                           : "cannot lock " + m_path + ": " + std::strerror(err);
            return;
        }
        if (!StillNamed(m_path, fd.get()))
            continue;  // its holder removed it as we opened it: the lock is a new file's now
        const std::string holder = HolderText() + "\n";
        if (::ftruncate(fd.get(), 0) != 0 || platform::base::WriteAll(fd.get(), holder) != 0) {
            m_refusal = "cannot write " + m_path + ": " + std::strerror(errno);
            ::unlink(m_path.c_str());
            return;
        }
        m_fd = std::move(fd);
        return;
    }
    m_refusal = "cannot lock " + m_path + ": it is taken and removed again and again";
}

ConversionLock::~ConversionLock() {
    if (!m_fd.valid())
        return;
    // Removed while still locked: whoever opened it meanwhile sees that the name left it.
    ::unlink(m_path.c_str());
    m_fd.Close();
}

}  // namespace upd::layout::convert
