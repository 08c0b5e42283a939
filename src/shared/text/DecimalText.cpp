/*
 * Turns text into integers without exceptions. The whole-text overloads share one template: it
 * trims the text, takes off a '-' for signed types, reads the digits as an unsigned 64-bit
 * magnitude and checks that against the target's range before it writes the result. The
 * leading-number reader uses the same digit reader, but neither trims nor accepts a sign.
 */
#include "src/shared/text/DecimalText.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <type_traits>

namespace {

bool IsHexPrefix(std::string_view text) {
    // More than two characters are required, so a bare "0x" is read as decimal: the digit 0, then
    // an 'x' that the whole-text readers refuse.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The unsigned digits of the text, decimal or after "0x" hexadecimal. `whole` asks for every
// character to be a digit; otherwise reading stops at the first one that is not.
bool ReadMagnitude(std::string_view text, bool whole, uint64_t& magnitude) {
    int base = 10;
    if (IsHexPrefix(text)) {
        base = 16;
        text.remove_prefix(2);
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no sign for an unsigned type, so "0x-5" and "+5" are refused here.
    const auto [end, error] = std::from_chars(first, last, magnitude, base);
    return error == std::errc() && (!whole || end == last);
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
    text = TrimLineSpace(text);
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
        if (!text.empty() && text.front() == '-') {
            negative = true;
            text.remove_prefix(1);
        }
    }
    uint64_t magnitude = 0;
    if (text.empty() || !ReadMagnitude(text, true, magnitude)) {
        return false;
    }
    if (negative) {
        // The lowest value lies one further from zero than the highest: for int32_t the limit is
        // 2147483648, so "-2147483648" passes and "-2147483649" is refused.
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1;
        if (magnitude > limit) {
            return false;
        }
        // A magnitude equal to the limit does not fit T as a positive number, so the minimum is
        // given directly, not by negation.
        value = magnitude == limit ? std::numeric_limits<T>::min()
                                   : static_cast<T>(-static_cast<T>(magnitude));
        return true;
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        return false;
    }
    value = static_cast<T>(magnitude);
    return true;
}

}  // namespace

std::string_view TrimLineSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

bool ParseCacheNumber(std::string_view text, int64_t& value) {
    return ParseWhole(text, value);
}
bool ParseCacheNumber(std::string_view text, uint64_t& value) {
    return ParseWhole(text, value);
}
bool ParseCacheNumber(std::string_view text, int32_t& value) {
    return ParseWhole(text, value);
}
bool ParseCacheNumber(std::string_view text, uint32_t& value) {
    return ParseWhole(text, value);
}

int64_t LeadingCacheNumber(std::string_view text) {
    uint64_t magnitude = 0;
    // " 12" and "-12" both give 0, since their first character is no digit.
    if (!ReadMagnitude(text, false, magnitude) ||
        magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return 0;
    }
    return static_cast<int64_t>(magnitude);
}
