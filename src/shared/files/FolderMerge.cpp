/*
 * Merges one folder tree into another by renaming entries, so no file content is copied.
 * MergeFolderInto opens both roots, and Merge then descends through them in step, holding an open
 * folder descriptor for each side and naming entries relative to it. Each new name in the
 * destination is recorded in Added as it appears. When a step fails, Merge stops with its error
 * text set, and TakeBack removes the recorded paths in reverse order.
 */
#include "src/shared/files/FolderMerge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/FolderWalk.h"
#include "platform/base/PosixIo.h"

namespace nPatchDownload {

namespace {

namespace io = platform::base;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY;

// What a merge added, so that a failure can take it back: paths in the order they were made.
struct Added {
    // A folder is recorded before anything placed in it, so going through the list backwards meets
    // the contents first.
    std::vector<std::pair<std::string, bool>> paths;  // path, is a folder
};

// Run lists a level, Entry decides about each name, and Folder opens the next level and calls Run
// again. The first failure travels back up as false with `m_error` set.
class Merge {
  public:
    Merge(bool overwrite, Added& added) : m_overwrite(overwrite), m_added(added) {}

    // The descriptors do the work; `destinationPath` serves only for error texts and for the paths
    // recorded in Added.
    bool Run(int source, int destination, const std::string& destinationPath) {
        // The listing takes ownership of the descriptor it is given, so it gets a duplicate;
        // `source` must stay open for the calls in Entry and Folder.
        const io::DirHolder listing = io::OpenDir(io::UniqueFd(::dup(source)));
        if (!listing) {
            return Fail("cannot list", destinationPath);
        }
        // All names are read before the first rename, because moving entries out of a folder while
        // it is being read could upset the listing.
        std::vector<std::string> names;
        if (const int err = io::ReadNames(listing.get(), names); err != 0) {
            // ReadNames returns its error code, while Fail takes its text from errno.
            errno = err;
            return Fail("cannot list", destinationPath);
        }
        for (const std::string& name : names) {
            if (!Entry(source, destination, destinationPath, name)) {
                return false;
            }
        }
        return true;
    }

    std::string m_error;

  private:
    bool Entry(int source, int destination, const std::string& destinationPath,
               const std::string& name) {
        const std::string path = destinationPath + "/" + name;
        struct stat info {};
        if (::fstatat(source, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return Fail("cannot examine", path);
        }
        if (S_ISDIR(info.st_mode)) {
            return Folder(source, destination, path, name);
        }
        struct stat existing {};
        const bool exists =
            ::fstatat(destination, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        // The kept file's counterpart stays behind in the source folder. Folders never get here,
        // so they are merged whatever `m_overwrite` says.
        if (exists && !m_overwrite) {
            return true;
        }
        // rename replaces an existing file in one step and works only within one file system. If
        // the destination has a folder under this name, it fails and the merge ends with an error.
        if (::renameat(source, name.c_str(), destination, name.c_str()) != 0) {
            return Fail("cannot move into place", path);
        }
        if (!exists) {
            m_added.paths.emplace_back(path, false);
        }
        return true;
    }

    bool Folder(int source, int destination, const std::string& path, const std::string& name) {
        io::tFolderWalk to = io::WalkBelow(destination, {name}, io::eMissingFolder::kMake);
        // Recorded before the result is checked, so a folder that was made is taken back even if
        // the walk failed afterwards.
        if (!to.made.empty()) {
            m_added.paths.emplace_back(path, true);
        }
        if (!to.ok()) {
            errno = to.error;
            return Fail(to.making ? "cannot create folder" : "not a folder (or a link to one)",
                        path);
        }
        // Opened without following links, so the name must still be a real folder even if it was
        // exchanged after Entry examined it.
        const io::UniqueFd from = io::OpenAtNoFollow(source, name.c_str(), kDirFlags);
        if (!from.valid()) {
            return Fail("cannot open", path);
        }
        return Run(from.get(), to.folder.get(), path);
    }

    // Reads errno, so it has to be called directly after the failing call or after errno has been
    // set. It returns false so that callers can report and leave in one statement.
    bool Fail(const char* what, const std::string& path) {
        m_error = std::string(what) + " [" + path + "]: " + std::strerror(errno);
        return false;
    }

    const bool m_overwrite;
    Added& m_added;
};

void TakeBack(const Added& added) {
    // Backwards, since rmdir removes only empty folders: for "a" and then "a/f", the file goes
    // first and the folder after it.
    for (auto it = added.paths.rbegin(); it != added.paths.rend(); ++it) {
        // A folder that another extraction has filled meanwhile stays.
        if (it->second) {
            ::rmdir(it->first.c_str());
        } else {
            ::unlink(it->first.c_str());
        }
    }
}

}  // namespace

bool MergeFolderInto(const std::string& source, const std::string& destination, bool overwrite,
                     std::string& error) {
    // The two roots are the caller's own paths; links are refused only below them.
    const io::UniqueFd from = io::Open(source.c_str(), O_RDONLY | O_DIRECTORY);
    const io::UniqueFd to = io::Open(destination.c_str(), O_RDONLY | O_DIRECTORY);
    if (!from.valid() || !to.valid()) {
        error =
            "cannot open [" + (from.valid() ? destination : source) + "]: " + std::strerror(errno);
        return false;
    }
    Added added;
    Merge merge(overwrite, added);
    if (!merge.Run(from.get(), to.get(), destination)) {
        TakeBack(added);
        error = merge.m_error;
        return false;
    }
    return true;
}

}  // namespace nPatchDownload
