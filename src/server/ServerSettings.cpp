// The update flags and the central server's cache folder (ServerSettings.h); the download model
// is decided in NewDownloadSwitch.cpp.
#include "src/server/ServerSettings.h"

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDGlobalParam.h"

bool CheckUpdateFlag(const char* name) {
    if (name == nullptr)
        return false;
    // getNumber answers 1 when it read the number; a missing or unreadable value counts as 0.
    long long value = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection, name, &value) != 1)
        value = 0;
    return value != 0;
}

bool GetHavrelCacheDir(std::string& dir, DBtran* tran) {
    return QDGlobalParam::getHavrelPatchDirectory(dir, tran) == 0;
}
