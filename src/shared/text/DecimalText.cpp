#include "src/shared/text/DecimalText.h"

#include <charconv>
#include <system_error>

namespace {

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
    text = TrimLineSpace(text);
    if (text.empty()) {
        return false;
    }
    T parsed{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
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

bool ParseDecimal(std::string_view text, int64_t& value) {
    return ParseWhole(text, value);
}
bool ParseDecimal(std::string_view text, uint64_t& value) {
    return ParseWhole(text, value);
}
bool ParseDecimal(std::string_view text, int32_t& value) {
    return ParseWhole(text, value);
}
bool ParseDecimal(std::string_view text, uint32_t& value) {
    return ParseWhole(text, value);
}
