#include "platform/suite/media/NetworkTransferSettings.h"

#include <cstdint>

#include "platform/settings/NumberSetting.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace nPatchDownload {

namespace {

// A number of the settings from 1 up: a missing value keeps the default, and so, logged, does 0
// or one the field cannot hold. The media access does its arithmetic on these in 64 bits, so
// every value of the field is usable.
void ReadNumber(const char* name, uint32_t& value) {
    value = platform::settings::NumberSetting<uint32_t>(platform::settings::kUpdateFlagsSection,
                                                        name, 1, UINT32_MAX, value);
}

void ReadText(const char* name, std::string& value) {
    std::string read;
    if (QDPlatformInfo::getString(platform::settings::kUpdateFlagsSection, name, read) == 1)
        value = read;
}

}  // namespace

tNetworkTransferSettings tNetworkTransferSettings::FromSettings() {
    namespace names = platform::settings;
    tNetworkTransferSettings settings;
    ReadText(names::kDownloadProxyValue, settings.proxy);
    ReadText(names::kDownloadCAFileValue, settings.caFile);
    ReadNumber(names::kDownloadConnectTimeoutMsValue, settings.connectTimeoutMs);
    ReadNumber(names::kDownloadTransferTimeoutMsValue, settings.transferTimeoutMs);
    ReadNumber(names::kDownloadStallTimeoutMsValue, settings.stallTimeoutMs);
    ReadNumber(names::kDownloadLowSpeedBytesPerSecValue, settings.lowSpeedBytesPerSec);
    // A file's length is a signed 64-bit offset.
    settings.maxUnlistedFileBytes = platform::settings::NumberSetting<uint64_t>(
        names::kUpdateFlagsSection, names::kDownloadMaxUnlistedFileBytesValue, 1, INT64_MAX,
        settings.maxUnlistedFileBytes);
    return settings;
}

}  // namespace nPatchDownload
