/*
 * Reads time-outs and switches from the update settings and picks the receive time-out of an XML
 * exchange. ConfiguredMinutes yields 0 for a value it cannot use, and XmlReceiveTimeout takes that
 * 0 as the sign to keep its default. No state is kept, so a changed setting can count from the
 * next call on.
 */
#include "src/server/remote/RemoteSettings.h"

#include <climits>

#include "platform/settings/NumberSetting.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace upd::server::remote {

unsigned long ConfiguredMinutes(const char* name) {
    // The callers turn minutes into seconds and hand those on as an int: more minutes than that
    // holds would wrap, so they are out of range.
    return platform::settings::NumberSetting<unsigned long>(platform::settings::kUpdateFlagsSection,
                                                            name, 1, kMostConfiguredMinutes, 0);
}

// A missing or unreadable value counts as off; a negative one counts as on.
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
    // Earlier flags win: with copySoftware and syncup10Plus both set the result is 3600 and no
    // setting is read.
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
    // 90 configured minutes give 5400 seconds. The upper limit of 35791394 minutes gives
    // 2147483640, which still fits an int.
    return configured * 60;
}

}  // namespace upd::server::remote
