// The staging cache's status accessors of the update server (QDPatchesUpdateDBServer.h).
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"

using platform::settings::kDownloadStagingCacheStatusValue;
using platform::settings::kUpdateFlagsSection;

namespace {
const char* const kTag = "[setStagingCacheStatus]";
}

bool CQDPatchesUpdateDBServer::setStagingCacheStatus(bool valid) {
    // The number is stored inverted: valid is written as 0 and not valid as 1.
    const uint32_t value = valid ? 0 : 1;
    if (QDPlatformInfo::setNumber(kUpdateFlagsSection, kDownloadStagingCacheStatusValue, value) ==
        1)
        return true;
    EvDebug log;
    log.DebugLvl(kTag, 0, "Unable to write to registry key [%s\\%s]", kUpdateFlagsSection,
                 kDownloadStagingCacheStatusValue);
    return false;
}

// Gives back the raw number, not a bool: after setStagingCacheStatus(true) a successful read
// yields 0, so a caller must take 0 as the valid state.
bool CQDPatchesUpdateDBServer::getStagingCacheStatus(uint32_t& status) {
    uint32_t value = 0;
    if (QDPlatformInfo::getNumber(kUpdateFlagsSection, kDownloadStagingCacheStatusValue, &value) ==
        1) {
        // Assigned only after a successful read. On failure the caller's variable keeps what it
        // held, so check the result before using it.
        status = value;
        return true;
    }
    EvDebug log;
    log.DebugLvl(kTag, 0, "Unable to read from registry key [%s\\%s].", kUpdateFlagsSection,
                 kDownloadStagingCacheStatusValue);
    return false;
}
