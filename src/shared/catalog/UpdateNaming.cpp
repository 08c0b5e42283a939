/*
 * Checks the names of service packs and updates, and picks the folder prefixes and Unix flavor
 * that belong to a path. A name passes length and extension tests first and is then split into its
 * parts by the checker for its type. The checkers return null for a valid name or an error text,
 * which isUpdateFileStrValid logs before it returns false. Update names and Windows prefixes
 * depend on the operating-system table: until it is set, no update name is valid and the prefixes
 * are empty.
 */
#include "src/shared/catalog/UpdateNaming.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/log/EvDebug.h"
#include "src/shared/catalog/UpdateTables.h"

namespace {

// These limits count characters of one part of a name, not of the whole name.
constexpr size_t kMaxSPPart = 32;
constexpr size_t kMaxUpdateOSPart = 32;
constexpr size_t kMaxUpdateNamePart = 512;
constexpr size_t kMaxUpdateIdPart = 32;

size_t MinimumLength(UPDATETYPE type, bool remote) {
    switch (type) {
        case UPDATETYPE_SERVICEPACK:
            // The shortest local name has the form "SP1", 3 characters; ".exe" adds 4 and makes 7.
            // The update lengths differ by the same 4.
            return remote ? 7 : 3;
        case UPDATETYPE_UPDATE:
            return remote ? 16 : 12;
        default:
            return 0;
    }
}

bool HasWhitespace(std::string_view text) {
    return text.find_first_of(" \t\n\r") != std::string_view::npos;
}

// Texts that would make a folder name leave its folder once joined to a path.
bool HasPathTraversal(std::string_view text) {
    return text.find_first_of("/\\") != std::string_view::npos ||
           text.find("..") != std::string_view::npos;
}

// The error text of a service-pack name, or null when it is valid. `parsed` is the name after
// "SP" (without the extension on the remote site).
const char* CheckServicePack(std::string_view name, bool remote) {
    if (name.substr(0, 2) != "SP")
        return "Invalid initial tokens";
    std::string_view parsed = name.substr(2);
    // Cuts at the first ".exe", so "SP24a.exe" leaves "24a", which splits into major "24" and
    // minor "a".
    if (remote)
        parsed = parsed.substr(0, parsed.find(".exe"));
    // When the text is digits throughout, the search gives npos; min turns that into the length,
    // so the minor part is empty.
    const size_t digits = std::min(parsed.find_first_not_of("0123456789"), parsed.size());
    const std::string_view major = parsed.substr(0, digits);
    const std::string_view minor = parsed.substr(digits);
    if (major.size() > kMaxSPPart || minor.size() > kMaxSPPart)
        return "Internal Error:Too long SP major or minor number";
    if (major == "0")
        return "Invalid SP major number";
    // The major part holds digits only, so the minor part is the only place where a separator or
    // ".." could stand.
    if (HasPathTraversal(minor))
        return "Invalid SP minor number";
    return nullptr;
}

// The error text of an update name, or null when it is valid; `error` receives texts that name
// a part.
const char* CheckUpdate(std::string_view parsed, std::string& error) {
    const size_t first = parsed.find('_');
    // When there is no first "_" the search is skipped, because npos + 1 wraps to 0 and would
    // start again from the beginning.
    const size_t second = first == std::string_view::npos ? first : parsed.find('_', first + 1);
    // Exactly two "_" are required. "linux_abc_12" splits into "linux", "abc" and "12", while a
    // third "_" makes the name invalid.
    if (first == std::string_view::npos || second == std::string_view::npos ||
        parsed.find('_', second + 1) != std::string_view::npos) {
        return "Invalid patch";
    }
    const std::string_view osPart = parsed.substr(0, first);
    const std::string_view namePart = parsed.substr(first + 1, second - first - 1);
    const std::string_view idPart = parsed.substr(second + 1);
    if (osPart.empty() || namePart.empty() || idPart.empty() || HasWhitespace(parsed) ||
        HasPathTraversal(parsed)) {
        return "Invalid patch";
    }
    if (osPart.size() > kMaxUpdateOSPart || namePart.size() > kMaxUpdateNamePart ||
        idPart.size() > kMaxUpdateIdPart) {
        return "Internal Error:Patch name too long";
    }
    const std::string os(osPart);
    if (!isOSShortNameInList(os.c_str())) {
        // The text is built in the caller's string because the returned pointer must outlive this
        // function; `os` is gone on return.
        error = "Unrecognized OS name [" + os + "] in patch";
        return error.c_str();
    }
    return nullptr;
}

const char* CheckName(std::string_view name, UPDATETYPE type, bool remote, std::string& error) {
    if (name.size() < MinimumLength(type, remote))
        return "Name too short";
    // The minimum length is 0 for types without a case of their own, so the size is tested again
    // before 4 is subtracted from it.
    if (remote && (name.size() < 4 || name.substr(name.size() - 4) != ".exe"))
        return "Invalid file extension";
    if (type == UPDATETYPE_SERVICEPACK)
        return CheckServicePack(name, remote);
    if (type == UPDATETYPE_UPDATE)
        return CheckUpdate(remote ? name.substr(0, name.size() - 4) : name, error);
    // Any other type has no rules on its parts and passes once the tests above are met.
    return nullptr;
}

// The table's text for a Windows row: the newer-naming prefix for paths outside releases 7 and
// 8, else the short name.
const char* WindowsPrefix(const char* path, int osId) {
    if (!IsOSTypesInfoSet())
        return "";
    // `osId` indexes both tables without a range test, so callers must pass a valid row; those
    // here pass 1, 2 or 3.
    if (path == nullptr || Use900DirNames(path))
        return sPrefixes900[osId].c_str();
    return OSTypesInfo[osId].shortName.c_str();
}

// Whether `text` at `pos` holds a component "7.0.0" or "8.0.0".
bool IsOldReleaseComponent(std::string_view text, size_t pos) {
    // `pos` may equal the length, as for a path ending in "/", and then gives an empty rest that
    // matches nothing. A larger value would throw.
    const std::string_view rest = text.substr(pos);
    if (rest.substr(0, 5) != "7.0.0" && rest.substr(0, 5) != "8.0.0")
        return false;
    return rest.size() == 5 || rest[5] == '/';
}

}  // namespace

bool isUpdateFileStrValid(const char* name, UPDATETYPE type, UPDATE_FILE_LOC location) {
    const bool remote = location == UPDATE_FILE_LOC_REMOTE;
    std::string error;
    // A null name is answered here because a string_view cannot be built from null.
    const char* failure = name != nullptr ? CheckName(name, type, remote, error) : "Name too short";
    if (failure == nullptr)
        return true;
    const char* where = remote ? "remote site" : "local cache";
    const char* shown = name != nullptr ? name : "";
    EvDebug log;
    if (type == UPDATETYPE_SERVICEPACK) {
        log.Debug("[isUpdateFileStrValid]", "Invalid SP [%s] found at %s.Error[%s]", shown, where,
                  failure);
    } else {
        log.Debug("[isUpdateFileStrValid]", "Invalid Update [%s] found at %s.Error[%s]", shown,
                  where, failure);
    }
    return false;
}

bool isOSShortNameInList(const char* name) {
    if (name == nullptr || *name == '\0' || !IsOSTypesInfoSet())
        return false;
    // Rows 0 and 5 are left out, so a name that only they carry is not accepted.
    for (int id = 1; id < kOSTypeCount; ++id) {
        if (id == 5)
            continue;
        if (OSTypesInfo[id].shortName == name || sPrefixes900[id] == name)
            return true;
    }
    return false;
}

bool IsSIMPkgIDValid(const char* text, int& packageId) {
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    // This refuses signs and spaces as well as letters. An empty text gets through, since both
    // lengths are 0, and ends as id 0.
    if (std::strspn(text, "0123456789") != length)
        return false;
    int value = 0;
    if (length > 0) {
        const auto [ptr, ec] = std::from_chars(text, text + length, value);
        if (ec != std::errc() || ptr != text + length)
            return false;  // too large for a package id
    }
    // The id is also written for an empty text and for "0", though the result is then false. After
    // the earlier returns it keeps its old value.
    packageId = value;
    return value > 0;
}

bool IsThirdPartyPackage(int packageId) {
    return packageId >= 6000 && packageId <= 7000;
}

bool IsDBRelatedPackage(int packageId) {
    return packageId >= 801 && packageId <= 899;
}

bool Use900DirNames(const char* path) {
    if (path == nullptr)
        return true;
    const std::string_view text(path);
    // Covers a path that begins with the release itself, as the loop only looks behind a "/".
    if (IsOldReleaseComponent(text, 0))
        return false;
    size_t pos = 0;
    while ((pos = text.find('/', pos)) != std::string_view::npos) {
        if (IsOldReleaseComponent(text, pos + 1))
            return false;
        pos += 2;  // the scan resumes two characters after a "/" that starts no such component
    }
    return true;
}

const char* GetWin32Prefix(const char* path) {
    return WindowsPrefix(path, 1);
}

// The second parameter is unnamed and has no effect on the result.
const char* GetWinX64Prefix(const char* path, bool) {
    return WindowsPrefix(path, 3);
}

const char* GetWinIA64Prefix(const char* path, bool) {
    return WindowsPrefix(path, 2);
}

std::string ExtractUnixFlavor(const char* path) {
    if (path == nullptr)
        return "nounix";
    const std::string_view text(path);
    constexpr std::string_view kUnix = "/Unix/";
    size_t pos = 0;
    while ((pos = text.find(kUnix, pos)) != std::string_view::npos) {
        const size_t start = pos + kUnix.size();
        // If no further "/" follows, the count comes out huge and substr stops at the end of the
        // text, so a flavor at the end of the path is found too.
        const std::string_view flavor = text.substr(start, text.find('/', start) - start);
        // The flavor is empty when "/Unix/" ends the path or another "/" follows. For
        // "/Unix//Unix/aix" the first match gives nothing and the second gives "aix".
        if (!flavor.empty())
            return std::string(flavor);
        pos = start - 1;  // the "/" that ends this component may start the next "/Unix/"
    }
    return "nounix";
}
