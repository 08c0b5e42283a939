#include "platform/settings/NumberSetting.h"

#include <climits>
#include <optional>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/settings/SettingsValues.h"

namespace platform::settings {

namespace {

void LogOutOfRange(const char* section, const char* name, const std::string& text,
                   const std::string& min, const std::string& max, const std::string& fallback) {
    EvDebug log;
    log.Debug("NumberSetting",
              "Setting [%s\\%s] value [%s] is not a number from [%s] to [%s]; the default [%s] "
              "is used",
              section, name, text.c_str(), min.c_str(), max.c_str(), fallback.c_str());
}

}  // namespace

long long NumberInRange(const char* section, const char* name, long long min, long long max,
                        long long fallback) {
    const std::optional<std::string> text = ReadValue(section, name);
    if (!text)
        return fallback;
    const std::optional<long long> value = ParseSigned(*text, LLONG_MIN, LLONG_MAX);
    if (value && *value >= min && *value <= max)
        return *value;
    LogOutOfRange(section, name, *text, std::to_string(min), std::to_string(max),
                  std::to_string(fallback));
    return fallback;
}

unsigned long long NumberInRange(const char* section, const char* name, unsigned long long min,
                                 unsigned long long max, unsigned long long fallback) {
    const std::optional<std::string> text = ReadValue(section, name);
    if (!text)
        return fallback;
    const std::optional<unsigned long long> value = ParseUnsigned(*text, ULLONG_MAX);
    if (value && *value >= min && *value <= max)
        return *value;
    LogOutOfRange(section, name, *text, std::to_string(min), std::to_string(max),
                  std::to_string(fallback));
    return fallback;
}

}  // namespace platform::settings
