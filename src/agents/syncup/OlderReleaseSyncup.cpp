// The sync-up of a remote cache that carries updates of the older releases (release id 14 or
// lower): its contents are read over the legacy remote-cache request, compared with the central
// cache for what the cache's clients need, the missing updates copied and the extra ones removed
// or recorded, and the result stored in the database.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/agent/RequestSecret.h"
#include "src/agents/syncup/ServicePackIntegrityOfCaches.h"
#include "src/cache/CacheOpcode.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/records/BaselineStatus.h"
#include "src/shared/records/PInfo.h"

using platform::base::IsOlderRelease;

namespace {

// Bits of the agent's platform types, passed to the update server as masked values, so a set bit
// arrives as 4 or 2 and not as 1.
constexpr int kUnixPlatformBit = 4;
constexpr int kAltPlatformBit = 2;
// Counted without a terminating null: 1023 characters are accepted, 1024 are refused.
constexpr std::size_t kLongestPath = 1023;
constexpr std::size_t kScratchTextSize = 100;
constexpr char kNameRecordKind = 1;

// Bounds the loops that index m_updatesForOS: a negative count becomes 0, so the loop is skipped,
// and a count above kOSTypeCount is cut to it.
int OSCountOf(int releaseId) {
    const int count = GetNumOSForRelease(releaseId);
    return count < 0 ? 0 : (count > kOSTypeCount ? kOSTypeCount : count);
}

bool Needs(const UpdatesForVersion& required, int osId) {
    for (int32_t id : required.m_needOSIds) {
        if (id == osId)
            return true;
    }
    return false;
}

// True sync-up (removing what the central cache does not hold) is on unless the setting turns
// it off.
bool TrueSyncUpEnabled() {
    // getNumber returns 1 when it has read the setting. A setting that cannot be read or that
    // holds 0 leaves true sync-up on; any other value turns it off.
    int32_t disabled = 0;
    return QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                     platform::settings::kDisableTrueSyncUpValue, &disabled) != 1 ||
           disabled == 0;
}

// A cache path with one trailing separator removed, joined with a relative folder; false when
// the result is longer than a path may be.
bool JoinCachePath(std::string root, const std::string& relative, std::string& out) {
    // No separator is put in between, so the relative folder has to start with one: "/cache/" and
    // "/a/b" give "/cache/a/b". Only one trailing separator goes; a second one would stay in the
    // path.
    if (!root.empty() && (root.back() == '/' || root.back() == '\\'))
        root.pop_back();
    out = root + relative;
    return out.size() <= kLongestPath;
}

// The name records of one OS entry for the copy: its service-pack updates, then its additional
// updates. The names are freed when the list goes.
class NameList {
  public:
    NameList() = default;
    ~NameList() {
        // The names come from strdup, so they are released with free and not with delete.
        for (PInfo& record : m_records) std::free(record.name);
    }
    // The records hold bare pointers; a copied list would free each name twice.
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    // When memory runs out midway, the names added so far stay in the list and are freed with it,
    // so the caller needs no clean-up of its own.
    bool Add(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            PInfo record;
            record.flag = kNameRecordKind;
            record.name = ::strdup(name.c_str());
            if (record.name == nullptr)
                return false;
            try {
                m_records.push_back(record);
            } catch (const std::bad_alloc&) {
                // The record did not get into the list, so the destructor will not see this name
                // and it has to be freed here.
                std::free(record.name);
                return false;
            }
        }
        return true;
    }
    // Pointers into the list, valid while it lives and is not added to.
    std::vector<PInfo*> Pointers() {
        std::vector<PInfo*> pointers;
        pointers.reserve(m_records.size());
        for (PInfo& record : m_records) pointers.push_back(&record);
        return pointers;
    }

  private:
    std::vector<PInfo> m_records;
};

// A remote cache of a newer release says whether clients of an older release are attached to it:
// without them, its older-release updates are deleted.
void LogOlderReleaseClients(EvEvent& log, CQDPatchesUpdateDBServer& server,
                            const UpdateAgentProp& agent) {
    static const char* const kTag = "[PerformUpdateSyncup]";
    std::list<int64_t> clients;
    server.GetClientsForUpdateAgent(agent.id, clients, nullptr);
    bool oldClients = false;
    for (int64_t clientId : clients) {
        int clientRelease = 0;
        QDClient client(static_cast<int>(clientId));
        // A client that does not exist or whose release cannot be read is passed over. The test
        // for a release above 0 keeps an unset one from being taken for an old release.
        if (client.exists() && client.getReleaseId(clientRelease) == 0 && clientRelease > 0 &&
            IsOlderRelease(clientRelease)) {
            oldClients = true;
            break;
        }
    }
    if (oldClients)
        log.DebugLvl(kTag, 1,
                     "There are old release clients associated with [%s] [%d] remote cache.",
                     agent.clientName.c_str(), agent.clientId);
    else
        log.DebugLvl(kTag, 1,
                     "There are no old release clients associated with [%s] [%d] remote "
                     "cache. Old release updates will be deleted if there are any.",
                     agent.clientName.c_str(), agent.clientId);
}

}  // namespace

// Makes the server for the cache described by m_uaProp and keeps it in m_pServer, where the copy
// methods find it. The net host name and platform types must be filled in before the call. On
// failure m_pServer is left null.
bool QDUpdateAgent::MakeSyncupServer() {
    m_pServer.reset();
    const int platformTypes = static_cast<int>(m_uaProp.platformTypes);
    try {
        // Two kinds of failure are caught: nothrow gives null when there is no memory for the
        // object, and the handler takes what the constructor throws. The null test below serves
        // both.
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            m_hvHostName.c_str(), 1, m_uaProp.netHostName.c_str(), platformTypes & kUnixPlatformBit,
            nullptr, m_jobId, platformTypes & kAltPlatformBit, false));
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl("[PerformUpdateSyncup]", 0, "Cannot make the update server: %s",
                           e.what());
    }
    if (!m_pServer) {
        m_pEvent->DebugLvl("[PerformUpdateSyncup]", 0, "Failed to allocate memory");
        return false;
    }
    return true;
}

// Returns false so that a failing step can drop the server and leave in one statement. Any
// reference to the server is dead afterwards.
bool QDUpdateAgent::DropSyncupServer() {
    m_pServer.reset();
    return false;
}

// Reads the remote listing and the needs of its clients, then works out what is missing and what
// is extra against the central cache. With automatic sync the remote cache is changed to fit:
// extras deleted, missing updates copied, obsolete ones dropped. Without it nothing is copied or
// deleted, and only the baseline status and the INI records of the extras are taken down. In both
// cases the resulting listing is stored in the database. A failing request, copy or store ends the
// run with false, and changes already made on the remote cache stay.
bool QDUpdateAgent::PerformUpdateSyncup(CacheProp* hvCacheProp, UpdatesAtCache* hvCacheUpdates) {
    static const char* const kTag = "[PerformUpdateSyncup]";
    EvEvent& log = *m_pEvent;
    if (hvCacheProp == nullptr || hvCacheUpdates == nullptr) {
        log.DebugLvl(kTag, 0, "No central cache given for the sync-up of client [%d]",
                     m_uaProp.clientId);
        return false;
    }
    const bool autoSync = m_uaProp.autoSyncWithHV;
    QDUpdateCache cache(m_jobId, GetIsUsingNewDownload());
    if (autoSync)
        log.DebugLvl(kTag, 1,
                     "Baseline Status for client [%s] with clientId [%d] before SyncUp: %s",
                     m_uaProp.clientName.c_str(), m_uaProp.clientId,
                     GetBaselineStatusName(m_uaProp.inSyncWithHV));

    int releaseId = 0;
    QDClient agentClient(m_uaProp.clientId);
    if (!agentClient.exists() || agentClient.getReleaseId(releaseId) != 0)
        log.DebugLvl(kTag, 1, "Cannot read the release of remote cache client [%d]",
                     m_uaProp.clientId);
    // The client's name and how to reach it come from its client record.
    if (m_uaProp.netHostName.empty())
        SetProp();
    if (!MakeSyncupServer())
        return false;
    // Refers to the object that m_pServer owns, so it must not be used once m_pServer is reset;
    // that is why DropSyncupServer is called only in return statements here.
    CQDPatchesUpdateDBServer& server = *m_pServer;

    if (!IsOlderRelease(releaseId))
        LogOlderReleaseClients(log, server, m_uaProp);

    // Cleared before the first request, so that a run that breaks off does not leave the status of
    // an earlier run standing as its result.
    m_uaProp.inSyncWithHV = BASELINE_UNKNOWN;
    UpdatesAtCache remote;
    cache.InitCacheInfo(&remote);
    log.DebugLvl(kTag, 1, "Sending GetCacheInfo [%d] request to remote cache",
                 CacheOp_GetCacheInfo);
    if (!server.ManageRemoteCache(&m_cacheProp, &remote, CacheOp_GetCacheInfo))
        return DropSyncupServer();

    // Stays false without automatic sync, so that the setting cannot lead to deletions in a run
    // that only compares.
    bool trueSync = false;
    if (autoSync) {
        log.DebugLvl(kTag, 1, "Client Cache Info:");
        cache.PrintCacheInfo(&remote);
        trueSync = TrueSyncUpEnabled();
    }

    UpdatesAtCache required;
    cache.InitCacheInfo(&required);
    // Without the needs of the cache's clients every update on it would count as extra: the
    // sync-up must not go on (true sync-up would empty the remote cache).
    if (!server.GetUpdateOsTypesForUA(m_uaProp.id, required, m_uaProp.clientId,
                                      CheckIfSyncRemoteKestrumServer())) {
        log.DebugLvl(kTag, 0, "Failed to get the releases and OSes needed by remote cache [%d]",
                     m_uaProp.clientId);
        return DropSyncupServer();
    }

    UpdatesAtCache missing;
    cache.InitCacheInfo(&missing);
    // The two comparisons differ in the order of the listings: central against remote gives the
    // missing updates, and remote against central, further down, gives the extra ones. Both are
    // limited by what the clients need.
    cache.GetCacheDiff(hvCacheUpdates, &remote, &missing, false, required);
    // With automatic sync the missing updates are about to be copied, so only a comparing run
    // takes them as a sign of being below the baseline.
    if (!cache.IsCacheEmpty(&missing) && !autoSync) {
        m_uaProp.inSyncWithHV = BELOW_BASELINE;
        log.DebugLvl(kTag, 1, "missing updates in client cache :");
        cache.PrintCacheInfo(&missing);
    }

    UpdatesAtCache extra;
    cache.InitCacheInfo(&extra);
    cache.GetCacheDiff(&remote, hvCacheUpdates, &extra, true, required);
    bool changed = false;
    if (autoSync) {
        log.DebugLvl(kTag, 1, "True Sync Up: %s", trueSync ? "true" : "false");
        if (!cache.IsCacheEmpty(&extra)) {
            log.DebugLvl(kTag, 1, "additional updates in client cache:");
            cache.PrintCacheInfo(&extra);
            if (trueSync) {
                // Has to run before the deletion and the reset of the extras: it finds the changed
                // service packs through the extra listing and puts their full contents into the
                // missing one, from which the later copy sends them.
                ResendChangedServicePacks(*hvCacheUpdates, remote, required, extra, missing);
                log.DebugLvl(kTag, 1,
                             "True Sync is enabled. Deleting extra updates from remotecache");
                if (!server.ManageRemoteCache(&m_cacheProp, &extra, CacheOp_DeleteFromCache))
                    return DropSyncupServer();
                changed = true;
                // The extras are gone from the remote cache. Left in the listing, they would have
                // their INI records requested below and would set the status to above baseline.
                cache.InitCacheInfo(&extra);
            }
        }
    }

    // Extras are left here only in a comparing run or with true sync-up turned off; they stay on
    // the remote cache, so their records are needed in the database.
    if (!cache.IsCacheEmpty(&extra)) {
        // The reply is decoded into the same listing, which then goes to SetUpdateINIInfo; the two
        // calls cannot change places.
        if (!server.ManageRemoteCache(&m_cacheProp, &extra, CacheOp_GetCacheINIInfo))
            return DropSyncupServer();
        // Below baseline wins: a cache that lacks one update and has another one too many is
        // reported as below, not above.
        if (!autoSync && m_uaProp.inSyncWithHV != BELOW_BASELINE)
            m_uaProp.inSyncWithHV = ABOVE_BASELINE;
        if (!server.SetUpdateINIInfo(&extra, false)) {
            log.DebugLvl(kTag, 0, "Failed to store the INI records of the extra updates of [%d]",
                         m_uaProp.clientId);
            return DropSyncupServer();
        }
    }

    // Without automatic sync the copy is not attempted. The call works through m_pServer, which is
    // still set at this point.
    if (autoSync &&
        !CopyMissingAndDropObsolete(hvCacheProp, cache, remote, required, missing, extra, changed))
        return DropSyncupServer();

    // The listing read at the start no longer describes the cache after a deletion or a copy, so
    // it is read afresh before it is stored.
    if (changed) {
        log.DebugLvl(kTag, 1, "Remote Cache Info after syncup changes");
        cache.InitCacheInfo(&remote);
        if (!server.ManageRemoteCache(&m_cacheProp, &remote, CacheOp_GetCacheInfo)) {
            log.DebugLvl(kTag, 0, "Failed to get remote cache info after deleting/copying updates");
            return DropSyncupServer();
        }
    }

    // Replaces nothing on the remote side; it records the listing for this client, so a failure
    // here leaves the cache changed but the run reported as failed.
    if (!server.SetMultiCacheInfo(&remote, m_uaProp.clientId, false)) {
        log.DebugLvl(kTag, 0, "Failed to populate remote cache info in PatchMultiCache table");
        return DropSyncupServer();
    }
    // Reached only after the steps above have succeeded: neither a missing nor a kept extra update
    // has set the status, so the cache matches.
    if (m_uaProp.inSyncWithHV != BELOW_BASELINE && m_uaProp.inSyncWithHV != ABOVE_BASELINE)
        m_uaProp.inSyncWithHV = MATCH_BASELINE;

    if (autoSync) {
        log.DebugLvl(kTag, 1, "Baseline Status of UA after SyncUp: %s[%d]",
                     GetBaselineStatusName(m_uaProp.inSyncWithHV), m_uaProp.inSyncWithHV);
        // The listing of needs is sent and then takes the reply, so from here on it carries the
        // integrity answer that UpdateSPIntegrityFlag stores. It must not be used as the list of
        // needs after this.
        if (!server.ManageRemoteCache(&m_cacheProp, &required, CacheOp_CheckSPIntegrity)) {
            log.DebugLvl(kTag, 0, "Feature Release Integrity check failed for UpdateAgent");
            return DropSyncupServer();
        }
        // The integrity rows are advisory: a side that cannot be stored is logged there.
        UpdateSPIntegrityFlag(m_uaProp.clientId, required);
        log.DebugLvl(kTag, 1, "Update Syncup successful for software cache [%s]",
                     m_uaProp.clientName.c_str());
    }
    m_pServer.reset();
    return true;
}

// Looks for service packs that have the same major and minor number on both caches but different
// contents, seen by service-pack updates among the extras. For these the missing entry is set to
// the central cache's full set, so that the later copy sends the whole service pack and not just
// the difference. The listings are walked in step: a row and an OS index mean the same release and
// OS in each of them.
void QDUpdateAgent::ResendChangedServicePacks(const UpdatesAtCache& central,
                                              const UpdatesAtCache& remote,
                                              const UpdatesAtCache& required,
                                              const UpdatesAtCache& extra,
                                              UpdatesAtCache& missing) {
    for (int row = 0; row < kReleaseCount; ++row) {
        const UpdatesForVersion& centralRow = central.m_updatesForVersion[row];
        const int osCount = OSCountOf(centralRow.m_releaseId);
        for (int index = 0; index < osCount; ++index) {
            const UpdatesForOS& centralOS = centralRow.m_updatesForOS[index];
            const UpdatesForOS& remoteOS = remote.m_updatesForVersion[row].m_updatesForOS[index];
            const UpdatesForOS& extraOS = extra.m_updatesForVersion[row].m_updatesForOS[index];
            // All three must hold: same service pack number, an OS that the clients need, and at
            // least one extra service-pack update. When the numbers differ, the ordinary
            // difference already covers the copy.
            if (remoteOS.m_spVersion.CompareSPVersionMajorMinor(centralOS.m_spVersion) != 0 ||
                !Needs(required.m_updatesForVersion[row], centralOS.m_osId) ||
                extraOS.m_spUpdates.empty())
                continue;
            m_pEvent->DebugLvl("[PerformUpdateSyncup]", 1,
                               "SP number same with different content. Delete and copy entire SP");
            UpdatesForVersion& missingRow = missing.m_updatesForVersion[row];
            // The comparison may have left this entry blank. The release and OS ids have to be
            // filled in, because CopyFolders passes over entries where either is 0.
            missingRow.m_releaseId = centralRow.m_releaseId;
            UpdatesForOS& missingOS = missingRow.m_updatesForOS[index];
            missingOS.m_osId = centralOS.m_osId;
            missingOS.m_spVersion = centralOS.m_spVersion;
            // Assigned and not appended, so updates that the comparison had already listed as
            // missing do not appear twice. Additional updates of the entry are left alone.
            missingOS.m_spUpdates = centralOS.m_spUpdates;
        }
    }
}

// The changing half of an automatic sync: first copies the missing updates, then deletes those
// extras that the remote cache's own updates make obsolete. It needs m_pServer to be set and
// leaves dropping it to the caller, also on failure. It sets changed to true when it has copied or
// deleted something and does not set it back, since true sync-up may have set it before.
bool QDUpdateAgent::CopyMissingAndDropObsolete(CacheProp* hvCacheProp, QDUpdateCache& cache,
                                               UpdatesAtCache& remote, UpdatesAtCache& required,
                                               UpdatesAtCache& missing, UpdatesAtCache& extra,
                                               bool& changed) {
    static const char* const kTag = "[PerformUpdateSyncup]";
    EvEvent& log = *m_pEvent;
    CQDPatchesUpdateDBServer& server = *m_pServer;
    // In an automatic sync the status is still BASELINE_UNKNOWN here. A failure to store it is
    // only logged and the copy goes ahead.
    if (!SetCacheStatus())
        log.DebugLvl(kTag, 0, "Failed to set the cache status inSyncWithHV=%d",
                     m_uaProp.inSyncWithHV);
    // Missing updates that a kept extra update obsoletes are not copied.
    if (!server.RemoveObsoletedFromCache(&missing, &extra))
        return false;

    // Tested after the obsolete updates are taken out, which may have emptied the listing.
    if (!cache.IsCacheEmpty(&missing)) {
        // The INI records are loaded into the listing before the space is worked out from that
        // same listing and before it is copied.
        if (!server.GetINIInfoFromDB(&missing)) {
            log.DebugLvl(kTag, 0, "Failed to read the INI records of the missing updates");
            return false;
        }
        uint64_t spaceKB = 0;
        cache.GetSpaceNeededAtCache(missing, spaceKB);
        log.DebugLvl(kTag, 1, "Space needed to copy updates [%llu] KB",
                     static_cast<unsigned long long>(spaceKB));
        // Checked before the first folder is sent, so that a cache without enough room is refused
        // as a whole and not left partly filled.
        if (!server.CheckSpaceBeforeCopy(m_uaProp.cachePath.c_str(), spaceKB, true, 0, 0, true)) {
            log.DebugLvl(kTag, 0,
                         "Low cache space on UpdateAgent,cannot copy updates to remote cache");
            return false;
        }
        if (!CopyToRemoteCache(hvCacheProp, &missing))
            return false;
        changed = true;
    } else {
        log.DebugLvl(kTag, 1, "\tNo Updates to copy to remote cache...");
    }

    // Extras that an update of the remote cache obsoletes go; the others are kept.
    UpdatesAtCache before = extra;
    if (!server.RemoveObsoletedFromCache(&extra, &remote))
        return false;
    UpdatesAtCache obsolete;
    cache.InitCacheInfo(&obsolete);
    cache.GetCacheDiff(&before, &extra, &obsolete, true, required);
    if (!cache.IsCacheEmpty(&obsolete)) {
        log.DebugLvl(kTag, 1, "Deleting extra updates at remote cache...");
        if (!server.ManageRemoteCache(&m_cacheProp, &obsolete, CacheOp_DeleteFromCache)) {
            log.DebugLvl(kTag, 0, "Failed to delete updates at remote cache");
            return false;
        }
        changed = true;
    } else {
        log.DebugLvl(kTag, 1, "No Updates to delete from remote cache...");
    }
    // Extras that survive stay on the remote cache, so it ends above the baseline even though the
    // copy succeeded. After true sync-up has deleted the extras, the listing is empty and the
    // status is left to the caller.
    if (!cache.IsCacheEmpty(&extra))
        m_uaProp.inSyncWithHV = ABOVE_BASELINE;
    return true;
}

// Wraps CopyFolders with the checks and the server it needs, so that it can be used inside a sync
// run or by itself.
bool QDUpdateAgent::CopyToRemoteCache(CacheProp* hvCacheProp, UpdatesAtCache* listing) {
    static const char* const kTag = "[CopyToRemoteCache]";
    EvEvent& log = *m_pEvent;
    if (hvCacheProp == nullptr || listing == nullptr) {
        log.DebugLvl(kTag, 0, "No central cache or listing for the copy");
        return false;
    }
    // Called on its own, the copy makes the update server it needs and drops it again.
    const bool ownServer = !m_pServer;
    if (ownServer && !MakeSyncupServer())
        return false;
    const bool copied = CopyFolders(*hvCacheProp, *listing);
    // A server that was there before the call is left alone: PerformUpdateSyncup goes on using it
    // after the copy.
    if (ownServer)
        m_pServer.reset();
    return copied;
}

// Copies one folder for each release and OS in the listing, from the central cache to the same
// relative place under the remote cache path. The first failure ends the copy; folders sent before
// it stay on the remote cache.
bool QDUpdateAgent::CopyFolders(const CacheProp& hvCacheProp, const UpdatesAtCache& listing) {
    static const char* const kTag = "[CopyToRemoteCache]";
    EvEvent& log = *m_pEvent;
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        const int releaseId = release.m_releaseId;
        const int osCount = OSCountOf(releaseId);
        for (int index = 0; index < osCount; ++index) {
            const UpdatesForOS& entry = release.m_updatesForOS[index];
            // Entries without a release or OS id are unused places in the listing and name no
            // folder.
            if (releaseId == 0 || entry.m_osId == 0)
                continue;
            // Made anew for each entry, so its names are freed at the end of the pass; it has to
            // outlive performRemoteCopy, which gets pointers into it.
            NameList names;
            if (!names.Add(entry.m_spUpdates) || !names.Add(entry.m_additionalUpdates)) {
                log.DebugLvl(kTag, 0, "Failed to allocate memory");
                return false;
            }
            std::string relative;
            if (!FindPathForMainOS(releaseId, entry.m_osId, relative)) {
                log.DebugLvl(kTag, 0, "Cannot build the folder of release [%d] and OS [%d]",
                             releaseId, entry.m_osId);
                return false;
            }
            const bool unix = IsUnix(entry.m_osId);
            const char* osName = GetOSNameFromId(entry.m_osId);
            // Filled only for a Unix OS whose name is known; for the others the copy gets an empty
            // text, not null.
            std::string unixOSName = unix && osName != nullptr ? osName : "";
            std::string source, destination;
            // A longer path would be cut and name another folder: refused.
            if (!JoinCachePath(hvCacheProp.m_cachePath, relative, source) ||
                !JoinCachePath(m_uaProp.cachePath, relative, destination)) {
                log.DebugLvl(kTag, 0, "The folder of release [%d] and OS [%d] is too long",
                             releaseId, entry.m_osId);
                return false;
            }
            // A folder that the central cache does not have is passed over and is no failure, so
            // true does not prove that each entry of the listing was copied.
            if (!IsADirectory(source.c_str())) {
                log.DebugLvl(kTag, 10, "Source %s doesn't exists. Skipping it..", source.c_str());
                continue;
            }
            log.DebugLvl(kTag, 1, "Copying %s updates to remote cache",
                         osName != nullptr ? osName : "");
            // performRemoteCopy is given writable character pointers, so it works on local copies
            // and not on the strings of the two cache descriptions. The password holders live for
            // one pass of the loop only.
            std::string hvUser = hvCacheProp.m_userName;
            upd::agents::RequestSecret hvPassword(hvCacheProp.m_password);
            std::string agentUser = m_uaProp.userName;
            upd::agents::RequestSecret agentPassword(m_uaProp.password);
            char scratch[kScratchTextSize] = {};
            // Asked for only when the remote cache is on Unix and has a user name.
            const bool postCopy = !m_uaProp.userName.empty() && m_uaProp.isUnix;
            if (!m_pServer->performRemoteCopy(destination.data(), source.data(),
                                              hvUser.empty() ? nullptr : hvUser.data(),
                                              hvPassword.get(), names.Pointers(), unixOSName.data(),
                                              false, agentUser.empty() ? nullptr : agentUser.data(),
                                              agentPassword.get(), scratch, postCopy, true)) {
                log.DebugLvl(kTag, 1, "Perform RemoteCopy failed to transfer files");
                return false;
            }
        }
    }
    return true;
}
