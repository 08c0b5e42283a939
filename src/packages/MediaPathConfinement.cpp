/*
 * Decides whether a relative path stays below a root folder, and hands out the joined path only if
 * it does. The text is judged first; a path that exists is then judged again by its real location,
 * with symbolic links resolved in both the path and the root.
 */
#include "src/packages/MediaPathConfinement.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/suite/archive/ArchiveEntryPath.h"
#include "src/shared/files/FileHelpers.h"

namespace packages {

namespace {

// The canonical form of an existing path; empty when it cannot be resolved.
std::string Resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool ConfineToMediaRoot(const std::string& root, const std::string& relative, std::string& full,
                        std::string& why) {
    std::string rel = relative;
    UnixPath(rel);
    if (rel.size() >= 2 && rel[1] == ':') {
        why = "a drive-qualified path";
        return false;
    }
    platform::archive::PathParts parts;
    if (!platform::archive::SplitEntryName(rel, parts, why)) {
        return false;
    }
    if (parts.empty()) {
        why = "names the root itself";
        return false;
    }
    std::string base = root;
    UnixPath(base);
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string joined = base + "/" + platform::archive::JoinParts(parts);
    struct stat info {};
    // lstat also succeeds on a link whose target is gone; realpath then fails and the path is
    // refused instead of passing as not yet existing.
    if (lstat(joined.c_str(), &info) == 0) {
        const std::string realRoot = Resolved(base);
        const std::string realPath = Resolved(joined);
        if (realRoot.empty() || realPath.empty()) {
            why = "cannot be resolved";
            return false;
        }
        // The slash test rules out a mere common prefix: with root "/media", "/media2/a" is not
        // below it. Root "/" already ends in the slash, so it is excepted.
        const bool below = realPath.size() > realRoot.size() &&
                           realPath.compare(0, realRoot.size(), realRoot) == 0 &&
                           (realRoot == "/" || realPath[realRoot.size()] == '/');
        if (!below) {
            why = "leads outside the media root through a symbolic link";
            return false;
        }
    }
    full = std::move(joined);
    return true;
}

}  // namespace packages
