// DeleteDir and RemoveDir of FileHelpers.h. The removal works on the entries themselves
// (lstat): a symbolic link is removed as a link, and nothing it points to is touched.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PosixIo.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"

namespace {

void RemoveEntry(EvDebug& log, const std::string& path, bool folder) {
    if ((folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0)
        log.Debug("[RemoveDirUnix]", "Error deleting [%s], errno [%d]", path.c_str(), errno);
}

// Removes a file or link, or a folder's contents and, with `removeTop`, the folder. Paths are
// std::string, so there is no length below the system's own limit.
bool RemoveDirUnix(EvDebug& log, const std::string& path, std::string& error, bool removeTop) {
    struct stat info {};
    // lstat describes a link itself, so a link to a folder takes the branch for files below and is
    // unlinked.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        RemoveEntry(log, path, false);
        return true;
    }
    platform::base::DirHolder dir = platform::base::OpenDir(path.c_str());
    if (!dir)
        return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // therefore has to be 0 before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Following "." would repeat the same folder without end, and ".." would leave the tree.
        if (name == "." || name == "..")
            continue;
        const std::string entryPath = path + "/" + name;
        struct stat entryInfo {};
        if (::lstat(entryPath.c_str(), &entryInfo) != 0) {
            log.Debug("[RemoveDirUnix]", "Error while executing stat on [%s], errno [%d]",
                      entryPath.c_str(), errno);
            return false;
        }
        if (S_ISDIR(entryInfo.st_mode)) {
            // The subfolder is emptied and removed before the next entry is read. A false result
            // ends the removal at every level above, and what was deleted by then stays deleted.
            if (!RemoveDirUnix(log, entryPath, error, true)) {
                log.DebugLvl("[RemoveDirUnix]", 1, "Failed to remove [%s], errno [%d]",
                             entryPath.c_str(), errno);
                return false;
            }
        } else if (::unlink(entryPath.c_str()) != 0) {
            // Saved first, because formatting and logging may change errno before the message uses
            // it.
            const int err = errno;
            error = CZuString::Format("Failed to remove [{1}], errno [{2}]", entryPath, err).str();
            log.DebugLvl("[RemoveDirUnix]", 1, "%s", error.c_str());
            return false;
        }
        // The calls made for this entry may have left a value in errno, which the check after the
        // loop would take for a read error.
        errno = 0;
    }
    if (errno != 0) {
        log.Debug("[RemoveDirUnix]", "Error reading the directory [%s], errno [%d]", path.c_str(),
                  errno);
        return false;
    }
    // The folder is closed before it is removed, so its descriptor is not held any longer than the
    // reading needs.
    dir.reset();
    if (removeTop)
        RemoveEntry(log, path, true);
    return true;
}

// Does not follow links, so a link with a missing target still counts as existing and gets removed
// rather than passed over.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool DeleteDir(const std::string& path, std::string& error) {
    // Cleared before the first return, so text from an earlier call cannot be mistaken for a
    // failure of this one.
    error.clear();
    if (!PathExists(path))
        return true;
    EvDebug log;
    return RemoveDirUnix(log, path, error, true);
}

bool DeleteDir(const std::string& path) {
    std::string error;
    return DeleteDir(path, error);
}

int RemoveDir(const char* path, std::string& error) {
    EvDebug log;
    // Null and a missing path count as nothing to remove and give 0.
    if (path == nullptr || !PathExists(path)) {
        log.DebugLvl("RemoveDir", 10, "Folder [%s] does not exist", path != nullptr ? path : "");
        return 0;
    }
    const CZuError e = CZuDirectory::Remove(path, true, false);
    if (e.IsError()) {
        log.Debug("RemoveDir", "Cannot delete folder [%s] with error [%d:%s]", path,
                  static_cast<int>(e.GetErrorCode()), e.GetErrorText().c_str());
        // Written only on failure. Unlike in DeleteDir, `error` is not cleared on success, so
        // callers must go by the returned code.
        error = e.GetErrorText();
        return static_cast<int>(e.GetErrorCode());
    }
    return 0;
}
