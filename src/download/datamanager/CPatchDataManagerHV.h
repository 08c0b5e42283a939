// nPatchDownload::CPatchDataManagerHV: the central server's patch data manager over the suite's
// database. Two ways create one: the host's download engine through CreatePatchDataManager
// (PatchDataManagerFactory.h), for the life of a download job; the remote software caches
// subsystem directly on its own stack, for one call:
//
//     CPatchDebug sink(log);
//     int status = 0;
//     nPatchDownload::CPatchDataManagerHV manager(sink, status);
//     if (status != 0) ...  // the managed domain's id could not be read
//
// A manager is used by one thread at a time and has no lock of its own. Every operation builds
// its database statements, runs them and releases them before returning; the manager keeps no
// connection. What it keeps between calls: the packs of the last pack lists, the loaded hotfix
// list, the binary-set map (read once) and the last answer of GetAllCUsInDB.
//
// Operations that write several related rows write them in one transaction of their own and
// commit or roll back themselves; a failure leaves none of them written.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "src/download/datamanager/CPatchDataManager.h"

class DBtran;
class EvDebug;

namespace nPatchDownload {

class CPatchDataManagerHV : public CPatchDataManager {
  public:
    // Registers the update messages and reads the managed domain's id ("Base"/"nTrelloxId").
    // `status` is 0, or 0x8000000F when that id reads as 0; the manager may be used and must be
    // destroyed either way.
    CPatchDataManagerHV(IPatchEvent& sink, int& status);
    ~CPatchDataManagerHV() override = default;

    // ---- Download configuration (DownloadConfigs.cpp) ----
    uint32_t QueryDownloadConfigs(CMediaConfiguration& downloadSource,
                                  CMediaConfiguration& hotfixSource) override;
    // Fills `hotfixSource` in the HTTP form from the URL prefix, whose scheme (http:// or
    // https://, any letter case) gives the protocol; 0x8000000F for any other scheme.
    uint32_t constructHotfixConfig(const std::string& localCache, const std::string& urlPrefix,
                                   bool useToken, CMediaConfiguration& hotfixSource);

    // ---- Hotfix lists (HotfixLists.cpp) ----
    uint32_t StoreUpdatesInfo(int count, const std::string& text, uint64_t value) override;
    uint32_t GetAllUpdatesList(const std::string& hotfixListFile, uint64_t checksum,
                               uint64_t& count, const FullVersion& version,
                               bool useVisibility) override;
    uint32_t GetUpdatesList(int osId, std::vector<UpdatePatches::BinaryV11>& files,
                            std::set<int> packageIds) override;
    uint32_t IsUpdateExistingInDB(const std::string& updateName, const FullVersion& version,
                                  bool& exists, int value) override;
    // Fills the map from binary-set id to new update operating-system id once (table
    // PatchUpdateOS); false, with the map left empty, when it cannot be read.
    bool PopulateBianrySetIdToNewUpdateOSIdMap();

    // ---- Versions of the central server and its clients (InstalledVersions.cpp) ----
    uint32_t GetHavrelInstalledVersion(FullVersion& version) override;
    // The version installed on a client, with its CU number.
    uint32_t queryClientVersion(int clientId, FullVersion& version);
    uint32_t GetClientReleaseBuildId(int clientId, int& releaseId, std::string& build) override;
    uint32_t GetAllowedSPs(std::set<tRetrievalSide>& sides) override;
    uint32_t GetLatestServicePackOnDownloadCenter(FullVersion& result, FullVersion& current,
                                                  uint64_t secondOption, int option) override;

    // ---- Media records (MediaRecords.cpp) ----
    uint32_t GetSidesAlreadyExistInDB(std::set<tRetrievalSide>& sides) override;
    uint32_t GetDVDVersionByMaxMediaTransId(int osId, uint64_t maxMediaTransactionId,
                                            FullVersion& version) override;
    uint32_t GetLatestDVDForSP(const std::string& servicePack, FullVersion& candidate) override;
    uint32_t UpdateDVDInfoTable(const std::string& mediaDescription, bool flag) override;
    uint32_t UpdateSPVersionInfo(const std::string& windowsVersionFile,
                                 const std::string& unixVersionFile, FullVersion& info,
                                 int& windowsSPId, int& unixSPId, bool flag) override;
    // The id of a service-pack version (added by the database when it is new).
    uint32_t getSPVersionId(const FullVersion& version, int& id);

    // ---- Folders (CPatchDataManagerHV.cpp) ----
    uint32_t GetSWCacheRoot(std::string& root) override;
    uint32_t GetBaseFolder(std::string& folder) override;

    // The staged-rollout delay of new service packs, in days, added to `days` (which replaces a
    // negative value): none when the global parameter "PatchSPAdditionalDelayDays" exists, else
    // 2 to 59 days from the central server's GUID, 3 when that cannot be read. Always 0.
    UPD_EXPORT static int GetSPAdditionalDelayDays(EvDebug& log, int& days);

    // ---- What the central server does not need (NoOperations.cpp) ----
    uint32_t StoreDVDInfo(std::string& text) override;
    uint32_t GetCurrentActiveCacheVersion(FullVersion& version) override;
    void SetWinMediaFilesToDel(std::set<std::string>& first,
                               std::set<std::string>& second) override;
    void GetUnixApplFiles(UpdatePatches::ApplianceFilesInfo* files) override;

    // ---- Maintenance-release records (MaintenanceReleases.cpp) ----
    uint32_t UpdateTableWithCU(const std::string& cuDescription, bool flag) override;
    uint32_t GetCUDetails(FullVersion& version, int mode) override;
    uint32_t GetAllCUsInDB(const FullVersion& version, tCUMap& cus) override;
    uint32_t GetDanglingCUsInDB(const FullVersion& version, const std::string& cacheFolder,
                                std::set<unsigned int>& cuNumbers, int osId) override;

    // ---- Appliance commit (AppliancePatchCommit.cpp) ----
    uint32_t HasApplianceClient(bool& flag, std::set<std::string>& windowsNames,
                                std::set<std::string>& mssqlNames) override;
    uint32_t DoAppliancePatchCommit(const std::string& configFile) override;
    uint32_t DoAppliancePatchCommit(const std::string& configFile,
                                    const std::set<std::string>& windowsNames,
                                    const std::set<std::string>& mssqlNames) override;
    // The common body of both commits: commits the file's text with the appliance version list,
    // refreshes the appliances' eligibility, and when no appliance is named removes the file and
    // then its folder if that is left empty. A missing path or unreadable file is nothing to
    // commit (0).
    uint32_t doAppliancePatchCommitImpl(const std::string& configFile,
                                        const std::set<std::string>& windowsNames,
                                        const std::set<std::string>& mssqlNames);

    // ---- Remote caches' sync status (RCSyncStatus.cpp) ----
    uint32_t GetRCSyncStatus(int jobId, int clientId, int& status, int& flag) override;
    uint32_t SetRCSyncStatus(int jobId, int clientId, int* status, int* flag) override;

    // The managed domain's id as read at construction; 0 when it could not be read.
    int GetTrelloxId() const { return m_trelloxId; }
    // The loaded hotfix list.
    const tUpdatesConfig& UpdatesConfig() const { return m_updatesConfig; }

  private:
    // getSPVersionId on the caller's transaction (null: none).
    uint32_t getSPVersionId(const FullVersion& version, int& id, DBtran* tran);

    int32_t m_trelloxId = 0;
    std::map<int, int> m_binarySetToNewUpdateOSId;
    tUpdatesConfig m_updatesConfig;
    tCUMap m_cuCache;
};

}  // namespace nPatchDownload
