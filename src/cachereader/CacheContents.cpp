// The contents of the central cache for one release and OS: the update server's members
// GetCacheContents and GetLooseUpdatesList. The cache is laid out by release id:
//   above 15, with a reader   side by side, read through the folder-structure reader
//                             (GetCacheContentsFromFolderStruct, CacheContentsFromFolderStruct.cpp)
//   above 15, without one     side by side at fixed paths: QDMedia[-Staging]/<rel>/<family> holds
//                             the version file ("version.txt" Windows, "version" Unix) and the
//                             OS's payload folder ("BinaryPayload32", "BinaryPayload", the Unix
//                             name) with its LooseUpdates/Updates
//   15 and below              <OS folder>/ServicePacks/SP<v> and <OS folder>/Updates
#include <list>

#include "platform/base/ReleaseLayout.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/cachereader/ReleaseBuildNumbers.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsOlderRelease;
using platform::base::IsSideBySideRelease;
using platform::base::kLastQDUpdatesRelease;

namespace {

const char* OSNameOf(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : "";
}

// The payload folder of an OS inside its family folder of the fixed-path layout.
std::string PayloadFolderName(int osId) {
    if (IsUnix(osId))
        return OSNameOf(osId);
    return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
}

}  // namespace

int CQDPatchesUpdateDBServer::GetLooseUpdatesList(const std::string& folder,
                                                  std::string& additionalUpdates, bool wholeNames) {
    additionalUpdates.clear();
    if (folder.empty() || QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) == -1)
        return 1;
    std::list<std::string> updates;
    GetFolderList(folder.c_str(), updates);
    for (const std::string& name : updates) {
        const size_t cut = name.rfind('_');
        additionalUpdates += (wholeNames || cut == std::string::npos ? name : name.substr(cut + 1));
        additionalUpdates += ",";
    }
    return 1;
}

bool CQDPatchesUpdateDBServer::GetCacheContents(int releaseId, int osId, FullVersion& version,
                                                std::string& additionalUpdates,
                                                bool useWaitingCacheOnly, DBtran* tran,
                                                bool wholeNames) {
    const char* function = "GetCacheContents";
    m_log.DebugLvl(function, 2, "INPUTS:relId %d, updateOSId %d, useWaitingCacheOnly %s", releaseId,
                   osId, useWaitingCacheOnly ? "True" : "False");
    std::string cacheDir;
    if (!GetHavrelCacheDir(cacheDir, tran)) {
        m_log.DebugLvl(function, 0, "Failed to get Havrel Patch Directory Location");
        return false;
    }
    version = FullVersion(_SPVersion(0));

    if (IsSideBySideRelease(releaseId) && m_folderStruct != nullptr) {
        return GetCacheContentsFromFolderStruct(version, additionalUpdates, osId, tran,
                                                useWaitingCacheOnly, wholeNames);
    }

    const bool newDownload = upd::db::GetIsUsingNewDownload();
    if (IsSideBySideRelease(releaseId)) {
        const bool unix = IsUnix(osId);
        std::string media;
        GetPackageLocation(media, releaseId, unix ? PushUpdOSType_Unix : PushUpdOSType_Windows,
                           cacheDir.c_str(), useWaitingCacheOnly, nullptr);
        const std::string versionFile = media + (unix ? "/version" : "/version.txt");
        const std::string payload = media + "/" + PayloadFolderName(osId);
        const std::string looseUpdates =
            cacheDir + GetLooseUpdateFolder(releaseId, osId, useWaitingCacheOnly, false) +
            "/Updates";
        _SPVersion sp;
        if (!SetSPVersionFromVersionFile(sp, versionFile, static_cast<int64_t>(m_jobId),
                                         newDownload)) {
            m_log.DebugLvl(function, 2, "Failed to read feature release information");
            return false;
        }
        version = FullVersion(sp);
        if (IsFileEmpty(payload.c_str())) {
            m_log.DebugLvl(function, 2, "There are no packages in the folder %s", payload.c_str());
            return false;
        }
        GetLooseUpdatesList(looseUpdates, additionalUpdates, wholeNames);
    } else {
        // The old layout: release 15 has a folder per OS; older releases group every Unix OS
        // under "Unix", with each OS's updates one folder deeper under its name.
        std::string osFolder;
        const bool found = releaseId == kLastQDUpdatesRelease
                               ? FindInstallUpdPathForOS(releaseId, osId, osFolder)
                               : FindPathForMainOS(releaseId, osId, osFolder);
        if (!found) {
            m_log.DebugLvl(function, 2, "The cache has no folder for OS %d of release %d", osId,
                           releaseId);
            return false;
        }
        osFolder = cacheDir + osFolder;
        const std::string spPath = osFolder + "/ServicePacks";
        m_log.DebugLvl(function, 10, "SP Path %s", spPath.c_str());
        _SPVersion sp(0);
        GetHighestSP(sp, spPath.c_str());
        if (newDownload)
            SetReleaseVersionBuildFromReleaseId(sp, releaseId);
        version = FullVersion(sp);
        std::string updates = osFolder + "/Updates";
        if (IsOlderRelease(releaseId) && IsUnix(osId))
            updates += std::string("/") + OSNameOf(osId);
        GetLooseUpdatesList(updates, additionalUpdates, wholeNames);
    }
    m_log.DebugLvl(function, 2, "SP in cache [%s] update pack [%s], additional update list [%s]",
                   _SPVersion(version).ToFullStr(true).c_str(),
                   version.formatted_str(FullVersion::eFormatUPTransaction).c_str(),
                   additionalUpdates.c_str());
    return true;
}
