#include "host/home/HomeRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/base/PrintableText.h"

namespace host {

// The file is opened here, never through a link (it is the home's own), and only locked by Take:
// the host reaches the platform's descriptor holder through the library's exports, which let it
// construct and destroy one, not reassign it.
HomeRunLock::HomeRunLock(const HomeLayout& home, const std::string& kind)
    : m_file(home.runFolder() / (kind + ".lock")),
      m_fd(platform::base::OpenNoFollow(m_file.c_str(), O_RDWR | O_CREAT, 0600)),
      m_openError(m_fd.valid() ? 0 : errno) {}

HomeRunLock::eResult HomeRunLock::Take() {
    if (!m_fd.valid()) {
        m_error = "cannot open " + m_file.string() + ": " + std::strerror(m_openError);
        return eResult::kError;
    }
    if (const int err = platform::base::LockFd(m_fd.get(), LOCK_EX | LOCK_NB); err != 0) {
        if (err != EWOULDBLOCK) {
            m_error = "cannot lock " + m_file.string() + ": " + std::strerror(err);
            return eResult::kError;
        }
        std::ifstream in(m_file);
        std::string line;
        std::getline(in, line);
        m_holder = platform::base::PrintableText(line);
        return eResult::kHeld;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_fd.get(), 0) != 0 || platform::base::WriteAll(m_fd.get(), pid) != 0) {
        m_error = "cannot write " + m_file.string() + ": " + std::strerror(errno);
        platform::base::LockFd(m_fd.get(), LOCK_UN);
        return eResult::kError;
    }
    return eResult::kTaken;
}

}  // namespace host
