// The binary sets a cache serves for one OS, read from the install map of its service pack's
// first update or, without one, of its first loose update.
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::BinarySet;
using UpdatePatches::File;
using UpdatePatches::ServicePack;
using UpdatePatches::SingleUpdate;

// Appends to the caller's list and keeps what it already holds; every failure returns before
// anything is added. An update without binary sets still counts as success.
bool QDUpdateCache::getBsNameListFromCache(std::string cacheFolder, int osId,
                                           std::vector<BinarySet>* binarySets) {
    const long job = static_cast<long>(m_jobId);
    if (binarySets == nullptr) {
        m_event.DebugLvl("getBsNameListFromCache", 0, job, "No list was given for the binary sets");
        return false;
    }
    _SPVersion version;
    ServicePack servicePack;
    std::vector<File> mapFiles;
    // This load must succeed even when a loose update is used in the end, because its version and
    // update list decide which source is read. A failure here does not fall back to the loose
    // updates.
    if (!LoadSPInstallMap(cacheFolder + "/" + "ServicePacks", osId, version, servicePack,
                          mapFiles)) {
        m_event.DebugLvl("getBsNameListFromCache", 1, job,
                         "Failed to read SP info from cache for osid %d", osId);
        return false;
    }
    SingleUpdate chosen;
    const std::vector<CNMessageBase>* spUpdates = servicePack.GetObjectList(ServicePack::kUpdates);
    // Major number 0 is handled as having no service pack. The list pointer can be null, so it is
    // tested before front() is called, and only the first update is read.
    if (version.getMajorNum() != 0 && spUpdates != nullptr && !spUpdates->empty()) {
        chosen = SingleUpdate(spUpdates->front());
    } else {
        const std::string updates = cacheFolder + "/" + "Updates";
        if (IsFolderEmpty(updates.c_str())) {
            m_event.DebugLvl("getBsNameListFromCache", 1, job,
                             "Updates are not present. Failed to calcuate the binaryset names for "
                             "os id %d",
                             osId);
            return false;
        }
        std::list<std::string> folders;
        GetFolderList(updates.c_str(), folders);
        // The folder can hold entries and still yield no names, so the test above does not replace
        // this one; front() on an empty list would be undefined.
        if (folders.empty()) {
            m_event.DebugLvl("getBsNameListFromCache", 1, job,
                             "Updates list is empty. Failed to calcuate the binaryset names for "
                             "os id %d",
                             osId);
            return false;
        }
        // The service pack load used the same vector, so its entries are dropped before the loose
        // update's files are read into it. The file list itself is not handed to the caller.
        mapFiles.clear();
        if (!LoadSingleUpdateInstallMap(updates, osId, folders.front(), chosen, mapFiles)) {
            m_event.DebugLvl("getBsNameListFromCache", 1, job,
                             "Failed to read update %s info from cache for osid %d",
                             folders.front().c_str(), osId);
            return false;
        }
    }
    std::vector<BinarySet> sets;
    chosen.GetObjectList(SingleUpdate::kBinarySets, sets);
    binarySets->insert(binarySets->end(), sets.begin(), sets.end());
    return true;
}
