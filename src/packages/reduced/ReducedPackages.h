// The reduced package list of a client: the media files and folders its packages (closed over
// their dependencies) need for one binary set, with their total size; and the reduced update
// files of a media location.
//
// Every computation keeps its list file in a folder of its own, made exclusively for the call
// (mode 0700, a name no other call gets) below the temporary folder it is given, else the home's
// "Temp" folder, else the object's own temporary folder ("/tmp" unless set), and removed when the
// call ends, so concurrent computations never see each other's lists. A caller's own
// QDPackageCache ends the call with the temporary folder it was given, or the one it had.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/base/Export.h"

class QDPackageCache;

// A Unix client named by its OS name; exported under its bare name for the suite's loaders. eventId
// becomes 0x440000C0 when the platform's folder on the media is missing or empty.
extern "C" UPD_EXPORT bool ComputeReducedPackagesUNIX(
    std::string cachePath, std::string mediaLocation, std::vector<uint32_t>& pkgIds,
    std::list<std::string>& files, std::list<std::string>& folders, uint64_t& totalSize,
    bool& reboot, std::string osName, std::string tempFolder, std::string setName,
    std::string& errorText, int& eventId, int updatePack);
UPD_EXPORT bool ComputeReducedPackages(std::string cachePath, std::string mediaLocation,
                                       std::vector<uint32_t>& pkgIds, std::list<std::string>& files,
                                       std::list<std::string>& folders, uint64_t& totalSize,
                                       bool& reboot, int bsId, std::string tempFolder,
                                       std::string setName, std::string& errorText, int updatePack);
// pkgIds is extended by the dependency closure; reboot is raised, never lowered; totalSize is
// added to; errorText is set only on failure.
UPD_EXPORT bool computeReducedPackages(QDPackageCache* cache, std::vector<uint32_t>& pkgIds,
                                       std::list<std::string>& files,
                                       std::list<std::string>& folders, uint64_t& totalSize,
                                       bool& reboot, int bsId, std::string tempFolder,
                                       std::string setName, std::string& errorText, int updatePack);
// The reduced update files of a media location (ReducedPackBuilder::ComputeReducedUpdates),
// relative to mediaRoot. The flag and the folder list are not used.
UPD_EXPORT bool ComputeReducedUpdate(bool unused, std::string mediaLocation, int osId,
                                     std::vector<uint32_t> pkgIds, std::string& mediaRoot,
                                     std::list<std::string>& files,
                                     std::list<std::string>& unusedFolders, uint64_t& totalSize,
                                     std::string& errorText, int bsId);
// Fills the operating-system tables when they are still empty.
void EnsureOSTypesInfo();
// Nothing to do for Unix clients here; true.
UPD_EXPORT bool ComputeReducedUpdateUNIX(std::string, std::string, std::vector<uint32_t>,
                                         std::string, std::list<std::string>&, uint64_t&,
                                         std::string&, bool);
