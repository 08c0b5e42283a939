// A folder that writes may not leave: every path below it is walked one component at a time with
// O_NOFOLLOW, so a symbolic link inside it is never followed, whoever made it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/CZuError.h"
#include "platform/suite/archive/ArchiveEntryPath.h"

namespace platform::archive {

// An owned file descriptor, closed when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd = -1;
};

class ConfinedFolder {
  public:
    // Opens (creating with its parents when missing) the root folder.
    CZuError Open(const std::string& root);

    // The folder of the given components (created when `create` is set); `parts` may be empty.
    CZuError OpenFolder(const PathParts& parts, bool create, UniqueFd& folder) const;
    // Creates the folder named by `parts` (and its parents).
    CZuError MakeFolder(const PathParts& parts) const;
    // Creates the file named by `parts` for writing. An existing file is replaced when `replace` is
    // set; otherwise `skipped` is set and nothing is opened. An existing folder is an error.
    CZuError CreateFile(const PathParts& parts, mode_t mode, bool replace, UniqueFd& file,
                        bool& skipped) const;
    // A symbolic link named by `parts` holding `target` (an existing entry is replaced).
    CZuError MakeSymlink(const PathParts& parts, const std::string& target) const;
    // A hard link named by `parts` to the regular file named by `target`.
    CZuError MakeHardLink(const PathParts& parts, const PathParts& target) const;

  private:
    CZuError RemoveExisting(int folder, const std::string& name, const PathParts& parts) const;

    UniqueFd m_root;
    std::string m_rootPath;
};

}  // namespace platform::archive
