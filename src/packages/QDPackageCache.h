// QDPackageCache: the install media's package descriptions ("WinPackages.xml", "pkg.xml") and
// binary descriptions ("BinaryInfo.xml") as one call sees them. A caller builds one on the stack,
// sets where the media lie, loads the description of an operating-system family and asks its
// questions: binary sets, dependencies, the media files a remote cache must hold.
//
// Documents are decoded once per process and shared through PackageDescriptionCache.h; each load
// copies the decoded document into the object, so an object is used by one thread at a time and
// never sees another thread's changes. Nothing here throws; failures are logged and reported by
// the result (and, for the media file set, by getErrMsg where the steps say so).
#pragma once

#include <cstdint>
#include <list>
#include <stack>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesPackages.h"

// The kind of a description document and the member that receives it.
enum UA_XML_FILETYPES : int {
    UA_XML_BINARYINFO = 0,   // m_binaryInfo, "BinaryInfo.xml"
    UA_XML_WINPACKAGES = 1,  // m_winPackageDetails, "WinPackages.xml"
    UA_XML_UNIXPACKAGES = 2  // m_unixPackageDetails, "pkg.xml"
};

class QDPackageCache {
  public:
    UPD_EXPORT explicit QDPackageCache(bool newDownload);
    UPD_EXPORT QDPackageCache(const std::string& cachePath, bool newDownload, uint64_t jobId,
                              bool useTempFolder);
    UPD_EXPORT ~QDPackageCache();
    QDPackageCache(const QDPackageCache&) = delete;
    QDPackageCache& operator=(const QDPackageCache&) = delete;

    UPD_EXPORT void SetParams(const std::string& cachePath, uint64_t jobId, bool useTempFolder);
    // Empties the cache path, OEM id, document folder and platform name, sets the job id to 0;
    // with useTempFolder the temporary folder becomes "/tmp". Media locations and the error text
    // stay.
    UPD_EXPORT void init(bool useTempFolder);
    // Writes "/tmp" into the buffer when it fits (size counts the terminating zero); always true.
    UPD_EXPORT bool getTempFolder(char* buffer, int size);
    UPD_EXPORT void SetTempPath(const std::string& path);
    const std::string& GetTempPath() const { return m_tempFolder; }
    UPD_EXPORT void setProcName(const std::string& name);
    std::string getErrMsg() const { return m_errMsg; }
    UPD_EXPORT void setDvdLocation(const std::string& path, bool isWindows);
    UPD_EXPORT const char* getDvdLocation(bool isWindows) const;

    // Locates and loads the package description of an operating-system family (0 Windows, a
    // Unix id, or -1 any Unix platform) and, for 0 and Unix ids, its binary description.
    UPD_EXPORT bool ReadPackageDetails(int osId);
    UPD_EXPORT bool ReadUnixPackageDetails(int osId);
    UPD_EXPORT bool ReadWinPackageDetails();
    // Loads one document through the process-wide cache. For a binary description `path` is the
    // folder (ending in "/") that holds it, or its platform sub-folder.
    UPD_EXPORT bool getXMLDetails(std::string& path, bool isBinaryInfo, bool isWindows);
    // Copies the cached document of that key into its member; false when none is cached.
    UPD_EXPORT bool getUnserializedXMLDetails(const char* key, UA_XML_FILETYPES kind);
    // Empties the process-wide maps; always true.
    UPD_EXPORT static bool clearCachedXML(bool packages, bool binaryInfo);

    // Binary sets and platform applicability.
    UPD_EXPORT int64_t getBSIdFromUnixOSName(const std::string& osName);
    UPD_EXPORT int64_t getBSInfoFromUnixOSName(const char* osName, std::string& platformName);
    UPD_EXPORT bool getOSNamesUnderBSIDLst(std::list<int> bsIds, std::list<std::string>& osNames,
                                           bool quiet);
    UPD_EXPORT bool getBSNamesUnderBSIDLst(std::list<int> bsIds, std::list<std::string>& bsNames);
    UPD_EXPORT bool getValidBSIDLst(std::list<int> bsIds, std::list<int>& validIds);
    UPD_EXPORT bool isBinarySetSupported(int bsId);
    UPD_EXPORT bool RemovePackagesNotApplicableToPlatform(std::list<uint64_t> pkgIds,
                                                          std::list<uint64_t>& notApplicable,
                                                          int bsId);

    // Package dependencies. The closures fail (false, logged) on a dependency loop instead of
    // recursing without end; what was added before the loop was met stays.
    UPD_EXPORT bool GetDependentPackages(uint32_t pkgId, std::list<uint32_t>& deps, bool& reboot,
                                         int bsId);
    UPD_EXPORT bool GetDependentPackagesRecurs(uint32_t pkgId, std::list<uint32_t>& deps,
                                               bool& reboot, int bsId);
    UPD_EXPORT bool GetReverseDependentPackages(uint32_t pkgId, std::list<uint32_t>& dependents,
                                                std::list<int> filter, bool& reboot, int bsId);
    UPD_EXPORT bool GetReverseDependentPackagesRecurs(uint32_t pkgId, std::stack<uint32_t>& stack,
                                                      std::list<int> filter, bool& reboot,
                                                      int bsId);

    // The install-media files a remote cache or client needs for the packages (Unix or Windows
    // by osId), closed over their dependencies. `cacheRoot`, when given, is the folder probed
    // for OEM files. Every relative path taken from a description must stay below the media
    // root; one that does not fails the computation.
    UPD_EXPORT bool ComputeQDMediaForRemoteActivity(
        std::vector<uint32_t>& pkgIds, int osId, int bsId,
        std::vector<UpdatePatches::BinaryV11>& mediaFiles, const std::string* cacheRoot);
    UPD_EXPORT bool AddUnixCustomOemFile(int osId,
                                         std::vector<UpdatePatches::BinaryV11>& mediaFiles);
    UPD_EXPORT bool GetUnixRootFiles(std::vector<UpdatePatches::StringVal>& rootFiles);

    // The reduced package list file ("<set>-Out.txt", see reduced/PackageListFile.cpp): writes
    // the media paths that the packages need for the binary set (mode 3 install, else upgrade;
    // updatePack 1 or more adds the pack "CU<n>"), and reads them back into files and folders
    // below mediaLocation with their total size. Lines that are absolute or climb out with ".."
    // are refused.
    UPD_EXPORT bool CreatePkgInfoFile(std::vector<uint32_t> pkgIds, std::string setName, int bsId,
                                      int mode, int updatePack);
    UPD_EXPORT bool ComputeFileList(std::string setName, std::string mediaLocation,
                                    std::list<std::string>& files, std::list<std::string>& folders,
                                    uint64_t& totalSize, int mode);
    // The folder of the list file for the mode ("" when the temporary folder is on but unset).
    UPD_EXPORT std::string PackageListFolder(int mode) const;

    UpdatePatches::PackageDetails m_winPackageDetails;
    UpdatePatches::PackageDetails m_unixPackageDetails;
    UpdatePatches::BinaryInfo m_binaryInfo;
    EvDebug m_log;
    uint64_t m_jobId = 0;
    std::string m_cachePath;
    std::string m_winDvdLocation;
    std::string m_unixDvdLocation;
    std::string m_xmlFolder;
    std::string m_procName;
    std::string m_errMsg;
    bool m_useTempFolder = false;
    // The temporary folder. A string rather than a fixed buffer: a path of any length is kept
    // whole instead of overrunning the member.
    std::string m_tempFolder;
    std::string m_oemId;
    bool m_newDownload = false;

  private:
    const UpdatePatches::PackageDetails& DetailsForBsId(int bsId) const;
    bool DependentsRecurs(uint32_t pkgId, std::list<uint32_t>& deps, bool& reboot, int bsId,
                          std::vector<uint32_t>& path);
    bool ReverseRecurs(uint32_t pkgId, std::stack<uint32_t>& stack, const std::list<int>& filter,
                       bool& reboot, int bsId, std::vector<uint32_t>& path);
};

// Builds a package cache for the media location, loads the descriptions of the operating
// system's family and computes the media file set (see ComputeQDMediaForRemoteActivity). With
// checkCache the media location is also the folder probed for OEM files.
UPD_EXPORT bool ComputeQDMedia(std::string mediaLocation, int osId, int bsId, uint64_t jobId,
                               std::vector<uint32_t>& pkgIds,
                               std::vector<UpdatePatches::BinaryV11>& mediaFiles, bool checkCache);
