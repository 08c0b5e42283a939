/*
 * Reads and writes the smallest parts of version texts: decimal numbers, minor letters and the
 * service-pack number made of both. The parsers assign their outputs only on success, so callers
 * keep their old values after a false result. Trim and SplitUnderscore copy no characters; their
 * views point into the caller's text, which must outlive them.
 */
#include "platform/version/VersionText.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace platform::version {

bool ParseDecimal(std::string_view text, long long min, long long max, long long& value) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty())
        return false;
    // Checking the digits after one optional '-' refuses texts such as "--5", "+5" and "5 ".
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    // from_chars reads the sign itself and reports overflow; base 10 keeps "010" at ten.
    long long parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    // The text fitted a long long; this applies the caller's narrower range.
    if (parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

std::string MinorText(long long minor) {
    if (minor == 0)
        return {};
    if (minor >= 1 && minor <= 26)
        return std::string(1, static_cast<char>('a' + minor - 1));
    return "(" + std::to_string(minor) + ")";
}

// An empty text is a valid minor of 0. 'A' and 'a' both give 1, and "(27)" gives 27.
bool ParseMinor(std::string_view text, long long& minor) {
    if (text.empty()) {
        minor = 0;
        return true;
    }
    if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) {
        minor = std::tolower(static_cast<unsigned char>(text[0])) - 'a' + 1;
        return true;
    }
    // Three characters are the least that leave something between the parentheses, so "()" is
    // refused.
    if (text.size() >= 3 && text.front() == '(' && text.back() == ')') {
        long long value = 0;
        if (!ParseDecimal(text.substr(1, text.size() - 2), INT32_MIN, INT32_MAX, value)) {
            return false;
        }
        // 0 to 26 have shorter forms; accepting them here would give two texts for one value.
        if (value >= 0 && value <= 26)
            return false;
        minor = value;
        return true;
    }
    return false;
}

std::string SPNumberText(long long major, long long minor) {
    return std::to_string(major) + MinorText(minor);
}

// The major runs up to the first character that is not a digit: "24a" splits into "24" and "a". A
// lone "-" counts as a major text and fails in ParseDecimal.
bool ParseSPNumber(std::string_view text, long long& major, long long& minor) {
    size_t digitsEnd = (!text.empty() && text.front() == '-') ? 1 : 0;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    const std::string_view majorText = text.substr(0, digitsEnd);
    const std::string_view minorText = text.substr(digitsEnd);
    long long parsedMajor = 0;
    long long parsedMinor = 0;
    if (majorText.empty()) {
        // A service pack named only by its letter ("SPa") has major number 0.
        if (minorText.empty())
            return false;
    } else if (!ParseDecimal(majorText, INT32_MIN, INT32_MAX, parsedMajor)) {
        return false;
    }
    if (!ParseMinor(minorText, parsedMinor))
        return false;
    major = parsedMajor;
    minor = parsedMinor;
    return true;
}

std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // A text of blanks alone must stop here, since substr would throw on npos.
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// There is always at least one piece, even for an empty text. "a_" gives "a" and an empty piece,
// because start may equal the text's size.
std::vector<std::string_view> SplitUnderscore(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find('_', start);
        if (pos == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // This check keeps the loop from indexing past the end of a shorter text.
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::version
