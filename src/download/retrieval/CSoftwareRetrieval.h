// nPatchDownload::CSoftwareRetrieval: the software retrieval framework. The host's download engine
// derives one class per job kind from it, implements createRetrievals, generateSupportedMaps and
// getUnixApplianceFilesInfo, builds one object per job and drives it (ISoftwareRetrieval.h).
//
// A job works on sides (one operating system at one media version) of three component types:
// packages, cumulative update packs and updates. For each type the framework keeps one component
// retrieval per version (IComponentsRetrieval.h), newest version first, and runs their check and
// fetch work on two worker pools that the host creates: the check-file pool, started without media
// access, and the get-file pool, started with a clone of the job's media access per worker.
//
// Ownership: the references handed to the constructor stay the creator's and must outlive the
// object; the pools are never stopped here. The object owns the readers held in m_mediaToKeep,
// m_mediaToRemove and m_failedApplianceSides (a reader held by several entries is released once)
// and deletes the folders of m_foldersToDelete when it goes.
//
// Threads: the framework's operations run on the host's job thread. The counters of fetched files
// and bytes may be read from any thread at any time.
//
// The order of the virtual operations (those of ISoftwareRetrieval first, then the ones declared
// here in order) is the class's binary layout; nothing is inserted, removed or reordered.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/version/FullVersion.h"
#include "src/download/retrieval/CPolicyProvider.h"
#include "src/download/retrieval/IComponentsRetrieval.h"
#include "src/download/retrieval/IPatchJobObject.h"
#include "src/download/retrieval/ISoftwareRetrieval.h"
#include "src/download/retrieval/appliance/tApplianceConfigOutcome.h"
#include "src/download/retrieval/appliance/tQDApplainceFilesInfo.h"
#include "src/download/retrieval/compareMediaVersion.h"
#include "src/download/retrieval/ePatchTypeSupported.h"
#include "src/download/retrieval/job/TransferBound.h"
#include "src/server/ServerExport.h"

class EvDebug;
namespace UpdatePatches {
class QDApplianceOSPatches;
}

namespace nPatchDownload {

class IMediaAccess;
class IPatchDataManager;
class IPatchEvent;
class IPatchThreadPool;

// The component retrievals of one type, by version, newest first.
using tRetrievalMap =
    std::map<FullVersion, std::shared_ptr<IComponentsRetrieval>, compareMediaVersion>;
// The sides of one type to fetch, by version, newest first.
using tSupportedMap = std::map<FullVersion, std::set<tRetrievalSide>, compareMediaVersion>;

// What the clean-up of old media decided for one service-pack folder of the cache, and why, in
// words for the operator ("a client of the domain runs it").
struct tMediaVerdict {
    std::string folder;    // the folder's path, as it is queued for deletion
    bool removed = false;  // queued for deletion
    std::string reason;
};

class UPD_SERVER_EXPORT CSoftwareRetrieval : public ISoftwareRetrieval {
  public:
    // Stores the references and builds every other field empty; `status` is left as it is.
    CSoftwareRetrieval(IPatchJobObject& job, IPatchEvent& event, IPatchDataManager& dataManager,
                       CPolicyProvider& policy, IFilesDependencyBuilder& filesDependencyBuilder,
                       IPatchThreadPool& checkFilePool, IPatchThreadPool& getFilePool,
                       IMediaAccess& mediaAccess, int& status);
    ~CSoftwareRetrieval() override;
    CSoftwareRetrieval(const CSoftwareRetrieval&) = delete;
    CSoftwareRetrieval& operator=(const CSoftwareRetrieval&) = delete;

    // Connects the media access (a failure is the job's error: 0x440001E0 with the server name in
    // a copy job, 0x44000205 with the source text in a download job), lets the derived class
    // build the sides of the three types, starts both pools and creates the component
    // retrievals. 0 or the first failing status.
    uint32_t Initialize() override;
    // The check phase: for every side of every type, the files still to fetch (CheckPhase.cpp).
    // A side whose check fails is marked with its status and the phase goes on; the result is
    // the first failure. What ends the phase at once (the cache's folder or free space unknown,
    // a version's seed files, the cache full, an interruption) is returned as it is.
    uint32_t CalculatePendingIncrementalFiles(tRetrievalEntries& packages,
                                              tRetrievalEntries& cuPacks,
                                              tRetrievalEntries& updates, tRetrievalEntries& fourth,
                                              tApplianceFilesMap& appliance) override;
    // Whether the last check phase reviewed every side of every type: its result, even when not
    // 0, then only marks sides, and the sound ones may be fetched.
    bool CheckPhaseComplete() const { return m_checkPhaseComplete; }
    // The fetch phase: the pending files of every sound side, type by type (FetchPhase.cpp).
    // A side that fails is marked and the phase goes on; the result is the first failure.
    // The fourth map is not touched.
    uint32_t GetIncrementalFile(tRetrievalEntries& packages, tRetrievalEntries& cuPacks,
                                tRetrievalEntries& updates, tRetrievalEntries& fourth,
                                tApplianceFilesMap& appliance) override;
    uint64_t GetNumFilesDownloaded() override;
    // The six result maps from the three entries maps, reconciled across the types
    // (RetrievalResult.cpp). A side succeeds in a type only when its status is 0 and every file
    // it was pending arrived; any other side is failed. The readers in the maps stay the
    // retrievals' or the object's.
    uint32_t GetRetrievalResult(
        const tRetrievalEntries& packages, const tRetrievalEntries& cuPacks,
        const tRetrievalEntries& updates, tSideFolderStructs& succeededPackages,
        tSideFolderStructs& failedPackages, tSideFolderStructs& succeededCUPacks,
        tSideFolderStructs& failedCUPacks, tSideFolderStructs& succeededUpdates,
        tSideFolderStructs& failedUpdates, std::map<std::string, tRetrievalEntry>& named) override;
    // Adds the old media queued for deletion to the failed (to delete) maps.
    void AppendSidesToRemove(tSideFolderStructs& succeededPackages,
                             tSideFolderStructs& failedPackages,
                             tSideFolderStructs& succeededCUPacks,
                             tSideFolderStructs& failedCUPacks,
                             tSideFolderStructs& succeededUpdates,
                             tSideFolderStructs& failedUpdates) override;
    // The root files of freshly fetched CU packs (or updates) per side; a side where that fails
    // moves to the failed maps. Always 0 (MediaCleanup.cpp, as the two below).
    uint32_t DoRootFilesPatching(tSideFolderStructs& succeededPackages,
                                 tSideFolderStructs& succeededCUPacks,
                                 tSideFolderStructs& succeededUpdates,
                                 tSideFolderStructs& failedPackages,
                                 tSideFolderStructs& failedCUPacks,
                                 tSideFolderStructs& failedUpdates) override;
    // Removes the installer-cache setting when the policy uses the installer cache; false only
    // when it is there and cannot be removed.
    bool DeleteInstallerCacheReg() override;
    // Hands the Windows appliance configuration file that the check recorded to the data
    // manager's appliance commit (an empty path when none was recorded; ApplianceFetch.cpp).
    uint32_t CommitAppliancePatches() override;
    // What became of the Windows appliance configuration in the check: whether it was fetched
    // and put in place (and so is what CommitAppliancePatches hands on), and if not, why.
    const tApplianceConfigOutcome& GetApplianceConfigOutcome() const {
        return m_applianceConfigOutcome;
    }
    // The largest list or configuration the job takes from the source (before Initialize):
    // retrieval::kMaxListBytes unless set.
    void SetMaxListBytes(uint64_t bytes) { m_maxListBytes = bytes; }
    // The largest file whose size no list gives (before Initialize): a file the source says is
    // larger is not fetched (job/TransferBound.h). The settings' limit
    // (tNetworkTransferSettings::maxUnlistedFileBytes) unless set; 0 leaves it to them.
    void SetMaxUnlistedFileBytes(uint64_t bytes) { m_maxUnlistedFileBytes = bytes; }
    virtual uint64_t GetTotalBytesDownloaded();
    // Fetches the Unix appliance configuration that fits the candidate version: from feature
    // release 23 on the platform information ("PlatformInfo_Unix.xml", `newForm` true), below it
    // "QDApplianceConfig_Unix.xml" (ApplianceConfigFiles.cpp). A job without an appliance root
    // fetches nothing: PATCH_STATUS_MISSING_SETTING.
    virtual uint32_t DownloadUnixApplianceConfigFiles(bool& newForm);

    // ---- Appliance OS patches (ApplianceCheck.cpp, AppliancePatchList.cpp,
    // ---- ApplianceConfigFiles.cpp, ApplianceFetch.cpp).
    uint32_t DownloadUnixPlatformInfoConfigFile();
    uint32_t DownloadUnixApplianceConfigFiles_old();
    // Fetches the repository data files (paths relative to the appliance root, either separator)
    // through the verified, resumable fetch; a path that would leave the appliance root is
    // refused, as is every file of a job without an appliance root (PATCH_STATUS_MISSING_SETTING).
    // 0, or the status of the first failure (later files are not fetched).
    uint32_t downloadAllRepodataFiles(const std::set<std::string>& files);
    // Records the appliance OS (list name) as failed, with its entry as it was at the first
    // failure; a name already recorded keeps its first entry.
    void addToFailedApplianceOS(const std::string& name, const tRetrievalEntry& entry);
    // Records the side as failed with a reader of the local cache.
    void addToFailedAppliance(const tRetrievalSide& side);
    // 16 (64-bit Linux) for "rhel-7.3" in any case, else 0.
    static int getApplianceOSIdByName(const std::string& name);

    // The patch files of the Windows appliance configuration `configFile` that apply to the
    // named Windows and SQL server editions, appended to `out` under the side {3, version} and
    // the edition's name; the install form lists only what this machine still needs. A file
    // whose path would leave the appliance folder makes the whole configuration refused.
    // 0, PATCH_STATUS_FILE_ERROR for a file that cannot be loaded or is refused, or the install
    // form's failure.
    static uint32_t getPatchFilesList(const std::string& configFile,
                                      const std::set<std::string>& windowsNames,
                                      const std::set<std::string>& sqlNames,
                                      tApplianceFilesMap& out, const FullVersion& version,
                                      EvDebug& log, bool installForm);
    static uint32_t getPatchFilesListBasedOnOS(const std::string& configFile,
                                               const std::set<std::string>& windowsNames,
                                               const std::set<std::string>& sqlNames,
                                               tApplianceFilesMap& out,
                                               UpdatePatches::QDApplianceOSPatches& config,
                                               const FullVersion& version, EvDebug& log);
    static uint32_t getPatchFilesListBasedOnOSUpdInstall(
        const std::string& configFile, const std::set<std::string>& windowsNames,
        const std::set<std::string>& sqlNames, tApplianceFilesMap& out,
        UpdatePatches::QDApplianceOSPatches& config, const FullVersion& version, EvDebug& log);
    // Adds to `pending` every file of `all` whose copy below `root` is missing or has another
    // CRC-32 than the configuration gives.
    static void generatePatchList(const tApplianceFilesMap& all, tApplianceFilesMap& pending,
                                  const std::string& root, EvDebug& log);

    // Whether clients still run `version`: true when it is the central server's own version or
    // above it (kind 3), else when an installed side equals it (under `kind`; with kind 3, equal
    // under kind 1 and not above it), whose OS ids go into `osIds`. Numbers that either version
    // leaves at 0 take no part (InstalledServicePack.h): a client that reported its service pack
    // alone runs the service pack's media folder.
    static bool IsSPAllowed(FullVersion version, tSideFolderStructs& installed,
                            std::set<int>& osIds, const int& kind, FullVersion havrel);
    // Gives the candidate the transaction and revision id of the first installed side of its
    // service pack (kind 0) that names them; false when there is none.
    static bool GetLatestInstalledDVDForSP(FullVersion& candidate, tSideFolderStructs& installed);
    // Puts every installed side with a reader of the local cache into `keep` (a side already
    // there has its old reader released and replaced). True when the installed versions could
    // not be read.
    static bool populateMediaToKeep(tSideFolderStructs& keep, const std::string& localRoot,
                                    IPatchEvent& event, IPatchDataManager& dataManager);
    // The local reader of the retrieval of the side's version in the type (null, logged, when
    // there is none).
    QDInstallCommonUtils::IFolderStruct* GetLocalFolderStructBySide(const tRetrievalSide& side,
                                                                    int32_t type);

    // What the last clean-up of old media decided for each service-pack folder of the cache, in
    // the order it found them (getLatestServicePackDownloaded with caller type 3), and for each
    // update-pack or loose-updates folder it queued (processExistingCUs).
    const std::vector<tMediaVerdict>& GetMediaVerdicts() const { return m_mediaVerdicts; }

    // The log name of a component type: "Packages", "Updates", "CumulativeUpdatePacks",
    // "Appliance Patches", else "Unsupported".
    static const char* getComponentsType(int32_t type);
    // The retrieval map of a type: 3 the CU packs', 2 the updates', any other the packages'.
    tRetrievalMap& getSupportedRetrievals(int32_t type);
    // Writes the three result maps to the job log, as sides to add or to delete.
    void ShowResultInLogging(const tSideFolderStructs& packages, const tSideFolderStructs& cuPacks,
                             const tSideFolderStructs& updates, bool add);
    void setSelectedUADetails(const std::list<uint64_t>& clientIds, bool flag);

    // Helpers of the derived class (SupportedMaps.cpp). Puts one side per OS id of `osIds`, with
    // the ids of `idsPerOS` for it, into the version's set of `supported`.
    void generateSupportedMap(const FullVersion& version, std::map<int, std::set<int>> idsPerOS,
                              std::set<int> osIds, tSupportedMap& supported);
    // The server file root of every OS id on the download source: the Unix root for Unix ids,
    // the Windows root otherwise. PATCH_STATUS_NO_FOLDER_READER or PATCH_STATUS_NO_FOLDER_ROOT
    // when the source's layout answers neither.
    uint32_t generateSourceMapForDownload(const std::set<int>& osIds,
                                          std::map<int, std::string>& roots);
    // The retrieval's seed files through the job's media access.
    uint32_t updatePackagesAndUpdatesInDB(std::shared_ptr<IComponentsRetrieval> retrieval,
                                          const FullVersion& version);

  protected:
    // The derived class: one component retrieval per version of `supported`, stored by version
    // in getSupportedRetrievals(type).
    virtual uint32_t createRetrievals(ePatchTypeSupported type, tSupportedMap& supported) = 0;
    // The derived class: the sides of the three types to fetch, by version.
    virtual uint32_t generateSupportedMaps(tSupportedMap& packages, tSupportedMap& updates,
                                           tSupportedMap& cuPacks) = 0;
    virtual uint32_t processExistingCUs(int osId, const FullVersion& version);
    // The derived class: the Unix appliance files record.
    virtual uint32_t getUnixApplianceFilesInfo(tQDApplainceFilesInfo& files) = 0;
    virtual bool getLatestServicePackDownloaded(const FullVersion& version, FullVersion& found);

    // Starts the check-file pool without media access and the get-file pool with the job's.
    uint32_t initializeTP();
    // Both counters 0 and no shared names, without the locks: no work is queued yet.
    void resetAllFlags();
    // The check of one type (CheckPhase.cpp): its first failure. `phaseEnded` (when given) tells
    // whether the failure ends the phase rather than only marking sides.
    uint32_t calculatePendingIncrementalFiles(ePatchTypeSupported type, tRetrievalEntries& entries);
    uint32_t calculatePendingIncrementalFiles(ePatchTypeSupported type, tRetrievalEntries& entries,
                                              bool* phaseEnded);
    // The appliance half of the check phase: the Unix appliance files the derived class lists,
    // then the Windows and SQL server patches of the domain's appliance clients.
    uint32_t calculatePendingApplianceFiles(tApplianceFilesMap& appliance);
    uint32_t calculatePendingUnixOSPatchFiles(tQDApplainceFilesInfo& files);
    uint32_t calculatePendingWindowsOSPatchFiles(tApplianceFilesMap& appliance);
    // Fetches the Windows configuration beside its place, puts it in place once it loads, lists
    // what applies, adds what is missing or changed to `pending` and, with `cleanStale`, deletes
    // the local appliance files no longer listed. What became of the configuration is kept for
    // GetApplianceConfigOutcome.
    uint32_t checkApplianceOSPatches(tApplianceFilesMap& pending,
                                     const std::set<std::string>& windowsNames,
                                     const std::set<std::string>& sqlNames, bool cleanStale = true);
    // Deletes, below `folder`, every file that is neither in `keep` nor one of the appliance
    // configuration files, leaving the folder "Unix" alone. Entries are examined without
    // following links: a link is removed as a link, never walked.
    uint32_t cleanStaleLocalApplianceFiles(const std::set<std::string>& keep,
                                           const std::string& folder);

    // m_applianceRoot, with the release folder for the caller that installs updates.
    std::string applianceRootOfJob();
    // The fetch of one type: `entries` are the type's, the two others those the fetch looks at.
    // Its first failure; `phaseEnded` (when given) as for the check.
    uint32_t getIncrementalFile(int32_t type, tRetrievalEntries& entries,
                                tRetrievalEntries& packages, tRetrievalEntries& cuPacks);
    uint32_t getIncrementalFile(int32_t type, tRetrievalEntries& entries,
                                tRetrievalEntries& packages, tRetrievalEntries& cuPacks,
                                bool* phaseEnded);
    // The appliance half of the fetch phase.
    uint32_t getOSAppliancePatches(tApplianceFilesMap& appliance);
    // The result maps of one type.
    uint32_t getRetrievalResult(int32_t type, const tRetrievalEntries& entries,
                                tSideFolderStructs& succeeded, tSideFolderStructs& failed);

    tSideFolderStructs m_mediaToKeep;
    IPatchJobObject& m_job;
    IPatchEvent& m_event;
    IPatchDataManager& m_dataManager;
    CPolicyProvider& m_policy;
    IFilesDependencyBuilder& m_filesDependencyBuilder;
    IPatchThreadPool& m_checkFilePool;
    IPatchThreadPool& m_getFilePool;
    IMediaAccess& m_mediaAccess;
    tRetrievalMap m_packageRetrievals;
    tRetrievalMap m_cuPackRetrievals;
    tRetrievalMap m_updateRetrievals;
    std::mutex m_filesCountLock;
    std::mutex m_bytesCountLock;
    uint64_t m_numFilesDownloaded = 0;
    uint64_t m_totalBytesDownloaded = 0;
    // Texts the derived class sets; the framework reads only the appliance root and the local
    // media root.
    std::string m_derivedText1;
    std::string m_derivedText2;
    std::string m_applianceRoot;
    std::string m_localMediaRoot;
    std::string m_derivedText5;
    std::string m_derivedText6;
    FullVersion m_version;  // the derived class's
    FullVersion m_closestLowerCUVersion;
    std::string m_remoteFolderStructTemplate;  // the download source's layout (XML)
    std::string m_localFolderStructTemplate;   // the local cache's layout (XML)
    tSideFolderStructs m_mediaToRemove;
    tSideFolderStructs m_failedApplianceSides;
    std::vector<std::string> m_foldersToDelete;
    std::vector<tMediaVerdict> m_mediaVerdicts;  // see GetMediaVerdicts
    std::set<std::string> m_sharedFileNames;
    std::map<std::string, tRetrievalEntry> m_namedEntries;
    std::string m_applianceConfigFile;
    tApplianceConfigOutcome m_applianceConfigOutcome;
    std::list<uint64_t> m_selectedUAs;
    bool m_selectedUAFlag = false;
    std::map<int, int> m_osStatus;
    bool m_checkPhaseComplete = false;                   // see CheckPhaseComplete
    uint64_t m_maxListBytes = retrieval::kMaxListBytes;  // see SetMaxListBytes
    uint64_t m_maxUnlistedFileBytes = 0;                 // see SetMaxUnlistedFileBytes
};

// Appends a copy of every file of `files` to out[side] under `listName`, its path behind
// `prefix` and a slash; logs that the section is empty when `present` is false or `files` null.
// Always 1.
int fillFilesToList(bool present, std::vector<UpdatePatches::BinaryV11>* files,
                    const std::string& section, const std::string& prefix, tApplianceFilesMap& out,
                    const tRetrievalSide& side, const std::string& listName, EvDebug& log);

}  // namespace nPatchDownload
