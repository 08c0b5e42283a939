#include "src/server/remote/RemoteSettings.h"

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace upd::server::remote {

unsigned long ConfiguredMinutes(const char* name) {
    unsigned long minutes = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection, name, &minutes) != 1)
        return 0;
    return minutes;
}

bool SwitchSet(const char* name) {
    long long value = 0;
    return QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection, name, &value) == 1 &&
           value != 0;
}

unsigned long XmlReceiveTimeout(const XmlOperationFlags& flags, unsigned long& configured,
                                const char*& configuredName) {
    configured = 0;
    configuredName = nullptr;
    if (!flags.longOperation)
        return 300;
    if (flags.copySoftware)
        return 3600;
    if (flags.copyKestrum)
        return 7200;
    const char* name = nullptr;
    unsigned long fallback = 1200;
    if (flags.syncup10Plus) {
        name = platform::settings::kSyncup10PlusTimeOutValue;
        fallback = 7200;
    } else if (flags.testOrDeleteCache) {
        name = platform::settings::kCacheOpTimeoutValue;
    } else {
        return 1200;
    }
    configured = ConfiguredMinutes(name);
    if (configured == 0)
        return fallback;
    configuredName = name;
    return configured * 60;
}

}  // namespace upd::server::remote
