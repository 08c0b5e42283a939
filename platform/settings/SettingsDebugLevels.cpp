#include "platform/settings/SettingsDebugLevels.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/log/EvDebug.h"
#include "platform/log/LogLevel.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/SettingsStore.h"
#include "platform/settings/SettingsValues.h"

namespace platform::settings {
namespace {

// Set while a level is being read: reading may log, and logging asks for a level.
thread_local bool t_reading = false;

// A value that is not a number in its range is warned about once per process and value, not at
// every log that is opened; the log then keeps its default.
void WarnOnce(const std::string& name, const std::string& text, long long min, long long max) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.emplace(name, text).second)
            return;
    }
    EvDebug log;
    log.Debug("QDPlatformInfo",
              "Setting [%s\\%s] value [%s] is not a number from %lld to %lld, using the default",
              settings::kDebugLevelSection, name.c_str(), text.c_str(), min, max);
}

// Reads from one parsed copy of the settings: a log that is opened reads two values, and the
// file is looked at once for both.
std::optional<long long> ReadNumber(const SettingsDocument& doc, const std::string& name,
                                    long long min, long long max) {
    const auto text = doc.Get(settings::kDebugLevelSection, name);
    if (!text)
        return std::nullopt;
    const auto value = settings::ParseSigned(*text, min, max);
    if (!value) {
        WarnOnce(name, *text, min, max);
        return std::nullopt;
    }
    return value;
}

std::optional<int> ReadLevel(const SettingsDocument& doc, const std::string& name) {
    const auto level = ReadNumber(doc, name, 0, 100);
    return level ? std::optional<int>(static_cast<int>(*level)) : std::nullopt;
}

std::optional<platform::log::LogRotation> RotationFor() {
    if (t_reading)
        return std::nullopt;
    t_reading = true;
    platform::log::LogRotation rotation;
    const auto doc = ReadDocument();
    if (auto bytes = ReadNumber(*doc, settings::kMaxLogBytesValue, 1024, 1LL << 40))
        rotation.maxBytes = static_cast<unsigned long long>(*bytes);
    if (auto keep = ReadNumber(*doc, settings::kLogFilesKeptValue, 1, 100))
        rotation.keep = static_cast<int>(*keep);
    t_reading = false;
    return rotation;
}

std::optional<int> LevelFor(const std::string& logName) {
    if (t_reading)
        return std::nullopt;
    t_reading = true;
    std::optional<int> level;
    const auto doc = ReadDocument();
    if (!logName.empty())
        level = ReadLevel(*doc, std::string(settings::kDebugLevelValue) + "_" + logName);
    if (!level)
        level = ReadLevel(*doc, settings::kDebugLevelValue);
    t_reading = false;
    return level;
}

}  // namespace

void UseSettingsForDebugLevels() {
    platform::log::SetDebugLevelSource(LevelFor);
    platform::log::SetLogRotationSource(RotationFor);
}

}  // namespace platform::settings
