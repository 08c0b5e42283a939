/*
 * Flushes single files, folder trees or a whole file system to the disk and returns 0 or an errno.
 * FlushTree hands a folder to the recursive FlushBelow and anything else to FlushPath, which opens
 * and syncs one path for both. An error on one entry of a tree is noted and the walk goes on.
 */
#include "platform/fs/DiskFlush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/fs/CZuDirectory.h"

namespace platform::fs {

namespace {

// Folders nested deeper than a walk goes are not flushed (and not walked).
int FlushBelow(const std::string& folder, int level) {
    int first = 0;
    auto keep = [&first](int err) {
        if (first == 0)
            first = err;
    };
    // The inner block closes the folder before the walk goes down, so a deep tree does not hold a
    // descriptor open for each level.
    std::vector<std::string> names;
    {
        base::DirHolder dir =
            base::OpenDir(base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY));
        if (!dir)
            return errno;
        keep(base::ReadNames(dir.get(), names));
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            keep(errno);
        } else if (S_ISDIR(info.st_mode)) {
            // The root is level 0. A subfolder met at level kMaxWalkDepth is not entered but noted
            // as ELOOP, and its siblings are still flushed.
            keep(level < CZuDirectory::kMaxWalkDepth ? FlushBelow(path, level + 1) : ELOOP);
        } else if (S_ISREG(info.st_mode)) {
            keep(FlushPath(path));
        }
    }
    keep(FlushPath(folder));
    return first;
}

}  // namespace

int FlushPath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode))
        return 0;
    // O_NONBLOCK: a pipe put in the file's place must not hang the flush.
    const base::UniqueFd fd = base::OpenNoFollow(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fd.valid())
        return errno;
    return base::SyncFd(fd.get());
}

int FlushTree(const std::string& root) {
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? FlushBelow(root, 0) : FlushPath(root);
}

int FlushFileSystem(int fd) {
    while (::syncfs(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool FileSystemFlushTellsErrors() {
    struct utsname system {};
    int major = 0;
    int minor = 0;
    // A release "5.8.0-x" scans as 5 and 8 and gives true; the minor number matters only for major
    // 5.
    return ::uname(&system) == 0 && std::sscanf(system.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
}

// Offset 0 with length 0 covers the file up to its end.
void StartWriteback(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace platform::fs
