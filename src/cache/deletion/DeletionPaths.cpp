// The confinement of delete requests (see DeletionPaths.h).
#include "src/cache/deletion/DeletionPaths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/requests/RequestPaths.h"

namespace upd::cache {

namespace {

// The path with every link and "." resolved; "" when it cannot be resolved (it does not exist).
std::string Resolved(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, so std::free has to release
    // it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool HasDotComponent(const std::string& path) {
    return AnyPathComponent(
        path, [](std::string_view part, bool) { return part == "." || part == ".."; });
}

bool IsAbsoluteWithoutDots(const std::string& path) {
    // A NUL inside the string would end the path early in the C calls that take c_str(), so the
    // path checked would differ from the path used.
    return !path.empty() && path.front() == '/' && !HasDotComponent(path) &&
           path.find('\0') == std::string::npos;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // stat follows links, so two spellings of one folder match by device and inode; if either path
    // cannot be read, the answer is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool StrictlyBelow(const std::string& base, const std::string& path) {
    // The added slash ends the prefix at a component boundary: base "/cache" gives "/cache/",
    // which "/cache2/x" does not match. The size test rules out the base itself.
    const std::string prefix = base == "/" ? base : base + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::string ConfiguredAdditionalSyncFolder() {
    std::string folder;
    if (QDPlatformInfo::getString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kAdditionalSyncFolderValue, &folder) == 0) {
        return {};
    }
    return folder.empty() ? folder : NormalizedFolder(folder);
}

}  // namespace

std::string DeletionRootFor(const std::string& folder, std::string& why) {
    const std::string asked = NormalizedFolder(folder);
    if (!IsAbsoluteWithoutDots(asked)) {
        why = "the folder [" + folder + "] is not an absolute path without \".\" or \"..\"";
        return {};
    }
    const std::string root = ConfiguredCacheRoot();
    // The cache root is tried first, so it wins when a folder lies below both configured folders.
    if (!root.empty() && IsBelowWithoutLinks(root, asked)) {
        return root;
    }
    const std::string additional = ConfiguredAdditionalSyncFolder();
    if (!additional.empty() && IsBelowWithoutLinks(additional, asked)) {
        return additional;
    }
    why = "the folder [" + folder + "] lies neither in the cache root [" + root +
          "] nor in the additional-sync folder [" + additional + "]";
    return {};
}

// Each refusal sets `why` and success leaves it untouched. DeleteLocalObsoleteSPMediaCacheContents
// ignores the return value and decides by `why` being empty, so a new refusing branch must fill it
// too.
bool IsDeletableBelow(const std::string& root, const std::string& path, std::string& why) {
    const std::string base = NormalizedFolder(root);
    const std::string full = NormalizedFolder(path);
    if (base.empty() || !IsAbsoluteWithoutDots(full)) {
        why = "not an absolute path without \".\" or \"..\"";
        return false;
    }
    if (!StrictlyBelow(base, full)) {
        why = "not below [" + base + "]";
        return false;
    }
    // Only the parent is tested for links, so a link named as the last component can itself be
    // deleted. "/cache/a/b" gives "/cache/a"; "/b" gives "", for which "/" stands in.
    const std::string parent = full.substr(0, full.rfind('/'));
    if (!IsBelowWithoutLinks(base, parent.empty() ? "/" : parent)) {
        why = "reached through a symbolic link below [" + base + "]";
        return false;
    }
    // Both sides are resolved because the root's own path may contain links: if "/cache" leads to
    // "/data/c", the parent "/cache/a" becomes "/data/c/a" and still counts as below.
    const std::string resolvedRoot = Resolved(base);
    const std::string resolvedParent = Resolved(parent.empty() ? "/" : parent);
    if (resolvedRoot.empty() || resolvedParent.empty()) {
        return true;  // nothing that exists can be reached
    }
    // Equality is allowed separately, since StrictlyBelow alone would refuse an entry lying
    // directly in the root.
    if (resolvedParent != resolvedRoot && !StrictlyBelow(resolvedRoot, resolvedParent)) {
        why = "its folder resolves to [" + resolvedParent + "], outside [" + resolvedRoot + "]";
        return false;
    }
    return true;
}

bool IsConfiguredCacheRoot(const std::string& path) {
    const std::string root = ConfiguredCacheRoot();
    if (root.empty()) {
        return false;
    }
    const std::string asked = NormalizedFolder(path);
    // The text comparison also holds when the folder cannot be read; SameFile adds spellings that
    // reach the root through a link.
    return asked == root || SameFile(asked, root);
}

bool AcceptRequestCachePath(const std::string& requested, std::string& cachePath,
                            std::string& why) {
    std::string asked = NormalizedFolder(requested);
    std::string rootPart = asked;
    // "/cache/QDMedia/11.0.0" is cut to "/cache/" and normalized again, so that only the part
    // before the media folder is compared with the root.
    if (const size_t media = rootPart.find("QDMedia"); media != std::string::npos) {
        rootPart = NormalizedFolder(rootPart.erase(media));
    }
    std::string root;
    if (!AcceptCacheRoot(rootPart, root, why)) {
        return false;
    }
    // AcceptCacheRoot saw only the part before "QDMedia", so the whole path is checked here for
    // dots and links in the rest. `cachePath` is written only after this passes.
    if (!IsAbsoluteWithoutDots(asked) || !IsBelowWithoutLinks(rootPart, asked)) {
        why = "the cache path [" + requested + "] leaves the cache root [" + root + "]";
        return false;
    }
    cachePath = asked;
    return true;
}

}  // namespace upd::cache
