// Bringing the cumulative update pack folder of a client cache's loose updates to the pack
// number of a cache request: the highest pack folder present takes the requested number.
//
// The folder is renamed in one step, so that a process stopped at any moment leaves it whole
// under its old name or its new one: a part-filled folder under the requested name would count as
// that pack and block every later rename. Where the file system refuses to rename a folder in
// place (EXDEV, as an overlay file system answers for a folder of its lower layer), it is copied
// beside the target under a name that is no pack folder's, renamed into place once complete, and
// only then is the old folder removed; the next try replaces a copy that a stop left beside.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::CacheOpReq;
using UpdatePatches::RemClientInfo;

namespace {

std::string PackFolder(const std::string& looseUpdates, long long number) {
    std::string folder = looseUpdates + "/CU" + std::to_string(number);
    UnixPath(folder);
    return folder;
}

// Renames `source` to `target` (both in `looseUpdates`) whole; false with the system error in
// `error`.
bool RenamePackFolder(const std::string& looseUpdates, const std::string& source,
                      const std::string& target, int& error) {
    if (std::rename(source.c_str(), target.c_str()) == 0)
        return true;
    error = errno;
    if (error != EXDEV)
        return false;
    const std::string beside =
        looseUpdates + "/." + target.substr(target.rfind('/') + 1) + ".renaming";
    DeleteDir(beside);
    if (!copyDirectory(source.c_str(), beside.c_str(), false) ||
        std::rename(beside.c_str(), target.c_str()) != 0) {
        error = errno != 0 ? errno : EIO;
        DeleteDir(beside);
        return false;
    }
    error = 0;
    DeleteDir(source);
    return true;
}

}  // namespace

bool QDUpdateCache::RenameUpdatePackDirOnClientCache(CacheOpReq* request) {
    static const char* const kTag = "[RenameUpdatePackDirOnClientCache]";
    const long job = static_cast<long>(m_jobId);
    const CNMessageBase* info =
        request != nullptr ? request->GetObject(CacheOpReq::kRemClientInfo) : nullptr;
    const CNMessageBase* version =
        info != nullptr ? info->GetObject(RemClientInfo::kVersion) : nullptr;
    const CNMessageBase* pack =
        version != nullptr
            ? version->GetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion)
            : nullptr;
    const long long requested =
        pack != nullptr ? pack->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0) : 0;
    if (requested < 1) {
        m_event.DebugLvl(kTag, 2, job,
                         "Update pack directory rename check not required as update pack number "
                         "is not set in cache request");
        return true;
    }
    // The cache path is outside input: only this cache's own root is worked on.
    std::string root, why;
    if (!upd::cache::AcceptCacheRoot(info->GetStringOr(RemClientInfo::kCachePath), root, why)) {
        m_event.DebugLvl(kTag, 0, job, "Refusing to rename update pack directory: %s", why.c_str());
        return false;
    }
    std::string looseUpdates =
        root +
        GetLooseUpdateFolderNew(static_cast<int>(info->GetIntOr(RemClientInfo::kOsId, 0)), false);
    UnixPath(looseUpdates);
    if (QDInstallCommonUtils::QDInstallAccess(looseUpdates.c_str(), 0) != 0) {
        m_event.DebugLvl(kTag, 2, job,
                         "Update pack directory rename check not required as loose updates "
                         "directory [%s] does not exists in client cache",
                         looseUpdates.c_str());
        return true;
    }
    const std::string target = PackFolder(looseUpdates, requested);
    if (QDInstallCommonUtils::QDInstallAccess(target.c_str(), 0) == 0) {
        m_event.DebugLvl(kTag, 2, job,
                         "Update pack directory rename check not required as client cache "
                         "already contains directory [%s]",
                         target.c_str());
        return true;
    }
    std::list<std::string> names;
    if (!GetFolderList(looseUpdates.c_str(), names))
        return true;
    long long highest = 0;
    for (const std::string& name : names) {
        m_event.DebugLvl(kTag, 10, job, "Checking if [%s] is update pack", name.c_str());
        if (!name.starts_with("CU") || name.size() < 3)
            continue;
        const long long number = std::atoll(name.c_str() + 2);
        if (number <= 0)
            continue;
        m_event.DebugLvl(kTag, 10, job, "[%s] is update pack directory", name.c_str());
        if (number > highest) {
            highest = number;
            m_event.DebugLvl(kTag, 10, job, "Setting [%s] as highest update pack", name.c_str());
        }
    }
    if (highest == 0 || highest == requested)
        return true;
    m_event.DebugLvl(kTag, 10, job, "Highest update pack found on client cache is [%s%d]", "CU",
                     static_cast<int>(highest));
    const std::string source = PackFolder(looseUpdates, highest);
    int error = 0;
    if (!RenamePackFolder(looseUpdates, source, target, error)) {
        m_event.DebugLvl(kTag, 0, job, "Failed to rename directory [%s] to [%s]", source.c_str(),
                         target.c_str());
        m_event.DebugLvl(kTag, 1, job, "The rename failed with error [%d:%s]", error,
                         std::strerror(error));
        return false;
    }
    m_event.DebugLvl(kTag, 1, job, "Successfully renamed directory [%s] to [%s]", source.c_str(),
                     target.c_str());
    return true;
}
