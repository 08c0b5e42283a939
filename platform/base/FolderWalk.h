// The one way down from a root folder to a folder below it, for every part of the code base that
// enters or makes folders in a cache, a receiving root or an extraction's destination.
//
// The walk starts at a descriptor of the root and opens one name at a time from the folder above
// with O_NOFOLLOW | O_DIRECTORY, so a symbolic link anywhere below the root (in the place of the
// first, a middle or the last folder; to a folder, to a file, or leading nowhere) is refused,
// never followed out of the root. A missing folder is made when the caller asks, always with
// kMadeFolderMode, and, where the caller relies on it outlasting a power cut, its new name is
// flushed to the disk in the folder above (SyncFd) before the walk goes on. The root itself is
// the caller's choice (a cache on a mounted share, a path through a link): the caller opens it,
// and what lies above it is followed.
//
// No other code makes a folder with mkdirat(2): one mode and one rule for links, in one place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/PosixIo.h"

namespace platform::base {

// The mode of every folder made below a root, before the umask: its owner writes, everyone reads
// and enters. Never 0777: under a umask of 000 a folder anyone may write lets any local user put
// a link or a file of their own where the cache's readers trust what they find.
inline constexpr mode_t kMadeFolderMode = 0755;

// What a walk does with a folder that is not there.
enum class eMissingFolder {
    kFail,         // the walk fails with ENOENT
    kMake,         // made
    kMakeDurably,  // made, and the folder above it flushed before the walk goes on
};

// The outcome of a walk.
struct tFolderWalk {
    // 0, or the errno of the step that failed:
    //   ELOOP    a symbolic link is in a folder's place (to a folder, to a file, or dangling)
    //   ENOTDIR  something other than a folder is in a folder's place (a file, a FIFO, ...)
    //   ENOENT   missing under kFail; else the folder above was removed meanwhile (a caller that
    //            shares its folders with others that remove them starts again from the top)
    //   EINVAL   a name that names no folder below the one above ("", ".", "..", one with '/')
    //   other    the system's cause of opening, making or flushing a folder
    int error = 0;
    // On failure, the index of the name the walk failed at.
    std::size_t failedAt = 0;
    // On failure, whether it failed making that folder (or flushing the new name) rather than
    // opening it.
    bool making = false;
    // The indexes of the names whose folders this walk made, from the top down, also when it
    // failed further down (so that the caller can take them back); a folder another process made
    // meanwhile is not among them.
    std::vector<std::size_t> made;
    // The last folder (the root's own copy for no names), open for reading; invalid on failure.
    UniqueFd folder;

    bool ok() const { return error == 0; }
};

// Walks from the folder `rootFd` holds down through `names`, one folder per name, as the header
// says. `rootFd` stays the caller's.
tFolderWalk WalkBelow(int rootFd, const std::vector<std::string>& names, eMissingFolder missing);

// `from` and the first `count` of `names`, joined with '/' (no leading '/' when `from` is
// empty): how a caller names the folder a walk failed at (count = failedAt + 1) or made.
std::string JoinNames(const std::string& from, const std::vector<std::string>& names,
                      std::size_t count);

// The names from `root` down to `path`, as the texts give them (no link is read): false when
// `path` does not lie below `root` (or is it), or leaves it through "..", or `root` is empty.
bool NamesBelow(const std::string& root, const std::string& path, std::vector<std::string>& names);

}  // namespace platform::base
