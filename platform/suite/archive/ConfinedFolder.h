// A folder that writes may not leave: every path below it is walked one component at a time with
// O_NOFOLLOW, so a symbolic link inside it is never followed, whoever made it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/CZuError.h"
#include "platform/base/PosixIo.h"
#include "platform/suite/archive/ArchiveEntryPath.h"

namespace platform::archive {

class ConfinedFolder {
  public:
    // Opens (creating with its parents when missing) the root folder.
    CZuError Open(const std::string& root);

    // The folder of the given components (created when `create` is set); `parts` may be empty.
    CZuError OpenFolder(const PathParts& parts, bool create,
                        platform::base::UniqueFd& folder) const;
    // Creates the folder named by `parts` (and its parents).
    CZuError MakeFolder(const PathParts& parts) const;
    // Creates the file named by `parts` for writing. An existing file is replaced when `replace` is
    // set; otherwise `skipped` is set and nothing is opened. An existing folder is an error.
    CZuError CreateFile(const PathParts& parts, mode_t mode, bool replace,
                        platform::base::UniqueFd& file, bool& skipped) const;
    // A symbolic link named by `parts` holding `target` (an existing entry is replaced).
    CZuError MakeSymlink(const PathParts& parts, const std::string& target) const;
    // A hard link named by `parts` to the regular file named by `target`.
    CZuError MakeHardLink(const PathParts& parts, const PathParts& target) const;

  private:
    CZuError RemoveExisting(int folder, const std::string& name, const PathParts& parts) const;

    platform::base::UniqueFd m_root;
    std::string m_rootPath;
};

}  // namespace platform::archive
