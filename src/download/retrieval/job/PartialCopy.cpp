#include "src/download/retrieval/job/PartialCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/PatchStatus.h"

namespace nPatchDownload::retrieval {

namespace {

// Rounds of open-then-lock before giving up: another fetch may rename or remove the copy between
// the two, and a folder made for the copy may be removed by a fetch that gives up its own copy.
constexpr int kOpenRounds = 8;

uint32_t StatusOfErrno(int err) {
    return err == ENOSPC || err == EDQUOT ? PATCH_STATUS_DISK_FULL : PATCH_STATUS_FILE_ERROR;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

CPartialCopy::CPartialCopy(std::string path) : m_path(std::move(path)) {}

uint32_t CPartialCopy::Take(std::string& why) {
    return Open(true, why);
}

uint32_t CPartialCopy::Retake(std::string& why) {
    if (StillHeld())
        return PATCH_STATUS_OK;
    m_fd.reset();
    return Open(false, why);
}

bool CPartialCopy::StillHeld() const {
    struct stat st {};
    return m_fd.valid() && ::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device &&
           st.st_ino == m_inode;
}

int CPartialCopy::RenameTo(const std::string& target) {
    if (!StillHeld())
        return ESTALE;
    return ::rename(m_path.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void CPartialCopy::Remove() {
    if (StillHeld())
        ::unlink(m_path.c_str());
    m_fd.reset();
    RemoveMadeFolders();
}

uint32_t CPartialCopy::Open(bool create, std::string& why) {
    for (int round = 0; round < kOpenRounds; ++round) {
        if (create) {
            // The folders missing above the copy, from the top down; those made are noted so that
            // a copy given up takes them along.
            std::vector<std::string> missing;
            struct stat st {};
            for (std::string folder = Parent(m_path);
                 !folder.empty() && ::lstat(folder.c_str(), &st) != 0; folder = Parent(folder))
                missing.push_back(folder);
            bool made = true;
            for (auto it = missing.rbegin(); made && it != missing.rend(); ++it) {
                if (::mkdir(it->c_str(), 0777) == 0) {
                    m_madeFolders.insert(m_madeFolders.begin(), *it);
                } else if (errno == ENOENT) {
                    made = false;  // a folder above went meanwhile: start again from the top
                } else if (errno != EEXIST) {
                    const int err = errno;
                    why = "cannot make the folder " + *it + ": " + std::strerror(err);
                    return StatusOfErrno(err);
                }
            }
            if (!made)
                continue;
        }
        // Not blocking: a FIFO put in the copy's place must not hold the fetch up.
        platform::base::UniqueFd fd =
            create ? platform::base::OpenNoFollow(m_path.c_str(),
                                                  O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0644)
                   : platform::base::UniqueFd();
        if (!fd.valid() && (!create || errno == EEXIST))
            fd = platform::base::OpenNoFollow(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (!fd.valid()) {
            const int err = errno;
            if (err == ENOENT && create)
                continue;  // a folder went meanwhile: make it again
            why = err == ELOOP ? "a link is in its place" : std::strerror(err);
            return err == ELOOP ? PATCH_STATUS_FAILED : StatusOfErrno(err);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            why = "something other than a file is in its place";
            return PATCH_STATUS_FAILED;
        }
        if (const int err = platform::base::LockFd(fd.get(), LOCK_EX | LOCK_NB); err != 0) {
            why = err == EWOULDBLOCK ? "another fetch is writing it" : std::strerror(err);
            return PATCH_STATUS_FAILED;
        }
        m_fd = std::move(fd);
        m_device = st.st_dev;
        m_inode = st.st_ino;
        // Locked, but perhaps after its holder renamed or removed it: then it is no copy any more.
        if (StillHeld())
            return PATCH_STATUS_OK;
        m_fd.reset();
    }
    why = "it keeps changing under the fetch";
    return PATCH_STATUS_FAILED;
}

void CPartialCopy::RemoveMadeFolders() {
    // Deepest first; a folder that holds something by now (another file's fetch) stays.
    for (const std::string& folder : m_madeFolders) {
        if (::rmdir(folder.c_str()) != 0)
            break;
    }
    m_madeFolders.clear();
}

}  // namespace nPatchDownload::retrieval
