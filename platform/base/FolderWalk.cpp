/*
 * Walks down from an open root one name at a time, holding the folder above by descriptor so that
 * each step is resolved inside the folder just opened and not through a path read again from the
 * top. Every early exit of the walk goes through Failed, which turns the partly filled result into
 * a failure but keeps the record of folders made. NamesBelow can turn two paths into the names a
 * walk takes, and JoinNames turns names back into a path.
 */
#include "platform/base/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace platform::base {

namespace {

bool IsOneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Why `name` in `folder` could not be opened as a folder: a link in its place reads as ELOOP or
// ENOTDIR depending on the flags, and is told as the link it is whichever came back.
int WhyNoFolder(int folder, const std::string& name, int err) {
    if (err != ELOOP && err != ENOTDIR)
        return err;
    struct stat st {};
    const bool link =
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    return link ? ELOOP : ENOTDIR;
}

tFolderWalk Failed(tFolderWalk walk, std::size_t at, int err, bool making) {
    // A zero cause becomes EIO, since ok() reads error == 0 as success.
    walk.error = err != 0 ? err : EIO;
    walk.failedAt = at;
    walk.making = making;
    walk.folder.reset();
    return walk;
}

UniqueFd OpenFolderAt(int folder, const std::string& name) {
    return OpenAtNoFollow(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
}

}  // namespace

tFolderWalk WalkBelow(int rootFd, const std::vector<std::string>& names, eMissingFolder missing) {
    tFolderWalk walk;
    // The walk works on a duplicate, because moving down closes the folder above and the caller's
    // rootFd must stay open.
    UniqueFd folder(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid())
        return Failed(std::move(walk), 0, errno, false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!IsOneName(name))
            return Failed(std::move(walk), i, EINVAL, false);
        UniqueFd next = OpenFolderAt(folder.get(), name);
        if (!next.valid() && errno == ENOENT && missing != eMissingFolder::kFail) {
            if (::mkdirat(folder.get(), name.c_str(), kMadeFolderMode) == 0) {
                // Recorded before the flush, so a folder whose flush fails is still reported as
                // made. With names a, b, c and only a present, made ends as 1, 2.
                walk.made.push_back(i);
                if (missing == eMissingFolder::kMakeDurably) {
                    if (const int err = SyncFd(folder.get()); err != 0)
                        return Failed(std::move(walk), i, err, true);
                }
            } else if (errno != EEXIST) {
                // ENOENT here: the folder above went since it was opened.
                return Failed(std::move(walk), i, errno, true);
            }
            // Opened the same way whether made here or by another process, so a link that took the
            // name meanwhile is refused too.
            next = OpenFolderAt(folder.get(), name);
        }
        if (!next.valid())
            return Failed(std::move(walk), i, WhyNoFolder(folder.get(), name, errno), false);
        // The assignment closes the folder above, so the walk keeps one level open between steps.
        folder = std::move(next);
    }
    walk.folder = std::move(folder);
    return walk;
}

std::string JoinNames(const std::string& from, const std::vector<std::string>& names,
                      std::size_t count) {
    std::string joined = from;
    for (std::size_t i = 0; i < count && i < names.size(); ++i)
        joined += (joined.empty() ? "" : "/") + names[i];
    return joined;
}

bool NamesBelow(const std::string& root, const std::string& path, std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    names.clear();
    if (root.empty())
        return false;
    // Both texts are normalized first: root "/r" with "/r/a/../b" gives "b", while "/r2/a" gives
    // "../r2/a" and is refused at its "..". The root itself gives "." and is refused as well.
    const fs::path inside =
        fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
    for (const fs::path& part : inside) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "..")
            return false;
        names.push_back(name);
    }
    return !names.empty();
}

}  // namespace platform::base
