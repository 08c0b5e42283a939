/*
 * Makes a folder path from the top down by recursing into the parent before the folder itself, and
 * stops at the first failure. The exact variant runs that first and then changes the mode of the
 * last folder alone, even if it existed before.
 */
#include "platform/base/FolderModes.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform::base {

std::error_code CreateFoldersWithMode(const std::filesystem::path& folder, mode_t mode) {
    std::error_code ec;
    if (folder.empty())
        return std::make_error_code(std::errc::invalid_argument);
    if (std::filesystem::is_directory(folder, ec))
        return {};
    const std::filesystem::path parent = folder.parent_path();
    // The root is its own parent, so the inequality ends the recursion at "/".
    if (!parent.empty() && parent != folder) {
        if (auto parentError = CreateFoldersWithMode(parent, mode))
            return parentError;
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return std::error_code(errno, std::generic_category());
    // EEXIST may also mean a plain file, which this second look rejects.
    if (!std::filesystem::is_directory(folder, ec))
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

std::error_code CreateFolderWithExactMode(const std::filesystem::path& folder, mode_t mode) {
    if (auto ec = CreateFoldersWithMode(folder, mode))
        return ec;
    if (::chmod(folder.c_str(), mode) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

}  // namespace platform::base
