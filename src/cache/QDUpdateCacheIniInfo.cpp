// Filling the INI records of a cache listing from the update INI files of the cache: releases up
// to 14 (each update's Config/update.ini) and release 15 (the service pack's UpdateINI folder for
// its updates, Config/update.ini for the additional updates).
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/ListingRules.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/IniFilePrefetch.h"
#include "src/shared/installcommon/UpdateIniFile.h"
#include "src/shared/locks/QdCriticalSection.h"

using platform::base::IsOlderRelease;
using platform::base::kLastQDUpdatesRelease;

namespace {

// Walks a cache listing by release and OS and appends one INI record to m_iniInfo for an update
// whose INI file could be read. Each record starts with just its name and service pack flag, and
// the readers fill in the rest. GetINIInfo serves the older releases and passes over unreadable
// files, while GetINIInfoNew serves kLastQDUpdatesRelease and stops at the first failure that is
// not tolerated. Both hold the release info lock for the whole walk, file reads included. The
// listing must already carry release ids, OS ids, service pack versions and update names.
INIInfoForPatch FreshRecord(const std::string& name, bool spUpdate) {
    INIInfoForPatch record;
    record.PatchName = name;
    record.IsSPUpdate = spUpdate;
    return record;
}

// The updates folder of an OS held open while its updates' INI files are read (see IniFolder); not
// opened when there is nothing to read in it.
IniFolder UpdatesFolder(bool found, const std::string& folder,
                        const std::vector<std::string>& updates) {
    if (!found || updates.empty()) {
        return IniFolder(std::string());
    }
    // UnixPath changes its argument in place, so it gets a copy and the caller's folder stays as
    // it was.
    std::string path = folder;
    UnixPath(path);
    return IniFolder(std::move(path));
}

}  // namespace

// Returns true in every case, also for a null listing. An update whose path or INI file cannot be
// had simply gets no record, so m_iniInfo can be shorter than the two name lists together, and
// callers cannot match them by position.
bool QDUpdateCache::GetINIInfo(UpdatesAtCache* listing, std::string cachePath) {
    if (listing == nullptr) {
        return true;
    }
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (int i = 0; i < kReleaseCount; ++i) {
        UpdatesForVersion& release = listing->m_updatesForVersion[i];
        const int releaseId = release.m_releaseId;
        // A slot with release id 0 is skipped. The age test uses the id that belongs to the index,
        // not the id stored in the listing.
        if (releaseId == 0 || !IsOlderRelease(GetRelIdFromIndex(i))) {
            continue;
        }
        for (int j = 0; j < cache::OSEntriesOf(releaseId); ++j) {
            UpdatesForOS& entry = release.m_updatesForOS[j];
            if (entry.m_spUpdates.empty() && entry.m_additionalUpdates.empty()) {
                continue;
            }
            std::string spFolder = cachePath;
            // spFolder starts as the cache root and goes through both lookups in turn. The second
            // works on what the first left there, so it must not run when the first has failed,
            // which the && ensures.
            const bool spPath = FindPathForOS(releaseId, entry.m_osId, 0, spFolder) &&
                                FindSPPathForOS(entry.m_osId, entry.m_spVersion, spFolder);
            for (const std::string& name : entry.m_spUpdates) {
                INIInfoForPatch record = FreshRecord(name, true);
                if (spPath && ReadUpdateINIFile(record, spFolder + "/" + name, true, false, "")) {
                    entry.m_iniInfo.push_back(std::move(record));
                }
            }
            // The lookup for additional updates (1 instead of 0) starts again from the cache root,
            // because spFolder has been changed by the service pack lookups.
            std::string updates = cachePath;
            const bool updatesPath = FindPathForOS(releaseId, entry.m_osId, 1, updates);
            // Declared outside the loop so that one open folder serves all the reads below, which
            // receive a pointer to it.
            const IniFolder within = UpdatesFolder(updatesPath, updates, entry.m_additionalUpdates);
            for (const std::string& name : entry.m_additionalUpdates) {
                INIInfoForPatch record = FreshRecord(name, false);
                if (updatesPath &&
                    ReadUpdateIniFile(record, updates + "/" + name, true, false, "", m_event,
                                      static_cast<long>(m_jobId), &within)) {
                    entry.m_iniInfo.push_back(std::move(record));
                }
            }
        }
    }
    return true;
}

// Unlike GetINIInfo, this one returns false at the first update that cannot be read, apart from
// service pack updates where a reduced service pack is allowed. Records appended before the
// failure stay in the listing, so after false m_iniInfo may be partly filled. A null listing
// counts as success.
bool QDUpdateCache::GetINIInfoNew(UpdatesAtCache* listing, std::string cachePath,
                                  QDInstallCommonUtils::IFolderStruct* /*reader*/) {
    static const char* const kFunction = "[GetINIInfoNew]";
    const long jobId = static_cast<long>(m_jobId);
    if (listing == nullptr) {
        return true;
    }
    const bool reducedAllowed = IsReducedSPAllowedInCache();
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    for (int i = 0; i < kReleaseCount; ++i) {
        UpdatesForVersion& release = listing->m_updatesForVersion[i];
        const int releaseId = release.m_releaseId;
        if (releaseId == 0 || GetRelIdFromIndex(i) != kLastQDUpdatesRelease) {
            continue;
        }
        for (int j = 0; j < kOSTypeCount; ++j) {
            UpdatesForOS& entry = release.m_updatesForOS[j];
            // The level is asked once per OS: asking costs more than a line not written, and an
            // OS has hundreds of updates with several lines each.
            const bool trace = m_event.GetDebugLevel() >= 8;
            if (trace)
                m_event.DebugLvl(kFunction, 8, jobId,
                                 "Start to find update.ini for Rel Id [%d], OS Id [%d]", releaseId,
                                 entry.m_osId);
            if (entry.m_spUpdates.empty() && entry.m_additionalUpdates.empty()) {
                if (trace)
                    m_event.DebugLvl(kFunction, 8, jobId,
                                     "Both AddUpdates and SPUpdates are emtpy for Rel Id [%d], OS "
                                     "Id [%d], continuing",
                                     releaseId, entry.m_osId);
                continue;
            }
            std::string spFolder = cachePath;
            const bool spPath = FindNewPathForOS(releaseId, entry.m_osId, 0, spFolder) &&
                                FindNewSPPathForOS(entry.m_osId, entry.m_spVersion, spFolder);
            // Appended even when the lookup failed. The folder is then used for the trace line
            // only, as spPath is tested before any read.
            spFolder += "/UpdateINI";
            for (const std::string& name : entry.m_spUpdates) {
                INIInfoForPatch record = FreshRecord(name, true);
                if (trace)
                    m_event.DebugLvl(kFunction, 8, jobId, "Update ini search path is [%s]",
                                     spFolder.c_str());
                // For an update named U1 the file read is UpdateINI/U1.ini under the service pack
                // folder. The additional updates further down have a folder each instead.
                if (spPath && ReadNewUpdateINIFile(record, spFolder)) {
                    if (trace)
                        m_event.DebugLvl(kFunction, 8, jobId,
                                         "Adding SP patchinfo with patchName [%s], aliasName [%s], "
                                         "pkgList [%s]",
                                         record.PatchName.c_str(), record.AliasName.c_str(),
                                         record.Packages.c_str());
                    entry.m_iniInfo.push_back(std::move(record));
                    continue;
                }
                // With a reduced service pack allowed, an update without a readable INI file is
                // passed over: its name stays in m_spUpdates but no record is added. This also
                // covers a service pack folder that was not found.
                if (reducedAllowed) {
                    continue;
                }
                m_event.DebugLvl(kFunction, 1, jobId,
                                 "Reading SP update.ini files for release [%d] and os type [%d] "
                                 "returned error",
                                 releaseId, entry.m_osId);
                return false;
            }
            std::string updates = cachePath;
            const bool updatesPath = FindNewPathForOS(releaseId, entry.m_osId, 1, updates);
            // A missing folder is an error only if there are additional updates to read from it.
            // An OS with service pack updates alone goes on to the next OS.
            if (!updatesPath) {
                if (!entry.m_additionalUpdates.empty()) {
                    if (trace)
                        m_event.DebugLvl(
                            kFunction, 8, jobId, "Ini search path is set to [%s]",
                            (updates + "/" + entry.m_additionalUpdates.front()).c_str());
                    m_event.DebugLvl(kFunction, 1, jobId,
                                     "Reading additional update.ini files for release [%d] and os "
                                     "type [%d] returned error",
                                     releaseId, entry.m_osId);
                    return false;
                }
                continue;
            }
            if (!ReadAdditionalUpdateINIFiles(entry, releaseId, updates, trace))
                return false;
        }
    }
    return true;
}

// Works in two passes: the first builds the path of each INI file, the second takes the loaded
// files by index and parses them. It returns false at the first file that cannot be read, keeping
// the records already appended. With no additional updates both loops are empty and the result is
// true.
bool QDUpdateCache::ReadAdditionalUpdateINIFiles(UpdatesForOS& entry, int releaseId,
                                                 const std::string& updates, bool trace) {
    static const char* const kFunction = "[GetINIInfoNew]";
    const long jobId = static_cast<long>(m_jobId);
    // The caller gets here only after the folder lookup succeeded, hence the fixed true. An empty
    // update list still leaves the folder unopened.
    const IniFolder within = UpdatesFolder(true, updates, entry.m_additionalUpdates);
    // The files are loaded ahead on worker threads; each is parsed and logged here, in order.
    std::vector<std::string> folders;
    std::vector<std::string> paths;
    folders.reserve(entry.m_additionalUpdates.size());
    paths.reserve(entry.m_additionalUpdates.size());
    for (const std::string& name : entry.m_additionalUpdates) {
        folders.push_back(updates + "/" + name);
        std::string path = UpdateIniFilePath(folders.back(), true, false, "");
        if (IsTooLongIniPath(path)) {
            // A path that is too long is kept as an empty entry instead of being dropped, so that
            // index k means the same update in folders, paths and m_additionalUpdates. If the
            // second of three were left out, the third update would be read from the wrong entry.
            path.clear();
        } else {
            UnixPath(path);
        }
        paths.push_back(std::move(path));
    }
    // Must be declared after within: locals are destroyed in reverse order, so the folder is still
    // there while the prefetch object is being destroyed, also on the early return below.
    IniFilePrefetch ahead(paths, &within);
    for (size_t k = 0; k < folders.size(); ++k) {
        INIInfoForPatch record = FreshRecord(entry.m_additionalUpdates[k], false);
        if (trace)
            m_event.DebugLvl(kFunction, 8, jobId, "Ini search path is set to [%s]",
                             folders[k].c_str());
        // Called for each index in rising order, even for an emptied path, whose result is then
        // not looked at.
        const LoadedIniFile loaded = ahead.Take(k);
        bool read = false;
        if (paths[k].empty()) {
            // The path is built anew for the log because its entry in paths was cleared.
            LogTooLongIniPath(UpdateIniFilePath(folders[k], true, false, ""), m_event, jobId);
        } else {
            read = TakeLoadedUpdateIniFile(record, paths[k], loaded, m_event, jobId);
        }
        if (read) {
            if (trace)
                m_event.DebugLvl(kFunction, 8, jobId,
                                 "Adding patchinfo with patchName [%s], aliasName [%s], "
                                 "pkgList [%s]",
                                 record.PatchName.c_str(), record.AliasName.c_str(),
                                 record.Packages.c_str());
            entry.m_iniInfo.push_back(std::move(record));
            continue;
        }
        m_event.DebugLvl(kFunction, 1, jobId,
                         "Reading additional update.ini files for release [%d] and os "
                         "type [%d] returned error",
                         releaseId, entry.m_osId);
        return false;
    }
    return true;
}
