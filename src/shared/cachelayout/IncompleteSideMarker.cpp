#include "src/shared/cachelayout/IncompleteSideMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/base/PosixIo.h"

namespace upd::cachelayout {
namespace {

namespace fs = std::filesystem;
namespace io = platform::base;

constexpr std::string_view kMarkText = "a download into this folder has not completed\n";

// The names of the folders from `root` down to `folder`; false when `folder` does not lie below
// `root` (or is it), or names "." or "..".
bool StepsBelow(const std::string& root, const std::string& folder,
                std::vector<std::string>& steps) {
    const fs::path inside =
        fs::path(folder).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
    steps.clear();
    for (const fs::path& part : inside) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "..")
            return false;
        steps.push_back(name);
    }
    return !steps.empty();
}

int Errno(int fallback) {
    return errno != 0 ? errno : fallback;
}

// Opens the folders from `root` down to the last step, each without following a link, creating
// the missing ones when `create` is set (`made` tells which were made). The descriptors stay
// open in `chain` (root first) so that their entries can be flushed. ENOENT when a folder is
// missing and `create` is not set.
int OpenChain(const std::string& root, const std::vector<std::string>& steps, bool create,
              std::vector<io::UniqueFd>& chain, std::vector<bool>& made) {
    io::UniqueFd top = io::Open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!top)
        return Errno(EIO);
    chain.push_back(std::move(top));
    for (const std::string& name : steps) {
        const int parent = chain.back().get();
        bool madeHere = false;
        if (create) {
            if (::mkdirat(parent, name.c_str(), 0755) == 0)
                madeHere = true;
            else if (errno != EEXIST)
                return Errno(EIO);
        }
        io::UniqueFd next =
            io::OpenAtNoFollow(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!next) {
            // A link in a folder's place reads as "not a folder" here; it is told as the link
            // it is.
            const int err = Errno(EIO);
            struct stat info {};
            if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                return ELOOP;
            return err;
        }
        made.push_back(madeHere);
        chain.push_back(std::move(next));
    }
    return 0;
}

}  // namespace

int MarkSideIncomplete(const std::string& root, const std::string& osFolder) {
    std::vector<std::string> steps;
    if (!StepsBelow(root, osFolder, steps))
        return EINVAL;
    std::vector<io::UniqueFd> chain;
    std::vector<bool> made;
    if (const int err = OpenChain(root, steps, true, chain, made); err != 0)
        return err;
    const int folder = chain.back().get();
    io::UniqueFd mark = io::OpenAtNoFollow(folder, kIncompleteSideMarker,
                                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!mark)
        return Errno(EIO);
    if (const int err = io::WriteAll(mark.get(), kMarkText); err != 0)
        return err;
    if (::fsync(mark.get()) != 0)
        return Errno(EIO);
    if (const int err = mark.Close(); err != 0)
        return err;
    // The mark's entry, then the entry of every folder made for it, up to the first that was
    // there already.
    if (::fsync(folder) != 0)
        return Errno(EIO);
    for (size_t i = made.size(); i-- > 0 && made[i];) {
        if (::fsync(chain[i].get()) != 0)
            return Errno(EIO);
    }
    return 0;
}

int ClearSideIncomplete(const std::string& root, const std::string& osFolder) {
    std::vector<std::string> steps;
    if (!StepsBelow(root, osFolder, steps))
        return EINVAL;
    std::vector<io::UniqueFd> chain;
    std::vector<bool> made;
    if (const int err = OpenChain(root, steps, false, chain, made); err != 0)
        return err == ENOENT ? 0 : err;
    const int folder = chain.back().get();
    if (::unlinkat(folder, kIncompleteSideMarker, 0) != 0)
        return errno == ENOENT ? 0 : Errno(EIO);
    return ::fsync(folder) == 0 ? 0 : Errno(EIO);
}

bool IsSideIncomplete(const std::string& osFolder) {
    struct stat info {};
    const std::string mark = osFolder + "/" + kIncompleteSideMarker;
    return ::lstat(mark.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace upd::cachelayout
