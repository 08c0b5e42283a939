// The package status of a remote cache: its row's PackageStatus flag, and per content
// configuration entry the packages that the sync-up carries ("All" when the central server's
// install media hold the OS's payload, nothing when they do not, the configured list when the
// cache does not sync all packages).
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

constexpr const char* kFn = "SetPackageCacheStatus";
// setPatchUAContent: record the packages each side carries after its sync-up.
constexpr int kRecordSyncedPackages = 2;
// GetServicePackDVDRootPath: any OS, no platform folder; the central cache's own level.
constexpr int kAnyOS = 0;
constexpr int kCentralCacheLevel = 0;
constexpr int kWin32OSId = 1;
constexpr const char* kAllPackages = "All";

// The folder of an OS's install payload under the central media root. `named` is false for a
// Unix OS without a name in the OS table: no folder can be its payload (the Unix folder itself
// is not).
std::string PayloadFolder(const std::string& root, int osId, bool& named) {
    named = true;
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        named = name != nullptr && *name != '\0';
        return root + "/" + "Unix" + "/" + (named ? name : "");
    }
    return root + "/" + "Windows" + "/" +
           (osId == kWin32OSId ? "BinaryPayload32" : "BinaryPayload");
}

}  // namespace

bool QDUpdateAgent::SetPackageCacheStatus() {
    const int status = m_uaProp.packageStatus;
    const char* statusName = CQDPatchesUpdateDBServer::getCacheStatusStr(status);
    PatchUpdateAgentInfo table(nullptr);
    table.setWhere("id = %d", m_uaProp.id);
    // DB_NODATA (no row of that id) is a failure too: nothing was written.
    if (table.rowUpdate("PackageStatus = %d", status) != platform::db::DB_SUCCESS) {
        m_pEvent->Debug(kFn,
                        "Failed to set [PackageStatus] flag for updateAgent [%s] with ID [%d] to "
                        "[%s][%d]",
                        m_uaProp.clientName.c_str(), m_uaProp.id, statusName, status);
        return false;
    }
    m_pEvent->Debug(kFn,
                    "Successfully set [PackageStatus] flag for updateAgent [%s] with ID [%d] to "
                    "[%s][%d]",
                    m_uaProp.clientName.c_str(), m_uaProp.id, statusName, status);

    // The central media root: the service-pack media folder (new download model) or the media
    // folder of the central server's release (old model). Only the payload check needs it.
    std::string mediaRoot = m_hvPatchDir;
    if (GetIsUsingNewDownload()) {
        if (GetServicePackDVDRootPath(mediaRoot, kAnyOS, kCentralCacheLevel, 0) != 0) {
            m_pEvent->DebugLvl(kFn, 0,
                               "Failed to get DVD root path for service pack at Havrel level.");
            return false;
        }
        m_pEvent->DebugLvl(kFn, 2, "DVD root path for service pack at Havrel level is [%s]",
                           mediaRoot.c_str());
    } else if (m_syncAllPackages) {
        // Release id 0 would name another release's media: an unknown central release leaves
        // the root unknown.
        const int centralReleaseId = getHVReleaseID();
        if (centralReleaseId <= 0) {
            m_pEvent->DebugLvl(kFn, 0, "Failed to get the release of the central server");
            return false;
        }
        GetPackageLocation(mediaRoot, centralReleaseId, static_cast<PushUpdOSType>(0), nullptr,
                           false, nullptr);
    }

    std::vector<CNMessageBase> entries;
    if (const auto* stored = m_contentConfigs.GetObjectList(PatchUAContentConfigs::kConfigs))
        entries = *stored;
    for (CNMessageBase& entry : entries) {
        if (!m_syncAllPackages) {
            std::string configured;
            if (entry.GetString(PatchUAContentConfig::kPkgList, configured))
                entry.SetString(PatchUAContentConfig::kSyncedPkgList, configured);
            else
                entry.unset(PatchUAContentConfig::kSyncedPkgList);
            continue;
        }
        const int64_t osId = entry.GetIntOr(PatchUAContentConfig::kOsId, 0);
        bool named = true;
        const std::string folder = PayloadFolder(mediaRoot, static_cast<int>(osId), named);
        if (!named || IsFileEmpty(folder.c_str())) {
            m_pEvent->Debug(kFn,
                            "Directory %s is not found. Skipping OS %lu for the syncAllPackages",
                            folder.c_str(), static_cast<unsigned long>(osId));
            entry.SetString(PatchUAContentConfig::kSyncedPkgList, "");
        } else {
            entry.SetString(PatchUAContentConfig::kSyncedPkgList, kAllPackages);
        }
    }
    m_contentConfigs.SetObjectList(PatchUAContentConfigs::kConfigs, entries);
    if (!setPatchUAContent(m_contentConfigs, kRecordSyncedPackages))
        m_pEvent->Debug(kFn, "Failed to set the list of packages syncedup in the DB.");
    return true;
}
