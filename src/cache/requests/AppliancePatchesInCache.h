// The appliance OS patch files that a software cache holds for a remote cache, computed from the
// cache's appliance folder ("<cache root>/QDAppliance"): the Windows and SQL server patches that
// the Windows appliance configuration lists for the remote cache's editions, and the Unix
// appliance files of its mini configuration (or of the fixed Unix configuration) that the cache
// holds, each with its checksum, by appliance family.
//
// Every name in a result is relative to the cache root and begins with "QDAppliance"; paths that
// a configuration gives are taken only when they stay below the appliance folder. The functions
// keep no state and log to the update server's log.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/version/FullVersion.h"

class EvDebug;

using tApplianceFilesByFamily =
    std::map<UpdatePatches::QDApplianceMainOSType, std::vector<UpdatePatches::File>>;

// The files of every appliance OS of `list`, appended by family to `out`; one Unix computation
// serves every Unix entry. False at the first family that cannot be computed (an unreadable or
// refused configuration, a file whose checksum cannot be computed).
UPD_EXPORT bool ExtractAppliancePatchesFromCache(std::string folder,
                                                 UpdatePatches::QDApplianceOSInfoList list,
                                                 const FullVersion& version,
                                                 const std::string& remoteCacheName,
                                                 tApplianceFilesByFamily& out);
// The Windows or SQL server patches of one entry, and the Windows configuration itself.
UPD_EXPORT bool ExtractWinOSApplPatchesFromCache(std::string folder,
                                                 UpdatePatches::QDApplianceOSInfo entry,
                                                 const FullVersion& version,
                                                 std::vector<UpdatePatches::File>& out);
// The Unix patches the remote cache's configuration lists and the cache holds, the configuration
// and its repository data archive. A remote cache name that could name a file outside the
// appliance folder is refused.
UPD_EXPORT bool ExtractUnixOSApplPatchesFromCache(std::string folder,
                                                  UpdatePatches::QDApplianceOSInfo entry,
                                                  const std::string& remoteCacheName,
                                                  const FullVersion& version,
                                                  std::vector<UpdatePatches::File>& out);
// The first mini configuration of the remote cache in the folder ("QDApplianceMiniConfig_" +
// name + "_-_" + repository + ".xml", of the whole name: a repository never holds "_-_") with its
// archive ("Unix/" + repository + ".tar"); false when there is none.
UPD_EXPORT bool retrieveMiniConfigFile(const std::string& folder,
                                       const std::string& remoteCacheName,
                                       const FullVersion& version, std::string& configFile,
                                       std::string& repodataFile, bool& flag, EvDebug& log);
// The whole file as text (up to its first NUL byte): 0, or 1 on any failure.
UPD_EXPORT int loadQDApplianceConfigFile(const std::string& file, std::string& text);
// Appends, per folder name, "<root>/QDMedia/<release name>/<name>" in the separators of the OS
// (slashes for Unix ids, backslashes otherwise). Always 1.
UPD_EXPORT int addClientCacheReleasePathToValidSPDirNames(std::string root, int releaseId, int osId,
                                                          std::vector<std::string> names,
                                                          std::vector<std::string>* out);
