/*
 * Searches for "Error " and copies the text across in stretches, so whatever is not named is
 * carried along by a later match or by the tail.
 */
#include "host/console/failure/ErrorCodeText.h"

#include <cstdio>

#include "platform/net/frame/QdsErrorCodes.h"

namespace host {

std::string WithErrorCodesNamed(const std::string& text) {
    static const std::string kWord = "Error ";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kWord); at != std::string::npos;
         at = text.find(kWord, at + 1)) {
        const std::size_t digits = at + kWord.size();
        std::size_t end = digits;
        // Twelve digits at most keep std::stol within the range of a 64-bit long.
        while (end < text.size() && end - digits < 12 && text[end] >= '0' && text[end] <= '9')
            ++end;
        // A longer number is skipped whole, not read from its first twelve digits.
        if (end == digits || (end < text.size() && text[end] >= '0' && text[end] <= '9'))
            continue;
        const long code = std::stol(text.substr(digits, end - digits));
        const char* meaning = platform::net::QdsErrorMeaning(code);
        if (meaning == nullptr)
            continue;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        // Copies up to the number's end, then appends the meaning.
        out += text.substr(from, end - from) + " (" + hex + ", " + meaning + ")";
        from = end;
    }
    return out + text.substr(from);
}

}  // namespace host
