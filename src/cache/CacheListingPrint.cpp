// Whether a cache listing is empty, and the listing written to the log.
#include "src/cache/ListingRules.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/ReleaseTable.h"

// Stops at the first entry with contents. A null listing counts as empty, and so does one fresh
// from InitCacheInfo, whose release ids are all 0.
bool QDUpdateCache::IsCacheEmpty(UpdatesAtCache* listing) {
    if (listing == nullptr) {
        return true;
    }
    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0) {
            continue;
        }
        // The bound follows the release: 14 entries for ids 1 to 14, 35 for the others, so
        // positions past 14 of an older release are not looked at.
        for (int k = 0; k < cache::OSEntriesOf(release.m_releaseId); ++k) {
            // For release ids above 15 a service-pack major of 0 is already contents, while the -1
            // set by InitCacheInfo is not.
            if (cache::EntryHasContents(release.m_releaseId, release.m_updatesForOS[k])) {
                return false;
            }
        }
    }
    return true;
}

// Writes the OS line at level 1 and the other lines at level 10, so a log kept at a low level
// still shows which OS entries have contents. It changes nothing in the listing and returns true
// in every case, null included.
bool QDUpdateCache::PrintCacheInfo(UpdatesAtCache* listing) {
    static const char* const kFunction = "QDUpdateCache::PrintCacheInfo";
    const long jobId = static_cast<long>(m_jobId);
    if (listing == nullptr) {
        return true;
    }
    for (const UpdatesForVersion& release : listing->m_updatesForVersion) {
        if (release.m_releaseId == 0) {
            continue;
        }
        m_event.DebugLvl(kFunction, 10, jobId, "Rel : %d [%s]", release.m_releaseId,
                         GetRelNameFromId(release.m_releaseId).c_str());
        for (int32_t osId : release.m_needOSIds) {
            m_event.DebugLvl(kFunction, 10, jobId, "  NeedOsForVersion : [%d]", osId);
        }
        for (int k = 0; k < cache::OSEntriesOf(release.m_releaseId); ++k) {
            const UpdatesForOS& entry = release.m_updatesForOS[k];
            const std::string sp = entry.m_spVersion.ToStr(false);
            // Comes before the contents test, so a service pack marked corrupt is logged even when
            // its entry has no updates and is skipped below.
            if (!entry.m_spValid) {
                const char* osName = GetOSNameFromId(k);
                m_event.DebugLvl(kFunction, 10, jobId, "\t\tSP%s is corrupt for OS: %d [%s]",
                                 sp.c_str(), k, osName != nullptr ? osName : "");
            }
            if (!cache::EntryHasContents(release.m_releaseId, entry)) {
                continue;
            }
            // The lookup gives null for an id without a name, and a null passed to %s is
            // undefined, hence the empty text in its place.
            const char* osName = GetOSNameFromId(entry.m_osId);
            m_event.DebugLvl(kFunction, 1, jobId, "OS : [%s]  SP Number: [%s]",
                             osName != nullptr ? osName : "", sp.c_str());
            for (const std::string& update : entry.m_spUpdates) {
                m_event.DebugLvl(kFunction, 10, jobId, "         spupdate : %s [SP%s]",
                                 update.c_str(), sp.c_str());
            }
            m_event.DebugLvl(kFunction, 10, jobId, "Additional updates  :");
            for (const std::string& update : entry.m_additionalUpdates) {
                m_event.DebugLvl(kFunction, 10, jobId, "         update   : %s", update.c_str());
            }
            // INI records are optional; without them the heading is left out too. This must stay
            // the last part of the loop body, since the continue skips whatever follows.
            if (entry.m_iniInfo.empty()) {
                continue;
            }
            m_event.DebugLvl(kFunction, 10, jobId, "         updateINI  :");
            for (const INIInfoForPatch& ini : entry.m_iniInfo) {
                m_event.DebugLvl(kFunction, 10, jobId, "\t\t\tPatchName: %s\tAliasName: %s",
                                 ini.PatchName.c_str(), ini.AliasName.c_str());
                m_event.DebugLvl(kFunction, 10, jobId, "\t\t\tObsoletes: %s\tRequires: %s",
                                 ini.Obsoletes.c_str(), ini.Requires.c_str());
                m_event.DebugLvl(kFunction, 10, jobId, "\t\t\tPackages: %s\tRebootPackages: %s",
                                 ini.Packages.c_str(), ini.RebootPackages.c_str());
                // The cast makes the argument match %lu whatever the width of the field.
                m_event.DebugLvl(kFunction, 10, jobId, "\t\t\tSpaceReqd: %lu\n\t",
                                 static_cast<unsigned long>(ini.SpaceReqd));
            }
        }
    }
    return true;
}
