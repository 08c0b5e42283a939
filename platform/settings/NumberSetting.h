// The one reader of a numeric setting that a computation uses: the value an operator wrote is
// taken only when it lies in the range the use can take, so that no setting can overflow the
// arithmetic it feeds (a millisecond count turned into seconds, minutes into seconds, a size into
// a signed file offset, a 64-bit number into a 32-bit pool size). A value outside the range, and a
// text that is no number, give the use's default and are logged, naming the setting, its value
// and the range; a missing value gives the default silently. So 0 and negative values give the
// default wherever the range starts at 1, as they always have.
//
// The range is the caller's: the one its type allows after what it does with the value (state
// it where the reader is called).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace platform::settings {

// The number when it is set and lies in [min, max]; nothing otherwise (logged unless missing).
std::optional<long long> NumberInRange(const char* section, const char* name, long long min,
                                       long long max);
std::optional<unsigned long long> NumberInRange(const char* section, const char* name,
                                                unsigned long long min, unsigned long long max);

// The same for the caller's own integer type.
template <std::integral T>
std::optional<T> NumberSettingIfSet(const char* section, const char* name, T min, T max) {
    if constexpr (std::is_signed_v<T>) {
        const auto value =
            NumberInRange(section, name, static_cast<long long>(min), static_cast<long long>(max));
        return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
    } else {
        const auto value = NumberInRange(section, name, static_cast<unsigned long long>(min),
                                         static_cast<unsigned long long>(max));
        return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
    }
}

// The number in [min, max], else `fallback` (the use's default) as above.
template <std::integral T>
T NumberSetting(const char* section, const char* name, T min, T max, T fallback) {
    return NumberSettingIfSet<T>(section, name, min, max).value_or(fallback);
}

}  // namespace platform::settings
