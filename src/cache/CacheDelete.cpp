// Deleting what a cache listing names from a cache of the old layouts (QDUpdates/<release>/<OS
// folder>/ServicePacks and .../Updates, the Unix systems grouped under "Unix").
//
// Names in a listing may come from another machine, and they become folder names to delete: the
// whole listing is checked before anything is removed, and a name that is not a single folder
// name refuses the whole deletion. A Unix OS shares the "Unix" group folder with every other Unix
// OS: its service pack is removed as its own sub-folder of each service pack
// (ServicePacks/SP<v>/Updates/<OS name>), never as the group's whole "ServicePacks" folder.
// Folders are pruned only when they are really empty, so that nothing the listing does not name is
// removed with them.
#include <list>

#include "src/cache/ListingRules.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"

namespace {

bool IsSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

bool QDUpdateCache::DeleteCache(CacheProp cache, UpdatesAtCache* listing) {
    static const char* const kFunction = "QDUpdateCache::DeleteCache";
    const long jobId = static_cast<long>(m_jobId);
    if (listing == nullptr) {
        return true;
    }
    SetOSTypesInfo();  // the OS names below come from it
    // Check everything first: a refused listing removes nothing.
    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0) {
            continue;
        }
        if (GetRelNameFromId(release.m_releaseId).empty()) {
            m_event.DebugLvl(kFunction, 0, jobId,
                             "Refusing to delete: release id [%d] is not a supported release",
                             release.m_releaseId);
            return false;
        }
        for (int k = 0; k < cache::OSEntriesOf(release.m_releaseId); ++k) {
            for (const std::string& name : release.m_updatesForOS[k].m_additionalUpdates) {
                if (!IsSingleComponent(name)) {
                    m_event.DebugLvl(kFunction, 0, jobId,
                                     "Refusing to delete: update name [%s] is not a folder name",
                                     name.c_str());
                    return false;
                }
            }
        }
    }

    auto remove = [&](const std::string& path, const char* success, const char* failure) {
        if (DeleteDir(path)) {
            m_event.DebugLvl(kFunction, 1, jobId, success, path.c_str());
            return true;
        }
        m_event.DebugLvl(kFunction, 1, jobId, failure, path.c_str());
        return false;
    };
    // Removes the folder when it is empty or missing.
    auto prune = [&](const std::string& path) {
        if (IsFolderEmpty(path.c_str())) {
            return remove(path, "Successfully removed %s", "Failed to remove %s");
        }
        return true;
    };

    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0) {
            continue;
        }
        const int releaseId = release.m_releaseId;
        for (int k = 0; k < cache::OSEntriesOf(releaseId); ++k) {
            const UpdatesForOS& entry = release.m_updatesForOS[k];
            if (entry.m_osId == 0 || entry.m_osId == 5) {
                continue;
            }
            // A Unix OS's part of the group folder is named after the OS: an id without a name
            // in the OS table names nothing that can be removed.
            const char* osName = GetOSNameFromId(entry.m_osId);
            if (osName == nullptr || osName[0] == '\0') {
                m_event.DebugLvl(kFunction, 0, jobId,
                                 "Skipping OS id [%d]: it has no name in the OS table",
                                 entry.m_osId);
                continue;
            }
            std::string osFolder;
            if (!FindPathForMainOS(releaseId, entry.m_osId, osFolder)) {
                continue;
            }
            osFolder = cache.m_cachePath + osFolder;
            UnixPath(osFolder);
            const std::string servicePacks = osFolder + "/ServicePacks";
            if (!entry.m_spUpdates.empty()) {
                if (!IsUnix(entry.m_osId)) {
                    if (!remove(servicePacks, "Successfully removed Feature Release <%s>",
                                "Failed to remove Feature Release <%s>")) {
                        return false;
                    }
                } else {
                    // Only this OS's part of each service pack of the Unix group.
                    std::list<std::string> spFolders;
                    GetFolderList(servicePacks.c_str(), spFolders);
                    for (const std::string& sp : spFolders) {
                        if (sp.rfind("SP", 0) != 0) {
                            continue;
                        }
                        const std::string spFolder = servicePacks + "/" + sp;
                        std::string part = spFolder;
                        part.append("/Updates/").append(osName);
                        if (!remove(part, "Successfully removed Feature Release <%s>",
                                    "Failed to remove Feature Release <%s>") ||
                            !prune(spFolder + "/Updates") || !prune(spFolder)) {
                            return false;
                        }
                    }
                    if (!prune(servicePacks)) {
                        return false;
                    }
                }
            }
            std::string updates = cache.m_cachePath;
            if (!entry.m_additionalUpdates.empty() &&
                FindPathForOS(releaseId, entry.m_osId, 1, updates)) {
                UnixPath(updates);
                for (const std::string& name : entry.m_additionalUpdates) {
                    if (!remove(updates + "/" + name, "Successfully removed Update from cache <%s>",
                                "Failed to remove Update from cache <%s>")) {
                        return false;
                    }
                }
                if (!prune(updates)) {
                    return false;
                }
            }
            if (IsFolderEmpty(servicePacks.c_str()) &&
                IsFolderEmpty((osFolder + "/Updates").c_str())) {
                if (!prune(servicePacks) || !prune(osFolder + "/Updates") || !prune(osFolder)) {
                    return false;
                }
            }
        }
        std::string releaseFolder = cache.m_cachePath + "/QDUpdates/" + GetRelNameFromId(releaseId);
        UnixPath(releaseFolder);
        if (!prune(releaseFolder)) {
            return false;
        }
    }
    return true;
}
