// A file opened for reading or writing, and the path operations on single files. Every operation
// reports through a CZuError; nothing throws. The file is closed when the object goes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/base/CZuError.h"

class CZuFile {
  public:
    CZuFile() = default;
    ~CZuFile();
    CZuFile(const CZuFile&) = delete;
    CZuFile& operator=(const CZuFile&) = delete;
    CZuFile(CZuFile&& other) noexcept;
    CZuFile& operator=(CZuFile&& other) noexcept;

    // Opens with the open(2) flags (0 read-only, 65 write-only and create, ...). `mode` gives the
    // permissions of a file that is created: 256 (read) and 128 (write) in the suite's form
    // (read-write gives 0666 before the umask, read alone 0444), or any other value as POSIX
    // permission bits.
    CZuError Open(const char* path, int flags, int mode = 0666);
    // Reads until `size` bytes are read or the end of the file; `bytesRead` tells how many.
    CZuError Read(void* buffer, size_t size, size_t* bytesRead = nullptr);
    // Writes all `size` bytes or reports why it could not.
    CZuError Write(const void* buffer, size_t size, size_t* bytesWritten = nullptr);
    // origin 0 from the start, 1 from the current position, 2 from the end.
    CZuError Seek(int64_t offset, int origin, int64_t* position = nullptr);
    CZuError Close();

    bool IsOpen() const { return m_fd >= 0; }
    // True once the position has reached the size of the file (an empty file is at its end).
    bool IsEOF() const;
    bool Eof() const { return IsEOF(); }
    int64_t Tell() const;

    // stat(2) of the path (links followed); the mode has 0x4000 for folders, 0x8000 for files.
    static CZuError Stat(const char* path, struct stat* info);
    static CZuError Stat(const char* path, struct stat& info) { return Stat(path, &info); }
    // The same without following a final symbolic link.
    static CZuError Lstat(const char* path, struct stat* info);
    // Copies a file to the destination through a temporary file beside it that is renamed into
    // place once every byte is written: the destination is at every moment either what it was
    // or the whole copy, never a copy cut off by a kill or a full disk. A symbolic link is
    // copied as a link with the same text, never read through; a source that is neither a file
    // nor a link is refused (a folder with EISDIR, anything else with EINVAL), and so is a copy
    // of a file onto itself (EINVAL). A link at the destination is replaced, never written
    // through. The data is not flushed to the disk (platform/fs/DiskFlush.h does that).
    //
    // The temporary is "<destination>.<process id>.<n>.copying", unique within the process; with
    // `temporary` the caller names it (a file of that name is replaced), so that it can tell its
    // own leftovers from others'. It is removed when the copy fails.
    static CZuError Copy(const char* source, const char* destination);
    static CZuError Copy(const char* source, const char* destination, const char* temporary);
    // Deletes a file or a symbolic link (never its target); `force` is accepted for callers.
    static CZuError Delete(const char* path, bool force = false);
    static CZuError Chmod(const char* path, unsigned mode);

  private:
    int m_fd = -1;
};
