// Deleting a list of files below a folder, and pruning the folders a deletion leaves empty.
//
// The names come from the central server's delete request: each is deleted only when it is a
// relative name that lies below this cache's configured root (or its additional-sync folder)
// through no link (DeletionPaths.h); a refused name counts as a failure and is reported with the
// files that stayed. Pruning decides by the entries a folder holds, never by the bytes below it,
// and never removes the configured cache root itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/PosixIo.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/deletion/DeletionPaths.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::File;

namespace {

bool IsFolderNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ExistsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool QDUpdateCache::DeleteFilesFromVec(std::string folder, std::vector<File> files) {
    const char* fn = "QDUpdateCache::DeleteFilesFromVec";
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(folder);
    if (files.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "File vector to be deleted is empty");
        return true;
    }
    std::string why;
    const std::string root = upd::cache::DeletionRootFor(folder, why);
    if (root.empty()) {
        m_event.DebugLvl(fn, 0, jobId, "Refusing to delete files from [%s]: %s", folder.c_str(),
                         why.c_str());
        return false;
    }
    std::vector<std::string> failed;
    for (const File& file : files) {
        const std::string name = file.GetStringOr(File::kName);
        std::string path = folder + "/" + name;
        UnixPath(path);
        if (!upd::cache::IsSafeRelativeName(name) ||
            !upd::cache::IsDeletableBelow(root, path, why)) {
            if (why.empty()) {
                why = "not a relative name without \".\" or \"..\"";
            }
            m_event.DebugLvl(fn, 0, jobId, "Refusing to delete file [%s]: %s", path.c_str(),
                             why.c_str());
            failed.push_back(path);
            why.clear();
            continue;
        }
        // A link is present as a link: it is removed itself, never what it points to.
        if (!ExistsNoFollow(path)) {
            continue;
        }
        std::string error;
        const bool removed =
            IsFolderNoFollow(path) ? DeleteDir(path, error) : ::unlink(path.c_str()) == 0;
        if (!removed) {
            m_event.DebugLvl(fn, 1, jobId, "Failed to delete file [%s], Error code [%d]",
                             path.c_str(), errno);
            failed.push_back(path);
            continue;
        }
        m_event.DebugLvl(fn, 1, jobId, "Deleted file [%s]", path.c_str());
    }
    if (failed.empty()) {
        return true;
    }
    m_event.DebugLvl(fn, 0, jobId, "Failed to Delete following files from Local Cache: ");
    for (const std::string& path : failed) {
        m_event.DebugLvl(fn, 0, jobId, "%s", path.c_str());
    }
    if (!DeleteFolderIfEmpty(folder)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to delete empty folders recursively from [%s]",
                         folder.c_str());
    }
    return false;
}

bool QDUpdateCache::DeleteFolderIfEmpty(std::string folder) {
    const char* fn = "QDUpdateCache::DeleteFolderIfEmpty";
    const long jobId = static_cast<long>(m_jobId);
    // A link to a folder is not a folder of this tree: it is neither walked nor removed.
    UnixPath(folder);
    if (folder.empty() || !IsFolderNoFollow(folder)) {
        return true;
    }
    std::vector<std::string> names;
    {
        const platform::base::DirHolder dir = platform::base::OpenDir(folder.c_str());
        if (!dir) {
            m_event.DebugLvl(fn, 1, jobId, "Failed to open directory [%s]. Error: [%d]",
                             folder.c_str(), errno);
            return false;
        }
        if (const int error = platform::base::ReadNames(dir.get(), names); error != 0) {
            m_event.DebugLvl(fn, 1, jobId, "Failed to open directory [%s]. Error: [%d]",
                             folder.c_str(), error);
            return false;
        }
    }
    size_t remaining = names.size();
    for (const std::string& name : names) {
        const std::string child = folder + "/" + name;
        if (name.front() == '.' || !IsFolderNoFollow(child)) {
            continue;
        }
        if (!DeleteFolderIfEmpty(child)) {
            return false;
        }
        if (!ExistsNoFollow(child)) {
            --remaining;
        }
    }
    // Empty means without any entry: a zero-length file is content like any other.
    if (remaining > 0) {
        return true;
    }
    if (upd::cache::IsConfiguredCacheRoot(folder)) {
        m_event.DebugLvl(fn, 2, jobId, "Keeping the empty cache root [%s]", folder.c_str());
        return true;
    }
    if (::rmdir(folder.c_str()) != 0) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to remove empty directory [%s] with errno [%d]",
                         folder.c_str(), errno);
        return false;
    }
    m_event.DebugLvl(fn, 1, jobId, "Deleted empty directory [%s]", folder.c_str());
    return true;
}
