// The files through which the management console (GUI) is patched: the update server's members
// GetGUIJarUpdates (its update files in an update location) and GetGUIPackageFiles (its package's
// files on Windows install media).
#include <cstdint>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/packages/QDPackageCache.h"
#include "src/packages/reduced/ReducedPackBuilder.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The console's package on the install media.
constexpr uint32_t kConsolePackageId = 701;

}  // namespace

// The computing is left to ReducedPackBuilder; this member only logs around it. The caller's files
// and error go to the builder as they are, with nothing cleared here first, and error is also what
// the failure line prints.
bool CQDPatchesUpdateDBServer::GetGUIJarUpdates(const std::string& location, int osId,
                                                std::list<std::string>& files, std::string& error) {
    const char* function = "GetGUIJarUpdates";
    m_log.DebugLvl(function, 1,
                   "Computing files for GUI patching. Update location: [%s], OS ID: [%d]",
                   location.c_str(), osId);
    ReducedPackBuilder builder;
    if (!builder.ComputeReducedUpdatesForGUI(location, osId, files, error)) {
        m_log.DebugLvl(function, 0, "Failed to compute update files for GUI. Error: [%s]",
                       error.c_str());
        return false;
    }
    return true;
}

// Uses none of the server's own members: it logs through a local EvDebug and builds a package
// cache that lives for this one call.
bool CQDPatchesUpdateDBServer::GetGUIPackageFiles(const std::string& location, int id,
                                                  std::vector<UpdatePatches::BinaryV11>& files) {
    const char* function = "GetGUIPackageFiles";
    EvDebug log;
    std::string home;
    // getString reports success with 1, not 0. An empty home counts as missing too, because the
    // package cache below is built on that path.
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, &home) != 1 ||
        home.empty()) {
        log.DebugLvl(function, 0, "Failed to get Zulmarin Home. ");
        return false;
    }
    QDPackageCache cache(home, upd::db::GetIsUsingNewDownload(), 0, true);
    cache.setDvdLocation(location, true);
    log.DebugLvl(function, 1, "Retrieving GUI packages from DVD location %s", location.c_str());
    // The media location has to be set on the cache before this, since these details and the file
    // list below are meant to come from it.
    if (!cache.ReadWinPackageDetails())
        return false;
    std::vector<uint32_t> packages{kConsolePackageId};
    // The list holds just the console's package, and the one id fills both id parameters.
    return cache.ComputeQDMediaForRemoteActivity(packages, id, id, files, &location);
}
