/*
 * Lower-cases and searches text, and fills numbered placeholders in one pass from left to right.
 */
#include "platform/base/CZuString.h"

#include <cctype>

CZuString& CZuString::ToLower() {
    for (char& c : m_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

long CZuString::Find(const char* sub, long pos) const {
    // A pos equal to the length is allowed; there only an empty sub is found.
    if (sub == nullptr || pos < 0 || static_cast<size_t>(pos) > m_text.size())
        return -1;
    const size_t at = m_text.find(sub, static_cast<size_t>(pos));
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

std::string CZuString::Substitute(const std::string& pattern,
                                  const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size());
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '{') {
            size_t j = i + 1;
            size_t index = 0;
            // At most nine digits are read, so index stays below 1000000000 and cannot overflow.
            while (j < pattern.size() && j - i <= 9 &&
                   std::isdigit(static_cast<unsigned char>(pattern[j]))) {
                index = index * 10 + static_cast<size_t>(pattern[j] - '0');
                ++j;
            }
            if (j > i + 1 && j < pattern.size() && pattern[j] == '}' && index >= 1 &&
                index <= args.size()) {
                // Inserted text is not scanned again: {2}{1} with the arguments {1} and b gives
                // b{1}.
                out += args[index - 1];
                i = j + 1;
                continue;
            }
        }
        out += pattern[i++];
    }
    return out;
}
