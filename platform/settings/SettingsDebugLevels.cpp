#include "platform/settings/SettingsDebugLevels.h"

#include <optional>
#include <string>

#include "platform/log/LogLevel.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/SettingsValues.h"

namespace platform {
namespace {

// Set while a level is being read: reading may log, and logging asks for a level.
thread_local bool t_reading = false;

std::optional<int> LevelFor(const std::string& logName) {
    if (t_reading)
        return std::nullopt;
    t_reading = true;
    using namespace settings;
    const std::string own = std::string(kDebugLevelValue) + "_" + logName;
    auto level =
        logName.empty() ? std::nullopt : ReadSigned(kDebugLevelSection, own.c_str(), 0, 100);
    if (!level)
        level = ReadSigned(kDebugLevelSection, kDebugLevelValue, 0, 100);
    t_reading = false;
    if (!level)
        return std::nullopt;
    return static_cast<int>(*level);
}

}  // namespace

void UseSettingsForDebugLevels() {
    SetDebugLevelSource(LevelFor);
}

}  // namespace platform
