// Deleting the obsolete service-pack folders that the central server names by their full paths.
// A path is outside input: only a folder whose name has the form SP<n>_<t>_R<r> and that lies
// below this cache's configured root, reached without links and still there after resolving, is
// removed (a link of that name is removed as a link). Every path is tried; one refused or failed
// path fails the operation.
#include "src/cache/QDUpdateCache.h"
#include "src/cache/deletion/DeletionPaths.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::CacheOpReq;

bool QDUpdateCache::DeleteLocalObsoleteSPMediaCacheContents(CacheOpReq request) {
    const char* fn = "QDUpdateCache::DeleteLocalObsoleteSPMediaCacheContents";
    const long jobId = static_cast<long>(m_jobId);
    std::vector<std::string> folders;
    request.GetStringList(CacheOpReq::kObsoleteSPFolders, folders);
    if (folders.empty()) {
        return true;
    }
    const std::string root = upd::cache::ConfiguredCacheRoot();
    bool allRemoved = true;
    for (std::string folder : folders) {
        UnixPath(folder);
        folder = upd::cache::NormalizedFolder(folder);
        m_event.DebugLvl(fn, 1, jobId, "Trying to delete obsolete servie pack directory [%s]",
                         folder.c_str());
        const std::string name = folder.substr(folder.rfind('/') + 1);
        std::string why;
        if (root.empty()) {
            why = "no cache root is configured on this cache";
        } else if (!upd::cache::IsFeatureReleaseFolderName(name)) {
            why = "its name is not of the form SP<n>_<t>_R<r>";
        } else {
            upd::cache::IsDeletableBelow(root, folder, why);
        }
        if (!why.empty()) {
            m_event.DebugLvl(fn, 0, jobId,
                             "Refusing to delete obsolete servie pack directory [%s]: %s",
                             folder.c_str(), why.c_str());
            allRemoved = false;
            continue;
        }
        std::string error;
        if (!DeleteDir(folder, error)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Deleting obsolete servie pack directory [%s] failed with error [%s]",
                             folder.c_str(), error.c_str());
            allRemoved = false;
            continue;
        }
        m_event.DebugLvl(fn, 1, jobId, "Sucessfully deleted obsolete servie pack directory [%s]",
                         folder.c_str());
    }
    return allRemoved;
}
