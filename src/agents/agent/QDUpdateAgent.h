// QDUpdateAgent: the central server's object for one remote software cache ("update agent").
// Every operation on one remote cache goes through one: it carries the cache's properties, the
// central server's host name, installation folder and patch directory, the cache's content
// configuration, the side (service pack and operating system) being synced and the default list
// of update operating systems.
//
// An agent is built from a row of the cursor GetPatchUpdateAgentInfo, lives for one operation (one
// sync-up work item, one status computation), is used by one thread at a time and is destroyed by
// whoever built it. It is not copied: a copy would mean nothing.
//
// The static members answer the database questions of the sync-up code about sides (a service
// pack of a release together with an update OS id) and service packs; they keep no state and may
// run on any thread. Members return 1 (true) for success and 0 (false) for failure unless said
// otherwise; failures are logged where they are found.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/UpdateAgentProp.h"
#include "src/cache/CacheOpcode.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/records/CacheListing.h"

class CQDPatchesUpdateDBServer;
class QDUpdateCache;
class QDClient;
struct GetPatchUpdateAgentInfo_t;
struct SyncupUA;
namespace UpdatePatches {
class SPVersion;
class QDApplianceOSInfoList;
class AkamaiDownloadParams;
class CacheOpReq;
class CacheSyncRsp;
class FilesForRel;
}  // namespace UpdatePatches

class QDUpdateAgent {
  public:
    // `row` (may be null: an agent of default properties, logged) must stay valid only during the
    // call. Its password may be in clear text (as the cursor hands it out) or in its stored form;
    // the agent keeps only the stored form. Never fails: read problems are logged.
    UPD_EXPORT QDUpdateAgent(uint64_t trelloxId, uint64_t jobId, const char* hvHostName,
                             const GetPatchUpdateAgentInfo_t* row, std::string hvPatchDir);
    UPD_EXPORT ~QDUpdateAgent();
    QDUpdateAgent(const QDUpdateAgent&) = delete;
    QDUpdateAgent& operator=(const QDUpdateAgent&) = delete;

    // Completes the properties from the client record of the cache's machine: client name,
    // network host name, platform-type bits, and whether the update OS of its binary set is Unix,
    // as an update server made for the call maps it (a binary set without a row leaves that flag
    // as it was). Returns 1, or 0 when the update server cannot be made; the fields that could be
    // read stay set either way.
    UPD_EXPORT int SetProp();

    // Appends a copy of one content configuration entry, creating the list when it is absent.
    UPD_EXPORT void setUAContent(const EVGui::PatchUAContentConfig& config);

    // The name of a BASELINESTATUS value; "Invalid Baseline status" for any other value.
    UPD_EXPORT static const char* GetBaselineStatusName(int status);

    // True for the new download model: the process-wide answer of upd::db::GetIsUsingNewDownload
    // (src/db/lookups/DownloadModel.h), the same one the update server's IsNewDownloadUsed gives.
    UPD_EXPORT static bool GetIsUsingNewDownload();

    // The cache's password in clear text, for a request that must carry it. The caller wipes and
    // drops it as soon as the request is built, and never logs it. False (and `clear` empty) when
    // the stored form does not decrypt; true with "" when the cache has no password.
    UPD_EXPORT bool GetUAPassword(std::string& clear) const;

    // Plain reads and writes of one field each.
    void SetUAClientId(int clientId) { m_uaProp.clientId = clientId; }
    int GetUAClientId() const { return m_uaProp.clientId; }
    std::string GetUAClientName() const { return m_uaProp.clientName; }
    std::string GetUACachePath() const { return m_uaProp.cachePath; }
    bool IsAutoSyncEnabled() const { return m_uaProp.autoSyncWithHV; }
    int GetUACurrentBaseline() const { return m_uaProp.inSyncWithHV; }
    // Memory only: the stored row is not changed.
    void SetUACurrentBaseline(int status) { m_uaProp.inSyncWithHV = status; }
    void SetSyncRemoteKestrumServer(bool sync) { m_syncKestrumServer = sync; }
    bool CheckIfSyncRemoteKestrumServer() const { return m_syncKestrumServer; }
    void setEnableSyncupOfOlderRelUpdates(bool enable) { m_enableSyncupOfOlderRelUpdates = enable; }
    void setOSId(int osId) { m_osId = osId; }
    int getOSId() const { return m_osId; }
    void setSPToBeSynced(const _SPVersion& sp) { m_spToBeSynced = sp; }
    void getSPToBeSynced(_SPVersion& sp) const { sp = m_spToBeSynced; }

    // Read-only views for the sync-up code.
    const UpdateAgentProp& GetUAProp() const { return m_uaProp; }
    // How to reach the cache: path and user name; the password in its stored form.
    const CacheProp& GetUACacheProp() const { return m_cacheProp; }
    const EVGui::PatchUAContentConfigs& GetContentConfigs() const { return m_contentConfigs; }
    const std::vector<int32_t>& GetDefaultUpdateOSList() const { return m_defaultUpdateOSList; }
    bool IsPackageSync() const { return m_packageSync; }
    bool IsSyncAllPackages() const { return m_syncAllPackages; }
    bool IsSyncupOfOlderRelUpdatesEnabled() const { return m_enableSyncupOfOlderRelUpdates; }
    const std::string& GetHVInstallDir() const { return m_hvInstallDir; }
    // The package descriptions of the central install media, for the download model in force.
    QDPackageCache& GetPackageCache() { return m_packageCache; }
    // The update server a member made for its operation. getPatchUAContentConfig leaves the one
    // it made for the central server in place; other members drop theirs when they end.
    CQDPatchesUpdateDBServer* GetServer() const { return m_pServer.get(); }
    const std::string& GetHVPatchDir() const { return m_hvPatchDir; }
    const std::string& GetHVHostName() const { return m_hvHostName; }
    uint64_t GetTrelloxId() const { return m_trelloxId; }
    uint64_t GetJobId() const { return m_jobId; }

    // --- Content configuration of the remote cache ---

    // Replaces the entries of `configs` by the working configuration of this remote cache for a
    // sync-up, baseline or download run, and fills `applianceOSes` with the appliance OSes of
    // its clients. The stored configuration is read; when it holds nothing for the central
    // server's release and the cache is at that release, the default (all packages of every OS
    // of the default update-OS list) is stored and used. Chosen package lists are closed over
    // their dependencies, checked against the install media's package descriptions and given
    // the platform's base packages; unless all packages are synced, entries are added that let
    // older-release clients behind the cache be upgraded from it. Sets the package-sync flag and
    // clears the sync-all-packages flag as the entries say (never the other way). On return the
    // agent owns an update server for the central server. False (logged) when a read or a save
    // fails; `configs` may then hold a partly treated list.
    UPD_EXPORT bool getPatchUAContentConfig(EVGui::PatchUAContentConfigs& configs,
                                            UpdatePatches::QDApplianceOSInfoList& applianceOSes);

    // Extends `pkgIds` with what a client of release `releaseId` on binary set `bsId` needs to
    // be upgraded from the remote cache: the base packages of release 12, the dependencies of
    // every listed package (ascending, each once) and package 453 for 713 or 51. A binary set the
    // descriptions do not list leaves the list as it is (true). False (logged) when the
    // dependencies cannot be computed (a loop in the descriptions).
    UPD_EXPORT bool ComputePkgsToUpgrade(uint64_t releaseId, int bsId,
                                         std::vector<uint32_t>& pkgIds);

    // The reduced install media of a remote cache configured for chosen packages: for every
    // content entry of the central server's release that puts packages on the cache, the paths
    // (below the release's media folder, each starting with "Windows/" or "Unix/") that an install
    // of its packages and their dependencies needs, appended to `files` and `folders` (an MSI's
    // whole folder goes to `folders`), plus the loose files of each platform used. An entry whose
    // binary-set media are missing becomes an entry without packages; an entry whose list gained
    // dependencies gets the longer list. False when the reduced set of a binary set cannot be
    // computed (the configuration is then not rewritten).
    UPD_EXPORT bool computeReducedPkgFilesForSyncup(std::list<std::string>& files,
                                                    std::list<std::string>& folders);

    // --- Configured service packs and sides (static; no state) ---

    // Appends to `sps` the service packs to sync for the remote cache `clientId`, in the order
    // found, and sets in `osMap` the update OS ids configured for each: first the service pack to
    // sync (when its SP major, transaction and revision are all set), then the central cache's
    // current service pack unless it is the service pack to sync but for its hotfix pack, then the
    // service packs configured for the cache (SimGetRCConfiguredSPs) that have at least one
    // usable OS id (1 to 34). The map is keyed by the service packs as the list holds them. A
    // failed query leaves what was added before it.
    UPD_EXPORT static void GetSupportedSPs(std::vector<_SPVersion>& sps, int clientId,
                                           std::map<_SPVersion, std::set<int>>& osMap,
                                           _SPVersion spToSync);

    // The service pack that the multi-cache records give for the cache `uaClientId` (release 16)
    // at the cache level (0 or 1) for `clientId`: OS family 0 any OS (the first OS id of
    // getNewOsIdList with a record), 1 Windows (OS id 3), 2 Unix (OS id 16). Fills `sp` fields 1
    // (SP major), 2 (0), 3 (revision), 4 (transaction) and 6 (release id). Returns 0 found, -1 not
    // found or refused, -2 a row without data, or the lookup's database status.
    UPD_EXPORT static int GetSPVersionInfo(int uaClientId, int osFamily, int cacheLevel,
                                           UpdatePatches::SPVersion& sp, int clientId);

    // Turns a cache root into the media folder of the central cache's service pack:
    // <root>/QDMedia/<release name>/<SP folder>[/Unix|/Windows]. `selector`: 0 any OS without a
    // platform folder, -2 Windows OSes only, -3 Unix OSes only, -4 the central server's own OS,
    // a positive value that OS id. Returns 0 and changes `path` when found, else -1 with `path`
    // unchanged.
    UPD_EXPORT static int GetServicePackDVDRootPath(std::string& path, int selector, int cacheLevel,
                                                    unsigned long clientId);
    // The same for one OS id; true when `path` was changed.
    UPD_EXPORT static bool GetServicePackDVDRootPathForOSId(std::string& path, int osId,
                                                            int cacheLevel, int selector,
                                                            unsigned long clientId);

    // The installed update OS id of a client; 0 when none can be found.
    UPD_EXPORT static int GetOSIdOfClient(int clientId);

    // Whether the multi-cache records mark the side valid on the cache of `clientId`.
    UPD_EXPORT static bool IsSideValidInMultiCache(int clientId, int releaseId, _SPVersion sp,
                                                   int osId);
    // Whether the central cache holds the side for a remote cache to be compared with and sent
    // from: its multi-cache record marks it valid, and its folder is not marked incomplete
    // (SideFolder.h), which the record does not know of after a download stopped before its end.
    static bool IsSideHeldByCentralCache(int releaseId, const _SPVersion& sp, int osId);

    // Whether the remote cache holds the appliance OS (main type and name with version).
    UPD_EXPORT static bool IsApplianceOSValidForRC(int clientId, int mainOsType,
                                                   const std::string& osName);

    // Records which appliance OSes the remote cache holds, through SetPatchApplianceOS: mode 1
    // marks the listed ones valid, 2 and 3 clear the cache's records (empty list), 4 invalidates
    // the listed ones.
    UPD_EXPORT static bool SetPatchApplianceOSValidity(
        int clientId, int mode, const UpdatePatches::QDApplianceOSInfoList& list);

    // --- Cache sync request ---

    // Sends the remote cache one sync request (`opcode`, the callers pass CacheOp_SyncCacheNew)
    // for the side of `item` through a new update server for the central server, and records the
    // outcome: on success packageStatus becomes 1 (valid) and, for a service-pack side, the
    // PatchMultiCache rows are rewritten from the releases sent; for an appliance side the sent
    // appliance OSes are marked valid. `hvCacheProp` gives the additional-media switch; the agent
    // argument is not read. `remoteClient` gives the client's name and id; `reply` receives the
    // answer. True when the remote cache answered without error and everything was recorded, and
    // for an appliance side without appliance OSes (nothing sent). Logged failures otherwise.
    UPD_EXPORT bool SendCacheRequest(CacheOpcode opcode, CacheProp* hvCacheProp,
                                     QDUpdateAgent* agent, QDClient* remoteClient,
                                     UpdatePatches::CacheSyncRsp* reply, SyncupUA* item);

    // Replaces the agent's update server by a new one for the central server and fills the fields
    // of `request` common to every cache operation: job id, the remote cache's client record,
    // source and target (with the additional-media paths where the item's side needs them), the
    // download model, the caller type and the request text. False (logged) when the update server
    // cannot be made.
    UPD_EXPORT bool SetCacheRequest(SyncupUA* item, UpdatePatches::CacheOpReq& request);

    // Stores `files` as what the remote cache holds (its PatchMultiCache rows), through an update
    // server made for the call and released before it returns. True when written.
    UPD_EXPORT bool SetCacheSpAndLooseUpdate(std::list<UpdatePatches::FilesForRel>* files);

    // Derives the baseline from a reply's counts of files to send and delete: both 0 gives
    // inSyncWithHV 1 (match) and packageStatus 1 (valid), otherwise 2 (below) and 0 (invalid).
    // Only the agent's fields change; SetCacheStatus writes the baseline.
    UPD_EXPORT void SetBaselineFromSyncRsp(UpdatePatches::CacheSyncRsp* reply);

    // Writes the agent's inSyncWithHV to its PatchUpdateAgentInfo row. True when written.
    UPD_EXPORT bool SetCacheStatus();

    // The additional sync media path of a client: the global parameter "AdditionalSyncMediaPath@"
    // + client name. Returns 1 and sets `path` (possibly empty) when the parameter was read, else
    // 0 with `path` unchanged. Static: the sync-up driver asks it for the central server.
    UPD_EXPORT static int GetUAAdditonalSyncMediaPath(std::string clientName, std::string& path);

    // --- Cache baseline request ---

    // Asks the remote cache for its baseline (`opcode`, the callers pass
    // CacheOp_GetCacheBaselineNew): sends what it ought to hold, per release and supported
    // service pack, after refreshing the agent's content configuration. On an answer without
    // error adds the files to send to the run's total (under the item's fileCountLock, when the
    // item has both a lock and a total), and rebuilds the cache's PatchMultiCache and
    // PatchApplianceOS rows from what it reported. Does not change inSyncWithHV or packageStatus
    // (see SetBaselineFromSyncRsp). The agent argument is not read. True when the remote cache
    // answered without error and everything was recorded.
    UPD_EXPORT bool SendCacheChecksumRequest(CacheOpcode opcode, CacheProp* hvCacheProp,
                                             QDUpdateAgent* agent, QDClient* remoteClient,
                                             UpdatePatches::CacheSyncRsp* reply, SyncupUA* item);

    // --- Content-delivery download ---

    // Whether the database says that the remote cache `clientId` must fetch its media from the
    // content delivery network itself (procedure IsForceClientSideDownloadSet): true only for a
    // force flag above 0. A failed procedure, an empty or unreadable answer give false (logged),
    // so that the driver keeps the classic sync.
    UPD_EXPORT static bool checkDBIsForceClientSideDownloadSet(int clientId);

    // Fills the download source of `params` from the central server's download configuration:
    // "http://" or "https://" and the source's server, whether the source uses a token, and the
    // server of the hotfix-configuration source. True when all three were set; false (logged)
    // when the configuration cannot be read or the source is neither HTTP nor HTTPS (FTP), and
    // then `params` is unchanged. Credentials of the configuration never enter `params`.
    UPD_EXPORT static bool SetClientDownloadRelatedProp(
        UpdatePatches::AkamaiDownloadParams& params);

    // Asks the remote cache of `item` to download its media from the content delivery network
    // itself (cache operation 12): what to hold, per release and supported service pack, and
    // which of those sides to fetch. Sides the central cache cannot serve are left out of the
    // download and, unless the OS's first content entry syncs all packages (or there is none),
    // added to `missingMedia` (service pack as _SPVersion::ToStr(true) to OS folder names; the
    // driver's, reported by it); a push install fetches only the sides it has a status for; the
    // item's side statuses are marked 2 (requested) or 3 (not served). Before sending, the cache's
    // row is marked below baseline (2) with package status 0, and stays so until the download
    // reports.
    // True when the remote cache accepted the request; false (logged) when the request cannot
    // be built or the download source is not usable, the exchange fails or the cache refuses:
    // the driver then falls back to the classic sync.
    UPD_EXPORT bool SendAkamaiSyncRequest(
        SyncupUA* item, std::map<std::string, std::set<std::string>>& missingMedia);

    // --- Package status and cached package lists ---

    // Writes the in-memory package status to the cache's PatchUpdateAgentInfo row, then records
    // in every content configuration entry which packages the sync-up carries: "All" for an OS
    // whose install-media payload folder on the central server holds files, the empty text for
    // one whose folder is missing or empty, or the entry's configured package list when the
    // cache does not sync all packages. The treated list replaces m_contentConfigs and is
    // stored. False when the status is not written or the central media root is not found (new
    // download model: no service-pack media; old model, syncing all packages: the central
    // server's release unknown); a failed store of the list is logged and still gives true. The
    // in-memory status is left as it was.
    UPD_EXPORT bool SetPackageCacheStatus();

    // --- Older-release sync-up and service-pack integrity ---

    // Syncs a remote cache that carries updates of the older releases (release id 14 or lower)
    // with the central cache over the legacy remote-cache request: reads its contents, compares
    // them with `hvCacheUpdates` (the central cache, reached through `hvCacheProp`) for what the
    // cache's clients need, copies what is missing and (automatic sync) removes what is extra,
    // stores the remote contents in the database and, for automatic sync, has the remote cache
    // check its service packs and stores their integrity. The outcome (BASELINESTATUS: 1 match,
    // 2 below, 4 above) is left in the agent's current baseline for the caller. True when the
    // sync-up and its bookkeeping succeeded; false (logged) at the first failure, with whatever
    // was already copied or deleted on the remote cache left there. Makes and drops m_pServer.
    UPD_EXPORT bool PerformUpdateSyncup(CacheProp* hvCacheProp, UpdatesAtCache* hvCacheUpdates);
    // Copies the updates `listing` names, folder by folder (release and OS), from the central
    // cache to this remote cache through the update server's remote copy. A folder missing on the
    // central cache is skipped. Uses m_pServer, or makes one for the call when none is held.
    // False (logged) when a copy fails.
    UPD_EXPORT bool CopyToRemoteCache(CacheProp* hvCacheProp, UpdatesAtCache* listing);

    // --- Sync-up work item ---

    // Deletes the cache's multi-cache rows (PatchMultiCache) of the side to sync (service pack and
    // OS id) through an update server made for the call, before the side is synced. Returns 1 when
    // the rows were deleted, 0 otherwise (logged).
    UPD_EXPORT int ClearMultiCacheForUA();

    // Asks the central server to drop the baseline replies it holds for the job (cache operation
    // 11). True when the central server confirmed; false (logged) otherwise.
    UPD_EXPORT static bool sendClearCachedBaseline(uint64_t jobId);

  private:
    // Steps of getPatchUAContentConfig (QDUpdateAgentContent.cpp, QDUpdateAgentPackageList.cpp).
    void LoadPackageDescriptions(bool& windowsRead, bool& unixRead);
    bool SetDefaultContent(std::vector<CNMessageBase>& entries,
                           EVGui::PatchUAContentConfigs& configs);
    bool TreatCentralEntry(CNMessageBase& entry, bool windowsRead, bool unixRead,
                           std::string& skippedOSNames);
    bool ValidUnixBinarySets(std::vector<int>& bsIds);
    bool CheckSelectedPackages(CNMessageBase& entry, bool descriptionRead);
    bool AddUpgradeEntries(EVGui::PatchUAContentConfigs& configs, int centralReleaseId);
    bool ReplaceServer(const std::string& remoteHost, int platformType, int altPlatformType);
    bool ReadApplianceOSes(UpdatePatches::QDApplianceOSInfoList& applianceOSes);

    void ReadRow(const GetPatchUpdateAgentInfo_t& row);
    void ReadReleaseId();
    void ReadCentralServerInstallDir();
    void ReadPackageDetails();

    // Steps of the cache sync and baseline requests (QDUpdateAgentSyncRequest.cpp,
    // QDUpdateAgentBaseline.cpp).
    // The releases and OSes of the content configuration that a request of this remote cache
    // carries (releases after 14; older ones only when their sync-up is enabled), merged per
    // release. False (logged under `fn`) when an entry cannot be merged.
    bool MakeRequestReleaseList(const char* fn, std::vector<UpdatePatches::FilesForRel>& list);

    // Steps of the content-delivery download: free functions of QDUpdateAgentDownload*.cpp.

    // Steps of the package status.

    // Steps of the older-release sync-up (OlderReleaseSyncup.cpp).
    // Makes m_pServer towards this remote cache; false (logged) when it cannot be made.
    bool MakeSyncupServer();
    // Drops m_pServer; returns false so that a failing step can end with it.
    bool DropSyncupServer();
    // Puts into `missing` the whole central service pack of every needed OS whose remote service
    // pack has the central one's number but other updates (true sync-up deletes those).
    void ResendChangedServicePacks(const UpdatesAtCache& central, const UpdatesAtCache& remote,
                                   const UpdatesAtCache& required, const UpdatesAtCache& extra,
                                   UpdatesAtCache& missing);
    // The automatic-sync part: copy the missing updates after the space check, delete the extras
    // that the remote cache's own updates obsolete. Sets `changed` when the remote cache changed.
    bool CopyMissingAndDropObsolete(CacheProp* hvCacheProp, QDUpdateCache& cache,
                                    UpdatesAtCache& remote, UpdatesAtCache& required,
                                    UpdatesAtCache& missing, UpdatesAtCache& extra, bool& changed);
    // The copy of CopyToRemoteCache through m_pServer, folder by folder.
    bool CopyFolders(const CacheProp& hvCacheProp, const UpdatesAtCache& listing);

    // Steps of the sync-up work item.

    uint64_t m_trelloxId;
    std::string m_hvHostName;
    uint64_t m_jobId;
    // Every log line of the agent's members goes through it; it outlives m_pServer.
    std::unique_ptr<EvEvent> m_pEvent;
    UpdateAgentProp m_uaProp;
    // Made by a member for its operation; see GetServer.
    std::unique_ptr<CQDPatchesUpdateDBServer> m_pServer;
    CacheProp m_cacheProp;
    bool m_syncKestrumServer = false;
    std::string m_hvInstallDir;
    std::string m_hvPatchDir;
    bool m_packageSync = false;
    bool m_syncAllPackages = true;
    bool m_enableSyncupOfOlderRelUpdates = false;
    int32_t m_osId = 0;
    _SPVersion m_spToBeSynced;
    EVGui::PatchUAContentConfigs m_contentConfigs;
    QDPackageCache m_packageCache;
    std::vector<int32_t> m_defaultUpdateOSList;
};
