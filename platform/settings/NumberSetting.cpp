/*
 * Turns a setting's text into a number in two steps: it is parsed across the full 64-bit width,
 * then compared with the caller's bounds. The signed and unsigned overloads take the same path and
 * share one log helper. A missing value leaves before parsing, so it never reaches the log.
 */
#include "platform/settings/NumberSetting.h"

#include <climits>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/settings/SettingsValues.h"

namespace platform::settings {

namespace {

void LogOutOfRange(const char* section, const char* name, const std::string& text,
                   const std::string& min, const std::string& max) {
    EvDebug log;
    log.Debug("NumberSetting",
              "Setting [%s\\%s] value [%s] is not a number from [%s] to [%s]; its default is used",
              section, name, text.c_str(), min.c_str(), max.c_str());
}

}  // namespace

std::optional<long long> NumberInRange(const char* section, const char* name, long long min,
                                       long long max) {
    const std::optional<std::string> text = ReadValue(section, name);
    if (!text)
        return std::nullopt;
    // With bounds 1 to 100, "250" parses and fails the comparison below, while "abc" gives no
    // number at all. Both reach the same log line, which therefore takes the text, not the number.
    const std::optional<long long> value = ParseSigned(*text, LLONG_MIN, LLONG_MAX);
    if (value && *value >= min && *value <= max)
        return value;
    LogOutOfRange(section, name, *text, std::to_string(min), std::to_string(max));
    return std::nullopt;
}

std::optional<unsigned long long> NumberInRange(const char* section, const char* name,
                                                unsigned long long min, unsigned long long max) {
    const std::optional<std::string> text = ReadValue(section, name);
    if (!text)
        return std::nullopt;
    const std::optional<unsigned long long> value = ParseUnsigned(*text, ULLONG_MAX);
    if (value && *value >= min && *value <= max)
        return value;
    LogOutOfRange(section, name, *text, std::to_string(min), std::to_string(max));
    return std::nullopt;
}

}  // namespace platform::settings
