/*
 * Explains a refused read to the operator, and stays silent when the cause is something else. Both
 * functions probe with stat and then MayUse, and go on to build a text only if errno shows a
 * permission error; a missing path gives ENOENT and so no text.
 */
#include "cli/HomeAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/access/ReadAccessText.h"

namespace {

namespace fs = std::filesystem;
using platform::base::EffectiveUserText;
using platform::base::OwnerAndModeText;

// access(2) for the effective user, who is the one opening the files.
bool MayUse(const fs::path& path, int mode) {
    // Without AT_EACCESS the real user id would be checked. On failure errno holds the cause,
    // which the callers read.
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

}  // namespace

std::optional<std::string> WhyHomeCannotBeRead(const fs::path& home) {
    std::error_code ec;
    const fs::path root = fs::absolute(home, ec);
    if (ec)
        return std::nullopt;
    struct stat info {};
    // A folder needs read permission to be listed and search permission to reach its files.
    if (::stat(root.c_str(), &info) == 0 && MayUse(root, R_OK | X_OK))
        return std::nullopt;
    // Reads errno from whichever call above failed, so no other call may come between.
    if (errno != EACCES && errno != EPERM)
        return std::nullopt;
    // The first folder on the way that does not let this user in: the home, or one above it.
    fs::path blocker = platform::base::FirstClosedFolder(root);
    if (blocker.empty())
        blocker = root;
    std::string text = "the home " + root.string() + " cannot be read by " + EffectiveUserText();
    // The owner is named only if the blocker itself can be examined.
    if (::stat(blocker.c_str(), &info) == 0)
        text += ": " + blocker.string() + " belongs to " + OwnerAndModeText(info);
    text += " and does not let it in; run the command as a user who may read the home";
    return text;
}

std::optional<std::string> WhyFileCannotBeRead(const fs::path& path, const std::string& what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || MayUse(path, R_OK) ||
        (errno != EACCES && errno != EPERM))
        return std::nullopt;
    return what + " " + path.string() + " cannot be read by " + EffectiveUserText() +
           ": it belongs to " + OwnerAndModeText(info);
}
