// Checks for the folder and file names that arrive in cache requests and file lists from another
// cache. Those names are outside input: before one is joined to a local folder it must be a
// relative name that does not climb out with "..", and the folders walked for a request must be
// the locally configured ones, reached without passing a symbolic link.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace upd::cache {

// True when `match` holds for some "/"-separated component of `path` (`last`: the final one).
bool AnyPathComponent(const std::string& path,
                      const std::function<bool(std::string_view part, bool last)>& match);
// A relative name ("/" or "\" separated) without an empty start, a drive, "." or ".." component.
bool IsSafeRelativeName(const std::string& name);
// A feature-release folder name of the media layout: "SP<n>_<t>_R<r>" (digits only).
bool IsFeatureReleaseFolderName(const std::string& name);
// The folder in slash form without trailing separators ("/" stays "/").
std::string NormalizedFolder(std::string folder);
// The locally configured cache root ("SoftwareCache"/"dHOME"), normalized; "" when unset.
std::string ConfiguredCacheRoot();
// True when `requested` names the configured cache root (after normalization; the two may also
// be the same folder through a different spelling of its path). False, with the reason in `why`,
// otherwise; the configured root is returned in `root`.
bool AcceptCacheRoot(const std::string& requested, std::string& root, std::string& why);
// True when `requested` is the configured additional-sync folder ("SoftwareCache"/
// "dAdditionalSyncFolder") or a folder below the configured cache root reached without links.
bool AcceptAdditionalSyncFolder(const std::string& requested, std::string& folder,
                                std::string& why);
// True when `path` lies below `root` (or is it) and no component from the root down to the path
// is a symbolic link. A path whose components do not exist yet counts by the existing part.
bool IsBelowWithoutLinks(const std::string& root, const std::string& path);
// True when the path itself is a symbolic link.
bool IsSymbolicLink(const std::string& path);

}  // namespace upd::cache
