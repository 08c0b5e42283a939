/*
 * Creates folders, files and links below one root folder, working from open folder descriptors
 * instead of full paths. Open must succeed first, as the other methods walk from the descriptor it
 * stores. Each creating method opens the parent through OpenFolder, which follows no links, clears
 * the name with RemoveExisting and then creates the entry relative to that parent. Since the last
 * step uses the descriptor, swapping a folder on the path for a link in the meantime cannot
 * redirect it.
 */
#include "platform/suite/archive/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/FolderModes.h"
#include "platform/base/FolderWalk.h"

namespace platform::archive {
namespace {

using platform::base::UniqueFd;

// The location is passed in so that the error points at the failing step and not at this helper.
CZuError Errno(int err, const std::string& what, const char* location) {
    return FXErrorUtil::ErrorHResult(err, what + ": " + std::strerror(err), location);
}

}  // namespace

CZuError ConfinedFolder::Open(const std::string& root) {
    // Kept for messages only; the work goes through m_root, so renaming the root later does not
    // send entries elsewhere.
    m_rootPath = root;
    if (const std::error_code ec =
            platform::base::CreateFoldersWithMode(root, platform::base::kMadeFolderMode))
        return Errno(ec.value(), "Cannot create folder [" + root + "]", FX_LOCATION);
    // The root itself is the caller's choice and may be reached through links.
    m_root = platform::base::Open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (!m_root.valid())
        return Errno(errno, "Cannot open folder [" + root + "]", FX_LOCATION);
    return CZuError::Success();
}

// `parts` may be empty, as it is for the parent of an entry directly in the root. `folder` is set
// only on success.
CZuError ConfinedFolder::OpenFolder(const PathParts& parts, bool create, UniqueFd& folder) const {
    using platform::base::eMissingFolder;
    platform::base::tFolderWalk walk = platform::base::WalkBelow(
        m_root.get(), parts, create ? eMissingFolder::kMake : eMissingFolder::kFail);
    // A failed creation gets its own text, apart from the message about links, which would mislead
    // when for example the disk is full.
    if (walk.making)
        return Errno(walk.error, "Cannot create folder [" + JoinParts(parts) + "]", FX_LOCATION);
    if (!walk.ok())
        // ELOOP/ENOTDIR: a link or a file stands where a folder should be.
        return Errno(walk.error,
                     "Cannot open folder [" + JoinParts(parts) + "] below [" + m_rootPath +
                         "] without following links",
                     FX_LOCATION);
    folder = std::move(walk.folder);
    return CZuError::Success();
}

CZuError ConfinedFolder::MakeFolder(const PathParts& parts) const {
    // The descriptor is not needed once the folder is there and closes on return.
    UniqueFd folder;
    return OpenFolder(parts, true, folder);
}

// Frees the name for a new entry; a name that is not in use is a success. A symbolic link is
// removed itself and its target stays untouched. Folders are refused, since replacing one would
// mean deleting its content.
CZuError ConfinedFolder::RemoveExisting(int folder, const std::string& name,
                                        const PathParts& parts) const {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return CZuError::Success();
        return Errno(errno, "Cannot examine [" + JoinParts(parts) + "]", FX_LOCATION);
    }
    if (S_ISDIR(st.st_mode))
        return FXErrorUtil::ErrorHResult(
            EISDIR, "A folder stands where [" + JoinParts(parts) + "] is to be written",
            FX_LOCATION);
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        return Errno(errno, "Cannot replace [" + JoinParts(parts) + "]", FX_LOCATION);
    return CZuError::Success();
}

CZuError ConfinedFolder::CreateFile(const PathParts& parts, mode_t mode, bool replace,
                                    UniqueFd& file, bool& skipped) const {
    skipped = false;
    if (parts.empty())
        return FXErrorUtil::ErrorHResult(EINVAL, "A file entry names the destination itself",
                                         FX_LOCATION);
    UniqueFd folder;
    PathParts parent(parts.begin(), parts.end() - 1);
    if (auto err = OpenFolder(parent, true, folder); err.IsError())
        return err;
    const std::string& name = parts.back();
    struct stat st {};
    // The stat does not follow links, so an existing link is kept as well, even one that points
    // nowhere. A folder is not skipped: it goes on to RemoveExisting and ends in an error. Other
    // stat failures are left to RemoveExisting too, which looks again and reports them.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !replace &&
        !S_ISDIR(st.st_mode)) {
        skipped = true;
        return CZuError::Success();
    }
    // The old file is removed rather than truncated, because truncating would also change the
    // content under its other hard-linked names.
    if (auto err = RemoveExisting(folder.get(), name, parts); err.IsError())
        return err;
    // O_EXCL makes the call fail if something has taken the name since the removal, instead of
    // opening what is there. The process umask may still take bits from `mode`.
    file = platform::base::OpenAtNoFollow(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                                          mode);
    if (!file.valid())
        return Errno(errno, "Cannot create file [" + JoinParts(parts) + "]", FX_LOCATION);
    return CZuError::Success();
}

CZuError ConfinedFolder::MakeSymlink(const PathParts& parts, const std::string& target) const {
    if (parts.empty())
        return FXErrorUtil::ErrorHResult(EINVAL, "A link entry names the destination itself",
                                         FX_LOCATION);
    UniqueFd folder;
    PathParts parent(parts.begin(), parts.end() - 1);
    if (auto err = OpenFolder(parent, true, folder); err.IsError())
        return err;
    if (auto err = RemoveExisting(folder.get(), parts.back(), parts); err.IsError())
        return err;
    // The target is stored as given and not examined here; the caller has to check beforehand that
    // it stays inside the root.
    if (::symlinkat(target.c_str(), folder.get(), parts.back().c_str()) != 0)
        return Errno(errno, "Cannot create link [" + JoinParts(parts) + "]", FX_LOCATION);
    return CZuError::Success();
}

// The target must already be on disk, so in an archive the file has to come before its hard links.
CZuError ConfinedFolder::MakeHardLink(const PathParts& parts, const PathParts& target) const {
    if (parts.empty() || target.empty())
        return FXErrorUtil::ErrorHResult(EINVAL, "A hard link entry names the destination itself",
                                         FX_LOCATION);
    UniqueFd targetFolder;
    PathParts targetParent(target.begin(), target.end() - 1);
    // Opened without creating: a missing folder means the target is missing too, and making it
    // would leave an empty folder behind.
    if (auto err = OpenFolder(targetParent, false, targetFolder); err.IsError())
        return err;
    struct stat st {};
    // The target is examined before the old entry is removed, so a missing target does not cost
    // the file that stands at `parts`.
    if (::fstatat(targetFolder.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Errno(errno, "Cannot find link target [" + JoinParts(target) + "]", FX_LOCATION);
    // A hard link to a symbolic link would re-read its relative target from another folder.
    if (!S_ISREG(st.st_mode))
        return FXErrorUtil::ErrorHResult(
            EINVAL, "Hard link target [" + JoinParts(target) + "] is not a regular file",
            FX_LOCATION);
    UniqueFd folder;
    PathParts parent(parts.begin(), parts.end() - 1);
    if (auto err = OpenFolder(parent, true, folder); err.IsError())
        return err;
    if (auto err = RemoveExisting(folder.get(), parts.back(), parts); err.IsError())
        return err;
    // With flags 0 linkat does not follow a symbolic link, so one put in the target's place after
    // the check is not resolved.
    if (::linkat(targetFolder.get(), target.back().c_str(), folder.get(), parts.back().c_str(),
                 0) != 0)
        return Errno(errno, "Cannot create hard link [" + JoinParts(parts) + "]", FX_LOCATION);
    return CZuError::Success();
}

}  // namespace platform::archive
