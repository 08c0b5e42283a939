// The loose-updates folder of an OS below a cache path: the update server's static member
// getUpdatesFolder. Under the new download model the folder lies in the media tree of the
// service pack the central cache holds; under the old one it follows from the release.
#include "platform/base/ReleaseLayout.h"
#include "platform/log/EvDebug.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/ReleaseTable.h"

using platform::base::IsSideBySideRelease;

namespace {

// Appends a relative folder to a path with exactly one separator between them.
void Extend(std::string& path, const std::string& folder) {
    if (!folder.empty() && folder.front() != '/' && !path.empty() && path.back() != '/')
        path += '/';
    path += folder;
}

}  // namespace

bool CQDPatchesUpdateDBServer::getUpdatesFolder(int releaseId, int osId, std::string& cachePath,
                                                bool osFolderOnly) {
    const char* function = "getUpdatesFolder";
    EvDebug log;
    if (osId < 1 || osId > 34) {
        log.DebugLvl(function, 0, "Input OsId [%d] is invalid.", osId);
        return false;
    }
    if (cachePath.empty()) {
        log.DebugLvl(function, 0, "Input cache path is empty.");
        return false;
    }
    if (upd::db::GetIsUsingNewDownload()) {
        std::string root = cachePath;
        if (QDUpdateAgent::GetServicePackDVDRootPath(root, osId, 0, 0) != 0) {
            log.DebugLvl(function, 0, "Unable to find the SP level of HV software cache.");
            return false;
        }
        Extend(root, GetLooseUpdateFolderNew(osId, osFolderOnly));
        cachePath = root;
    } else {
        // The release's folder is named from the release table, which a caller without a server
        // may not have filled yet.
        SetReleasesSupported();
        if (IsSideBySideRelease(releaseId) && GetRelNameFromId(releaseId).empty()) {
            log.DebugLvl(function, 0, "Release id [%d] is not a supported release.", releaseId);
            return false;
        }
        // Releases up to 15 keep their loose updates in the release's "Updates" folder, which the
        // path builder names without a leading separator.
        Extend(cachePath, GetLooseUpdateFolder(releaseId, osId, false, osFolderOnly));
    }
    log.DebugLvl(function, 2, "Updates folder is set to [%s]", cachePath.c_str());
    return true;
}
