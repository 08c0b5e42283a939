// Checks for names and folders that arrive in cache requests (see RequestPaths.h).
#include "src/cache/requests/RequestPaths.h"

#include <sys/stat.h>

#include <regex>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"

namespace upd::cache {

namespace {

// Equal strings match without touching the disk, so a folder that does not exist still equals
// itself. Otherwise device and inode decide; stat follows links, so a link and its target count as
// the same folder, and a failed stat on either side means no match.
bool SameFolder(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool HasClimb(const std::string& path) {
    return AnyPathComponent(path, [](std::string_view part, bool) { return part == ".."; });
}

}  // namespace

bool AnyPathComponent(const std::string& path,
                      const std::function<bool(std::string_view part, bool last)>& match) {
    size_t start = 0;
    // The bound is inclusive so that a trailing slash yields a last, empty component: "a/b/" gives
    // "a", "b" and "" (last), and an empty path gives one empty component.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (match(std::string_view(path).substr(start, end - start), end == path.size())) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool IsSafeRelativeName(const std::string& name) {
    // An embedded NUL would cut the name short once it is passed on as a C string, so the text
    // checked would differ from the path opened.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
    std::string path = name;
    // Backslashes become separators first, so that "a\..\b" is split and its ".." found.
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    if (path.front() == '/' || (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    // An empty component is accepted only at the end: "a/b/" passes, "a//b" does not.
    return !AnyPathComponent(path, [](std::string_view part, bool last) {
        return part == ".." || part == "." || (part.empty() && !last);
    });
}

bool IsFeatureReleaseFolderName(const std::string& name) {
    static const std::regex pattern("^SP[0-9]+_[0-9]+_R[0-9]+$", std::regex::ECMAScript);
    // The length is tested first, so the regular expression never runs on long input.
    return name.size() < 64 && std::regex_match(name, pattern);
}

std::string NormalizedFolder(std::string folder) {
    for (char& c : folder) {
        c = c == '\\' ? '/' : c;
    }
    // Stopping at one character keeps "/" from becoming the empty string, which callers read as no
    // folder.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string ConfiguredCacheRoot() {
    std::string root;
    // A result of 0 counts as the value not having been read.
    if (QDPlatformInfo::getString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kHomeValue, &root) == 0) {
        return {};
    }
    return root.empty() ? root : NormalizedFolder(root);
}

bool AcceptCacheRoot(const std::string& requested, std::string& root, std::string& why) {
    // Filled before the request is checked, so the caller gets the configured root even when the
    // answer is false.
    root = ConfiguredCacheRoot();
    if (root.empty()) {
        why = "no cache root is configured on this cache";
        return false;
    }
    const std::string asked = NormalizedFolder(requested);
    if (asked.empty() || asked.front() != '/' || HasClimb(asked)) {
        why = "the cache root [" + requested + "] is not an absolute path without \"..\"";
        return false;
    }
    if (!SameFolder(asked, root)) {
        why = "the cache root [" + requested + "] is not this cache's root [" + root + "]";
        return false;
    }
    // SameFolder follows links, so a link to the root gets this far. It is refused unless spelled
    // exactly like the configured root, which may itself be a link.
    if (IsSymbolicLink(asked) && asked != root) {
        why = "the cache root [" + requested + "] is a symbolic link";
        return false;
    }
    return true;
}

bool AcceptAdditionalSyncFolder(const std::string& requested, std::string& folder,
                                std::string& why) {
    const std::string asked = NormalizedFolder(requested);
    if (asked.empty() || asked.front() != '/' || HasClimb(asked)) {
        why =
            "the additional-sync folder [" + requested + "] is not an absolute path without \"..\"";
        return false;
    }
    // The configured folder is tried first because it may lie outside the cache root. On a match
    // the caller receives its configured spelling, not the requested one.
    std::string configured;
    if (QDPlatformInfo::getString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kAdditionalSyncFolderValue,
                                  &configured) != 0 &&
        !configured.empty() && SameFolder(NormalizedFolder(configured), asked)) {
        folder = NormalizedFolder(configured);
        return true;
    }
    const std::string root = ConfiguredCacheRoot();
    if (!root.empty() && IsBelowWithoutLinks(root, asked)) {
        folder = asked;
        return true;
    }
    why = "the additional-sync folder [" + requested +
          "] is neither the configured one nor inside the cache root";
    return false;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsBelowWithoutLinks(const std::string& root, const std::string& path) {
    const std::string base = NormalizedFolder(root);
    const std::string full = NormalizedFolder(path);
    if (base.empty() || HasClimb(full)) {
        return false;
    }
    if (full == base) {
        return true;
    }
    // The closing slash keeps "/cache2" from passing as below "/cache"; "/" already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (full.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // The walk starts after the root, so the root itself may be a link. For root "/a" and path
    // "/a/b/c" it tests "/a/b", then "/a/b/c".
    size_t pos = prefix.size();
    while (pos <= full.size()) {
        size_t end = full.find('/', pos);
        if (end == std::string::npos) {
            end = full.size();
        }
        const std::string upTo = full.substr(0, end);
        struct stat st {};
        if (::lstat(upTo.c_str(), &st) != 0) {
            return true;  // the rest does not exist: nothing to follow
        }
        if (S_ISLNK(st.st_mode)) {
            return false;
        }
        pos = end + 1;
    }
    return true;
}

}  // namespace upd::cache
