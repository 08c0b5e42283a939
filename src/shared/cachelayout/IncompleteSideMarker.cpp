#include "src/shared/cachelayout/IncompleteSideMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/FolderWalk.h"
#include "platform/base/PosixIo.h"

namespace upd::cachelayout {
namespace {

namespace io = platform::base;

constexpr std::string_view kMarkText = "a download into this folder has not completed\n";

int Errno(int fallback) {
    return errno != 0 ? errno : fallback;
}

// The folder `osFolder` below `root`, each folder on the way opened without following a link
// (ELOOP for a link in a folder's place), the missing ones made and their names flushed when
// `create` is set. 0, EINVAL when `osFolder` does not lie below `root`, else the walk's errno
// (ENOENT for a missing folder without `create`).
int OpenSideFolder(const std::string& root, const std::string& osFolder, bool create,
                   io::UniqueFd& folder) {
    std::vector<std::string> steps;
    if (!io::NamesBelow(root, osFolder, steps))
        return EINVAL;
    const io::UniqueFd top = io::Open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (!top)
        return Errno(EIO);
    io::tFolderWalk walk = io::WalkBelow(
        top.get(), steps, create ? io::eMissingFolder::kMakeDurably : io::eMissingFolder::kFail);
    if (!walk.ok())
        return walk.error;
    folder = std::move(walk.folder);
    return 0;
}

// Removes what stands in the place of the mark in `folder` when it is no regular file and its
// name is all there is to lose: an empty folder (it holds nothing), a FIFO, a socket or a device
// node (they hold no data of the cache). None of them is a mark a download wrote, yet sync-cache
// takes anything of the mark's name for one, and a download could neither write the mark over it
// nor remove it as a file: left there, it would keep the side from being recorded for good. A
// symbolic link is refused (ELOOP), as everywhere below the cache root; a folder that holds
// entries is refused (ENOTEMPTY): what it holds is not the download's to remove. 0 when the name
// is free or a regular file.
int RemoveStrayMark(int folder) {
    struct stat info {};
    if (::fstatat(folder, kIncompleteSideMarker, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : Errno(EIO);
    if (S_ISREG(info.st_mode))
        return 0;
    if (S_ISLNK(info.st_mode))
        return ELOOP;
    const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(folder, kIncompleteSideMarker, flags) == 0 || errno == ENOENT)
        return 0;
    return errno == EEXIST ? ENOTEMPTY : Errno(EIO);
}

}  // namespace

int MarkSideIncomplete(const std::string& root, const std::string& osFolder) {
    // Every folder made on the way is flushed into the folder above it as it is made.
    io::UniqueFd side;
    if (const int err = OpenSideFolder(root, osFolder, true, side); err != 0)
        return err;
    const int folder = side.get();
    if (const int err = RemoveStrayMark(folder); err != 0)
        return err;
    // Not blocking: a FIFO put in its place meanwhile must not hold the download up.
    io::UniqueFd mark = io::OpenAtNoFollow(folder, kIncompleteSideMarker,
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    if (!mark)
        return Errno(EIO);
    struct stat info {};
    if (::fstat(mark.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return EEXIST;
    if (const int err = io::WriteAll(mark.get(), kMarkText); err != 0)
        return err;
    if (const int err = io::SyncFd(mark.get()); err != 0)
        return err;
    if (const int err = mark.Close(); err != 0)
        return err;
    // The mark's own entry.
    return io::SyncFd(folder);
}

int KeepSideMarked(const std::string& root, const std::string& osFolder, bool& remarked) {
    remarked = false;
    if (IsSideIncomplete(osFolder))
        return 0;
    remarked = true;
    return MarkSideIncomplete(root, osFolder);
}

int ClearSideIncomplete(const std::string& root, const std::string& osFolder) {
    io::UniqueFd side;
    if (const int err = OpenSideFolder(root, osFolder, false, side); err != 0)
        return err == ENOENT ? 0 : err;
    const int folder = side.get();
    if (::unlinkat(folder, kIncompleteSideMarker, 0) != 0) {
        if (errno == ENOENT)
            return 0;
        if (errno != EISDIR)
            return Errno(EIO);
        if (const int err = RemoveStrayMark(folder); err != 0)
            return err;
    }
    return io::SyncFd(folder);
}

std::string MarkErrorText(int err) {
    switch (err) {
        case ELOOP:
            return "a symbolic link is in the place of its mark " +
                   std::string(kIncompleteSideMarker) +
                   " or of a folder on its way (links below the cache are not followed)";
        case ENOTEMPTY:
            return "a folder named " + std::string(kIncompleteSideMarker) +
                   " that holds entries is in the place of its mark; it is not the download's, so "
                   "it is neither removed nor used: move it away";
        case EEXIST:
            return "something other than a file is in the place of its mark " +
                   std::string(kIncompleteSideMarker);
        default:
            return std::strerror(err);
    }
}

bool IsSideIncomplete(const std::string& osFolder) {
    struct stat info {};
    const std::string mark = osFolder + "/" + kIncompleteSideMarker;
    return ::lstat(mark.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace upd::cachelayout
