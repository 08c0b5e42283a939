#include "src/shared/cachelayout/IncompleteSideMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

int MarkSideIncomplete(const std::string& root, const std::string& osFolder) {
    // Every folder made on the way is flushed into the folder above it as it is made.
    io::UniqueFd side;
    if (const int err = OpenSideFolder(root, osFolder, true, side); err != 0)
        return err;
    const int folder = side.get();
    io::UniqueFd mark =
        io::OpenAtNoFollow(folder, kIncompleteSideMarker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!mark)
        return Errno(EIO);
    if (const int err = io::WriteAll(mark.get(), kMarkText); err != 0)
        return err;
    if (const int err = io::SyncFd(mark.get()); err != 0)
        return err;
    if (const int err = mark.Close(); err != 0)
        return err;
    // The mark's own entry.
    return io::SyncFd(folder);
}

int ClearSideIncomplete(const std::string& root, const std::string& osFolder) {
    io::UniqueFd side;
    if (const int err = OpenSideFolder(root, osFolder, false, side); err != 0)
        return err == ENOENT ? 0 : err;
    const int folder = side.get();
    if (::unlinkat(folder, kIncompleteSideMarker, 0) != 0)
        return errno == ENOENT ? 0 : Errno(EIO);
    return io::SyncFd(folder);
}

bool IsSideIncomplete(const std::string& osFolder) {
    struct stat info {};
    const std::string mark = osFolder + "/" + kIncompleteSideMarker;
    return ::lstat(mark.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace upd::cachelayout
