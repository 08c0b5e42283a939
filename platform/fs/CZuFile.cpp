#include "platform/fs/CZuFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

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
    if ((mode & ~(kRead | kWrite)) != 0)
        return static_cast<mode_t>(mode & 07777);
    return (mode & kWrite) != 0 ? 0666 : 0444;
}

CZuError InvalidPath(const char* what) {
    return FXErrorUtil::ErrorHResult(EINVAL, std::string(what) + ": no path given", FX_LOCATION);
}

}  // namespace

CZuFile::~CZuFile() {
    Close();
}

CZuFile::CZuFile(CZuFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CZuFile& CZuFile::operator=(CZuFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CZuError CZuFile::Open(const char* path, int flags, int mode) {
    if (path == nullptr || *path == '\0')
        return InvalidPath("open");
    Close();
    platform::base::UniqueFd fd = platform::base::Open(path, flags, CreationMode(mode));
    if (!fd.valid())
        return SysError(errno, "Cannot open", path);
    m_fd = fd.release();
    return CZuError::Success();
}

CZuError CZuFile::Read(void* buffer, size_t size, size_t* bytesRead) {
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
    if (const int err = platform::base::CloseFd(std::exchange(m_fd, -1)); err != 0)
        return FXErrorUtil::ErrnoError(err, "Close", FX_LOCATION);
    return CZuError::Success();
}

bool CZuFile::IsEOF() const {
    if (m_fd < 0)
        return true;
    struct stat st {};
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(m_fd, &st) != 0)
        return true;
    return at >= st.st_size;
}

int64_t CZuFile::Tell() const {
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
    if (source == nullptr || destination == nullptr || *source == '\0' || *destination == '\0') {
        return InvalidPath("copy");
    }
    CZuFile in;
    if (CZuError e = in.Open(source, O_RDONLY); e.IsError())
        return e;
    struct stat src {};
    if (::fstat(in.m_fd, &src) != 0)
        return SysError(errno, "Cannot stat", source);
    if (S_ISDIR(src.st_mode))
        return SysError(EISDIR, "Cannot copy a folder", source);
    struct stat dst {};
    if (::stat(destination, &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        return FXErrorUtil::ErrorHResult(
            EINVAL, std::string("Cannot copy [") + source + "] onto itself", FX_LOCATION);
    }
    CZuFile out;
    if (CZuError e = out.Open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666); e.IsError()) {
        return e;
    }
    char buf[64 * 1024];
    for (;;) {
        size_t n = 0;
        CZuError e = in.Read(buf, sizeof buf, &n);
        if (e.IsSuccess() && n > 0)
            e = out.Write(buf, n);
        if (e.IsSuccess() && n == 0)
            e = out.Close();
        if (e.IsError()) {
            out.Close();
            ::unlink(destination);  // a cut copy must not pass for the file
            return e;
        }
        if (n == 0)
            return CZuError::Success();
    }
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
    if (::chmod(path, static_cast<mode_t>(mode & 07777)) != 0) {
        return SysError(errno, "Cannot change the mode of", path);
    }
    return CZuError::Success();
}
