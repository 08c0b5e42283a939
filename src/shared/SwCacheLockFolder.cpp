/*
 * Builds the path of a cache's lock folder. CacheFolderName turns the cache name into a single
 * path component, BuildLockFolder appends it and the optional version and OS levels to the lock
 * root, and LiesBelow checks the finished path. No folder is created here.
 */
#include "src/shared/SwCacheLockFolder.h"

#include <cstdio>
#include <filesystem>

#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "src/shared/OSTypeLookups.h"
#include "src/shared/UpdateTables.h"

namespace upd::shared {

namespace {

constexpr size_t kMaxFolderName = 200;

// The buffer holds "%", two hex digits and the terminator; the unsigned parameter keeps the value
// to two digits. "/" becomes "%2F".
std::string Escape(unsigned char c) {
    char text[4];
    std::snprintf(text, sizeof(text), "%%%02X", c);
    return text;
}

// FNV-1a of the whole name, so that two long names cut alike stay apart.
std::string Hash(const std::string& text) {
    unsigned long long hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char out[20];
    std::snprintf(out, sizeof(out), "%016llx", hash);
    return out;
}

// Whether `path` lies strictly below `root`, both taken lexically.
bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto normalPath = path.lexically_normal();
    const auto normalRoot = root.lexically_normal();
    auto p = normalPath.begin();
    // Compares whole components, not characters, so "/a/bc" is not taken to lie below "/a/b".
    for (auto r = normalRoot.begin(); r != normalRoot.end(); ++r, ++p) {
        if (r->empty())
            continue;  // the trailing "" of a root that ends with "/"
        if (p == normalPath.end() || *p != *r)
            return false;
    }
    return p != normalPath.end();
}

}  // namespace

std::string CacheFolderName(const std::string& cachePath) {
    std::string name;
    for (unsigned char c : cachePath) {
        // Escaping "%" itself keeps names apart: "a/b" gives "a%2Fb", while a literal "a%2Fb"
        // gives "a%252Fb".
        if (c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F)
            name += Escape(c);
        else
            name += static_cast<char>(c);
    }
    if (name == "." || name == "..")
        name = name == "." ? "%2E" : "%2E%2E";
    // 183 kept bytes, "~" and 16 hash digits make exactly 200. The hash is taken from the
    // unescaped name.
    if (name.size() > kMaxFolderName)
        name = name.substr(0, kMaxFolderName - 17) + "~" + Hash(cachePath);
    return name;
}

bool BuildLockFolder(EvDebug& log, const std::string& cachePath, const FullVersion* version,
                     int osId, std::string& folder) {
    std::string root;
    if (!GetLockRoot(log, root))
        return false;
    const std::string name = CacheFolderName(cachePath);
    if (name.empty()) {
        log.Debug("getLockOnSwCache", "No cache name given for the lock");
        return false;
    }
    std::string path = root + "/" + name;
    if (version != nullptr) {
        path += '/';
        path += version->formatted_str(FullVersion::eFormatFolderName);
        // An id outside 1..34 leaves out the OS level, and without a version the id is not looked
        // at.
        if (osId >= 1 && osId <= 34) {
            SetOSTypesInfo();
            const char* osName = GetOSNameFromId(osId);
            path += "/";
            path += osName != nullptr ? osName : "";
        }
    }
    // The version and OS texts did not go through CacheFolderName, so the check covers the whole
    // path. The caller's folder is set only after it passes.
    if (!LiesBelow(path, root)) {
        log.Debug("getLockOnSwCache", "Lock folder [%s] of cache [%s] lies outside [%s], refused",
                  path.c_str(), cachePath.c_str(), root.c_str());
        return false;
    }
    folder = path;
    return true;
}

}  // namespace upd::shared
