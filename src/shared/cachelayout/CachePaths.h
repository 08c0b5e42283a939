// The folder layout of a software cache and the functions that build its paths from release ids,
// operating-system ids and update types (names from the tables of UpdateTables.h).
//
// Layout by release id, relative to the cache root:
//   up to 14   /QDUpdates/<release>/<OS folder>/ServicePacks/SP<sp>/Updates[/<OS name> for Unix]
//              /QDUpdates/<release>/<OS folder>/Updates[/<OS name> for Unix]
//              where the OS folder of every Unix id is "Unix"
//   15         /QDUpdates/<release>/<OS name>/ServicePacks/SP<sp> and .../<OS name>/Updates
//   16 and up  /QDMedia/<release>/Unix/<OS name>/LooseUpdates,
//              /QDMedia/<release>/Windows/BinaryPayload32/LooseUpdates (OS id 1) and
//              /QDMedia/<release>/Windows/BinaryPayload/LooseUpdates (other Windows ids)
// A staging cache has "QDMedia-Staging" in place of "QDMedia". OS ids 0 and 5 have no folders:
// the update and service-pack builders refuse them with false and leave the path as it was.
#pragma once

#include <cstddef>
#include <string>

#include "platform/version/SPVersion.h"
#include "src/shared/catalog/UpdateEnums.h"

// /QDMedia/<release name>
std::string GetCacheReleaseFolder(int releaseId);
// The loose-update folder of an OS below its family folder: /<OS name>/LooseUpdates (Unix),
// /BinaryPayload32/LooseUpdates (id 1) or /BinaryPayload/LooseUpdates. With `osFolderOnly` the
// payload folder and "LooseUpdates" are left out (/<OS name>, or "/" for Windows).
std::string GetLooseUpdateFolderNew(int osId, bool osFolderOnly);
// The whole loose-update folder of a release above 15 (see the layout); "Updates" for older ones.
std::string GetLooseUpdateFolder(int releaseId, int osId, bool staging, bool osFolderOnly);

// Set the path to /QDUpdates/<release>/<OS folder> ("Unix" for Unix ids), respectively
// /QDUpdates/<release>/<OS name>.
bool FindPathForMainOS(int releaseId, int osId, std::string& path);
bool FindNewPathForMainOS(int releaseId, int osId, std::string& path);

// Append to the path (callers put the cache root in first).
bool FindPathForOS(int releaseId, int osId, int updateType, std::string& path);
bool FindNewPathForOS(int releaseId, int osId, int updateType, std::string& path);
bool FindInstallUpdPathForOS(int releaseId, int osId, std::string& path);
bool FindSPPathForOS(int osId, const _SPVersion& sp, std::string& path);
bool FindNewSPPathForOS(int osId, const _SPVersion& sp, std::string& path);
// /AdditionalPackages/Unix, or /AdditionalPackages/<processor folder>/ for Windows.
void FindMiscPkgPath(std::string& path, int osId);
// The release's media location for the OS's family; for Windows then "/" when
// `trailingSeparator` and "<processor folder>/" when `processorFolder`. Always true.
bool FindPkgPath(int releaseId, int osId, std::string& path, bool trailingSeparator,
                 bool processorFolder);
// The media location for Windows (family 1) or Unix (any other family).
void FindPkgPathForOS(std::string& path, int platformFamily, int releaseId);
void GetSeedDir(std::string& path, int releaseId, bool unix);

// The media location of a release: the root (when given, it replaces the text; otherwise the
// path is appended to it), then /QDMedia or /QDMedia-Staging, /<release name>, /<sub-folder>
// when given, then /Windows or /Unix by family. Returns the text's characters.
const char* GetPackageLocation(std::string& path, const char* releaseName, PushUpdOSType family,
                               const char* root, bool staging, const char* subFolder);
// The same for a release id; release id 0 stands for 16.
const char* GetPackageLocation(std::string& path, int releaseId, PushUpdOSType family,
                               const char* root, bool staging, const char* subFolder);
// The same into a buffer of `bufferSize` bytes. A path that does not fit is refused: the buffer
// becomes "" and the failure is logged.
char* GetPackageLocation(char* buffer, size_t bufferSize, const char* releaseName,
                         PushUpdOSType family, const char* root, bool staging,
                         const char* subFolder);
