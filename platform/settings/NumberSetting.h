// The one reader of a numeric setting that a computation uses: the value an operator wrote is
// taken only when it lies in the range the use can take, so that no setting can overflow the
// arithmetic it feeds (a millisecond count turned into seconds, minutes into seconds, a size into
// a signed file offset). A value outside the range, and a text that is no number, fall back to
// the use's default and are logged once per read, naming the setting, its value, the range and
// the default; a missing value falls back silently. So 0 and negative values fall back wherever
// the range starts at 1, as they always have.
//
// The range is the caller's: the one its type allows after what it does with the value (state
// it where the reader is called).
#pragma once

#include <concepts>
#include <cstdint>

namespace platform::settings {

// The number in [min, max], else `fallback` as above. `fallback` itself is not checked.
long long NumberInRange(const char* section, const char* name, long long min, long long max,
                        long long fallback);
unsigned long long NumberInRange(const char* section, const char* name, unsigned long long min,
                                 unsigned long long max, unsigned long long fallback);

// The same for the caller's own integer type.
template <std::integral T>
T NumberSetting(const char* section, const char* name, T min, T max, T fallback) {
    if constexpr (std::is_signed_v<T>)
        return static_cast<T>(NumberInRange(section, name, static_cast<long long>(min),
                                            static_cast<long long>(max),
                                            static_cast<long long>(fallback)));
    else
        return static_cast<T>(NumberInRange(section, name, static_cast<unsigned long long>(min),
                                            static_cast<unsigned long long>(max),
                                            static_cast<unsigned long long>(fallback)));
}

}  // namespace platform::settings
