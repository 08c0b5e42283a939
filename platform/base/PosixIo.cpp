/*
 * Wraps the system calls so that results come back as values and descriptors are closed by their
 * holders. ReadSome and WriteSome absorb interrupted calls, and the ReadAll, ReadToEnd and
 * WriteAll loops on top of them absorb short counts. The open functions return a UniqueFd, leaving
 * errno for the caller to read at once if it is invalid. ReplaceFileDurably combines these pieces,
 * and its order of write, flush, close, rename and folder flush is what makes the result durable.
 */
#include "platform/base/PosixIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::base {

UniqueFd::~UniqueFd() {
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would release the descriptor and then take it back through
    // reset.
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept {
    return std::exchange(m_fd, -1);
}

void UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(m_fd, fd);
    // Resetting to the descriptor already held leaves it open; closing it would leave the holder
    // with a dead number.
    if (old >= 0 && old != fd) {
        const int saved = errno;  // a failed open's errno outlives the holder it left empty
        CloseFd(old);
        errno = saved;
    }
}

int UniqueFd::Close() noexcept {
    // The holder is emptied before the close, so the destructor cannot close the same number
    // again, whatever close returns.
    return m_fd < 0 ? 0 : CloseFd(release());
}

int CloseFd(int fd) noexcept {
    if (fd < 0)
        return EBADF;
    // EINTR is not retried: the number is already free on Linux and another thread may have been
    // given it.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t WriteSome(int fd, const void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int ReadAll(int fd, void* buffer, std::size_t size, std::size_t* done) {
    std::size_t have = 0;
    int err = 0;
    while (have < size) {
        const ssize_t n = ReadSome(fd, static_cast<char*>(buffer) + have, size - have);
        if (n < 0)
            err = errno;
        // Zero is the end of the file and leaves err at 0. Asking for 10 bytes of a 6-byte file
        // reads 6, then 0, and reports 6 done without an error.
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (done != nullptr)
        *done = have;
    return err;
}

int ReadToEnd(int fd, std::string& text) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // Blocks are appended as they arrive, so a later read error leaves the earlier ones in
        // text.
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

int WriteAll(int fd, const void* data, std::size_t size, std::size_t* done) {
    std::size_t put = 0;
    int err = 0;
    while (put < size) {
        const ssize_t n = WriteSome(fd, static_cast<const char*>(data) + put, size - put);
        // A zero count would repeat forever if the loop went on, so it ends as EIO.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        put += static_cast<std::size_t>(n);
    }
    if (done != nullptr)
        *done = put;
    return err;
}

int WriteAll(int fd, std::string_view data) {
    return WriteAll(fd, data.data(), data.size());
}

UniqueFd Open(const char* path, int flags, mode_t mode) {
    return UniqueFd(::open(path, flags | O_CLOEXEC, mode));
}

UniqueFd OpenAt(int folderFd, const char* path, int flags, mode_t mode) {
    return UniqueFd(::openat(folderFd, path, flags | O_CLOEXEC, mode));
}

UniqueFd OpenNoFollow(const char* path, int flags, mode_t mode) {
    return UniqueFd(::open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

UniqueFd OpenAtNoFollow(int folderFd, const char* name, int flags, mode_t mode) {
    return UniqueFd(::openat(folderFd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

int SyncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

namespace {

// The folder that holds the last component of `path`.
std::string FolderOf(const std::string& path) {
    // "log.txt" gives ".", "/log.txt" gives "/", and "/var/log.txt" gives "/var".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

int SyncFolderOf(const std::string& path) {
    const UniqueFd fd = Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    return fd.valid() ? SyncFd(fd.get()) : errno;
}

int ReplaceFileDurably(const std::string& path, std::string_view data, mode_t mode,
                       const std::string& temporary) {
    // A leftover of that name (a stopped writer's, or a link someone put there) goes first, so
    // that the new file is made, never opened through a link.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return errno;
    // O_EXCL makes the open fail if the name reappeared after the unlink, so data goes only into a
    // file created here.
    UniqueFd fd = OpenNoFollow(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!fd.valid())
        return errno;
    int err = WriteAll(fd.get(), data);
    if (err == 0)
        err = SyncFd(fd.get());
    // The close runs even after a failed write or flush, but its error counts only when nothing
    // failed earlier, so the first cause is the one returned.
    if (const int closed = fd.Close(); err == 0)
        err = closed;
    // The rename waits for a successful flush and close, so path never takes the name of a partly
    // written file.
    if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return err;
    }
    // The rename is a change to the folder, so success is reported only once the folder is flushed
    // too.
    return SyncFolderOf(path);
}

int LockFd(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

void DirCloser::operator()(DIR* dir) const noexcept {
    ::closedir(dir);
}

DirHolder OpenDir(const char* path) {
    return DirHolder(::opendir(path));
}

DirHolder OpenDir(UniqueFd folder) {
    // The descriptor is lent with get() and released only on success, so exactly one owner closes
    // it.
    DIR* dir = ::fdopendir(folder.get());
    if (dir != nullptr)
        folder.release();  // the listing owns it now; on failure the holder closes it
    return DirHolder(dir);
}

int ReadNames(DIR* dir, std::vector<std::string>& names) {
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before every call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            return errno;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

void FileCloser::operator()(std::FILE* file) const noexcept {
    std::fclose(file);
}

FileHolder OpenFile(const char* path, const char* mode) {
    // The "e" flag asks for close-on-exec, so "rb" becomes "rbe".
    const std::string withCloseOnExec = std::string(mode) + "e";
    return FileHolder(std::fopen(path, withCloseOnExec.c_str()));
}

}  // namespace platform::base
