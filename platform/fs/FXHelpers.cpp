/*
 * Tests paths, creates folder chains and removes old entries from one folder. The removal lists
 * the folder through CZuDirectory, filters by time and kind, and keeps the first error while it
 * goes on.
 */
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/base/FXErrorUtil.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/FXFile.h"
#include "platform/fs/FXFolder.h"
#include "platform/fs/FXPath.h"

bool FXPath::DoesPathExist(const char* path) {
    struct stat st {};
    return path != nullptr && *path != '\0' && ::stat(path, &st) == 0;
}

CZuError FXFolder::CreateFoldersIteratively(const char* path) {
    return CZuDirectory::Create(path, true);
}

CZuError FXFile::DeleteMatchingFilesOlderThan(const char* folder, const char* pattern,
                                              int64_t cutoff, int kind) {
    if (folder == nullptr || *folder == '\0' || pattern == nullptr) {
        return FXErrorUtil::ErrorHResult(
            EINVAL, "DeleteMatchingFilesOlderThan: no folder or pattern", FX_LOCATION);
    }
    CZuDirectory dir;
    if (CZuError e = dir.Open(folder, pattern); e.IsError()) {
        return e.GetErrorCode() == ENOENT ? CZuError::Success() : e;
    }
    CZuError first;
    SZuDirEntry entry;
    bool end = false;
    while (dir.GetEntry(entry, end).IsSuccess() && !end) {
        const std::string path = std::string(folder) + "/" + entry.name;
        struct stat st {};
        // lstat gives a link's own time, not its target's. With a cutoff of 1000 an entry of 999
        // goes and one of 1000 stays.
        if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec >= cutoff)
            continue;
        // Taken from lstat because entry.isFolder is also true for a link to a folder; such a link
        // must count as a file and not reach the recursive Remove.
        const bool isFolder = S_ISDIR(st.st_mode);
        if (isFolder ? (kind & kFolders) == 0 : (kind & kFiles) == 0)
            continue;
        CZuError e =
            isFolder ? CZuDirectory::Remove(path.c_str(), true) : CZuFile::Delete(path.c_str());
        if (e.IsError() && first.IsSuccess())
            first = e;
    }
    return first;
}
