// QDUpdateCache: the model of one software update cache on disk. Callers build one on the stack
// for the job they work for, call its members and destroy it before they return. It keeps almost
// no state: members read and write cache folders and listings (UpdatesAtCache) and log through the
// object's log with its job id; the file list comparisons keep their working memory for the next
// comparison until the object goes. One object belongs to one thread.
//
// Members by file: QDUpdateCache.cpp (object, update folders, disk space), CacheListingRead.cpp
// and CacheListingPrint.cpp (listing the QDUpdates tree), CacheStructMessage.cpp (the listing's
// binary record), CacheDiff.cpp and CacheDelete.cpp (differences and deletion),
// ServicePackIntegrity.cpp (feature releases and manifests), QDUpdateCacheIni.cpp and
// QDUpdateCacheIniInfo.cpp (update INI files); deletion/ (carrying out the central server's
// delete requests), synclists/ (transfer and delta lists of a remote-cache sync); checksum/ (file
// checksums and the per-job checksum pools), installmaps/ (install maps, applicable binaries, file
// lists of service packs, loose updates and update packs), packages/ (install-media package folders
// and differences), compare/ (comparing cache file lists), requests/ (expected file lists, cache
// and checksum requests).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/cache/CacheOpcode.h"
#include "src/shared/records/CacheListing.h"
#include "src/shared/records/INIInfoForPatch.h"

struct QDSP_UpdatesAtCache;
class QdThreadPool;
struct LocalAndRemClientDetails;
namespace QDInstallCommonUtils {
class IFolderStruct;
}
namespace upd::cache {
class PageArena;
}

class QDUpdateCache {
  public:
    // `newDownload`: the new download model is in use.
    UPD_EXPORT QDUpdateCache(uint64_t jobId, bool newDownload);
    // The suite's own constructor: also keeps a number and a text that no member reads.
    UPD_EXPORT QDUpdateCache(uint64_t number, std::string text, uint64_t jobId, bool newDownload);
    UPD_EXPORT ~QDUpdateCache();
    QDUpdateCache(const QDUpdateCache&) = delete;
    QDUpdateCache& operator=(const QDUpdateCache&) = delete;

    // Reads the INI file of an update into `record`: `fileName`, or "QDUpdatePack_Update.ini"
    // (update pack) or "update.ini" when it is empty, in the folder's "Config" sub-folder or in the
    // folder itself. Fields the file does not name keep the caller's values; HasJar and Flags start
    // at 0. Both package notations are read. True when the file was read to its end; false when
    // it cannot be opened or its path is too long.
    UPD_EXPORT bool ReadUpdateINIFile(INIInfoForPatch& record, std::string folder, bool inConfig,
                                      bool updatePack, std::string fileName);
    // The release-15 layout: folder + "/" + record.PatchName + ".ini", in the current notation.
    UPD_EXPORT bool ReadNewUpdateINIFile(INIInfoForPatch& record, const std::string& folder);

    // Whether "UpdateFlags"/"nAllowReducedUpdates" is set to a value other than 0.
    UPD_EXPORT bool IsReducedSPAllowedInCache();

    // The name of a cache operation for log lines ("SyncCacheNew", ...); "Unknown Operation" for
    // any value outside the enumeration.
    UPD_EXPORT static std::string GetCacheOperationName(CacheOpcode opcode);
    // "Unix", "MSSQL" or "Windows" for the appliance family; "" for any other value.
    UPD_EXPORT static std::string GetQDApplianceOSName(UpdatePatches::QDApplianceMainOSType type);
    // The family of an appliance folder name (exact, case-sensitive): 0 "Unix", 1 "MSSQL",
    // 2 "Windows", 3 any other name.
    UPD_EXPORT static int GetQDApplianceOSType(const std::string& name);

    // --- operations on this cache ordered by the central server ---
    // Both take the cache path of the request only when it is this cache's configured root.
    //
    // Renames the highest update pack folder "CU<n>" below the loose-updates folder of the
    // request's OS to the pack number the request carries. False when the cache path is refused
    // or a rename was tried and failed; true when there was nothing to rename.
    UPD_EXPORT bool RenameUpdatePackDirOnClientCache(UpdatePatches::CacheOpReq* request);
    // After a content-delivery download: deletes the listed files (those below the cache root),
    // then, unless the download kind is 2, every OS loose-updates folder, platform folder,
    // release-11 service-pack folder and (kind 0) appliance folder that the request no longer
    // names. 0, the error code of the first folder that could not be removed, or
    // kDeleteMediaRefused when the cache path is refused, the folder-structure reader cannot be
    // made or the request carries no release entry for `version` (then no folder is deleted).
    UPD_EXPORT int DeleteObsoleteMediaFromCache(std::set<std::string>& files, FullVersion& version,
                                                UpdatePatches::AkamaiDownloadReq* request);
    static constexpr int kDeleteMediaRefused = -1;

    // --- the object ---
    void doInit(bool newDownload) { m_newDownload = newDownload; }
    // Appends 1, 2, 3 to family 1 (Windows) and 5 to family 2 (Unix), on every call.
    UPD_EXPORT void SetPackageOsTypes();
    const std::map<int, std::vector<int>>& GetPackageOsTypes() const { return m_packageOsTypes; }
    // Appends the names of the update folders directly in `folder` (sub-folders with a valid local
    // update name; "Config" and plain files never count). Always true; a folder that cannot be
    // opened adds nothing.
    UPD_EXPORT bool GetUpdatesOnUnix(const char* folder, std::vector<std::string>* updates);
    // Does nothing; true.
    UPD_EXPORT bool GetUpdatesOnWin(const char* folder, std::vector<std::string>* updates);
    // `total` := the sum of the space required of every INI record of the listing. True.
    UPD_EXPORT bool GetSpaceNeededAtCache(UpdatesAtCache listing, uint64_t& total);

    // --- listing the QDUpdates tree (releases up to 15) ---
    // Every position: release id 0, no need-OS ids; every entry: OS id 0, SP major -1, no
    // updates or INI records, valid flag true.
    UPD_EXPORT void InitCacheInfo(UpdatesAtCache* listing);
    // Resets the listing and fills the releases with ids up to 14. `flag` has no effect. True.
    UPD_EXPORT bool GetAllUpadtesFromCache(CacheProp cache, UpdatesAtCache* listing, bool flag);
    // Fills the position of release id 15 without resetting anything. True.
    UPD_EXPORT bool GetAllUpdatesInCacheNew(CacheProp cache, UpdatesAtCache* listing);
    // One OS and update type (0 service packs, 1 updates) of the old layout, respectively of the
    // release-15 layout; `sp` receives the highest service pack (type 0). True.
    UPD_EXPORT bool GetOSUpdatesAtCache(int releaseId, int osId, int updateType, CacheProp cache,
                                        _SPVersion& sp, std::vector<std::string>* updates);
    UPD_EXPORT bool GetOSUpdatesInCacheNew(int releaseId, int osId, int updateType, CacheProp cache,
                                           _SPVersion& sp, std::vector<std::string>* updates);
    // True when no OS entry of a listed release has contents.
    UPD_EXPORT bool IsCacheEmpty(UpdatesAtCache* listing);
    // Writes the listing to the log. True.
    UPD_EXPORT bool PrintCacheInfo(UpdatesAtCache* listing);

    // --- the listing's binary record (releases 1 to 14) ---
    // Fills the zeroed record from the listing. False when an allocation fails (the record then
    // holds part of the listing; FreeCacheMessage frees it).
    UPD_EXPORT bool CacheStruct_Message(UpdatesAtCache* listing, QDSP_UpdatesAtCache* record);
    // Resets the listing and fills it from a received record. A record that breaks a bound (a
    // release id above 14 or below 0, a service-pack text longer than 13 characters, a count above
    // its maximum or without its array, a missing text) is refused whole: false, logged, and the
    // listing stays reset.
    UPD_EXPORT bool Message_CacheStruct(QDSP_UpdatesAtCache* record, UpdatesAtCache* listing);
    // Frees what CacheStruct_Message allocated and zeroes the record again (valid flags 1). True.
    UPD_EXPORT bool FreeCacheMessage(QDSP_UpdatesAtCache* record);

    // --- differences and deletion (releases 1 to 14) ---
    // The difference of two listings, limited to the OS ids `need` names per release; with
    // `extra` what `source` holds beyond `other`, else what `other` lacks. True.
    UPD_EXPORT bool GetCacheDiff(UpdatesAtCache* source, UpdatesAtCache* other,
                                 UpdatesAtCache* diff, bool extra, UpdatesAtCache& need);
    // Removes from the cache what the listing names: the service pack of an entry with
    // service-pack updates, each additional update, and the folders this empties. Names must be
    // single folder names, checked for the whole listing before anything is removed. False when a
    // name is refused or a removal fails (what was removed before stays removed).
    UPD_EXPORT bool DeleteCache(CacheProp cache, UpdatesAtCache* listing);

    // --- feature releases and manifests (release ids 15 and above) ---
    // Records the highest feature release of each needed Windows OS and of the Unix group in the
    // listing and checks it against its manifest: valid only when every update the manifest names
    // is present. True.
    UPD_EXPORT bool CheckServicePackIntegrity(const char* cachePath, UpdatesAtCache& listing);
    // Reads the update names of folder/fileName ("servicepack.ini" has two header lines) into
    // `manifest` with the counter 0.
    UPD_EXPORT void GrabManifest(const char* folder, const char* fileName,
                                 std::map<std::string, uint32_t>& manifest);
    // The text before the first "_" of an update name, or the whole name.
    UPD_EXPORT std::string GetOSPrefix(const std::string& updateName);

    // --- INI records of a listing ---
    // Appends the INI record of every update of releases up to 14. True.
    UPD_EXPORT bool GetINIInfo(UpdatesAtCache* listing, std::string cachePath);
    // The same for release 15; false when a needed INI file cannot be read. `reader` is not used.
    UPD_EXPORT bool GetINIInfoNew(UpdatesAtCache* listing, std::string cachePath,
                                  QDInstallCommonUtils::IFolderStruct* reader);

    // --- file checksums (checksum/FileChecksums.cpp) ---
    // The checksum text of one file: "%llu" of the standard CRC-32 (Windows form, OS ids up to
    // 4) or "0x%08llx" of its complement (Unix form). Backslashes count as slashes. False, with
    // `checksum` unchanged, when the file cannot be read whole.
    UPD_EXPORT bool CalculateFileCksumForFile(int osId, std::string path, std::string& checksum);
    UPD_EXPORT bool CalculateFileCksumForFile(bool isUnix, std::string path, std::string& checksum);
    // Appends one File (name relative to `baseFolder`, checksum text) for every file under
    // baseFolder[/subFolder] (every level with `recursive`, else the folder's own files),
    // listed and checksummed on the job's pool and the calling thread; the order is the order in
    // which the files finish. Symbolic links are passed over. False when any folder or file could
    // not be listed, queued or checksummed; the list then holds only part.
    UPD_EXPORT bool CalculateFileCksumForDir(std::string baseFolder, std::string subFolder,
                                             bool isUnix, bool recursive,
                                             std::vector<UpdatePatches::File>& files);

    // --- per-job checksum pools (checksum/CheckFilePools.cpp) ---
    // The checksum pool of `key` (the job id's low 32 bits), made on first demand with
    // "UpdateFlags"/"nThreadPoolSizeCheck" threads (5 when unset or 0); every non-null result
    // counts one user and must be paired with one ReleaseCheckFileTP. Null when no pool could
    // be made.
    UPD_EXPORT QdThreadPool* GetCheckFileTP(uint32_t key);
    // Drops one user of the key's pool and destroys the pool with its last user, after every
    // item queued on it has run. False (logged) when the key holds no pool.
    UPD_EXPORT bool ReleaseCheckFileTP(uint32_t key);

    // --- install maps (installmaps/InstallMaps.cpp) ---
    // Each decodes one install map into `map` and appends two entries to `files`: the install
    // map with the text of its ".description" file as checksum, and the description file with
    // its own checksum (form of `osId`). The install map's checksum must equal its description:
    // a map that does not match is refused. False on any failure (logged).
    UPD_EXPORT bool LoadSingleUpdateInstallMap(std::string updatesFolder, int osId,
                                               std::string updateName,
                                               UpdatePatches::SingleUpdate& map,
                                               std::vector<UpdatePatches::File>& files);
    UPD_EXPORT bool LoadInstallFileChecksum(std::string folder, int osId,
                                            UpdatePatches::InstallFiles& map,
                                            std::vector<UpdatePatches::File>& files);
    UPD_EXPORT bool LoadCumulativeUpdatePackInstallMap(std::string packsFolder, int osId,
                                                       std::string packName,
                                                       UpdatePatches::CumulativeUpdatePack& map,
                                                       std::vector<UpdatePatches::File>& files);
    // The highest service pack under `spRoot` (version.major 0 and true when there is none).
    UPD_EXPORT bool LoadSPInstallMap(std::string spRoot, int osId, _SPVersion& version,
                                     UpdatePatches::ServicePack& map,
                                     std::vector<UpdatePatches::File>& files);

    // --- applicable binaries (installmaps/ApplicableBinaries.cpp) ---
    // Appends the binaries of `update` that belong to binary set `binarySetId` (0: any) and to a
    // package of `packages` (empty: any), and sets *applies when one does (never clears it).
    // With `skipStubs`, binaries of kind "Stub" count but get no entry. Null update: nothing.
    UPD_EXPORT void LoadApplicableBinFromUpdate(
        int binarySetId, const std::vector<UpdatePatches::PackageDesc>* packages,
        const UpdatePatches::SingleUpdate* update, bool* applies,
        std::vector<UpdatePatches::File>* files, bool skipStubs);
    // The same for every update of a pack, with the configuration files of each applicable
    // update and, always, the pack's own configuration files.
    UPD_EXPORT void LoadApplicableBinFromCumulativeUpdatePack(
        int binarySetId, const std::vector<UpdatePatches::PackageDesc>* packages,
        const UpdatePatches::CumulativeUpdatePack* pack, bool* applies,
        std::vector<UpdatePatches::File>* files);

    // --- file lists (installmaps/UpdateFileLists.cpp) ---
    // The files a cache must hold for a binary set and package list, with their checksums, each
    // name once (the first wins). False when the list is unreliable (an install map that cannot
    // be loaded, a folder that exists but cannot be read); missing units are no failure.
    UPD_EXPORT bool GetServicePackFilesCheckSumList(
        std::string spRoot, int osId, int binarySetId, _SPVersion& version,
        std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files);
    UPD_EXPORT bool GetLooseUpdateFilesCheckSumList(
        std::string updatesFolder, int osId, int binarySetId,
        std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files,
        std::vector<std::string>* updateNames);
    // The loose updates of `updatesFolder` that apply to the OS, binary set and packages, as the
    // media files a content-delivery download fetches, appended to `mediaFiles` in name order:
    // name "<update>.exe", the checksum of the update's executable (the first word of its
    // "updatesChecksum.txt"; "0" when it cannot be read), the OS id in decimal and the path "<OS
    // folder>/Updates/<update>.exe", for a hotfix (a name holding
    // "-HotFix-") "<OS folder>/<SP text>/Updates/<update>.exe". Pre-release updates (names
    // holding "PreRelease") are passed over. False, with nothing appended, when the applicable
    // updates cannot be computed or the OS id has no folder name.
    UPD_EXPORT bool GetLooseUpdatesForAkamaiDownload(
        std::string updatesFolder, int osId, int binarySetId, std::vector<int>& packageIds,
        _SPVersion& spVersion, std::vector<UpdatePatches::BinaryV11>* mediaFiles);
    UPD_EXPORT bool GetCumulativeUpdatePackFilesCheckSumList(
        std::string packsFolder, int osId, int binarySetId, std::string packName,
        std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files,
        bool withLooseUpdates);
    UPD_EXPORT bool GetAllCumulativeUpdatePackFilesCheckSumList(
        std::string packsFolder, int osId, int binarySetId,
        std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files);

    // Writes "[name : checksum]" per element to the log.
    UPD_EXPORT void PrintFileCheckSumList(const std::vector<UpdatePatches::File>* files);
    UPD_EXPORT void PrintFileCheckSumList(const std::vector<UpdatePatches::BinaryV11>* files);

    // --- install-media package folders (packages/PackageContents.cpp) ---
    // The package folders of the release's media ("QDMedia/<release>/Windows" and ".../Unix")
    // with the media build time ("UnixTime" of version.txt / version): one PackagesForOS per
    // family, Windows first. False when a family folder exists but cannot be listed.
    UPD_EXPORT bool GetPackageInfoFromCache(CacheProp cache, int releaseId,
                                            UpdatePatches::PackagesAtCache& packages);
    // Appends baseFolder/folderName and each of its sub-folders whose "timestamp.txt" holds a
    // time. False only when the folder exists but cannot be listed.
    UPD_EXPORT bool FindTimeStampFilesInDir(std::string baseFolder, std::string folderName,
                                            std::vector<UpdatePatches::PackageInfo>& packages);

    // --- package-cache differences (packages/PackageDifferences.cpp) ---
    // True unless some family of the listing holds a package folder.
    UPD_EXPORT bool IsPackageCacheEmpty(UpdatePatches::PackagesAtCache listing);
    // True when a listed folder is the path itself or one of its leading whole components.
    UPD_EXPORT bool checkForTheParent(std::vector<std::string>& folders, std::string path);
    // A file adds its size; a folder adds the sizes of its own files (not of sub-folders) and
    // lists each as prefix + "/" + name. False when something cannot be examined.
    UPD_EXPORT bool computeLooseFiles(const char* path, const char* prefix,
                                      std::vector<std::string>& files, uint64_t& total);
    // The build time of the folder in the listing's family (0 when not listed).
    UPD_EXPORT void GetTimeStampOfFolder(UpdatePatches::PackageInfo folder,
                                         UpdatePatches::PackagesAtCache listing, int64_t& time,
                                         int family);
    // The nearest folder at or above `folder` that has a build time: true, `time` set and
    // `folder` rewritten (backslash form) to that folder.
    UPD_EXPORT bool GetTimeStampOfFolder(std::string& folder,
                                         const UpdatePatches::PackagesAtCache& listing,
                                         int64_t& time, int family);
    // The source's package folders that the destination lacks or holds older: loose roots
    // ("Windows", "Windows/Win32", "Windows/Winx64", "Unix") as their own files, others whole
    // unless a parent is listed already; their sizes add to `total`. False when a loose root
    // cannot be listed.
    UPD_EXPORT bool ComputeMissingFolders(UpdatePatches::PackagesAtCache source,
                                          UpdatePatches::PackagesAtCache destination,
                                          std::vector<std::string>& missingFolders,
                                          std::vector<std::string>& looseFiles,
                                          std::string mediaFolder, uint64_t& total);
    // The same for a reduced package set: wanted folders and files mapped to their nearest
    // timed folders first.
    UPD_EXPORT bool ComputeMissingRedFolders(UpdatePatches::PackagesAtCache source,
                                             UpdatePatches::PackagesAtCache destination,
                                             std::vector<std::string> wantedFolders,
                                             std::vector<std::string> wantedFiles,
                                             std::vector<std::string>& missingFolders,
                                             std::vector<std::string>& looseFiles,
                                             std::string mediaFolder, uint64_t& total);
    // Appends the listing's folders that no wanted path contains. True.
    UPD_EXPORT bool ComputeExtraFolders(UpdatePatches::PackagesAtCache& listing,
                                        std::vector<std::string> wantedA,
                                        std::vector<std::string> wantedB,
                                        std::vector<std::string>& extraFolders);

    // --- file-list conversions and reduced file sets (filelists/) ---
    // A File becomes a media file whose path and name are the file's name; a media file becomes a
    // File named by its path. Both append in order.
    UPD_EXPORT void ConvertFileListToBinaryV11List(
        const std::vector<UpdatePatches::File>& files,
        std::vector<UpdatePatches::BinaryV11>& mediaFiles);
    UPD_EXPORT void ConvertBinaryV11ListToFileList(
        const std::vector<UpdatePatches::BinaryV11>& mediaFiles,
        std::vector<UpdatePatches::File>& files);
    // Every "\" of every name becomes "/".
    UPD_EXPORT void ConvertFileVec(std::vector<UpdatePatches::File>* files);
    // Prefixes every name with the OS's loose-update folder: "<payload>/LooseUpdates/" and, unless
    // `updatePack`, "Updates/". An OS id without a name in the table changes nothing (logged).
    UPD_EXPORT void PrependLooseUpdateLoc(int osId, std::vector<UpdatePatches::File>* files,
                                          bool updatePack);
    // Keep only the files present on disk below the release-15 highest service pack of `folder`
    // (respectively below `folder` for media files), sorted by name, each name once.
    UPD_EXPORT void GenerateReducedFilesV10(const std::string folder,
                                            std::vector<UpdatePatches::File>* files);
    UPD_EXPORT void GenerateReducedFiles(const std::string folder,
                                         std::vector<UpdatePatches::BinaryV11>* mediaFiles);
    // Drops from a to-send list every file the source cache of `details` does not hold.
    UPD_EXPORT void RemoveNonExistentFiles(LocalAndRemClientDetails* details,
                                           std::vector<UpdatePatches::FilesForRel>* toSend);
    // The media files of releases 16 and above in `content`, as backslash names relative to the
    // cache path ("[<SP folder>\]Windows|Unix\<path>"), appended to `names`.
    UPD_EXPORT void ToFileNamesRelativeToCachePath(std::vector<UpdatePatches::FilesForRel>* content,
                                                   std::list<std::string>* names);
    // Takes out of the delete list every media file that the expected content names. True.
    UPD_EXPORT bool RetainFilesNeededForCache(std::vector<UpdatePatches::FilesForRel>* toDelete,
                                              std::vector<UpdatePatches::FilesForRel>* content);
    // The binary sets of the cache folder's service pack (first update) or of its first loose
    // update for the OS. False (logged, `binarySets` unchanged) when none can be read.
    UPD_EXPORT bool getBsNameListFromCache(std::string cacheFolder, int osId,
                                           std::vector<UpdatePatches::BinarySet>* binarySets);

    // --- comparing file lists (compare/) ---
    // A file whose source checksum is not available (unset or empty) is neither sent nor
    // deleted; "0" is a real checksum (an empty file in the Windows form). A target name that is
    // absolute or climbs with ".." is never put on a delete list. All return true.
    UPD_EXPORT bool CompareFileCksums(std::vector<UpdatePatches::File>* source,
                                      std::vector<UpdatePatches::File>* target,
                                      std::vector<UpdatePatches::File>* send,
                                      std::vector<UpdatePatches::File>* remove);
    // A central list that was not computed (position 1 unset) decides nothing: neither send nor
    // delete; a computed empty one deletes the remote's files.
    UPD_EXPORT bool CompareAdditionalSyncFiles(UpdatePatches::AdditionalSyncFilesList central,
                                               UpdatePatches::AdditionalSyncFilesList remote,
                                               UpdatePatches::AdditionalSyncFilesList& toSend,
                                               UpdatePatches::AdditionalSyncFilesList& toDelete);
    UPD_EXPORT bool CompareApplianceFiles(UpdatePatches::ApplianceFilesInfo central,
                                          UpdatePatches::ApplianceFilesInfo remote,
                                          UpdatePatches::ApplianceFilesInfo& toSend,
                                          UpdatePatches::ApplianceFilesInfo& toDelete);
    UPD_EXPORT bool CompareCacheFiles(std::vector<UpdatePatches::FilesForRel>* local,
                                      std::vector<UpdatePatches::FilesForRel>* remote,
                                      std::vector<UpdatePatches::FilesForRel>* send,
                                      std::vector<UpdatePatches::FilesForRel>* remove,
                                      bool skipRetain,
                                      std::vector<UpdatePatches::FilesForRel>* remoteOnly);
    UPD_EXPORT void PrintFilesForRelVec(std::vector<UpdatePatches::FilesForRel>* list);
    UPD_EXPORT void PrintApplianceFileVec(UpdatePatches::ApplianceFilesInfo files,
                                          bool withChecksums);
    UPD_EXPORT void PrintFilesForAddSyncVec(UpdatePatches::AdditionalSyncFilesList files,
                                            bool withChecksums);
    UPD_EXPORT uint64_t CountFilesForRelVec(std::vector<UpdatePatches::FilesForRel>* list);

    // --- checksum requests of a remote cache (requests/ChecksumRequests.cpp) ---
    // The request's cache root must be this cache's configured root, feature-release folder
    // names must have the form SP<n>_<t>_R<r>, and no folder reached through a symbolic link is
    // walked; a refused request is answered with an empty list and an error text. Always true.
    UPD_EXPORT bool CalculateCheckSumForCacheFiles(UpdatePatches::CacheOpReq& request,
                                                   UpdatePatches::CacheOpReq& reply);
    UPD_EXPORT bool CalculateCheckSumForComplCacheFiles(UpdatePatches::CacheOpReq& request,
                                                        UpdatePatches::CacheOpReq& reply);
    // --- checksums of cache folders (requests/FolderChecksums.cpp); lists are appended to ---
    UPD_EXPORT bool CalculateFileCheckSumForOS(std::string osFolder,
                                               std::vector<UpdatePatches::File>& sp,
                                               std::vector<UpdatePatches::File>& loose,
                                               std::vector<UpdatePatches::File>& installer,
                                               std::vector<UpdatePatches::BinaryV11>& media,
                                               int releaseId, int osId);
    UPD_EXPORT bool CalculateFileCksumForV11Media(std::string folder, int osId,
                                                  std::vector<UpdatePatches::BinaryV11>& media);
    // A missing or empty folder gives an empty list (position 1 set); a failed walk leaves
    // position 1 unset and gives false.
    UPD_EXPORT bool CalculateCheckSumForAdditionalSyncFiles(
        std::string folder, UpdatePatches::AdditionalSyncFilesList& out);
    UPD_EXPORT bool CalculateCheckSumForApplianceFiles(std::string folder, std::string prefix,
                                                       UpdatePatches::ApplianceFilesInfo& out);

    // --- expected file lists of a release and OS (requests/ExpectedFileLists.cpp) ---
    UPD_EXPORT bool ReadCacheFilesPerRelOS(std::string cachePath, int releaseId, int osId,
                                           int binarySetId, _SPVersion& sp,
                                           std::vector<UpdatePatches::PackageDesc>* packages,
                                           std::vector<UpdatePatches::File>* spFiles,
                                           std::vector<UpdatePatches::File>* looseFiles,
                                           std::vector<UpdatePatches::File>* installerFiles,
                                           std::vector<UpdatePatches::BinaryV11>* mediaFiles,
                                           bool installUpdatesJob, std::string updatePackLevel);
    UPD_EXPORT bool GetInstallFilesCheckSumList(std::string folder, int osId,
                                                std::vector<UpdatePatches::File>& files);
    UPD_EXPORT void ConvertCacheFilesPerRelOS(int releaseId, int osId,
                                              std::vector<UpdatePatches::File>& spFiles,
                                              std::vector<UpdatePatches::File>& looseFiles,
                                              std::vector<UpdatePatches::File>& installerFiles,
                                              std::vector<UpdatePatches::BinaryV11>& mediaFiles,
                                              std::vector<UpdatePatches::FilesForRel>& releases);

    // --- whole cache requests (requests/CacheFilesFromXML.cpp) ---
    // A failed checksum of the additional-sync folder fails the request: a list that was not
    // computed must never read as an empty folder.
    UPD_EXPORT bool GetCacheFilesFromXML(
        std::string cachePath, std::vector<UpdatePatches::FilesForRel>* requested,
        _SPVersion* unused, std::vector<UpdatePatches::PackageDesc>* packages,
        std::vector<UpdatePatches::FilesForRel>* output, std::string remoteCacheName,
        std::string additionalSyncFolder, UpdatePatches::AdditionalSyncFilesList* additionalSync,
        bool installUpdatesJob, std::string unusedText,
        std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo>*
            appliance,
        UpdatePatches::QDApplianceOSInfoList* applianceOSes, std::string updatePackLevel);
    UPD_EXPORT bool GetCacheFilesFromXMLPerRelOS(std::string cachePath, int releaseId, int osId,
                                                 int binarySetId, _SPVersion* sp,
                                                 std::vector<UpdatePatches::PackageDesc>* packages,
                                                 std::vector<UpdatePatches::FilesForRel>* releases,
                                                 bool installUpdatesJob,
                                                 std::string updatePackLevel);
    UPD_EXPORT bool GetCacheFilesFromXMLPerRelOS(std::string cachePath, int releaseId, int osId,
                                                 int binarySetId, _SPVersion* sp,
                                                 std::vector<UpdatePatches::PackageDesc>* packages,
                                                 UpdatePatches::FilesForOS* entry,
                                                 bool installUpdatesJob,
                                                 std::string updatePackLevel);

    // --- delete requests of the central server (deletion/) ---
    // Every name and folder of a request is outside input: only what lies below this cache's
    // configured root (or its configured additional-sync folder) is deleted, reached without
    // links, never through an absolute name or ".."; the request's cache path must be the
    // configured root (or its media folder). A refused name fails the operation like a failed
    // deletion. Files that are already gone are no failure.
    //
    // The files of every release and OS of the request, then its additional-sync and appliance
    // files (whose outcome does not change the result). Stops at the first failing release.
    UPD_EXPORT bool DeleteLocalCacheContents(UpdatePatches::CacheOpReq request);
    // The additional-sync files, below the request's additional-sync folder.
    UPD_EXPORT bool DeleteLocalCacheAdditionalSyncContents(UpdatePatches::CacheOpReq request);
    // The appliance files, below <cache path>/QDAppliance. Unix files are refused while the
    // setting "Dorvane"/"sMantrelUpgradeInProgress" is "yes" (any case); while they are deleted
    // "sSWCacheSyncInProgress" is "Yes", and "nSWCacheLastSyncTime" records when it finished.
    UPD_EXPORT bool DeleteLocalCacheApplianceContents(UpdatePatches::CacheOpReq request);
    // The obsolete service-pack folders the request names by full path: only folders named
    // SP<n>_<t>_R<r> below the configured root. Tries every path; true when all are gone.
    UPD_EXPORT bool DeleteLocalObsoleteSPMediaCacheContents(UpdatePatches::CacheOpReq request);
    // Deletes each file (a folder with its tree, a link as a link) of `files` below `folder`,
    // going on after failures; false when any stayed or was refused (they are logged, and the
    // folder is pruned).
    UPD_EXPORT bool DeleteFilesFromVec(std::string folder, std::vector<UpdatePatches::File> files);
    // Removes the folders of the tree that hold no entry at all, depth first, the folder itself
    // included, but never the configured cache root. Links are neither walked nor removed;
    // names beginning with "." are not walked. False when a folder cannot be read or removed.
    UPD_EXPORT bool DeleteFolderIfEmpty(std::string folder);

    // --- transfer and delta lists of a remote-cache sync (synclists/) ---
    // One transfer list per side (remote cache, service-pack version, OS id) and, per version and
    // OS family, a delta list of the files more than one side carries; stored in the job
    // registries for the details' job and remote client id (JobRegistries.h), replacing what
    // they held. False only without details.
    UPD_EXPORT bool CalculateDeltaFilesList(std::vector<UpdatePatches::FilesForRel>* files,
                                            LocalAndRemClientDetails* details);
    // Sets in `reply` the sides (and appliance operating systems of the details' list; none when
    // it is not attached) for which neither pending list (map) holds media files; a field with
    // nothing valid stays untouched. False only without a reply.
    UPD_EXPORT bool SetValidSides(
        std::vector<UpdatePatches::FilesForRel>* pendingFirst,
        std::vector<UpdatePatches::FilesForRel>* sides,
        std::vector<UpdatePatches::FilesForRel>* pendingSecond,
        std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo>*
            pendingApplianceFirst,
        std::map<UpdatePatches::QDApplianceMainOSType, UpdatePatches::ApplianceFilesInfo>*
            pendingApplianceSecond,
        LocalAndRemClientDetails* details, UpdatePatches::CacheSyncRsp* reply);

    uint64_t GetJobId() const { return m_jobId; }

  private:
    // GetINIInfoNew's reading of the additional updates of one OS below `updates`; `trace`:
    // whether the level-8 lines are written.
    bool ReadAdditionalUpdateINIFiles(UpdatesForOS& entry, int releaseId,
                                      const std::string& updates, bool trace);

    uint64_t m_number = 0;  // set only by the suite's own constructor
    std::string m_text;
    uint64_t m_jobId = 0;
    std::map<int, std::vector<int>> m_packageOsTypes;
    EvEvent m_event;
    bool m_newDownload = false;
    // CompareFileCksums's working memory, made by its first call and kept for the next ones.
    std::unique_ptr<upd::cache::PageArena> m_compareMemory;
};
