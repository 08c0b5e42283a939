/*
 * These are pure string checks that touch no file system and keep no state. A name or path is
 * judged as it is written: nothing is repaired, a doubtful text is simply refused, and callers
 * join paths only after a true result.
 */
#include "src/download/retrieval/appliance/AppliancePaths.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace nPatchDownload::appliance {

namespace {

bool HasControlCharacter(const std::string& text) {
    // The unsigned type matters: as plain char, bytes from 0x80 up could be negative and pass for
    // control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool IsConfinedRelativePath(const std::string& path) {
    const std::string slashed = Slashed(path);
    if (slashed.empty() || slashed.front() == '/' || HasControlCharacter(slashed))
        return false;
    if (slashed.size() >= 2 && slashed[1] == ':')
        return false;  // a drive letter
    size_t start = 0;
    // The bound includes size() so that a trailing slash is seen: "a/" leaves start at 2, the last
    // part is empty and the path is refused.
    while (start <= slashed.size()) {
        const size_t end = slashed.find('/', start);
        const std::string part =
            slashed.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool IsPlainNamePart(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos && !HasControlCharacter(name);
}

bool IsMiniConfigRepository(const std::string& repository) {
    return IsPlainNamePart(repository) &&
           repository.find(kMiniConfigSeparator) == std::string::npos;
}

bool IsMiniConfigOf(const std::string& fileName, const std::string& prefix,
                    std::string& repository) {
    static constexpr std::string_view kXml = ".xml";
    // The strict size test leaves at least one character for the repository and keeps the
    // subtraction below from wrapping when prefix and ".xml" would overlap.
    if (fileName.size() <= prefix.size() + kXml.size() || !fileName.starts_with(prefix) ||
        !fileName.ends_with(kXml))
        return false;
    const std::string between =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - kXml.size());
    if (between.find(kMiniConfigSeparator) != std::string::npos)
        return false;
    repository = between;
    return true;
}

bool ParseChecksum(const std::string& text, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* start = hex ? text.c_str() + 2 : text.c_str();
    // strtoull would take a sign and wrap "-1" to the largest value without an error.
    if (*start == '\0' || *start == '-' || *start == '+' || *start == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(start, &end, hex ? 16 : 10);
    // "0x1F" gives 31; "12z" stops at the z and is refused, as is a number over 64 bits through
    // errno.
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace nPatchDownload::appliance
