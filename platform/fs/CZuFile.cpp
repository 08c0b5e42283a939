/*
 * Reads, writes and positions one open file through a POSIX descriptor, and offers static
 * operations that work on paths alone. The descriptor m_fd is the object's whole state: -1 means
 * closed, Open sets it, Close and moving away reset it, and the reading and writing methods refuse
 * to work without it. Copy is the one operation with several stages: it checks the source, builds
 * the new file or link under a temporary name through CopyData or CopyLinkText, and renames it
 * into place last.
 */
#include "platform/fs/CZuFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PosixIo.h"

namespace {

CZuError SysError(int err, const std::string& what, const char* path) {
    return FXErrorUtil::ErrnoError(err, what + " [" + (path != nullptr ? path : "") + "]",
                                   FX_LOCATION);
}

// The permissions of a new file from the suite's read/write bits or POSIX bits.
mode_t CreationMode(int mode) {
    constexpr int kRead = 256;
    constexpr int kWrite = 128;
    // Any bit besides 256 and 128 marks the value as POSIX bits. Decimal 384 (256 + 128) has none
    // and gives 0666, 256 alone gives 0444, while octal 0644 has others and is kept as it is. A
    // value of 0 also ends up as 0444.
    if ((mode & ~(kRead | kWrite)) != 0)
        return static_cast<mode_t>(mode & 07777);
    return (mode & kWrite) != 0 ? 0666 : 0444;
}

CZuError InvalidPath(const char* what) {
    return FXErrorUtil::ErrorHResult(EINVAL, std::string(what) + ": no path given", FX_LOCATION);
}

// A name beside `destination` that no other copy of this process uses at the same time.
std::string TemporaryBeside(const char* destination) {
    // The process id separates processes and the atomic counter separates threads. In process 42
    // the first copy to "/d/a" uses "/d/a.42.0.copying". Staying in the destination's folder
    // matters because rename can't move a file to another file system.
    static std::atomic<unsigned long> next{0};
    return std::string(destination) + "." + std::to_string(::getpid()) + "." +
           std::to_string(next.fetch_add(1)) + ".copying";
}

// Makes a link at `target` with the text of the link `source` (a link of that name goes first).
CZuError CopyLinkText(const char* source, const std::string& target) {
    // readlink doesn't terminate the text it returns, so it is offered one byte less than the
    // buffer holds, which leaves room for the zero written below.
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(source, text.data(), text.size() - 1);
    if (length < 0)
        return SysError(errno, "Cannot read the link", source);
    text[static_cast<size_t>(length)] = '\0';
    ::unlink(target.c_str());
    if (::symlink(text.data(), target.c_str()) != 0)
        return SysError(errno, "Cannot make the link", target.c_str());
    return CZuError::Success();
}

// Copies the bytes of the file `source` (never through a link) into a new file `target`.
// `exclusive`: the name must be new; otherwise a file of that name is replaced (never written
// through a link).
CZuError CopyData(const char* source, const std::string& target, bool exclusive) {
    // O_NONBLOCK: a source swapped for a pipe after the caller looked must not hang the copy.
    platform::base::UniqueFd in = platform::base::OpenNoFollow(source, O_RDONLY | O_NONBLOCK);
    if (!in.valid())
        return SysError(errno, "Cannot open", source);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return SysError(errno, "Cannot stat", source);
    // The type is checked on the open descriptor, not on the path, so it describes the very file
    // the bytes will come from, even if the name has been given to something else since the caller
    // looked.
    if (!S_ISREG(info.st_mode))
        return SysError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "Not a file, not copied", source);
    if (!exclusive)
        ::unlink(target.c_str());
    // O_EXCL applies in both modes: a replaced file has been unlinked just above, and if the name
    // is taken again by now, the open fails instead of writing into a stranger's file or through a
    // link. The new file gets 0666 less the umask, not the permissions of the source.
    platform::base::UniqueFd out =
        platform::base::OpenNoFollow(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!out.valid())
        return SysError(errno, "Cannot open", target.c_str());
    char buf[64 * 1024];
    for (;;) {
        size_t n = 0;
        if (const int err = platform::base::ReadAll(in.get(), buf, sizeof buf, &n); err != 0)
            return SysError(err, "Cannot read", source);
        // A count of zero without an error is the end of the source. An empty source stops here on
        // the first round and leaves an empty target.
        if (n == 0)
            break;
        if (const int err = platform::base::WriteAll(out.get(), buf, n); err != 0)
            return SysError(err, "Cannot write", target.c_str());
    }
    // Some file systems report a failed write only on close. Leaving this to the destructor would
    // lose that error, and Copy would rename an incomplete file into place.
    if (const int err = out.Close(); err != 0)
        return SysError(err, "Cannot write", target.c_str());
    return CZuError::Success();
}

}  // namespace

CZuFile::~CZuFile() {
    // An error from closing is lost here; a caller that must know whether its writes succeeded has
    // to call Close itself.
    Close();
}

// The source is left at -1, so just one of the two objects closes the descriptor.
CZuFile::CZuFile(CZuFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CZuFile& CZuFile::operator=(CZuFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file. The file held
    // before is closed first, and an error from that is not reported.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CZuError CZuFile::Open(const char* path, int flags, int mode) {
    if (path == nullptr || *path == '\0')
        return InvalidPath("open");
    // The previous file is closed even if the new one can't be opened, so after a failed Open the
    // object holds no file.
    Close();
    platform::base::UniqueFd fd = platform::base::Open(path, flags, CreationMode(mode));
    if (!fd.valid())
        return SysError(errno, "Cannot open", path);
    m_fd = fd.release();
    return CZuError::Success();
}

CZuError CZuFile::Read(void* buffer, size_t size, size_t* bytesRead) {
    // The count is set before the checks, so it reads 0 and not some old value when the call is
    // refused.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (m_fd < 0)
        return FXErrorUtil::ErrorHResult(EBADF, "Read: file not open", FX_LOCATION);
    if (buffer == nullptr && size > 0)
        return InvalidPath("read buffer");
    if (const int err = platform::base::ReadAll(m_fd, buffer, size, bytesRead); err != 0)
        return FXErrorUtil::ErrnoError(err, "Read", FX_LOCATION);
    return CZuError::Success();
}

CZuError CZuFile::Write(const void* buffer, size_t size, size_t* bytesWritten) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (m_fd < 0)
        return FXErrorUtil::ErrorHResult(EBADF, "Write: file not open", FX_LOCATION);
    if (buffer == nullptr && size > 0)
        return InvalidPath("write buffer");
    if (const int err = platform::base::WriteAll(m_fd, buffer, size, bytesWritten); err != 0)
        return FXErrorUtil::ErrnoError(err, "Write", FX_LOCATION);
    return CZuError::Success();
}

CZuError CZuFile::Seek(int64_t offset, int origin, int64_t* position) {
    if (m_fd < 0)
        return FXErrorUtil::ErrorHResult(EBADF, "Seek: file not open", FX_LOCATION);
    // The origins are translated one by one instead of being passed on, so any other number is
    // refused with EINVAL. In a file of 100 bytes, offset -10 with origin 2 gives position 90.
    const int whence = origin == 0   ? SEEK_SET
                       : origin == 1 ? SEEK_CUR
                       : origin == 2 ? SEEK_END
                                     : -1;
    if (whence < 0)
        return FXErrorUtil::ErrorHResult(EINVAL, "Seek: bad origin", FX_LOCATION);
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (at < 0)
        return FXErrorUtil::ErrnoError(errno, "Seek", FX_LOCATION);
    if (position != nullptr)
        *position = static_cast<int64_t>(at);
    return CZuError::Success();
}

CZuError CZuFile::Close() {
    if (m_fd < 0)
        return CZuError::Success();
    // m_fd is reset before the result is known. Even a failed close is not repeated, since the
    // number may already belong to another file opened elsewhere in the process.
    if (const int err = platform::base::CloseFd(std::exchange(m_fd, -1)); err != 0)
        return FXErrorUtil::ErrnoError(err, "Close", FX_LOCATION);
    return CZuError::Success();
}

bool CZuFile::IsEOF() const {
    if (m_fd < 0)
        return true;
    struct stat st {};
    // A seek by 0 from the current position only asks where it is. At position 100 of 100 bytes
    // this is the end without a read having to fail first, and a position beyond the size counts
    // too. A closed file, or one that can't be asked, such as a pipe, also reports the end, so a
    // loop that runs until the end stops.
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(m_fd, &st) != 0)
        return true;
    return at >= st.st_size;
}

int64_t CZuFile::Tell() const {
    // The result is -1 both for a closed file and when the position can't be determined.
    return m_fd < 0 ? -1 : static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR));
}

CZuError CZuFile::Stat(const char* path, struct stat* info) {
    if (path == nullptr || info == nullptr)
        return InvalidPath("stat");
    if (::stat(path, info) != 0)
        return SysError(errno, "Cannot stat", path);
    return CZuError::Success();
}

CZuError CZuFile::Lstat(const char* path, struct stat* info) {
    if (path == nullptr || info == nullptr)
        return InvalidPath("lstat");
    if (::lstat(path, info) != 0)
        return SysError(errno, "Cannot stat", path);
    return CZuError::Success();
}

CZuError CZuFile::Copy(const char* source, const char* destination) {
    return Copy(source, destination, nullptr);
}

CZuError CZuFile::Copy(const char* source, const char* destination, const char* temporary) {
    if (source == nullptr || destination == nullptr || *source == '\0' || *destination == '\0') {
        return InvalidPath("copy");
    }
    struct stat src {};
    // lstat keeps a link recognisable as a link, and that decides between copying its text and
    // copying bytes.
    if (::lstat(source, &src) != 0)
        return SysError(errno, "Cannot open", source);
    if (S_ISDIR(src.st_mode))
        return SysError(EISDIR, "Cannot copy a folder", source);
    if (!S_ISREG(src.st_mode) && !S_ISLNK(src.st_mode))
        return SysError(EINVAL, "Neither a file nor a link, not copied", source);
    // The destination is compared as the copy would reach it: through links for a file (writing
    // a file onto a link to itself), without for a link.
    struct stat dst {};
    const int reached =
        S_ISLNK(src.st_mode) ? ::lstat(destination, &dst) : ::stat(destination, &dst);
    // Device and inode together identify a file whatever its name, so two hard links to one file
    // also count as the same. A destination that doesn't exist makes `reached` non-zero and
    // passes.
    if (reached == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        return FXErrorUtil::ErrorHResult(
            EINVAL, std::string("Cannot copy [") + source + "] onto itself", FX_LOCATION);
    }
    const std::string beside =
        temporary != nullptr ? std::string(temporary) : TemporaryBeside(destination);
    // A generated name must be new, so finding it taken is an error; a name given by the caller
    // may be a leftover of an earlier copy and is replaced.
    CZuError copied = S_ISLNK(src.st_mode) ? CopyLinkText(source, beside)
                                           : CopyData(source, beside, temporary == nullptr);
    // rename swaps the name in one step and acts on a link at the destination itself, not on its
    // target. It runs only after the data has been written and closed without error.
    if (copied.IsSuccess() && ::rename(beside.c_str(), destination) != 0)
        copied = SysError(errno, "Cannot rename [" + beside + "] to", destination);
    if (copied.IsError())
        ::unlink(beside.c_str());  // a cut copy never takes the destination's name
    return copied;
}

CZuError CZuFile::Delete(const char* path, bool /*force*/) {
    if (path == nullptr || *path == '\0')
        return InvalidPath("delete");
    if (::unlink(path) != 0)
        return SysError(errno, "Cannot delete", path);
    return CZuError::Success();
}

CZuError CZuFile::Chmod(const char* path, unsigned mode) {
    if (path == nullptr || *path == '\0')
        return InvalidPath("chmod");
    // The mask drops file type bits, so the st_mode from a Stat can be passed in directly: 0100644
    // becomes 0644.
    if (::chmod(path, static_cast<mode_t>(mode & 07777)) != 0) {
        return SysError(errno, "Cannot change the mode of", path);
    }
    return CZuError::Success();
}
