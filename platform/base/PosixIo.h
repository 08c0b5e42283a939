// POSIX file I/O for the whole code base, in one place: the owner of a file descriptor, reads and
// writes that neither stop at a signal nor take a short count for the whole, opening without
// following a symbolic link, an flock that waits through signals, and owners for DIR* and FILE*.
//
// Every other file goes through these rather than calling read(2), write(2) or close(2) in a loop
// of its own. Results are errno values (0 for success) so that callers keep building their own
// error types (CZuError, QdsStatus, the media statuses) from the cause the system gave.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"

namespace platform::base {

// Owns one file descriptor and closes it when it goes. Not copyable: two owners would close one
// descriptor twice, the second time perhaps one that another thread opened meanwhile.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UPD_EXPORT ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno of close(2). The descriptor is gone either way (on Linux even
    // after EINTR, which therefore counts as closed); a file written through it may have lost
    // data when this fails, so writers check it.
    int Close() noexcept;

  private:
    int m_fd = -1;
};

// close(2) of a descriptor the caller owns: 0 or errno, EINTR counting as closed (see Close).
int CloseFd(int fd) noexcept;

// One read(2) or write(2), started again when a signal interrupts it before any byte moved.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);
ssize_t WriteSome(int fd, const void* data, std::size_t size);

// Reads until `size` bytes arrived or the end of the file: 0 or errno. `*done` (when given) gets
// the bytes read, also on failure; fewer than `size` with 0 means the file ended.
int ReadAll(int fd, void* buffer, std::size_t size, std::size_t* done = nullptr);
// Appends everything up to the end of the file to `text`: 0 or errno.
int ReadToEnd(int fd, std::string& text);
// Writes every byte: 0 or errno; EIO when write(2) moves nothing without saying why. `*done`
// (when given) gets the bytes written, also on failure.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t* done = nullptr);
UPD_EXPORT int WriteAll(int fd, std::string_view data);

// open(2) with O_CLOEXEC added; an invalid holder with errno set on failure.
UniqueFd Open(const char* path, int flags, mode_t mode = 0);
// openat(2) with O_CLOEXEC added: `path` relative to the folder `folderFd` holds open.
UniqueFd OpenAt(int folderFd, const char* path, int flags, mode_t mode = 0);
// open(2) and openat(2) with O_NOFOLLOW | O_CLOEXEC added: a symbolic link as the last component
// fails (ELOOP) instead of being followed. Links in the folders above are still followed; walk
// from a folder descriptor with OpenAtNoFollow where those matter too.
UPD_EXPORT UniqueFd OpenNoFollow(const char* path, int flags, mode_t mode = 0);
UniqueFd OpenAtNoFollow(int folderFd, const char* name, int flags, mode_t mode = 0);

// Durable writes. A file renamed into place is only as lasting as what reached the disk: after a
// power cut the new name may be there with empty or partial data unless the file was flushed
// before the rename, and the rename itself (or a name created or removed) may be undone unless
// the folder holding the name was flushed after it. Whatever a later step relies on (a record in
// the database, the removal of a source, a journal a resumed run reads) waits for these.

// fsync(2) of an open descriptor, started again when a signal interrupts it: 0 or errno.
int SyncFd(int fd);
// fsync(2) of the folder that holds `path` (the folder of its last component, "." for a bare
// name), so that names created, renamed or removed in it last: 0 or errno.
int SyncFolderOf(const std::string& path);
// Replaces the file `path` with `data` so that a stop at any moment (a kill, a power cut) leaves
// either the old file or the whole new one, and once it returns 0 the new one is on the disk:
// written to `temporary` (the caller's name for it, in the same folder, so that the caller's
// clean-up knows its leftovers; a file or link of that name is replaced, never written through),
// flushed, renamed over `path`, and the folder flushed. `mode` is that of a new file (the umask
// applies). 0 or errno; on failure the temporary is removed and `path` is as it was.
int ReplaceFileDurably(const std::string& path, std::string_view data, mode_t mode,
                       const std::string& temporary);

// flock(2) that waits through signals: 0 or errno (EWOULDBLOCK for LOCK_NB on a held lock).
UPD_EXPORT int LockFd(int fd, int operation);

struct DirCloser {
    void operator()(DIR* dir) const noexcept;
};
// Owns an open folder listing.
using DirHolder = std::unique_ptr<DIR, DirCloser>;

// opendir(3); null with errno set on failure.
DirHolder OpenDir(const char* path);
// fdopendir(3) on `folder`, which the listing then owns; on failure the descriptor is closed and
// errno set.
DirHolder OpenDir(UniqueFd folder);
// The names a listing holds from where it stands, without "." and "..", in the order the system
// gives them: 0 or errno.
int ReadNames(DIR* dir, std::vector<std::string>& names);

struct FileCloser {
    void operator()(std::FILE* file) const noexcept;
};
// Owns a stdio stream; closing it flushes what was buffered.
using FileHolder = std::unique_ptr<std::FILE, FileCloser>;

// fopen(3) with the stream's descriptor closed on exec; null with errno set on failure.
FileHolder OpenFile(const char* path, const char* mode);

}  // namespace platform::base
