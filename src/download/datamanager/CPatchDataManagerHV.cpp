// Construction of the central server's patch data manager, the central server's folders (software
// cache root, base folder) and the staged-rollout delay of new service packs.
#include "src/download/datamanager/CPatchDataManagerHV.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/db/procedures/download/GetClientBuildAndReleaseInfo.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/download/datamanager/ConfigRow.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

constexpr const char* kAdditionalDelayDaysParameter = "PatchSPAdditionalDelayDays";
// Days added when the central server's GUID cannot be read.
constexpr int kDelayWithoutGuid = 3;

// Spreads central servers over the days after a release: the sum of the GUID's characters (as
// signed bytes) modulo 60, kept at 2 days at least.
int GuidDigest(const std::string& guid) {
    int digest = 0;
    for (const char c : guid) digest = (digest + static_cast<signed char>(c)) % 60;
    return std::max(digest, 2);
}

}  // namespace

CPatchDataManagerHV::CPatchDataManagerHV(IPatchEvent& sink, int& status) : CPatchDataManager(sink) {
    status = 0;
    UpdatePatches::RegisterSubsystem();
    // A managed-domain id that does not fit 32 bits is no id this system can use.
    const unsigned long id = QDPI_Havrel::getTrelloxId();
    m_trelloxId = id <= static_cast<unsigned long>(INT32_MAX) ? static_cast<int32_t>(id) : 0;
    if (m_trelloxId == 0)
        status = static_cast<int>(PATCH_STATUS_FAILED);
}

uint32_t CPatchDataManagerHV::GetSWCacheRoot(std::string& root) {
    static const char* const kFn = "GetSWCacheRoot";
    root.clear();
    if (GetStringVal(platform::settings::kSoftwareCacheSection, platform::settings::kHomeValue,
                     root) == PATCH_STATUS_OK &&
        !root.empty()) {
        m_sink.DebugLvl(kFn, 10, "Retrieved SoftwareCache root path [%s] from registry.",
                        root.c_str());
        return PATCH_STATUS_OK;
    }
    m_sink.Debug(kFn, "Cannot retrieve SoftwareCache root from registry, try using DB entry");
    root.clear();
    PatchGetConfig statement(nullptr);
    if (ReadConfigRow(statement, m_sink, kFn) != PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    root = statement.getDataPtr()->oHVCacheDirectory;
    return PATCH_STATUS_OK;
}

uint32_t CPatchDataManagerHV::GetBaseFolder(std::string& folder) {
    static const char* const kFn = "GetBaseFolder";
    const QDClient centralServer(datamanager::kCentralServerClientId);
    std::string installed;
    const int rc = centralServer.getInstallDirectory(installed, 1);
    if (rc != 0) {
        m_sink.Debug(kFn, "Failed to get install directory with error code [%d]", rc);
        return static_cast<uint32_t>(rc);
    }
    folder = installed + "/" + "Base";
    m_sink.DebugLvl(kFn, 8, "Base folder is [%s]", folder.c_str());
    return PATCH_STATUS_OK;
}

int CPatchDataManagerHV::GetSPAdditionalDelayDays(EvDebug& log, int& days) {
    static const char* const kFn = "GetSPAdditionalDelayDays";
    // An operator who set the parameter has chosen the delay: nothing is added, whatever it says.
    std::string parameter;
    if (QDGlobalParam::get(kAdditionalDelayDaysParameter, parameter) == 0) {
        log.DebugLvl(kFn, 0, "\tAdditional Delay Days   : Skipped.");
        days = 0;
        return 0;
    }
    int additional = kDelayWithoutGuid;
    const QDClient centralServer(datamanager::kCentralServerClientId);
    std::string guid;
    // A GUID that was read counts, even an empty one (its digest is 0, which makes 2 days).
    if (!centralServer.exists() || centralServer.getGUID(guid) != 0) {
        log.DebugLvl(kFn, 0,
                     "Unable to get HVGuid, continuing with the default delay days plus 3.");
    } else {
        log.DebugLvl(kFn, 0, "\tHVGUID                  : [%s].", guid.c_str());
        additional = GuidDigest(guid);
        log.DebugLvl(kFn, 0, "\tAdditional Delay Days   : [%d] Days are added.", additional);
    }
    days = days < 0 ? additional : days + additional;
    return 0;
}

}  // namespace nPatchDownload
