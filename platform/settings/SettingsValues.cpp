/*
 * Turns setting texts into range-checked integers and copies texts into fixed-size caller buffers.
 * ReadSigned and ReadUnsigned fetch the text through ReadValue and hand it to the matching parser;
 * a refused text is logged and dropped, while a missing one is dropped without a log line. Both
 * parsers build on ParseNumber, which returns sign and magnitude apart, so the range is checked
 * before anything is converted to a signed type.
 */
#include "platform/settings/SettingsValues.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log/EvDebug.h"
#include "platform/settings/SettingsStore.h"

namespace platform::settings {
namespace {

void LogBadNumber(const char* section, const char* name, const std::string& text) {
    EvDebug log;
    log.Debug("QDPlatformInfo", "Setting [%s\\%s] value [%s] is not a number in range, not read",
              section, name, text.c_str());
}

// Parses decimal or "0x" hexadecimal text with an optional sign; false when it is not one.
bool ParseNumber(const std::string& text, bool& negative, unsigned long long& magnitude) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // strtoull would itself skip spaces and take a sign, so a digit is required here; otherwise "-
    // 5" or "+-5" would pass. A bare "0x" also stops here.
    if (i >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])))
        return false;
    const char* begin = text.c_str() + i;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    magnitude = std::strtoull(begin, &end, base);
    if (errno == ERANGE || end == begin)
        return false;
    while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // Trailing spaces are fine, other trailing text is not: "12 " is 12, "12a" is refused.
    return *end == '\0';
}

}  // namespace

std::optional<std::string> ReadValue(const char* section, const char* name) {
    if (section == nullptr || name == nullptr)
        return std::nullopt;
    return Read(section, name);
}

std::optional<long long> ParseSigned(const std::string& text, long long min, long long max) {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (ParseNumber(text, negative, magnitude)) {
        if (!negative && magnitude <= static_cast<unsigned long long>(max)) {
            return static_cast<long long>(magnitude);
        }
        // -(min) computed without overflow: min is negative or 0.
        const unsigned long long limit = static_cast<unsigned long long>(-(min + 1)) + 1;
        // With min -128 the limit is 127 + 1 = 128: "-128" returns min itself, "-5" is negated,
        // "-129" is refused. Returning min directly avoids negating a magnitude that long long
        // cannot hold.
        if (negative && min < 0 && magnitude <= limit) {
            return magnitude == limit ? min : -static_cast<long long>(magnitude);
        }
        // Reached for "-0" when min is 0, which the branch above leaves out.
        if (negative && magnitude == 0)
            return 0;
    }
    return std::nullopt;
}

std::optional<unsigned long long> ParseUnsigned(const std::string& text, unsigned long long max) {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (ParseNumber(text, negative, magnitude) && (!negative || magnitude == 0) && magnitude <= max)
        return magnitude;
    return std::nullopt;
}

std::optional<long long> ReadSigned(const char* section, const char* name, long long min,
                                    long long max) {
    const auto text = ReadValue(section, name);
    if (!text)
        return std::nullopt;
    if (auto value = ParseSigned(*text, min, max))
        return value;
    LogBadNumber(section, name, *text);
    return std::nullopt;
}

std::optional<unsigned long long> ReadUnsigned(const char* section, const char* name,
                                               unsigned long long max) {
    const auto text = ReadValue(section, name);
    if (!text)
        return std::nullopt;
    if (auto value = ParseUnsigned(*text, max))
        return value;
    LogBadNumber(section, name, *text);
    return std::nullopt;
}

int CopyOut(const std::string& text, char* buffer, size_t size, const char* what) {
    if (buffer == nullptr || size == 0)
        return 0;
    // The terminator needs a byte too: a buffer of 4 takes "abc" but not "abcd". A text with an
    // inner NUL is refused, since a C string reader would see it cut short.
    if (text.size() >= size || std::memchr(text.data(), '\0', text.size()) != nullptr) {
        buffer[0] = '\0';
        EvDebug log;
        log.Debug("QDPlatformInfo", "Value of [%s] is %zu bytes long, too long for %zu bytes", what,
                  text.size(), size);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace platform::settings
