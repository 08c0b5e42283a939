// Where the deletions that a remote cache carries out for the central server may act. The folder
// and file names of a delete request are outside input: a name is deleted only when it lies below
// this cache's configured root (or its configured additional-sync folder), is relative where a
// relative name is expected, never climbs with "..", is reached without passing a symbolic link,
// and its resolved parent folder still lies below the resolved root. A link that is itself named
// is removed as a link; nothing it points to is touched.
#pragma once

#include <string>

namespace upd::cache {

// The folder inside which files of `folder` may be deleted: the configured cache root when the
// folder lies below it (or is it), else the configured additional-sync folder when the folder is
// it or lies below it, each reached without links. "" with the reason in `why` otherwise.
std::string DeletionRootFor(const std::string& folder, std::string& why);

// True when `path` (absolute, slash form) may be deleted inside `root`: it lies below the root
// and is not the root itself, has no "." or ".." component, no folder between the root and the
// path is a symbolic link, and the resolved parent folder is the resolved root or below it. A
// path whose parent does not exist passes the last test (there is nothing to delete). False,
// with the reason in `why`, otherwise.
bool IsDeletableBelow(const std::string& root, const std::string& path, std::string& why);

// True when `path` names the configured cache root, in any spelling of its path.
bool IsConfiguredCacheRoot(const std::string& path);

// The cache path of a delete request checked against the configured root: the path with a
// "QDMedia" part (a request may name the media folder itself) must lie below the root through
// no link, and the part before "QDMedia" must be the root. The checked path is returned in
// `cachePath` (slash form); false, with the reason in `why`, otherwise.
bool AcceptRequestCachePath(const std::string& requested, std::string& cachePath, std::string& why);

}  // namespace upd::cache
