#include "src/download/retrieval/job/PartialCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/FolderWalk.h"
#include "platform/base/PatchStatus.h"
#include "platform/fs/DiskFlush.h"

namespace nPatchDownload::retrieval {

namespace {

// A fetched file of at least this many bytes has its writeback started when it takes its new name,
// so that the disk writes it while the fetch goes on; a smaller one is left to the caller's flush
// of the file system. Started one by one, small files each cost the fetch a block allocation and
// a disk request of their own (about 0.1 ms, more than the transfer of a few KiB on a near
// source), which the flush, writing many of them together in larger requests, does not wait
// for any less.
constexpr off_t kWritebackFromBytes = off_t{1} << 20;

void StartWritebackOfLarge(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= kWritebackFromBytes)
        platform::fs::StartWriteback(fd);
}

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

bool Same(const struct stat& st, dev_t device, ino_t inode) {
    return st.st_dev == device && st.st_ino == inode;
}

// The copies held by this process, by their holder: the path and identity of each, copied out so
// that a reader on another thread never touches a holder's own state.
struct tNote {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
struct tHeldRegistry {
    std::mutex mutex;
    std::map<const CPartialCopy*, tNote> copies;
};
tHeldRegistry& Held() {
    static tHeldRegistry registry;
    return registry;
}

// Held while a fetch of this process makes its way down to its copy and creates it, and while one
// removes its copy with the folders it made: a folder is never removed under a fetch that is on
// its way through it, and once a fetch's copy is in a folder, that folder is no longer empty.
// (Fetches of other processes do not share it; they meet a folder removed under them as kAgain.)
std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set, with the folder lock held, once the run of this process is being stopped: no fetch takes a
// new copy from then on, so that none is left empty when the process ends.
bool& Stopping() {
    static bool stopping = false;
    return stopping;
}

}  // namespace

CPartialCopy::CPartialCopy(std::string root, std::string path)
    : m_root(std::move(root)), m_path(std::move(path)) {
    while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
    const std::string prefix = m_root == "/" ? m_root : m_root + "/";
    if (m_root.empty() || m_path.compare(0, prefix.size(), prefix) != 0)
        return;
    std::vector<std::string> names;
    for (size_t start = prefix.size(); start <= m_path.size();) {
        size_t end = m_path.find('/', start);
        if (end == std::string::npos)
            end = m_path.size();
        const std::string name = m_path.substr(start, end - start);
        start = end + 1;
        if (name == "." || name == "..")
            return;
        if (!name.empty())
            names.push_back(name);
    }
    if (names.empty() || m_path.back() == '/')
        return;
    m_name = names.back();
    names.pop_back();
    m_folders = std::move(names);
    m_confined = true;
}

CPartialCopy::~CPartialCopy() {
    NoteGone();
}

void CPartialCopy::NoteHeld() {
    std::lock_guard<std::mutex> lock(Held().mutex);
    Held().copies[this] = {m_path, m_device, m_inode};
}

void CPartialCopy::NoteGone() {
    std::lock_guard<std::mutex> lock(Held().mutex);
    Held().copies.erase(this);
}

uint32_t CPartialCopy::Take(std::string& why) {
    return Open(true, why);
}

uint32_t CPartialCopy::Retake(std::string& why) {
    if (StillHeld())
        return PATCH_STATUS_OK;
    NoteGone();
    m_fd.reset();
    return Open(false, why);
}

bool CPartialCopy::StillHeld() const {
    struct stat inFolder {};
    struct stat byPath {};
    // In the folder entered, and as the path leads (the way a media access that fetches to a
    // name, and the checksum, find it): a folder on the way swapped for a link since shows here.
    return m_fd.valid() && m_folder.valid() &&
           ::fstatat(m_folder.get(), m_name.c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) == 0 &&
           Same(inFolder, m_device, m_inode) && ::lstat(m_path.c_str(), &byPath) == 0 &&
           Same(byPath, m_device, m_inode);
}

bool CPartialCopy::Empty() const {
    struct stat st {};
    return !m_fd.valid() || (::fstat(m_fd.get(), &st) == 0 && st.st_size == 0);
}

bool CPartialCopy::LinkAt(const std::string& target) const {
    const size_t slash = target.find_last_of('/');
    struct stat st {};
    return m_folder.valid() && slash != std::string::npos && slash + 1 < target.size() &&
           ::fstatat(m_folder.get(), target.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

int CPartialCopy::RenameTo(const std::string& target, ePlace place) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == target.size())
        return EINVAL;
    if (target.substr(0, slash) != m_path.substr(0, m_path.find_last_of('/')))
        return EXDEV;
    if (!StillHeld())
        return ESTALE;
    if (LinkAt(target))
        return ELOOP;
    const std::string name = target.substr(slash + 1);
    if (place == ePlace::kNewNameLater) {
        // Only where no file is at the name, which the kernel decides with the rename itself. A
        // name that holds a file (EEXIST) gets the content flushed first, as does one on a file
        // system or kernel that cannot rename so (EINVAL, ENOSYS).
        StartWritebackOfLarge(m_fd.get());
        if (::renameat2(m_folder.get(), m_name.c_str(), m_folder.get(), name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            NoteGone();
            return 0;
        }
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
            return errno;
        if (LinkAt(target))
            return ELOOP;
    }
    if (const int err = platform::base::SyncFd(m_fd.get()); err != 0)
        return err;
    if (::renameat(m_folder.get(), m_name.c_str(), m_folder.get(), name.c_str()) != 0)
        return errno;
    NoteGone();
    return place == ePlace::kFlushed ? platform::base::SyncFd(m_folder.get()) : 0;
}

void CPartialCopy::Remove() {
    NoteGone();
    std::lock_guard<std::mutex> folders(FolderMutex());
    if (StillHeld())
        ::unlinkat(m_folder.get(), m_name.c_str(), 0);
    m_fd.reset();
    m_folder.reset();
    RemoveMadeFolders();
}

uint32_t CPartialCopy::EnterFolders(bool create, std::string& why) {
    m_folder.reset();
    platform::base::UniqueFd folder = platform::base::Open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    if (!folder.valid() && errno == ENOENT && create) {
        // The root and what is missing above it are made as the path names them: that part is
        // the system's, not the cache's. Those made are noted, from the top down, so that a copy
        // given up takes them along.
        std::vector<std::string> missing;
        struct stat st {};
        for (std::string path = m_root; !path.empty() && ::lstat(path.c_str(), &st) != 0;
             path = Parent(path))
            missing.push_back(path);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), platform::base::kMadeFolderMode) == 0) {
                m_madeFolders.insert(m_madeFolders.begin(), *it);
            } else if (errno == ENOENT) {
                return kAgain;  // a folder above went meanwhile: start again from the top
            } else if (errno != EEXIST) {
                const int err = errno;
                why = "cannot make the folder " + *it + ": " + std::strerror(err);
                return StatusOfErrno(err);
            }
        }
        folder = platform::base::Open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (!folder.valid()) {
        const int err = errno;
        if (err == ENOENT && create)
            return kAgain;
        why = "cannot open the folder " + m_root + ": " + std::strerror(err);
        return StatusOfErrno(err);
    }
    namespace io = platform::base;
    io::tFolderWalk walk = io::WalkBelow(
        folder.get(), m_folders, create ? io::eMissingFolder::kMake : io::eMissingFolder::kFail);
    for (const size_t made : walk.made)
        m_madeFolders.insert(m_madeFolders.begin(), io::JoinNames(m_root, m_folders, made + 1));
    if (!walk.ok()) {
        const int err = walk.error;
        const std::string walked = io::JoinNames(m_root, m_folders, walk.failedAt + 1);
        // Missing while folders are made: the folder above was removed meanwhile (or the one
        // made here) by a fetch that gave up its copy and took the folders it made along.
        if (err == ENOENT && create)
            return kAgain;
        if (walk.making) {
            why = "cannot make the folder " + walked + ": " + std::strerror(err);
            return StatusOfErrno(err);
        }
        if (err == ELOOP || err == ENOTDIR) {
            why = err == ELOOP ? "a link is in the place of the folder " + walked
                               : walked + " is no folder";
            return PATCH_STATUS_FAILED;
        }
        why = "cannot open the folder " + walked + ": " + std::strerror(err);
        return StatusOfErrno(err);
    }
    m_folder = std::move(walk.folder);
    return PATCH_STATUS_OK;
}

uint32_t CPartialCopy::Open(bool create, std::string& why) {
    if (!m_confined) {
        why = "it does not lie below " + m_root;
        return PATCH_STATUS_FAILED;
    }
    for (int round = 0; round < kOpenRounds; ++round) {
        std::lock_guard<std::mutex> folders(FolderMutex());
        if (Stopping()) {
            why = "the run is being stopped";
            return PATCH_STATUS_FAILED;
        }
        const uint32_t entered = EnterFolders(create, why);
        if (entered == kAgain)
            continue;
        if (entered != PATCH_STATUS_OK) {
            RemoveMadeFolders();
            return entered;
        }
        // Not blocking: a FIFO put in the copy's place must not hold the fetch up.
        platform::base::UniqueFd fd =
            create ? platform::base::OpenAtNoFollow(m_folder.get(), m_name.c_str(),
                                                    O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, 0644)
                   : platform::base::UniqueFd();
        if (!fd.valid() && (!create || errno == EEXIST))
            fd =
                platform::base::OpenAtNoFollow(m_folder.get(), m_name.c_str(), O_RDWR | O_NONBLOCK);
        if (!fd.valid()) {
            const int err = errno;
            if (err == ENOENT && create)
                continue;  // a copy that was there went meanwhile: make it anew
            why = err == ELOOP ? "a link is in its place" : std::strerror(err);
            RemoveMadeFolders();
            return err == ELOOP ? PATCH_STATUS_FAILED : StatusOfErrno(err);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            why = "something other than a file is in its place";
            return PATCH_STATUS_FAILED;
        }
        // Another name of the same file may lie anywhere, outside the cache too: writing the copy
        // would change that file.
        if (st.st_nlink > 1) {
            why = "it has other names (hard links), so writing it would change a file elsewhere";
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
        if (StillHeld()) {
            NoteHeld();
            return PATCH_STATUS_OK;
        }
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

std::vector<tHeldCopy> HeldPartialCopies() {
    std::vector<tHeldCopy> held;
    std::lock_guard<std::mutex> lock(Held().mutex);
    for (const auto& [holder, note] : Held().copies) {
        struct stat st {};
        if (::lstat(note.path.c_str(), &st) == 0 && Same(st, note.device, note.inode))
            held.push_back({note.path, static_cast<uint64_t>(st.st_size)});
    }
    return held;
}

std::vector<tHeldCopy> DropEmptyPartialCopies() {
    std::lock_guard<std::mutex> folders(FolderMutex());
    Stopping() = true;
    std::vector<tHeldCopy> kept;
    for (const tHeldCopy& copy : HeldPartialCopies()) {
        if (copy.bytes == 0)
            ::unlink(copy.path.c_str());
        else
            kept.push_back(copy);
    }
    return kept;
}

void AllowPartialCopiesAgain() {
    std::lock_guard<std::mutex> folders(FolderMutex());
    Stopping() = false;
}

}  // namespace nPatchDownload::retrieval
