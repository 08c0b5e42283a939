/*
 * Works out the folder that holds a cache's lock files and refuses one that is not strictly below
 * the lock root. The checks go from cheap to costly: first the raw cache text, then the composed
 * path by its text alone, and last the path as symbolic links on disk resolve it. The disk check
 * can also be called by itself, for a folder that has been created since.
 */
#include "src/shared/locks/SwCacheLockFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateTables.h"

namespace upd::shared {

namespace {

constexpr const char* kFunction = "getLockOnSwCache";

// Whether `path` lies strictly below `root`, both taken lexically.
bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Whole components are compared, so "/a/bc" is not below "/a/b", which a plain text prefix
    // test would accept.
    const auto normalPath = path.lexically_normal();
    const auto normalRoot = root.lexically_normal();
    auto p = normalPath.begin();
    for (auto r = normalRoot.begin(); r != normalRoot.end(); ++r, ++p) {
        if (r->empty())
            continue;  // the trailing "" of a root that ends with "/"
        if (p == normalPath.end() || *p != *r)
            return false;
    }
    // A trailing "" (the path ends with "/") names no folder of its own.
    return p != normalPath.end() && !p->empty();
}

// Whether any "/"-separated component of the text is "..".
bool NamesParentFolder(const std::string& text) {
    size_t start = 0;
    // With `<=` the empty piece after a trailing "/" is looked at too; a start equal to the size
    // is still valid for find and compare.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Repeated "/" written once; a trailing "/" dropped (but "/" itself kept).
std::string CollapseSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

bool StaysBelowRoot(EvDebug& log, const std::string& path, const std::string& root) {
    std::error_code error;
    // weakly_canonical resolves the part that exists and keeps the rest as text, so folders not
    // yet created can be tested. The root is resolved as well, or a root reached through a link
    // would not match its own subfolders.
    const auto resolvedRoot = std::filesystem::weakly_canonical(root, error);
    if (error) {
        log.Debug(kFunction, "Cannot resolve the lock root [%s]: %s", root.c_str(),
                  error.message().c_str());
        return false;
    }
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        log.Debug(kFunction, "Cannot resolve the lock folder [%s]: %s", path.c_str(),
                  error.message().c_str());
        return false;
    }
    if (!LiesBelow(resolved, resolvedRoot)) {
        log.Debug(kFunction, "Lock folder [%s] leads to [%s] outside [%s], refused", path.c_str(),
                  resolved.c_str(), root.c_str());
        return false;
    }
    return true;
}

bool BuildLockFolder(EvDebug& log, const std::string& cachePath, const FullVersion* version,
                     int osId, std::string& folder, std::string& root) {
    if (!GetLockRoot(log, root))
        return false;
    if (cachePath.empty()) {
        log.Debug(kFunction, "No cache name given for the lock");
        return false;
    }
    // The raw text must be tested: LiesBelow would fold "x/../y" into "y" and accept it, and a NUL
    // would cut the path short where it is passed on as a C string.
    if (cachePath.find('\0') != std::string::npos || NamesParentFolder(cachePath)) {
        log.Debug(kFunction, "Cache path [%s] names a parent folder or holds a NUL, refused",
                  cachePath.c_str());
        return false;
    }
    std::string path = root + "/" + cachePath;
    if (version != nullptr) {
        path += '/';
        path += version->formatted_str(FullVersion::eFormatFolderName);
        // An id outside 1 to 34 leaves the folder at the version level, and without a version the
        // OS is not looked at.
        if (osId >= 1 && osId <= 34) {
            SetOSTypesInfo();
            const char* osName = GetOSNameFromId(osId);
            path += "/";
            path += osName != nullptr ? osName : "";
        }
    }
    path = CollapseSeparators(path);
    // Without a version, a cache path of "/" or "." comes down to the root itself and is refused
    // here.
    if (!LiesBelow(path, root)) {
        log.Debug(kFunction, "Lock folder [%s] of cache [%s] lies outside [%s], refused",
                  path.c_str(), cachePath.c_str(), root.c_str());
        return false;
    }
    // The lock files go one level further down, where a link could still lead out.
    if (!StaysBelowRoot(log, path + "/ReadLocks", root) ||
        !StaysBelowRoot(log, path + "/WriteLocks", root))
        return false;
    // Written last, so the caller's `folder` keeps its value on each failure, while `root` may
    // already be set.
    folder = path;
    return true;
}

}  // namespace upd::shared
