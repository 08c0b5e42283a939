#include "platform/suite/media/NetworkTransferSettings.h"

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace nPatchDownload {

namespace {

// A number of the settings; a missing value or 0 keeps the default.
void ReadNumber(const char* name, uint32_t& value) {
    uint32_t read = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection, name, &read) == 1 &&
        read != 0)
        value = read;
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
    return settings;
}

}  // namespace nPatchDownload
