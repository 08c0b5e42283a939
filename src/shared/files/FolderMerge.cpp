#include "src/shared/files/FolderMerge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace nPatchDownload {

namespace {

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

  private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What a merge added, so that a failure can take it back: paths in the order they were made.
struct Added {
    std::vector<std::pair<std::string, bool>> paths;  // path, is a folder
};

class Merge {
  public:
    Merge(bool overwrite, Added& added) : m_overwrite(overwrite), m_added(added) {}

    bool Run(int source, int destination, const std::string& destinationPath) {
        std::unique_ptr<DIR, DirCloser> listing(::fdopendir(::dup(source)));
        if (!listing) {
            return Fail("cannot list", destinationPath);
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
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
        if (exists && !m_overwrite) {
            return true;
        }
        if (::renameat(source, name.c_str(), destination, name.c_str()) != 0) {
            return Fail("cannot move into place", path);
        }
        if (!exists) {
            m_added.paths.emplace_back(path, false);
        }
        return true;
    }

    bool Folder(int source, int destination, const std::string& path, const std::string& name) {
        if (::mkdirat(destination, name.c_str(), 0755) == 0) {
            m_added.paths.emplace_back(path, true);
        } else if (errno != EEXIST) {
            return Fail("cannot create folder", path);
        }
        const Fd to(::openat(destination, name.c_str(), kDirFlags));
        if (!to.ok()) {
            return Fail("not a folder (or a link to one)", path);
        }
        const Fd from(::openat(source, name.c_str(), kDirFlags));
        if (!from.ok()) {
            return Fail("cannot open", path);
        }
        return Run(from.get(), to.get(), path);
    }

    bool Fail(const char* what, const std::string& path) {
        m_error = std::string(what) + " [" + path + "]: " + std::strerror(errno);
        return false;
    }

    const bool m_overwrite;
    Added& m_added;
};

void TakeBack(const Added& added) {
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
    const Fd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.ok() || !to.ok()) {
        error = "cannot open [" + (from.ok() ? destination : source) + "]: " + std::strerror(errno);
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
