// nPatchDownload::IPatchDataManager: the download engine's only source of configuration and of
// database facts, and the one place that records what a download produced. The retrieval objects,
// the host's component retrievals and the remote software caches subsystem ask it; they never read
// the database, the settings or the list files themselves.
//
// Every operation but SetWinMediaFilesToDel and GetUnixApplFiles returns a 32-bit status: 0 for
// success, otherwise a database status (100: no row), one of the 0x800000NN statuses of
// platform/base/PatchStatus.h, or an event message id (0x44xxxxxx) where an operation says so.
//
// The order of the virtual operations below is the manager's binary interface: a host's download
// engine built against it calls them by slot, so operation N is the N-th virtual function (the
// number stands before each), and the destructor comes after the last one. Nothing is ever
// inserted, removed or reordered; tests/download/datamanager/InterfaceSlotTest.cpp holds the table.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/media/CMediaConfiguration.h"
#include "platform/version/FullVersion.h"
#include "src/download/datamanager/compareMediaVersionWithUP.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload {

class IPatchDataManager {
  public:
    // Orders maintenance-release (CU) packs by their CU number, read as a 32-bit signed int: a
    // set under it keeps one pack per number (the first inserted). A pack without a number
    // orders as 0.
    struct tUpdatePackLess {
        bool operator()(const UpdatePatches::UpdatePack& a,
                        const UpdatePatches::UpdatePack& b) const {
            return Number(a) < Number(b);
        }
        static int32_t Number(const UpdatePatches::UpdatePack& pack) {
            return static_cast<int32_t>(pack.GetIntOr(UpdatePatches::UpdatePack::kPackNumber, 0));
        }
    };

    // The media versions known to the database, each with the operating-system ids it has a
    // maintenance release for.
    using tCUMap = std::map<FullVersion, std::set<int>, compareMediaVersionWithUP>;
    using tUpdatePackSet = std::set<UpdatePatches::UpdatePack, tUpdatePackLess>;

    // 1, 2. A configuration value from the platform settings: 0, or 0x8000000C (logged at level
    // 2) when it cannot be read. GetDWORDVal writes `value` only when the read succeeds.
    virtual uint32_t GetStringVal(const std::string& key, const std::string& valueName,
                                  std::string& value) = 0;
    virtual uint32_t GetDWORDVal(const std::string& key, const std::string& valueName,
                                 uint32_t& value) = 0;

    // 3. The download source and the hotfix configuration source from the central server's
    // download configuration. 0x80000018 when it cannot be read; 0x8000000F when it is unusable,
    // and then the event sink holds the job error 0x44000005.
    virtual uint32_t QueryDownloadConfigs(CMediaConfiguration& downloadSource,
                                          CMediaConfiguration& hotfixSource) = 0;

    // 4. The central server records no download results: 0, or 0x80000008 for a negative first
    // argument.
    virtual uint32_t StoreUpdatesInfo(int count, const std::string& text, uint64_t value) = 0;

    // 5. The newest service pack offered for download under the engine's options; `current`
    // itself when none matches. A failed query raises the job error 0x440001A3.
    virtual uint32_t GetLatestServicePackOnDownloadCenter(FullVersion& result, FullVersion& current,
                                                          uint64_t secondOption, int option) = 0;

    // 6. The central server's installed version.
    virtual uint32_t GetHavrelInstalledVersion(FullVersion& version) = 0;

    // 7. Loads the hotfix list file once per checksum: the hotfixes newer than the version's
    // service pack or maintenance release, of supported operating systems and (with
    // `useVisibility`) of the local visibility level, by operating system. `count` receives the
    // number kept by this load.
    virtual uint32_t GetAllUpdatesList(const std::string& hotfixListFile, uint64_t checksum,
                                       uint64_t& count, const FullVersion& version,
                                       bool useVisibility) = 0;

    // 8. Appends one download record per loaded hotfix of an operating system. The package ids
    // are not used. When the loaded list named a hotfix of the OS that leads out of the updates
    // folder, nothing is appended: 0x80000010.
    virtual uint32_t GetUpdatesList(int osId, std::vector<UpdatePatches::BinaryV11>& files,
                                    std::set<int> packageIds) = 0;

    // 9. Reads the maintenance-release pack list file and keeps the packs of `version`'s service
    // pack; `packs` (one per CU number) and `fileText` may be null.
    virtual uint32_t GetAllCUPacksList(const std::string& cuPackListFile,
                                       const FullVersion& version, tUpdatePackSet* packs,
                                       std::string* fileText) = 0;

    // 10. The service packs and operating systems installed in the managed domain.
    virtual uint32_t GetAllowedSPs(std::set<tRetrievalSide>& sides) = 0;

    // 11. Appends the files to download for one kept maintenance release from its pack file,
    // limited to `packageIds` (empty: every package); 0x440001D8 when the number was not kept,
    // 0x80000010 (nothing appended) when the pack file names a file outside its folder.
    virtual uint32_t GetCUFilesList(const std::string& cuPackFile, const std::string& baseFolder,
                                    int cuNumber, std::vector<UpdatePatches::BinaryV11>& files,
                                    std::set<int> packageIds) = 0;

    // 12. Records a downloaded maintenance-release version (text and flag handed through).
    virtual uint32_t UpdateTableWithCU(const std::string& cuDescription, bool flag) = 0;

    // 13. The software cache root: the setting "SoftwareCache"/"dHOME", else the folder the
    // download configuration names. Emptied on failure.
    virtual uint32_t GetSWCacheRoot(std::string& root) = 0;

    // 14. Does nothing on the central server: 0.
    virtual uint32_t StoreDVDInfo(std::string& text) = 0;

    // 15. Checks the two media version files against `info` and each other (0x8000001B when
    // they disagree), resolves both service-pack ids and makes `info` the Windows version.
    virtual uint32_t UpdateSPVersionInfo(const std::string& windowsVersionFile,
                                         const std::string& unixVersionFile, FullVersion& info,
                                         int& windowsSPId, int& unixSPId, bool flag) = 0;

    // 16. A client's database release id and build text.
    virtual uint32_t GetClientReleaseBuildId(int clientId, int& releaseId, std::string& build) = 0;

    // 17. Records a downloaded media (text and flag handed through; private builds allowed by
    // the setting "UpdateFlags"/"bDownloadPrivateBuild").
    virtual uint32_t UpdateDVDInfoTable(const std::string& mediaDescription, bool flag) = 0;

    // 18. Does nothing on the central server: 0.
    virtual uint32_t GetCurrentActiveCacheVersion(FullVersion& version) = 0;

    // 19. The central server's "Base" folder below its installation folder.
    virtual uint32_t GetBaseFolder(std::string& folder) = 0;

    // 20. Whether the database knows an update of a version; the int is handed through.
    virtual uint32_t IsUpdateExistingInDB(const std::string& updateName, const FullVersion& version,
                                          bool& exists, int value) = 0;

    // 21. The media of an operating system that carries a media transaction id; field 2 of
    // `version` is -1 when there is none.
    virtual uint32_t GetDVDVersionByMaxMediaTransId(int osId, uint64_t maxMediaTransactionId,
                                                    FullVersion& version) = 0;

    // 22. The sides (version and operating system) the central server has downloaded.
    virtual uint32_t GetSidesAlreadyExistInDB(std::set<tRetrievalSide>& sides) = 0;

    // 23. The appliance operating systems of the managed domain: Windows ones and MSSQL ones.
    // `flag` is set to false and carries nothing.
    virtual uint32_t HasApplianceClient(bool& flag, std::set<std::string>& windowsNames,
                                        std::set<std::string>& mssqlNames) = 0;

    // 24. The maintenance release to download for `version` (its fields 8 and 9 set); `mode` 3
    // asks for exactly the release of field 8. A failure raises the job error 0x440001D8.
    virtual uint32_t GetCUDetails(FullVersion& version, int mode) = 0;

    // 25. The maintenance releases the database knows for `version`'s service pack, by media
    // version; answered from the manager's cache when it already holds the version.
    virtual uint32_t GetAllCUsInDB(const FullVersion& version, tCUMap& cus) = 0;

    // 26. The numbers of the maintenance releases of an operating system that the database knows
    // but whose folder "<cache folder>/CU<n>" is gone.
    virtual uint32_t GetDanglingCUsInDB(const FullVersion& version, const std::string& cacheFolder,
                                        std::set<unsigned int>& cuNumbers, int osId) = 0;

    // 27. Commits the appliance configuration file for the domain's appliances (looked up
    // first).
    virtual uint32_t DoAppliancePatchCommit(const std::string& configFile) = 0;
    // 28. Commits the appliance configuration file for the appliances given.
    virtual uint32_t DoAppliancePatchCommit(const std::string& configFile,
                                            const std::set<std::string>& windowsNames,
                                            const std::set<std::string>& mssqlNames) = 0;

    // 29. Takes the transaction and revision ids of the newest media recorded for a service pack
    // into `candidate`.
    virtual uint32_t GetLatestDVDForSP(const std::string& servicePack, FullVersion& candidate) = 0;

    // 30. Does nothing on the central server.
    virtual void SetWinMediaFilesToDel(std::set<std::string>& first,
                                       std::set<std::string>& second) = 0;

    // 31. The sync status and flag recorded for a remote cache in a sync-up job; 100 (outputs
    // untouched) when none is recorded.
    virtual uint32_t GetRCSyncStatus(int jobId, int clientId, int& status, int& flag) = 0;
    // 32. Records them; a null pointer is written as 0. Returns the database's status (0, 100 or
    // a failure).
    virtual uint32_t SetRCSyncStatus(int jobId, int clientId, int* status, int* flag) = 0;

    // 33. Does nothing on the central server.
    virtual void GetUnixApplFiles(UpdatePatches::ApplianceFilesInfo* files) = 0;

    // After the 33 operations, and virtual, so that a manager handed out by
    // CreatePatchDataManager is destroyed whole through this interface.
    virtual ~IPatchDataManager() = default;
};

}  // namespace nPatchDownload
