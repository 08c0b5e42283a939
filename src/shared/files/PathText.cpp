// The path-text helpers of FileHelpers.h.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/CZuString.h"
#include "src/shared/files/FileHelpers.h"

void UnixPath(std::string& path) {
    std::replace(path.begin(), path.end(), '\\', '/');
}

void UnixPath(char* path) {
    // A null pointer ends the loop before it is read, so null and "" are both left alone; the
    // length never changes.
    for (char* p = path; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
    }
}

void WinPath(std::string& path) {
    std::replace(path.begin(), path.end(), '/', '\\');
}

void WinPath(char* path) {
    for (char* p = path; p != nullptr && *p != '\0'; ++p) {
        if (*p == '/')
            *p = '\\';
    }
}

std::string ToLowerCase(const char* text) {
    CZuString lower(text);
    lower.ToLower();
    return lower.str();
}

bool StripTrailingBackslash(std::string& path) {
    // At most one separator of either kind goes: "a//" becomes "a/", and "/" becomes empty.
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        return false;
    path.pop_back();
    return true;
}

void StripTrailingWhitespace(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
}

void StripTrailingChars(std::string& text, char c) {
    // One loop tests all three characters, so mixed endings go too: "a; \n;" with c ';' becomes
    // "a".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == c))
        text.pop_back();
}

void replaceSpecialChars(std::string& text, unsigned start, char replacement) {
    constexpr std::string_view kSpecial = "/:*?\"<>|%";
    // A start at or past the end changes nothing. Starting later spares a drive colon: "C:/a?b"
    // with start 2 and '_' becomes "C:_a_b". Backslashes are not in the set and stay.
    for (size_t i = start; i < text.size(); ++i) {
        if (kSpecial.find(text[i]) != std::string_view::npos)
            text[i] = replacement;
    }
}
