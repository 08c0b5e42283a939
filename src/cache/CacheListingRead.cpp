// Listing the QDUpdates tree of a cache: the layout of the releases with ids up to 14 (Unix
// systems grouped under "Unix") and the layout of release 15 (one folder per OS). The path
// layout is described in src/shared/CachePaths.h.
#include <algorithm>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cachereader/ReleaseBuildNumbers.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/locks/QdCriticalSection.h"

using platform::base::IsOlderRelease;
using platform::base::kLastQDUpdatesRelease;

namespace {

// Cache path and built path shared one buffer of 1024 characters; a longer path is refused
// rather than cut, since a cut path names another folder.
constexpr size_t kLongestPath = 1023;

// Stores what one update type of one OS gave: additional updates replace the entry's list; a
// service pack is recorded only when it has updates.
void Store(UpdatesForOS& entry, int updateType, const _SPVersion& sp,
           std::vector<std::string>& updates) {
    // Type 1 is additional updates, any other value a service pack. The names are moved out, so
    // the caller must not use `updates` afterwards; both readers make a new vector for each pass.
    if (updateType == 1) {
        entry.m_additionalUpdates = std::move(updates);
    } else if (!updates.empty()) {
        // Version and names are set together. If the service pack found has no updates, the entry
        // keeps the major of -1 from InitCacheInfo and reads as having no service pack.
        entry.m_spVersion = sp;
        entry.m_spUpdates = std::move(updates);
    }
}

}  // namespace

// Brings a listing to the state that the other members take as "nothing here": release and OS ids
// 0, lists empty, service-pack major -1. Only the major of the version is reset, so that is the
// part to test.
void QDUpdateCache::InitCacheInfo(UpdatesAtCache* listing) {
    if (listing == nullptr) {
        return;
    }
    for (UpdatesForVersion& release : listing->m_updatesForVersion) {
        release.m_releaseId = 0;
        release.m_needOSIds.clear();
        for (UpdatesForOS& entry : release.m_updatesForOS) {
            entry.m_osId = 0;
            // -1 and not 0, because EntryHasContents takes a major of 0 as contents for release
            // ids above 15.
            entry.m_spVersion.setMajorNum(-1);
            entry.m_additionalUpdates.clear();
            entry.m_spUpdates.clear();
            entry.m_iniInfo.clear();
            // Valid is the resting state: PrintCacheInfo reports an entry as corrupt as soon as
            // this is false.
            entry.m_spValid = true;
        }
    }
}

// Builds the folder path in steps inside one string and then lists that folder. It returns true
// even when the path cannot be built; `sp` and `updates` then stay as the caller passed them, and
// only the log tells of it.
bool QDUpdateCache::GetOSUpdatesAtCache(int releaseId, int osId, int updateType, CacheProp cache,
                                        _SPVersion& sp, std::vector<std::string>* updates) {
    std::string path = cache.m_cachePath;
    // `path` goes in as the cache path and comes out as the built path, so the length is tested on
    // both sides of the call: 1023 characters pass, 1024 are refused.
    if (path.size() > kLongestPath || !FindPathForOS(releaseId, osId, updateType, path) ||
        path.size() > kLongestPath) {
        m_event.DebugLvl("[GetOSUpdatesAtCache]", 0, static_cast<long>(m_jobId),
                         "Cannot build the path of release [%d] and OS [%d] below [%s]", releaseId,
                         osId, cache.m_cachePath.c_str());
        return true;
    }
    UnixPath(path);
    // The order matters: GetHighestSP reads the folder built so far and fills `sp`, and
    // FindSPPathForOS needs that number to lead on to the service pack's own folder. With a major
    // of 0 or less the path stays as built.
    if (updateType == 0) {
        GetHighestSP(sp, path.c_str());
        if (sp.getMajorNum() > 0) {
            FindSPPathForOS(osId, sp, path);
        }
    }
    GetUpdatesOnUnix(path.c_str(), updates);
    return true;
}

// The release 15 counterpart of GetOSUpdatesAtCache. Additional updates are listed straight from
// the built folder, while those of a service pack come from its Config folder. A path that cannot
// be built is likewise logged and answered with true.
bool QDUpdateCache::GetOSUpdatesInCacheNew(int releaseId, int osId, int updateType, CacheProp cache,
                                           _SPVersion& sp, std::vector<std::string>* updates) {
    std::string path = cache.m_cachePath;
    if (path.size() > kLongestPath || !FindNewPathForOS(releaseId, osId, updateType, path) ||
        path.size() > kLongestPath) {
        m_event.DebugLvl("[GetOSUpdatesInCacheNew]", 0, static_cast<long>(m_jobId),
                         "Cannot build the path of release [%d] and OS [%d] below [%s]", releaseId,
                         osId, cache.m_cachePath.c_str());
        return true;
    }
    UnixPath(path);
    if (updateType == 1) {
        GetUpdatesOnUnix(path.c_str(), updates);
        return true;
    }
    GetHighestSP(sp, path.c_str());
    // Has to come after GetHighestSP, which fills `sp`, and before FindNewSPPathForOS, which is
    // handed the completed version.
    if (m_newDownload) {
        SetReleaseVersionBuildFromReleaseId(sp, releaseId);
    }
    // Without a service pack, or without a path to it, `updates` is left empty, and Store then
    // records no service pack for the entry.
    if (sp.getMajorNum() > 0 && FindNewSPPathForOS(osId, sp, path)) {
        path += "/Config";
        if (updates != nullptr) {
            GetSPUpdatesNew(path.c_str(), updates);
        }
    }
    return true;
}

bool QDUpdateCache::GetAllUpadtesFromCache(CacheProp cache, UpdatesAtCache* listing,
                                           bool /*flag*/) {
    if (listing == nullptr) {
        return true;
    }
    // The release rows must not change while the three positions are filled; the path builders
    // take the same (re-entrant) lock again.
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    // Clears all positions, not just those of the older releases. When one listing is to hold both
    // layouts, this member must run before GetAllUpdatesInCacheNew, or the release 15 row is lost.
    InitCacheInfo(listing);
    for (int i = 0; i < kReleaseCount; ++i) {
        const int releaseId = GetRelIdFromIndex(i);
        if (releaseId < 1 || !IsOlderRelease(releaseId)) {
            continue;
        }
        UpdatesForVersion& release = listing->m_updatesForVersion[i];
        release.m_releaseId = releaseId;
        // The release's own count is capped at kOSTypeCount so that j stays within OSTypesInfo.
        const int osCount = std::min(GetNumOSForRelease(releaseId), kOSTypeCount);
        for (int j = 0; j < osCount; ++j) {
            const int osId = OSTypesInfo[j].id;
            // Positions with id 0 or 5 are left untouched, so their entries keep m_osId 0;
            // GetCacheDiff skips the same two ids.
            if (osId == 0 || osId == 5) {
                continue;
            }
            // The entry index is the position in OSTypesInfo, not the OS id. GetCacheDiff relies
            // on this when it compares entry j of two listings.
            UpdatesForOS& entry = release.m_updatesForOS[j];
            entry.m_osId = osId;
            // Type 0 reads the service pack and type 1 the additional updates. `sp` and `updates`
            // are made anew for each, so nothing from the first pass reaches the second.
            for (int type = 0; type <= 1; ++type) {
                _SPVersion sp;
                std::vector<std::string> updates;
                GetOSUpdatesAtCache(releaseId, osId, type, cache, sp, &updates);
                Store(entry, type, sp, updates);
            }
        }
    }
    return true;
}

// Fills only the row of release 15 and, unlike GetAllUpadtesFromCache, does not clear the listing
// first: rows read before are kept, and a caller that starts with a new listing must call
// InitCacheInfo itself.
bool QDUpdateCache::GetAllUpdatesInCacheNew(CacheProp cache, UpdatesAtCache* listing) {
    if (listing == nullptr) {
        return true;
    }
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (int i = 0; i < kReleaseCount; ++i) {
        const int releaseId = GetRelIdFromIndex(i);
        if (releaseId != kLastQDUpdatesRelease) {
            continue;
        }
        UpdatesForVersion& release = listing->m_updatesForVersion[i];
        release.m_releaseId = releaseId;
        // Goes over the whole OS table, where the older layout stops at the count of its release.
        for (int j = 0; j < kOSTypeCount; ++j) {
            const int osId = OSTypesInfo[j].id;
            if (osId == 0 || osId == 5) {
                continue;
            }
            UpdatesForOS& entry = release.m_updatesForOS[j];
            entry.m_osId = osId;
            for (int type = 0; type <= 1; ++type) {
                _SPVersion sp;
                std::vector<std::string> updates;
                GetOSUpdatesInCacheNew(releaseId, osId, type, cache, sp, &updates);
                Store(entry, type, sp, updates);
            }
        }
    }
    return true;
}
