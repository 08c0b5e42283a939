// CQDPatchesUpdateDBServer: the update server, the one object through which every request,
// maintenance task and job of the library talks to the network, the database, the job manager and
// the software cache.
//
// A server lives for one call and is used by one thread: the exported entry points build one on
// the stack, the network entry one for the served connection, the XML dispatcher one per request,
// and the remote-cache, job and layout code one per remote machine. Nothing in it is shared
// between threads except the class-wide job thread pool.
//
// Its members are spread over the subsystems that own their work (the server core here, the cache
// reading, the bookkeeping, the remote caches, the software jobs, the cache layout, the request
// layer); this header is the one place where the class, its fields and every member are declared.
// A member whose body needs a subsystem above the server lives in that subsystem; the server core
// itself reaches one only through a hook set when the process loads it (FolderStructSource.h). A
// session handed to a constructor stays the caller's: the server destroys a session only when it
// made it itself (m_network owns it then).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "platform/suite/jobs/QDManageDBForJM.h"
#include "platform/suite/media/FolderStructKinds.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "platform/sync/QdThreadPool.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "src/server/OwnedOrBorrowed.h"
#include "src/server/ReportClientFacts.h"
#include "src/server/ServerExport.h"
#include "src/server/StoredReport.h"
#include "src/server/SyncUpMode.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/EvMessageContainer.h"
#include "src/shared/records/PInfo.h"
#include "src/shared/records/ServerRecords.h"
#include "src/shared/records/TkJobType.h"
#include "src/shared/records/tRetrievalSide.h"

class CQdNetwork;
class CNMessageBase;
struct QDSP_RemoteSPUpdateReq80;
struct QDSP_PlatformPatchInfo;
struct QDSP_UARemoteUpdateReq;
class DBtran;
struct CacheSyncProgress;
class FullVersion;
class QDJobCtrlClient;
struct InstallRemoveUpdatesOP;
namespace upd::server {
class ReportStoreSlot;
}
namespace upd::server::remote {
class PushQueue;
}
class _SPVersion;
struct SWCacheOperation;
struct UpdatesAtCache;
struct CacheProp;
namespace UpdatePatches {
class CacheHierarchy;
class QDApplianceOSInfoList;
class FilesForRel;
class GenericResponse;
class RCTransferInfoReq;
class AkamaiDownloadStatusResp;
class BinaryV11;
class CacheSyncRsp;
class SWAgentCacheOpReq;
class SWAgentCacheOpResp;
class QDApplianceUnixRepoDataPath;
class QDApplianceUnixPlatforms;
class PerformRegKeyOperation;
class RemoveSoftware;
class ComputeQDApplianceUnixOSPatches;
// The return code of a remove-updates job on a client: 0 means the job was launched.
using RemoveUpdatesJobStatusCode = int32_t;
}  // namespace UpdatePatches
namespace QDInstallCommonUtils {
class IFolderStruct;
}
namespace upd::server {
// Releases a folder-structure reader with DestroyFolderStructReader. Outside the exported class,
// so that it stays inside the library.
struct FolderStructReaderRelease {
    void operator()(QDInstallCommonUtils::IFolderStruct* reader) const;
};
}  // namespace upd::server
namespace nPatchDownload {
struct tQDApplainceFilesInfo;
}
namespace EVGui {
class PatchUAContentConfigs;
}
namespace TMMsg {
class InstallPackageListResp;
}

class UPD_SERVER_EXPORT CQDPatchesUpdateDBServer {
  public:
    // Size of the XDR send buffer every constructor allocates and zero-fills.
    static constexpr std::size_t kSendBufferSize = 65489;
    // Rows of the legacy package table of release-8.0 clients.
    static constexpr int kPackageTableSize = CQdPatchesUpdateDBClient::kPlatformListSize;
    // Message subsystem of every XDR message of the update server.
    static constexpr uint64_t kXdrSubsystem = 0x3C000000;

    // No session, job id 0, no request.
    CQDPatchesUpdateDBServer();
    // A served connection: the session (not owned), the job id and the XML request being served
    // (not owned; null for an XDR conversation).
    CQDPatchesUpdateDBServer(CQdNetwork* network, uint64_t jobId, CNMessageBase* xmlRequest);
    // A remote machine to talk to. `unused` is accepted for the callers' sake (they pass 1).
    // `network` may be null; when given it stays the caller's.
    CQDPatchesUpdateDBServer(const char* localHostName, int unused, const char* remoteHostName,
                             int platformType, CQdNetwork* network, uint64_t jobId,
                             int altPlatformType, bool connectWithRetry);
    ~CQDPatchesUpdateDBServer();
    CQDPatchesUpdateDBServer(const CQDPatchesUpdateDBServer&) = delete;
    CQDPatchesUpdateDBServer& operator=(const CQDPatchesUpdateDBServer&) = delete;

    // --- Small members -------------------------------------------------------------------------
    EvDebug& getEventLog() { return m_log; }
    // "SyncUpdates", "SyncPackages", "SyncUpdatesAndPackages", "SyncHotfixesOnly", or
    // "Invalid mode" for any other value.
    static const char* getSyncupModeStr(SyncUpMode mode);
    // "Invalid" for 0, "Valid" for 1, "Unknown" otherwise.
    static const char* getCacheStatusStr(int status);
    // Orders remote-client descriptions by their client id.
    struct tRemClientInfoLess {
        bool operator()(const UpdatePatches::RemClientInfo& a,
                        const UpdatePatches::RemClientInfo& b) const;
    };
    void GetErrorMsg(CZuString& out) const { out = m_errorText; }
    bool GetFlagForCopySoftwareJob() const { return m_copySoftwareJob; }
    bool GetFlagForCopyKestrumJob() const { return m_copyKestrumJob; }
    // Marks the next long remote operations as a copy-software or copy-Kestrum job, whose replies
    // are awaited longer; the flags stay until set again. Out of line: the suite's other
    // libraries call it through the library's exports.
    void SetFlagForCopyKestrumJob(bool copySoftwareJob, bool copyKestrumJob);
    void SetFlagForTestOrDeleteCacheOp(bool flag) { m_testOrDeleteCacheOp = flag; }
    // Whether the cache is read through the folder-structure reader: the new download model.
    bool IsFolderStructUsed() const;
    // The server's own disconnect does nothing: a session it attached ends when the session
    // object is destroyed.
    void disconnect() {}

    // Accessors for the code that serves a request and for tests.
    CQdNetwork* GetNetwork() const { return m_network.get(); }
    uint64_t GetJobId() const { return m_jobId; }
    CNMessageBase* GetXmlRequest() const { return m_xmlRequest; }
    // The host name under which the server acts towards remote machines, and the instance whose
    // settings name this machine's host name (the process's focus when the server was built).
    const std::string& GetLocalHostName() const { return m_localHostName; }
    const std::string& GetInstanceName() const { return m_instanceName; }
    int GetPackageTableCount() const { return m_packageTableCount; }
    const NameKey* GetPackageTable() const { return m_packageTable; }
    const unsigned char* GetSendBuffer() const { return m_sendBuffer.get(); }
    QDInstallCommonUtils::IFolderStruct* GetFolderStruct() const { return m_folderStruct.get(); }
    // The logon handle of the user the server works as on a cache that is a network share (null:
    // its own identity); set by an operation that impersonates, cleared when it ends.
    void*& ImpersonationHandle() { return m_impersonationHandle; }
    const UpdatePatches::CacheHierarchy* GetCacheHierarchy() const {
        return m_cacheHierarchy.get();
    }

    // --- Legacy package table ------------------------------------------------------------------
    // Clears the 200 rows, writes the known release-8.0 packages and sets the row count to 200.
    void SetPlatformList80();

    // The table's first slot (the row count stays GetPackageTableCount()).
    const NameKey* GetPlatformList80() const { return m_packageTable; }
    // The SIM package id of a release-8.0 component name (compared without regard to case); the
    // virtual-server component maps to 1101 only for clients of a Unix update OS (ids 6 to 26).
    // False (id 0) for a null or unknown name.
    bool getSimPkgId80(const char* name, int& simPackageId, uint64_t clientId);
    // Replaces a comma-separated list of component names by the sorted SIM package ids of the
    // names the table knows (1101 for the components of legacy id 1). `osId` is not read.
    void GetApplist(std::string& list, int osId);

    // --- Installed-package records -------------------------------------------------------------
    // Loads m_simPkgClientMap: which client holds each installed SIM package of the client (for
    // a virtual central server also of its active node, whose entries win). False (logged) when a
    // list cannot be read; the map is then not marked loaded by the failing read.
    bool GetInstalledPackagesMap(uint64_t clientId);
    bool GetInstalledPackagesMap(const char* clientName);
    const SimPkgIdToClientIdMap& GetSimPkgClientMap() const { return m_simPkgClientMap; }
    // Records the package as installed ("Package Sync") and recomputes the client's baseline for
    // it, on one transaction of its own that is committed on every path. False when the row
    // could not be written, and also when it was written (it stays) but the client's baseline
    // could not be recomputed.
    bool InsertIntoSimInstalledPackages(int clientId, int simPackageId, int releaseId, int value);
    // Deletes the package's records of the client; `releaseId` only goes into the log.
    bool DeleteFromSimInstalledPackages(int clientId, int simPackageId, int releaseId, int value);
    // The SIM package ids installed on the client, ascending.
    bool GetInstalledPackagesList(int clientId, std::vector<int>& simPackageIds);
    // Whether the package is installed on the client (false also when it cannot be read).
    bool GetPackageInstallState(int clientId, int simPackageId);
    // Whether the package is installed on the client, in `installed`; false (logged) when the
    // state cannot be read, so that a caller can tell "not installed" from "unknown".
    bool ReadPackageInstallState(int clientId, int simPackageId, bool& installed);
    // Whether the bare-metal recovery server package (554) is installed on the client.
    bool CheckIfKestrumServer(int clientId);

    // --- Package sync with a client ------------------------------------------------------------
    // The job and client on whose behalf the next exchanges run and report their job status.
    void SetDataForJMUpdate(int jobId, int clientId) {
        m_jmUpdateData.m_jobId = static_cast<uint32_t>(jobId);
        m_jmUpdateData.m_clientId = static_cast<uint32_t>(clientId);
    }
    const DataForJMUpdate& GetDataForJMUpdate() const { return m_jmUpdateData; }
    // Asks the client of SetDataForJMUpdate (over the remote host name's session) for its
    // installed packages (0x3C000019, reply 0x3C00001A), inserts the records the database lacks
    // and deletes those the client no longer reports, each in a transaction of its own.
    // `databaseList` holds the SIM package ids the database held for the client and comes back
    // as the ids whose records are committed. A client of an unknown release, or of a release
    // below 13 (whose answer names no SIM packages), has nothing deleted. True when the client
    // answered and every step succeeded; failures write the client's job status for the job.
    bool SyncDBWithPkgsOnClient(std::list<int>& databaseList, TK_JOBTYPE jobType);

    // --- Order of additional updates -----------------------------------------------------------
    // Compares the highest numbered update of each list (names with a non-digit, diagnostic
    // updates, are left out; a list without numbered updates counts as -1): 1 when the left one
    // is higher, 0 when they are equal, -1 otherwise.
    static int compareAdditionalUpdates(const std::vector<std::string>& left,
                                        const std::vector<std::string>& right);
    // Whether the update name holds a character that is not a decimal digit (an empty name is
    // no diagnostic update).
    static bool isDiagUpdate(const std::string& name);

    // --- Patch-level reports -------------------------------------------------------------------
    // Serves a received report 0x3C000012: checks that it names the session's authenticated
    // client, stores it and sends the reply 0x3C000002 {error text, status 0 stored / 1 not
    // stored / 100 stored but below the baseline}. True when the reply was sent.
    bool replywithprocessing(QDSP_RemoteSPUpdateReq80* request);
    // Stores a report: each package's update information (a package that fails is logged and
    // the others go on; those stored stay), then the baseline, the job status, the version string
    // and the installed-update summary. True when every package was stored; otherwise
    // m_errorText says why the last one failed. After the central server's own report the
    // staging cache then joins the regular cache (ConvertStagedCacheAfterReport, its own step).
    bool setPatchInfoInDB(QDSP_RemoteSPUpdateReq80& request);
    // The store of setPatchInfoInDB, telling the caller what is left to it.
    UPD_LOCAL upd::server::StoredReport StorePatchReport(QDSP_RemoteSPUpdateReq80& request);
    // After a stored report that `report` says was the central server's own: converts the cache
    // when the Havrel cache folder holds a staging cache ("QDMedia-Staging"), so that the updates
    // waiting there join the regular cache. Failures are logged; after any other report, nothing.
    // Its lines carry the report's job.
    UPD_LOCAL void ConvertStagedCacheAfterReport(const upd::server::StoredReport& report);
    // Stores one package's update string ("ServicePack:..;AdditionalUpdates:..;MissingUpdates:..")
    // for the named client on a transaction of its own.
    bool SetPatchInfoInDBApp(const char* clientName, int simPackageId, const char* updateString);
    // Drops from a comma-separated additional-updates list (release ids up to 14) the updates
    // that belong only to service packs older than the installed one. False only when the
    // update table cannot be read (the list is then unchanged).
    bool removeKilledUpdates(std::string& additional, int releaseId, int updateOsId,
                             _SPVersion installed);

    // --- Folder-structure reader of the central software cache (src/cachereader) ---------------
    // With the new download model: reads the cache's hierarchy ("FolderStruct.xml" in the cache
    // root, else the built-in default) and creates a reader into `reader`, for the whole cache
    // (`spVersion` null) or for one service pack. The reader answers only paths below the cache
    // root. False (logged) otherwise; `reader` is set to null when only the creation failed. Every
    // constructor asks it for the reader of the whole cache (FolderStructSource.h).
    bool GetFolderStructFromCache(QDInstallCommonUtils::IFolderStruct*& reader,
                                  _SPVersion* spVersion);

    // --- Versions the central cache holds (side-by-side layout, src/cachereader) ---------------
    // Found on disk through the server's reader, never through the database; nothing is written
    // and every list is built afresh on the call. Failures show only as shorter results, logged.
    //
    // The paths of the files of kind `type` that lie where the layout puts such a file, at the
    // same depth below the media root (empty: the reader's "MEDIAROOT"; without one the search
    // stops, logged, with an empty list), for the OS (empty: every OS id 0..34 in order) at
    // `version` (an empty version: the reader's own).
    std::vector<std::string> GetAllPathsFromCache(UpdatePatches::FileType type,
                                                  const std::string& mediaRoot,
                                                  const std::string& osName,
                                                  const FullVersion& version);
    // The media version files of every operating system.
    std::vector<std::string> GetAllVersionFilePathsFromCache();
    // Appends to `osNames` every OS whose version file the layout puts at `path` for the version
    // the file names (paths compared without regard to case); true when one did. False when the
    // file cannot be read.
    bool FindMatchingOSesForVersionFile(const std::string& path, std::vector<std::string>& osNames);
    // OS name to its version files, in the order found; a file shared by several OSes is listed
    // under each. Walks the cache and reads every version file it finds, unless a
    // HeldVersionFiles of this server lives (below).
    std::map<std::string, std::vector<std::string>> GetOsToVersionFilesMap();
    // One listing of the cache's version files for the callers that ask for one OS after another
    // (the cache listing, the update records of the side-by-side releases, a whole
    // synchronisation): while a holder lives, GetOsToVersionFilesMap walks the cache and reads
    // its version files on its first call only, and every later call answers what that call
    // found, as long as the server's reader is the one it was found with. Without one, each OS
    // would walk the cache and read every version file of every OS again. What the first call
    // logs (a version file that cannot be read, a path the reader refuses) is logged once.
    //
    // The map is what the cache held at the first call: the holder's owner must keep writers of
    // the cache away (the cache writer lock) or accept that. Holders nest; the map goes when the
    // outermost one does, so the next holder, or a call without one, reads the cache again.
    // Must not outlive the server.
    class UPD_LOCAL HeldVersionFiles {
      public:
        explicit HeldVersionFiles(CQDPatchesUpdateDBServer& server);
        ~HeldVersionFiles();
        HeldVersionFiles(const HeldVersionFiles&) = delete;
        HeldVersionFiles& operator=(const HeldVersionFiles&) = delete;

      private:
        CQDPatchesUpdateDBServer& m_server;
    };
    // The versions the cache holds for the OS, in the order found: for each version file its
    // cumulative update packs (the service pack with the pack's number), then the service pack
    // alone when its packages or loose-updates folder exists. An unreadable version file ends the
    // scan (logged) with the versions found before it.
    std::vector<FullVersion> GetFullVersionsInCacheForOS(const std::string& osName);
    // The service packs of GetFullVersionsInCacheForOS, in the same order, duplicates kept.
    std::vector<_SPVersion> GetSPVersionsInCacheForOS(const std::string& osName);

    // --- Cache contents by release and OS (src/cachereader) ------------------------------------
    // The central cache is laid out by release id: side by side and read through the reader
    // (above 15, with a reader), side by side at fixed paths (above 15, without one), or in
    // "ServicePacks" and "Updates" folders (15 and below). The additional-updates text is the
    // names of the loose-update folders, each followed by ","; without `wholeNames` each name is
    // cut to its part after the last "_".
    //
    // The version (service pack and cumulative pack) and loose updates of one release and OS of
    // the cache, or of its staging mirror ("QDMedia-Staging") with `useWaitingCacheOnly`. The
    // version is set to service pack 0 first. True when contents were found; logged otherwise.
    bool GetCacheContents(int releaseId, int osId, FullVersion& version,
                          std::string& additionalUpdates, bool useWaitingCacheOnly, DBtran* tran,
                          bool wholeNames);
    // The same through the reader: the greatest version of the OS (with `stagingOnly`, only
    // versions newer than the central server's installed one count), whose version file and
    // packages folder must be present. The transaction is accepted and not used.
    bool GetCacheContentsFromFolderStruct(FullVersion& version, std::string& additionalUpdates,
                                          int osId, DBtran* tran, bool stagingOnly,
                                          bool wholeNames);
    // Chooses the greatest version of the list (the first of equal ones); with `stagingOnly`
    // versions not newer than the central server's installed version are dropped first. False,
    // version untouched, when the installed version cannot be read or nothing is left.
    bool GetVersionToUse(FullVersion& version, std::vector<FullVersion> versions, DBtran* tran,
                         bool stagingOnly);
    // The additional-updates text of a loose-updates folder (empty for a missing folder).
    // Always 1.
    int GetLooseUpdatesList(const std::string& folder, std::string& additionalUpdates,
                            bool wholeNames);
    // The central server's (client 2) release id, binary set and the update OS of that binary
    // set; outputs keep what the lookups left. Always 1.
    int GetHavrelOSInfo(uint64_t& releaseId, int& updateOsId, int& binarySetId, DBtran* tran);
    // The contents of the staging cache for the central server's own release and OS (cut
    // names); true when it holds media.
    bool GetWaitingCacheContentsForHV(FullVersion& version, std::string& additionalUpdates,
                                      DBtran* tran);
    // Fills the listing for every release row above 15: the release id, and for each OS the
    // cache holds its id, service pack and loose updates (whole names). OSes without contents are
    // left as the caller set them. Always 1.
    int GetAllUpdatesInCache(UpdatesAtCache& listing);
    // Extends a cache path to the loose-updates folder of the OS (only its OS folder with
    // `osFolderOnly`): under the new download model below the central cache's service-pack media
    // root, else by release. False, path unchanged, for an OS id outside 1..34, an empty path or
    // a media root that cannot be found.
    static bool getUpdatesFolder(int releaseId, int osId, std::string& cachePath,
                                 bool osFolderOnly);
    // The console's update files of an update location (jars and their configuration).
    bool GetGUIJarUpdates(const std::string& location, int osId, std::list<std::string>& files,
                          std::string& error);
    // The install-media files of the console package of a Windows media location; `id` is used
    // as both the OS id and the binary set.
    bool GetGUIPackageFiles(const std::string& location, int id,
                            std::vector<UpdatePatches::BinaryV11>& files);

    // --- Binary sets and their update operating systems (PatchUpdateOS) ------------------------
    // The update OS id of a client's binary set: the new ids (releases from 15 on) and the old
    // ids (below 15). A row gives its id and `isUnix` (id above 4); no row leaves `osId` as passed
    // and computes `isUnix` from it; a database error gives 0 (unknown), logged, and leaves
    // `isUnix` untouched. Logged on this server's log (upd::db, BinarySetOsMap.h).
    void GetOsIdFromBSId(int bsId, int& osId, bool& isUnix);
    void GetOldOsIdFromBSId(int bsId, int& osId, bool& isUnix);
    // GetOsIdFromBSId on the binary set; the client's own OS id and the last argument (callers
    // pass 1) change nothing.
    void GetOsIdFromSimOrBSId(int clientOsId, int& osId, int bsId, bool& isUnix, int unused);

    // --- Appliance operating systems of a remote cache's clients ------------------------------
    // 0 success, 1 a database error (callers test for non-zero); an empty answer is no failure
    // (upd::db, ApplianceOSLists.h). The whole list replaces the entries of `list`; the Unix list
    // (filtered for the feature release of `version`) and the Windows list append to it.
    int GetQDApplianceOSListFromDB(int clientId, UpdatePatches::QDApplianceOSInfoList& list);
    int GetQDApplainceUnixOSListFromDB(int clientId, UpdatePatches::QDApplianceOSInfoList& list,
                                       FullVersion& version);
    int GetQDApplainceWindowsOSListFromDB(int clientId, UpdatePatches::QDApplianceOSInfoList& list);

    // --- Unix appliance remote caches (src/layout/appliance) -----------------------------------
    // Requests to an appliance remote cache: each runs on a session of its own (made for the call
    // and released before it returns) on a remote-machine server, waiting with the sync-up time-
    // out. The caller owns both messages; the reply is filled in place (may be null for the
    // generic exchange). The typed wrappers also check the reply's class.
    bool SendAndRecieveUpdatePatchesMsg(CNMessageBase* request, CNMessageBase* reply);
    bool SendAndRecieveUnixRepoDataPathMsg(UpdatePatches::QDApplianceUnixRepoDataPath* request,
                                           UpdatePatches::QDApplianceUnixPlatforms* reply);
    bool SendAndRecievePerformRegKeyOperationMsg(UpdatePatches::PerformRegKeyOperation* request,
                                                 UpdatePatches::PerformRegKeyOperation* reply);
    bool SendAndReceiveComputeUnixAppOSPatchesMsg(
        UpdatePatches::ComputeQDApplianceUnixOSPatches* request,
        UpdatePatches::ComputeQDApplianceUnixOSPatches* reply);

    // The repository-data and configuration files every selected enabled Unix remote cache with
    // Unix appliance clients needs (cache-relative paths), gathered from each cache in turn. A
    // cache that fails is named in `failedCaches` and makes the result false; the others go on.
    bool ComputeRepoDataFilesRequired(
        std::list<uint64_t>& selectedClientIds, bool allCaches,
        std::map<UpdatePatches::RemClientInfo, std::set<std::string>, tRemClientInfoLess>& required,
        std::vector<std::string>& failedCaches, FullVersion& version, bool usePlatformInfo);
    // The appliance members below answer 0 for success and 1 for failure. This server must be a
    // remote-machine server for the cache of `remote`.
    int GetRepodataFilesList(UpdatePatches::RemClientInfo& central,
                             UpdatePatches::RemClientInfo remote, std::set<std::string>& files,
                             bool usePlatformInfo);
    // 0 success, 1 the reply is unusable (not serialisable, or it names a repository-data path
    // that is not an archive directly in the cache's "QDAppliance/Unix" folder), 2 no platforms.
    int RetrieveRepoDataPathFromRC(const std::string& remoteCacheName,
                                   std::set<std::string>& paths);
    // True unless the remote cache answered that no appliance upgrade is in progress.
    bool IsMantrelUpgradeRunningOnRC();
    int CopyUnixAppOSConfigFilesToRemoteCache(UpdatePatches::RemClientInfo& central,
                                              UpdatePatches::RemClientInfo remote,
                                              std::set<std::string>& files);
    // Asks every remote cache of `required` (after pushing its files) for the Unix appliance OS
    // patch files it needs, merges them into `applianceFiles` and keeps each answer as the
    // cache's mini configuration file in the central cache.
    bool ComputeAllUnixApplianceOSPatchesRequired(
        nPatchDownload::tQDApplainceFilesInfo& applianceFiles,
        std::map<UpdatePatches::RemClientInfo, std::set<std::string>, tRemClientInfoLess>& required,
        std::vector<std::string>& failedCaches);
    // Merges a reply into the appliance file list; a path already taken is listed once. 0, or 1
    // (nothing merged, logged) when the reply names a file outside the cache's "QDAppliance/Unix"
    // folder.
    int UpdateQDAppUnixOSPatches(UpdatePatches::ComputeQDApplianceUnixOSPatches* reply,
                                 nPatchDownload::tQDApplainceFilesInfo& applianceFiles,
                                 std::set<std::string>& takenPaths);
    // Keeps the reply's patch-file section as the mini configuration file of the remote cache and
    // its repository, replacing every older one of the cache. True also when nothing had to be
    // written (older remote caches with the two fixed files).
    bool storeXMLRespToFile(UpdatePatches::ComputeQDApplianceUnixOSPatches& reply,
                            const std::string& cacheRoot, const std::string& remoteCacheName,
                            std::set<std::string>& repoDataFiles);
    // Deletes the mini configuration files "<prefix>*.xml" of the central cache's appliance
    // folder. False only when the folder cannot be opened or read.
    bool deleteMiniConfigFiles(const std::string& cacheRoot, const std::string& prefix);

    // --- Work of the bookkeeping, the remote caches and the cache layout -----------------------
    // Each returns true on success and false on failure.
    bool ConvertCache(bool a, bool b, bool c, bool d, std::set<int>* osIds);

    // --- What each cache holds per release and OS (PatchMultiCache rows) -----------------------
    // Writes a row for every release and OS of the listing that holds something (operation 3 for
    // a hotfixes-only sync, else 2), one call each and without a transaction: rows written before
    // a failure stay. True when every call succeeded or there was nothing to write.
    bool SetMultiCacheInfo(UpdatesAtCache* listing, int clientId, bool hotfixesOnly);
    // Replaces the rows of a remote cache from its complete file listing per release.
    bool SetMultiCacheInfoForUANew(int clientId, std::list<UpdatePatches::FilesForRel>* files);
    // Deletes the rows of a cache (client id 0: of every remote cache), narrowed to the service
    // pack's release when `sp` names a complete service pack (number, transaction and revision).
    bool DeleteMultiCacheInfo(int clientId, const _SPVersion& sp, int osId);

    // --- Cache-to-database synchronisation and update INI records (src/bookkeeping/cachesync)
    // ----- Rebuilds the database's picture of the central cache (client 2) from the disk for a
    // sync-up mode (1 updates, 2 packages, 3 both, 4 hotfixes only); any other mode is refused
    // before anything is written. `cacheValid` is stored in the validity flags when the run gets
    // that far. The last two flags have no effect. True only when every step, including the
    // baseline recomputation of all clients, succeeded.
    bool SyncCacheAndDB(bool cacheValid, int mode, bool updateAgents, bool baselines);
    // Stores `valid` in the central server's update-agent row: modes 1 and 3 the update-cache
    // flag, 2 and 3 the package flag (a missing row is inserted). False when the row cannot be
    // read, inserted or updated.
    bool SetCacheValidity(SyncUpMode mode, bool valid);
    // The package flag of the update-agent row of the machine this process runs on: `valid` is
    // true when it equals 1. False (and `valid` false) when the row cannot be read.
    static bool getRegularCacheStatus(bool& valid);
    // The staging (waiting) cache's status, kept in the settings as "UpdateFlags" /
    // "nDownloadStagingCacheStatus": 0 when the staging cache is complete, 1 when it may be
    // incomplete or its contents were already taken over. A missing value is no status at all,
    // never 0: each caller decides what an unknown status means. Nothing here takes a lock; the
    // last writer wins (StagingCacheStatus.cpp).
    // Stores 0 for `valid`, 1 otherwise. False (logged) when the value cannot be written.
    static bool setStagingCacheStatus(bool valid);
    // Reads the stored number into `status`, which is left as it was when the read fails. False
    // (logged) when the value is missing or cannot be read.
    static bool getStagingCacheStatus(uint32_t& status);
    // Stores the update INI records of a listing: releases up to 15 as one SetUpdateINI document
    // per release and OS, releases from 16 through the cache update of the new download model.
    // Everything this call writes itself is one transaction: true when it was committed, false
    // (rolled back) otherwise. With `deleteFirst` a listed service pack is first taken out of the
    // stored records.
    bool SetUpdateINIInfo(UpdatesAtCache* listing, bool deleteFirst);
    // Adds the alias record of an update unless the update already has a record.
    bool InsertAliasInDb(int releaseId, int updateNumber, const std::string& alias, int osId);
    // Replaces the INI record lists of the listing with the records the database holds for its
    // service-pack and additional updates. Always true; an update without a record is left out.
    bool GetINIInfoFromDB(UpdatesAtCache* listing);
    // Removes from `target` the additional updates that the records of `reference` obsolete and
    // drops the target's service pack where the reference holds a newer one. Refills the
    // reference's INI records from the database. Always true.
    bool RemoveObsoletedFromCache(UpdatesAtCache* target, UpdatesAtCache* reference);
    // Marks the update cache and/or package cache (`kind` 1, 2 or 3) of one remote cache (`id` a
    // client id or an agent id) or of all remote caches (`id` 0) with `status`; never the central
    // server. With id 0 and status 0 the content rows of all remote caches are deleted too; with
    // `addedPackages` a remote cache's added packages are marked invalid. False on a database
    // failure or when the central server is named.
    bool SetUpdateAgentCacheStatus(int id, int status, int kind, bool byClientId,
                                   bool addedPackages);
    // Recomputes the in-sync state of the remote cache of client `agentClientId`: a baseline run
    // of the sync-up (SyncupUpdateAgents) for that cache's agent row, without a job. Logs the
    // caches found not in sync and the media configured for the cache but missing in the central
    // cache. False when the client holds no agent row, the row cannot be read, or the run fails.
    // Defined with the sync-up driver (src/agents).
    bool ComputeStatusForUA(int agentClientId);
    // Where SyncCacheAndDB and SetUpdateINIInfo count their progress (not owned; null: nowhere).
    void SetCacheSyncProgress(CacheSyncProgress* progress) { m_cacheSyncProgress = progress; }
    CacheSyncProgress* GetCacheSyncProgress() const { return m_cacheSyncProgress; }

    // --- The central cache's sides under the new download model --------------------------------
    // A side and the folder-structure reader through which its folders are found (not owned).
    using SideReaderMap =
        std::map<nPatchDownload::tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;
    // Hands the added (succeeded) and removed (failed) sides to the database in one cache update
    // request, committed in a transaction of its own. 0 on success, 0x80000018 when a block
    // cannot be built or the request is refused (rolled back), else a failed commit's status.
    int NewSyncCacheInDB(SideReaderMap& packagesOk, SideReaderMap& packagesFailed,
                         SideReaderMap& updatesOk, SideReaderMap& updatesFailed,
                         SideReaderMap& updatePacksOk, SideReaderMap& updatePacksFailed);
    // The same without update packs.
    int NewSyncCacheInDB(SideReaderMap& packagesOk, SideReaderMap& packagesFailed,
                         SideReaderMap& updatesOk, SideReaderMap& updatesFailed);
    // One map of each outcome serving all three kinds of content.
    int NewSyncCacheInDB(SideReaderMap& succeeded, SideReaderMap& failed);
    // Asks the central server's own update library to drop its cached package and binary
    // description XML lists, so that it reads them again. Both flags false: nothing is sent,
    // true. Otherwise an UpdatePatches::ClearXMLCache carrying the two flags goes to the central
    // server (found by its mangled host name) and the answer is awaited: true when the exchange
    // succeeded. Makes and drops an update server of its own.
    bool ClearXMLCachedList(bool packages, bool binaryInfo);
    // Sends a prepared clear request on a fresh session of this server's own (one made for the
    // central server by the caller) without waiting for an answer, then disconnects and drops
    // the session. True when the request was sent. For the suite's other libraries.
    bool SendClearCacheReq(CNMessageBase& request);

    // --- Client baseline status ----------------------------------------------------------------
    // The scope of a baseline reset.
    enum UpdateBaselineFilter {
        eUpdateAgentAndClients = 0,  // a software cache agent and its clients (reset: all clients)
        eOneClient = 1,
        eAllClients = 2,
        eHavrelAndClients = 3,
        eClientAndSimPackage = 4,
    };
    // Recomputes the stored per-package baseline values of a scope (client id 0 / package id 0
    // stand for every one). Always true; `code` receives 0 on success (also when nothing was
    // found) or the installed-package library's error. A transaction of the caller's is neither
    // committed nor rolled back; with `ownTran` and no transaction one is made, committed on
    // success and rolled back otherwise.
    bool UpdateBaselineStatusInternal(UpdateBaselineFilter filter, int id, int secondId, int& code,
                                      DBtran* tran, bool ownTran);
    // True exactly when the reset succeeded. The flags are kept for the callers and not read.
    bool UpdateBaselineStatus(DBtran* tran);
    bool UpdateBaselineStatusForUA(int updateAgentId, bool flag, DBtran* tran);
    bool UpdateBaselineStatusForHV(bool flag, DBtran* tran);
    bool UpdateBaselineStatusSIM90(int clientId, int simPackageId, DBtran* tran, bool flag);
    // Resets one client, folds its packages, stores the folded status in its properties and
    // refreshes its version string and installed-update summary. The reset and the fold run on one
    // transaction (the caller's or one of its own), so the fold reads what the reset wrote. True
    // when the reset and the stored status succeeded.
    bool UpdateBaselineStatusForClient(int clientId, bool flag, DBtran* tran);
    // Folds the baseline values of the client's packages (and, for a virtual client, those of its
    // active node first) into `status` with a fixed precedence; on a transaction of its own. Never
    // fails: an unreadable row is skipped, a failed transaction start leaves `status` as it was.
    void GetUpdateStatus(uint64_t clientId, _BaselineStatus& status, bool ignoreDiagnostic);
    // The stored values of one package of one client; `status` unchanged when there is no row.
    void GetUpdateStatus(uint64_t clientId, uint64_t simPackageId, _BaselineStatus& status);

    // --- Nodes of clustered clients and of the central server (APP_VMToPMMap) ------------------
    // Whether the client is the central server (2) or one of its physical nodes. False only on a
    // database error.
    bool isHVNode(uint64_t clientId, bool& isNode);
    // Whether the client is the physical node of a virtual client, and which. False only on a
    // database error. `tran`: a transaction to read in (null: a statement of its own).
    bool isClusterPhysicalNode(uint64_t clientId, bool& isPhysicalNode, uint64_t& virtualClientId);
    bool isClusterPhysicalNode(uint64_t clientId, bool& isPhysicalNode, uint64_t& virtualClientId,
                               DBtran* tran);
    // The physical nodes that belong with the client: a virtual client's nodes; for a physical
    // client itself first, then the other nodes of every virtual client it serves.
    bool GetAllPhysicalNodesList(int clientId, std::vector<int>& clientIds);
    // The central server's clients, 2 first, with their short names. Always true.
    bool GetHVNodesInfo(std::vector<NodeDetails>& nodes);
    // 2, then the central server's physical nodes when it is virtual.
    static bool GetAllHVClientIds(std::vector<int>& clientIds);
    // Replaces the local host name with the host name configured for this physical machine in
    // the server's instance ("sHOSTNAME" under "<product>\<instance>\Machines\<machine>").
    // False, with an empty local host name, when none is configured or it does not fit.
    bool setHostName();

    // --- A client's version string and installed-update summary -------------------------------
    // Recomputes the version strings of one client (0: all) through UpdateVersionStringProp. One
    // client's refresh holds the client's named mutex ("<id>_lock", at most 120 s to get it) so
    // that processes and threads refresh one client one at a time.
    bool UpdateVersionString(int clientId);
    // Composes the client's update-info text and stores it, split, as the client's installed-update
    // summary (SetInstalledUpdateSummary). False on a database error or when the text cannot be
    // composed. With the debug switch "UpdateFlags"/"nEnableSummaryPauseFile" set, waits while
    // the file "populateSimInstalledUpdatesTbl.sleep" exists in the home's run/ folder.
    bool populateSimInstalledUpdatesTbl(int clientId, int packageId, std::string operation);
    // Splits an update-info text into its service pack ("ServicePack:"), missing updates
    // ("MissingUpdates:,") and additional updates ("AdditionalUpdates:,"). The ids are not used.
    void splitPatchDetails(std::string info, int releaseId, int updateOsId, _SPVersion& version,
                           std::string& additional, std::string& missing);
    // The section of `rest` that starts with `tag`, up to the next ";": `length` receives its raw
    // length, `value` the value (for update lists, the texts in parentheses joined by ","; empty
    // when an entry has none). Both empty/0 when `rest` does not start with `tag`.
    void getPatchStrValue(std::string rest, std::string tag, std::string& value, int& length,
                          int releaseId, int osId);
    // The console text of a client's installed updates, appended to `text`:
    //   "ServicePack:<sp>[ [Missing for <name>; ...]][,MissingUpdates:,<list>][,AdditionalUpdates:,
    //   <list>]", or without a service pack "AdditionalUpdates:,<list>" (or nothing); a list is
    //   update ids each followed by "," (for releases above 10 "name(id)" where the name is known).
    // For the central server and its nodes (unless `skipNodeCheck`) one section per node, each
    // followed by ",": "Node : <short name>" then ",<text>," or " [No Updates]". `simPackageId` 0
    // stands for all packages. False when the node question cannot be answered or a machine's
    // packages cannot be read; `text` is then left as it was (never shown as "no updates").
    bool GetUpdateInfo(int clientId, std::string& text, uint64_t simPackageId, bool skipNodeCheck);
    // The text of one machine (the section form when `nodeCount` is 2 or more), appended to
    // `text`, on a transaction of its own. False, with nothing appended, when the transaction
    // cannot start (m_errorText says why) or a package list or row cannot be read; a package the
    // machine does not have adds nothing.
    bool ShowUpdatesOnGui(int clientId, std::string& text, uint64_t simPackageId, int nodeCount,
                          std::string nodeName);
    // Sorts a list of entries each followed by "," and drops duplicates; a list of one entry (or
    // none) stays exactly as it is.
    static void SortUpdates(std::string& list);
    // Whether the client has an installed-package row for the package of the application type;
    // then `isVirtual` is the client's virtual-client property (false when it cannot be read).
    // `tran`: a transaction to read in (null: statements of their own).
    bool IsThisUnixClient(int clientId, int appTypeId, bool& isVirtual);
    bool IsThisUnixClient(int clientId, int appTypeId, bool& isVirtual, DBtran* tran);
    // Rewrites a list of update ids so that each id whose update has a name in the update
    // information of the release and update OS reads "name(id)" ("(id)" when the name is "None");
    // the entries are joined by ",", without a trailing one. `tran`: a transaction to read in
    // (null: a statement of its own per id).
    void LookupUpdateNames(std::string& list, int releaseId, int osId);
    void LookupUpdateNames(std::string& list, int releaseId, int osId, DBtran* tran);

    // --- Questions of the update agents (remote software caches) -------------------------------
    // Answers an update agent's request for its cache settings (0x3C000017) with 0x3C000018:
    // cache path, user name and password of the agent's row, what its cache must hold, status 0;
    // for the central server its local download folder and the operating systems of all clients.
    // The requester is the client the session's certificate names; only that agent's own row is
    // answered, so the password goes to no one else. False (reply status 1 with the error text)
    // when the requester holds no readable agent row or what it must hold cannot be found; true
    // when the reply was sent (the send's outcome is not checked).
    bool GetUACacheProp();
    // Answers an update agent's request to be synced with the central cache now (0x3C00001B) with
    // 0x3C00001C {text, status 0 synced / 1 failed / 2 the requester is no update agent}. The reply
    // is always sent; false when the agent row cannot be read or the sync-up failed.
    bool SyncRemoteCacheWthHV();
    // Does nothing; true.
    bool GetHVCacheProp(std::string& path, UpdatesAtCache& contents);
    // What the cache of an update agent must hold: the releases and update operating systems of
    // the clients it serves, respectively of a comma-separated client list ("0": all clients).
    bool GetUpdateOsTypesForUA(int agentId, UpdatesAtCache& listing, int agentClientId,
                               bool syncAllWindowsUpdates);
    // Both fill only the release ids and needed-OS lists of the listing, which the caller passes
    // reset; a client of a release the central server no longer lists is left out. For a
    // bare-metal recovery server agent (`agentClientId` > 0 with `syncAllWindowsUpdates`) the
    // Windows OS ids 1 and 3 are added to every listed release above 13. Both return false
    // (logged) when the database cannot list the clients, respectively their operating systems:
    // a short listing would tell a cache to hold less than its clients need.
    bool GetUpdateOsTypesFromClientList(std::string clientList, UpdatesAtCache* listing);
    // Content entries of the clients a remote cache serves (src/agents): one entry per
    // release, update OS and binary set of its clients, with their installed packages as the
    // database adjusts them for a remote operation (kind 3, all listed packages), merged into
    // `configs`. False (logged) when the database cannot list them or a list is garbled.
    bool GetAssocUpdateOsAndPkgsForUA(int uaClientId, EVGui::PatchUAContentConfigs& configs);
    // The releases above 14 and update OSes, with packages and binary sets, that the clients of
    // the remote cache `uaClientId` need, merged into `fileLists`. `agentId` names the cache in
    // the failure line; `unused` is accepted for the callers' sake. False (logged) when the
    // clients cannot be listed.
    bool GetUpdateOsTypesForUANew(int agentId, std::vector<UpdatePatches::FilesForRel>& fileLists,
                                  int uaClientId, bool unused);
    // Makes the entry of one release (above 14) list every update OS id from 1 to 34 but 5, in
    // ascending order, replacing the release's first entry; releases up to 14 are left alone.
    // Always true.
    bool GetUpdateOsTypesForAllOS(int releaseId,
                                  std::vector<UpdatePatches::FilesForRel>& fileLists);
    // The clients that use the update agent, directly or through their client groups, ascending
    // and each once. A database error ends the list with what was read so far (logged).
    void GetClientsForUpdateAgent(int agentId, std::list<int64_t>& clients, DBtran* tran);
    // Which update agent a client takes its software from: `agentId` (0 = the central cache),
    // the client id of the serving cache, its in-sync flag and its package status. A cache
    // serves the client only when it is enabled, not deleted and its release is not older than
    // the client's (a release-12 client never takes a release-13 cache). The agent the client's
    // properties name is the only candidate when there is one; otherwise the agents of the
    // client's groups, the first acceptable one wins. Without a choice the outputs are 0, the
    // managed domain's id, 1 and 0. A chosen pairing is recorded with the job manager for this
    // server's job. False only when an agent row (or the client's agent property) cannot be
    // read; the outputs are then the defaults.
    bool GetCacheSourceForClient(int clientId, int& agentId, int& sourceClientId, int& inSync,
                                 int& packageStatus, DBtran* tran);

    // --- Software-cache operations and locks on a remote cache (src/agents/operations) --------
    // Deletes, syncs, tests or re-reads one software cache (SWCacheOperation.h) for the suite's
    // other libraries: takes the cache's locks, does the work locally or through the request to
    // the cache's client, and answers with the result and a job event id (JobEventIds.h) in
    // `eventId`; `text` is written only for an unknown operation or an unsupported release.
    bool PerformOperationOnSWAgentCache(SWCacheOperation& request, std::string& text,
                                        uint64_t& eventId);
    // One exchange of a software-cache operation request with the client the request names
    // (through this server's remote host), and for a delete that the client carried out, the
    // database brought in line with what it deleted. True only when the client answered with a
    // reply of the right kind and status 1 and the follow-up succeeded; `reply` receives the
    // client's answer.
    bool ManageRemoteSoftwareCache(UpdatePatches::SWAgentCacheOpReq request,
                                   UpdatePatches::SWAgentCacheOpResp& reply);
    // Sends a prepared delete request (the caller's) to this server's remote host and waits for
    // the answer (1200 s); true only for a SWAgentCacheOpResp of status 1.
    bool DeletePackages(CNMessageBase* request);
    // Takes the write locks of every part of the remote cache `cacheName` (client `clientId`) a
    // sync-up could be working on: the appliance cache when it serves appliance clients, then each
    // supported service pack of each OS configured for all or listed packages. The paths of the
    // lock files taken are appended to `lockFiles` (the caller deletes them, also after a
    // refusal). False with `eventId` set when a lock is refused or the configuration cannot be
    // read.
    bool getLocksForRemoteCache(int clientId, std::string cacheName,
                                std::list<std::string>& lockFiles, uint64_t& eventId);
    // The working content configuration and appliance OS list of the remote cache of client
    // `clientId`, as a sync-up computes them. False (logged) when they cannot be computed.
    bool getUAConfigForClient(int clientId, EVGui::PatchUAContentConfigs& configs,
                              UpdatePatches::QDApplianceOSInfoList& applianceOSes);
    // Has the database mark every remote cache invalid in one call; the database status (0 on
    // success).
    int InvalidateAllRemoteCache();

    // --- Legacy remote-cache request of older-release caches (src/agents) ----------------------
    // One request 0x3C000010 to the remote cache m_remoteHostName, carrying the cache path, user
    // name and password of `cacheProp`, the operation `opCode` (0 read the contents, 2 delete the
    // listed updates, 3 return the INI records of the listed updates, 4 check the integrity of the
    // service packs of the listed releases and OSes) and, but for code 0, the listing; its reply
    // 0x3C000011. For codes 0, 3 and 4 the reply's listing is written into `listing`. The request
    // goes over a session made for it (owned). False (logged) when the local host name is empty,
    // the exchange fails or the remote cache refuses.
    bool ManageRemoteCache(CacheProp* cacheProp, UpdatesAtCache* listing, int opCode);

    // --- Remote attach (src/server/remote) ------------------------------------------------------
    // Attaches m_network to the client library of m_remoteHostName; the session stays attached
    // until the session object goes. Each returns true on success and leaves m_errorText set on
    // failure. The peer's certificate must name the client that the remote host name names.
    bool messageInitialized();
    bool dllConnect(bool quiet);
    bool dllConnectWithRetry();
    bool isClientReachable(bool useRetry);

    // --- Outbound XDR exchange (src/server/remote) ---------------------------------------------
    // A sender prepares the buffers, sets the attach names and types, gives the server a session,
    // writes its request record into the send buffer and calls networkOperations; on true the
    // decoded reply is in the receive buffer. Ids 0 make no job-manager report.
    bool setupSendData();
    bool setupReceiveData();
    bool networkOperations(int jobId, int clientId);
    bool messageOperations();
    bool sendMessage();
    bool receiveMessage();
    bool processMessage();
    bool getSPInfoFromRemoteClient();
    qdsDatabuf_v2& GetSendDatabuf() { return m_sendDatabuf; }
    qdsDatabuf_v2& GetReceiveDatabuf() { return m_receiveDatabuf; }
    void SetMessageTypes(uint64_t sendType, uint64_t expectedReplyType) {
        m_sendType = sendType;
        m_expectedReplyType = expectedReplyType;
    }
    void SetRemoteAttachNames();
    // Gives the server a fresh session of its own (the one it owned goes); false when none could
    // be made.
    bool ReplaceOwnedNetwork();

    // --- Outbound XML exchange (src/server/remote) ---------------------------------------------
    bool setupXMLSendData(TK_JOBTYPE jobType);
    bool setupXMLReceiveData(TK_JOBTYPE jobType);
    // The send message in place, whether the server made it or a caller stored it.
    const CNMessageBase* GetXMLSendMessage() const { return m_xmlSend.get(); }
    bool freeXMLSendData();
    bool freeXMLReceiveData();
    bool networkOperationsXML(int jobId, int clientId, bool quiet);
    bool messageOperationsXML();
    bool sendXMLMessage();
    bool receiveXMLMessage();
    bool processXMLMessage();
    bool setAUJobOnRemoteClientReturnCode(CNMessageBase* message);
    bool getAUJobOnRemoteClientReturnCode(UpdatePatches::RemoveUpdatesJobStatusCode& returnCode,
                                          std::string& errorText);
    bool SendAndReceiveXMLMsg(CNMessageBase* request, UpdatePatches::GenericResponse* reply);
    bool SendAndReceiveRCTransferCountMsg(CNMessageBase* request,
                                          UpdatePatches::RCTransferInfoReq* reply);
    bool SendAndReceiveAkamaiStatusReq(CNMessageBase* request,
                                       UpdatePatches::AkamaiDownloadStatusResp* reply);
    bool SendAndReceiveCacheMsg(CNMessageBase* request, UpdatePatches::CacheSyncRsp* reply);
    // The send message stays the caller's: the server never frees a message stored here. A
    // message the server made itself (setupXMLSendData) is released first, not lost.
    void SetXMLSendMessage(CNMessageBase* message) {
        if (message == m_xmlSend.get())
            return;
        freeXMLSendData();
        m_xmlSend.Borrow(message);
    }
    CNMessageBase* GetXMLReceiveMessage() const { return m_xmlReceive.get(); }
    void SetLongOperation(bool flag) { m_longOperation = flag; }
    void SetSyncup10PlusOp(bool flag) { m_syncup10PlusOp = flag; }
    // The receive time-out of the next XML exchange, in seconds, from the operation flags.
    unsigned long XMLReceiveTimeoutSecs();

    // --- Remote copy and file push (src/server/remote) -----------------------------------------
    bool CheckSpaceBeforeCopy(const char* path, unsigned long long requiredKB, bool unused1,
                              int clientId, unsigned long long jobId, bool unused2);
    bool remoteCopyPkgs(char* localFolder, char* remoteFolder, char* userName, char* password,
                        std::list<std::string> looseFiles, std::list<std::string> packageFolders,
                        char* remoteUserName, char* unusedText, bool rsyncAllowed);
    bool performRemoteCopy(char* remoteFolder, char* localFolder, char* userName, char* password,
                           std::vector<PInfo*> updates, char* osFolder, bool copyAll,
                           char* remoteUserName, char* remotePassword, char* extraFolder,
                           bool sendNotice, bool pushWithCredentials);
    bool CopylooseFiles(const char* localFolder, const char* remoteFolder,
                        std::list<std::string> names, const char* remoteUserName,
                        const char* unusedText, bool rsyncAllowed);
    bool CopyAllPatchFiles(char* sourceRoot, char* destRoot, char** relativePath,
                           std::vector<PInfo*> updates, bool& insideUpdates, char* unusedText,
                           bool copyAll, char* remoteUserName, char* remotePassword, char* osFolder,
                           bool restricted, char* extraFolder, unsigned long unusedNumber,
                           bool pushWithCredentials, bool rsyncAllowed);

    // --- Questions and reports of clients and remote caches (src/requests/questions) ---------
    // Handlers of the XML dispatcher: each reads the request in m_xmlRequest (of its own tag) and
    // answers on m_network. False only when the reply could not be sent, except where said.
    //
    // Baseline status of the client the request names (1 at, 2 below the baseline...; 1 too
    // while the remote cache that serves a client waiting for an OS upgrade is on another
    // release than the central server). An unknown client is answered error code 1.
    bool handleBaseLineReq();
    // Whether the named client must be upgraded to the central server's release.
    bool handleUpgradeCheckReq();
    // The three supported releases, newest first.
    bool handleReleasesSupportedReq();
    // Which cache serves the named client (its update-agent id, client id and name).
    bool handleUAInfoReq();
    // The central server's service pack.
    bool GetHVPatchInfo();
    // The central server's installed version (package 0 of client 2); false (logged) when it
    // cannot be read.
    bool GetHVPatchInfo(FullVersion& version);
    // The same reduced to its service pack (set whatever the result).
    bool GetHVPatchInfo(_SPVersion& version);
    // -1 when the client's feature-release text lacks "SP" or the central server's cannot be
    // read; 0 when the client's service pack is above the central server's, else 1.
    int CompareWithHVSP(std::string clientFeatureRelease);
    // The version installed on a client; on failure (logged) the version of service pack -1.
    bool GetSPInstalledOnClient(int clientId, FullVersion& version);
    // Whether the source client the request names is a remote cache (or proxy) for the session's
    // client, with the folder to take software into. Always true.
    bool ValidateReq();
    // Raises the event of a services restart on a client and answers the console session that
    // asked for it. False when the restart failed or the console session is not named.
    bool RestartServicesReturnStatus();
    // Records a client's status in a software job of the central server (and the additional
    // package it installed or removed). The client must be the session's own. Always true.
    bool UpdateJMTable();
    // Records a remote cache's content-delivery download result: content records of the sides
    // that arrived, cleared entries of those that failed, appliance OS validity, and the release
    // of this process's and stale write locks of the sides that arrived. The cache must be the
    // session's own client. A result that names its job is kept for the job's poller.
    bool handleAkamaiDownloadResp();
    // Answers the poller of those downloads: operation 3 with the job's kept reports, 4 by
    // dropping them. The central server reads and clears every report of the job, any other
    // sender only its own.
    bool handleAkamaiDownloadReq();
    // A lock on a software cache (SwCacheLocks.h) for the suite's other libraries: lock file made,
    // without version or OS, own locks not ignored. 1 read-locked, 2 write-locked, 3 granted,
    // 4 error.
    static int getLockOnRemoteSwCache(TK_LOCKTYPE lockType, std::string cacheName,
                                      std::string& lockFile, uint64_t jobId);

    // --- Remove-updates and uninstall jobs on clients (src/jobs) --------------------------------
    // Job statuses go to the job and client of the client information (remove updates) or to the
    // server's job and the client (uninstall), through fnHVUpdateDBJMStatusNew.
    //
    // Removes updates from the record's client: 1 done for the central server (its answer file
    // written), 0 launched on a remote client, -1 failed (the job status says why).
    int32_t RemoveUpdates(InstallRemoveUpdatesOP* op);
    // Client 2 writes the answer file, any other client is sent the remove-updates request; true
    // when the removal was launched.
    bool RemoveUpdates(ZulmarinUpdateClientInfo& info);
    bool launchUndoUpdatesLocally(ZulmarinUpdateClientInfo& info);
    // Writes "RemoveUpdates.answer" into the installation's "Updates" folder (made 0755 when
    // missing). A point-in-time removal needs a retract-till time above 0; without one the file
    // is left empty and the call fails.
    bool createRemoveUpdatesAnswerFile(ZulmarinUpdateClientInfo& info);
    // Nothing to start on this platform: what consumes the answer file lies outside the library.
    int launchRemoveUpdates();
    // Sends the remove-updates request and keeps the client's reply (getAUJobOnRemoteClient-
    // ReturnCode). Refuses a retract-till time that does not fit the request's 32 bits.
    bool launchUndoUpdatesOnRemoteClient(ZulmarinUpdateClientInfo& info);
    // Uninstalls packages from a Windows client: newer clients (release id above 15) in one
    // request, older ones one request per package; each package is followed until it has left
    // the client's installed packages. `quit` is set when the job was asked to stop.
    bool RemoveSoftwareWrapper(int clientId, std::list<uint64_t> packageIds, bool& quit,
                               bool removeBasePackage);
    bool RemoveSoftware(int clientId, std::list<uint64_t> packageIds, bool& quit,
                        bool removeBasePackage);
    bool RemoveSoftwareV10(int clientId, std::list<uint64_t> packageIds, bool& quit,
                           bool removeBasePackage);
    // The same for a Unix client, whose installer reads the request's set-up from an input file
    // copied to the client. The request stays the caller's.
    bool RemoveSoftwareUnixWrapper(int clientId, std::list<uint64_t> packageIds,
                                   UpdatePatches::PerformOperationOnRemoteClient request,
                                   bool& quit, bool removeBasePackage);
    bool RemoveSoftwareUnix(int clientId, std::list<uint64_t> packageIds,
                            UpdatePatches::PerformOperationOnRemoteClient* request, bool& quit,
                            bool removeBasePackage);
    bool RemoveSoftwareUnixV10(int clientId, std::list<uint64_t> packageIds,
                               UpdatePatches::PerformOperationOnRemoteClient* request, bool& quit,
                               bool removeBasePackage);
    // Whether the database names a SIL server for the client.
    bool checkDBIfSILClient(int clientId);
    // Whether the job manager already holds an uninstall failure for the client in this job.
    bool isUninstallJobFail(int clientId);
    // Waits until the package has left the client's installed packages (true), or the job ends
    // for the client, the package stays, the wait times out, or the client's state in the job or
    // its installed packages cannot be read (false; each is recorded as the client's end in the
    // job, a job the job manager ended by how it ended it). Each poll reads the job status and
    // the installed packages afresh.
    bool CheckStatusForUnInstallJob(int jobId, int clientId, int packageId, JMClientStatus& status,
                                    bool isUnix);
    // Whether another package of the job follows the one being followed: the pause before the
    // next package is kept only then (true unless an uninstall says its last package is next).
    void SetUninstallPackageFollows(bool follows) { m_uninstallPackageFollows = follows; }
    // The job manager's stop requests for this server's job (not owned; null: none).
    void SetJobControl(QDJobCtrlClient* control) { m_jobControl = control; }
    // Steps the four uninstall members share: the start (attach names, connect with retry, the
    // start event; false when it cannot be written), the stop request of the job manager (sets
    // `quit`), and a fresh session of the server's own attached to the client's patch library
    // (false after the failure's event was written; the Unix members log their own spellings of
    // the failures).
    bool StartUninstall(int clientId);
    bool UninstallQuitRequested(bool& quit);
    bool ConnectForUninstall(int clientId, bool unixSpelling, bool olderClient);
    // Writes the event for the client in the server's job; true when it was written.
    bool RaiseUninstallEvent(int clientId, int32_t event);
    // Whether a package of the selection is installed on the client (`installed`); false, with
    // the reason logged and recorded as the client's end in the job (the installed packages
    // unreadable), when that cannot be read: the uninstall must fail then rather than skip the
    // package as gone.
    bool ReadUninstallSelection(const char* function, int clientId, int packageId,
                                const std::string& name, bool& installed);
    // Drops the session the server owns (after the last successful package).
    void ReleaseUninstallSession();
    // Follows one package until it has left the client (CheckStatusForUnInstallJob) and logs how
    // it ended, in the Unix or the Windows members' spelling; `reboot` is set when the client
    // asks for one. False when the package did not leave. `packageFollows`: another package of
    // the job comes after this one (the pause between packages is kept only then).
    bool FollowUninstalledPackage(const char* function, int clientId, int packageId,
                                  const std::string& name, bool isUnix, bool& reboot,
                                  bool packageFollows);
    // The end of an uninstall that launched all packages at once: each package followed, the
    // session dropped, and the done event (with or without reboot) unless the job manager holds
    // a failure for the client already.
    bool FinishUninstall(const char* function, int clientId, const std::vector<int>& packages,
                         bool isUnix);
    // Sends a Windows client's request to launch its uninstaller and closes the session.
    bool LaunchWindowsUninstaller(const char* function, int clientId,
                                  UpdatePatches::RemoveSoftware& request);
    // A Unix uninstall's exchange: the request's set-up written as the input file `fileName`,
    // copied into the client's `destination` folder, and the request sent; the reply is judged
    // by the exchange and released. Each failure is recorded as the client's end in the job: the
    // input file not written, or the exchange failed (the copy, the request or its reply).
    bool SendUninstallInput(int clientId,
                            const UpdatePatches::PerformOperationOnRemoteClient& request,
                            const std::string& fileName, const std::string& destination,
                            bool rsyncAllowed);

    // --- Install jobs and their dispatch (src/jobs) ----------------------------------------------
    // Hands one client's operation record of a job to the job pool: `op` is an InstallUpdatesOP
    // (job type 0), an InstallRemoveUpdatesOP (2) or a RemoveSoftwareOP (4) (src/jobs/
    // JobRecords.h, which also says who releases each). 1 when the work was queued (the caller is
    // then held 10 seconds, so that the clients of a job start apart) or, for an install of run
    // mode 2, when it ran here and succeeded; -1 otherwise.
    int64_t PerformOperationLocally(void* op, TK_JOBTYPE jobType);
    // Asks the update agent this server was built for (its remote host) to update or upgrade the
    // client that `info` describes (request 0x3C000013, reply 0x3C000014). 1 when the agent
    // accepted it or there was nothing to send, 0 otherwise with the reason in the error text.
    int SendRequestToUA(ZulmarinUpdateClientUAInfo& info, int mode);
    // Fills `request` (zeroed first) from `info`; texts and the array are malloc'd copies owned by
    // the record. False when a copy cannot be made: what was made is released again.
    bool prepareInstallUpdatesReq(ZulmarinUpdateClientUAInfo& info, int mode,
                                  QDSP_UARemoteUpdateReq* request);
    // Appends to `missing` the additional packages (ids 6000 to 6999) of the central server's
    // binary set that have no row or whose installer is absent or empty in both of the cache's
    // additional-package folders. 1 when every package was checked, 0 otherwise (logged).
    int ComputeMissingAdditionalPackages(std::list<int>& missing);
    // The binary-set name of a Unix client (the server is built for the client): the detection
    // tool "detect" and "support" are copied from `source` into the client's installation and
    // run there with "-pfinfo" through the session service; its output names the binary set.
    // True at once, the name untouched, for a client of a Windows update OS (4 or below). False
    // (logged; a failed attach or allocation also as the job's event for the client) otherwise.
    bool computeBinarySetNameFromClientV11(int clientId, int osId, bool noRetry,
                                           std::string& binarySetName, const std::string& source);
    // The older path: the tool is copied to a Unix client and the client's update library is
    // asked with an OS information request for the job type; true when it answered with a name.
    bool computeBinarySetNameFromClient(int clientId, int osId, TK_JOBTYPE jobType,
                                        std::string& binarySetName, const std::string& source,
                                        bool noRetry);
    // Adding new additional packages needs nothing here: 1.
    int AddNewAdditionalPackages();
    // Writes the install, post-install and uninstall commands of the additional-package table
    // into the packages of `response` that have a row for the central server's binary set;
    // empty commands leave what the package carried. Always 1.
    int insertInstAndPostInstCmds(TMMsg::InstallPackageListResp& response);

    // --- The central server's job thread pool (class-wide) -------------------------------------
    // Initialises m_threadPool as "PatchHandleReqOnHV" with `poolSize` workers at most, once per
    // process. Concurrent callers wait for the one that initialises; a failed initialisation is
    // logged ("initThreadPool failed.") and tried again by the next call.
    static bool InitJobThreadPool(int poolSize, EvDebug& log);
    // The size of the sync-up pool and of the job pool: "UpdateFlags"/"nThreadPoolSize" when set
    // and not 0 (its low 32 bits; the override is logged), else 5.
    int64_t getThreadPoolCount();

    static QdThreadPool m_threadPool;
    static bool m_threadPoolIntialised;

  private:
    UPD_LOCAL void Construct();
    // --- Steps of the uninstall members (src/jobs/UninstallSteps.cpp) ---------------------------
    // The client's release, which chooses the uninstall member for its generation; false, with
    // the reason logged and recorded as the client's end in the job (its release unreadable),
    // when its build and version cannot be read.
    UPD_LOCAL bool ReadUninstallRelease(const char* function, int clientId, int& releaseId);
    // Whether the server knows the client's address and its own name (messageInitialized); false,
    // recorded as the client's end in the job (the client cannot be attached), when it does not.
    UPD_LOCAL bool UninstallAddressed(const char* function, int clientId);
    // The database update of PerformOperationOnSWAgentCache: the central cache read into the
    // database, the cache statistics and the appliance patches; the event in `eventId`.
    UPD_LOCAL bool UpdateDatabaseFromCentralCache(EvDebug& log, uint64_t& eventId);
    // CopyAllPatchFiles' walk of one folder, its pushes going through m_pushQueue.
    UPD_LOCAL bool WalkPatchFiles(char* sourceRoot, char* destRoot, char** relativePath,
                                  std::vector<PInfo*> updates, bool& insideUpdates,
                                  char* unusedText, bool copyAll, char* remoteUserName,
                                  char* remotePassword, char* osFolder, bool restricted,
                                  char* extraFolder, unsigned long unusedNumber,
                                  bool pushWithCredentials, bool rsyncAllowed);
    // A stored report's refresh of its client's version strings and installed-update summary
    // (UpdateVersionString, then populateSimInstalledUpdatesTbl with "UpdateSync"): the summary is
    // composed first (it reads nothing the version strings write) and both are written in one
    // transaction, each under a savepoint of its own, so that one failing leaves the other.
    // `versionStored` and `summaryStored` tell which of them is stored.
    // `slot`: the report's slot among those storing at once, given up while the client's lock or
    // a pause of the summaries is waited for.
    UPD_LOCAL void RefreshReportedClient(int clientId, upd::server::ReportStoreSlot& slot,
                                         bool& versionStored, bool& summaryStored);
    // --- The steps of StorePatchReport (src/requests/PatchLevelReport.cpp) ---------------------
    // What a report stores with is handed from step to step: the reporting client's facts (read
    // once, before the report's transaction), the report's transaction, and the report's run (its
    // job and the text of its last refusal, which the server's error text takes at the end).
    //
    // The store of a report in its run: the client, its packages with their baselines, the job
    // status, the version strings and the summary. A client without a release stores nothing; its
    // refusal, like every other, is the run's text.
    UPD_LOCAL upd::server::StoredReport StoreReportInRun(const QDSP_RemoteSPUpdateReq80& request,
                                                         upd::server::ReportRun& run);
    // The reporting client (its id 0 when there is none, logged) with its installed packages
    // loaded into m_simPkgClientMap.
    UPD_LOCAL upd::server::ReportClientFacts LookUpReportingClient(
        const QDSP_RemoteSPUpdateReq80& request, const upd::server::ReportRun& run);
    // Every package in one transaction (each undone alone when it fails; a transaction each when
    // the shared one cannot start), then the baselines of the packages' clients. True when every
    // package was stored and the transaction committed; otherwise the run's text names the
    // refusals.
    UPD_LOCAL bool StoreReportedPackages(const QDSP_RemoteSPUpdateReq80& request,
                                         upd::server::ReportClientFacts& client,
                                         upd::server::ReportRun& run);
    // One package of the report: false when it is refused (the run's text says why); a package
    // without a SIM package is skipped (true). `lines` folds the report's lines per package.
    UPD_LOCAL bool StoreReportedPackage(const QDSP_PlatformPatchInfo& entry,
                                        upd::server::ReportClientFacts& client, DBtran* tran,
                                        platform::log::LogLineFold& lines,
                                        upd::server::ReportRun& run);
    // The SIM package a reported package name stands for, in `simPackageId` (0: none, skipped);
    // false when the name is refused (the run's text says why; an 8.0 client's job type passed
    // as a package is ignored, with its text there too).
    UPD_LOCAL bool ResolveReportedPackage(const char* package,
                                          const upd::server::ReportClientFacts& client,
                                          int& simPackageId, upd::server::ReportRun& run);
    // Recomputes, on `tran`, the baseline of each client that owns a package of m_simPkgClientMap:
    // each client with whether its recompute succeeded.
    UPD_LOCAL std::vector<std::pair<int, bool>> RecomputeReportedBaselines(DBtran* tran);
    // The reported job status for the client, and for the central server's job when the client is
    // a Havrel node. The event goes through m_eventMessage, which the report leaves set: a status
    // of a Unix client that names no event leaves the message the server held before.
    UPD_LOCAL void StoreReportedJobStatus(const QDSP_RemoteSPUpdateReq80& request, int clientId,
                                          const upd::server::ReportRun& run);
    // SetPatchInfoInDBApp within a report: on `reportTran` when it is not null, with the facts of
    // `reportClient` when it is the named client (its lines counted in its fold). Its lines carry
    // the run's job; a refusal's text goes into the run.
    UPD_LOCAL bool StorePackageUpdateInfo(const char* clientName, int simPackageId,
                                          const char* updateString,
                                          upd::server::ReportClientFacts* reportClient,
                                          DBtran* reportTran, upd::server::ReportRun& run);
    // The fold of GetUpdateStatus on a transaction that is already started.
    UPD_LOCAL void FoldUpdateStatus(uint64_t clientId, _BaselineStatus& status,
                                    bool ignoreDiagnostic, DBtran* tran);

    // The session: a caller's (borrowed) or one the server made for a remote exchange (its own).
    upd::server::OwnedOrBorrowed<CQdNetwork> m_network;
    uint64_t m_jobId = 0;
    CZuString m_errorText;
    CNMessageBase* m_xmlRequest = nullptr;
    int32_t m_packageTableCount = 0;
    int64_t m_platformType = 0;
    int64_t m_altPlatformType = 0;
    std::string m_remoteHostName;
    std::string m_localHostName;
    std::string m_instanceName;
    uint64_t m_xdrSubsystem = kXdrSubsystem;
    uint64_t m_sendType = 0;
    uint64_t m_expectedReplyType = 0;
    std::string m_remoteEntryName;
    std::string m_remoteLibraryName;
    qdsDatabuf_v2 m_sendDatabuf;
    qdsDatabuf_v2 m_receiveDatabuf;
    std::unique_ptr<unsigned char[]> m_sendBuffer;
    NameKey m_packageTable[kPackageTableSize];
    void* m_impersonationHandle = nullptr;
    QDManageDBForJM m_jmManager;
    QDJobCtrlClient* m_jobControl = nullptr;
    bool m_uninstallPackageFollows = true;
    DataForJMUpdate m_jmUpdateData;
    EvDebug m_log;
    // The pushes of the folder walk under way (CopyAllPatchFiles), shared by its descents.
    upd::server::remote::PushQueue* m_pushQueue = nullptr;
    // The send message: made by setupXMLSendData (its own) or stored by a caller (borrowed).
    upd::server::OwnedOrBorrowed<CNMessageBase> m_xmlSend;
    std::unique_ptr<CNMessageBase> m_xmlReceive;
    std::unique_ptr<CNMessageBase> m_removeUpdatesStatus;
    bool m_longOperation = false;
    bool m_connectWithRetry = false;
    bool m_copySoftwareJob = false;
    bool m_copyKestrumJob = false;
    bool m_testOrDeleteCacheOp = false;
    bool m_syncup10PlusOp = false;
    EvMessageContainer m_eventMessage;
    SimPkgIdToClientIdMap m_simPkgClientMap;
    std::unique_ptr<UpdatePatches::CacheHierarchy> m_cacheHierarchy;
    // The reader of the whole cache.
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct, upd::server::FolderStructReaderRelease>
        m_folderStruct;
    // Progress of a cache-to-database synchronisation; null when nobody watches.
    CacheSyncProgress* m_cacheSyncProgress = nullptr;
    // The version files' listing of the living HeldVersionFiles (how many of them live, the
    // reader the map was found with, the map once found).
    struct VersionFilesListing {
        int holders = 0;
        const QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        bool found = false;
        std::map<std::string, std::vector<std::string>> osToFiles;
    };
    VersionFilesListing m_versionFiles;
};
