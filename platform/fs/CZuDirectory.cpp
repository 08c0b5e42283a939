/*
 * Lists, walks, creates, removes and measures folders through POSIX calls, and reports failures as
 * CZuError values. An object's listing is a snapshot: Open reads the matching names into memory,
 * and GetEntry steps through them, looking up the kind of an entry only when its turn comes, so
 * Open has to succeed first. Walk needs no object; it recurses through WalkLevel, which lists a
 * whole folder before it calls back for the entries. Recursive Remove descends through folder
 * descriptors instead of paths and takes each folder away after its contents.
 */
#include "platform/fs/CZuDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PosixIo.h"

namespace {

// Deeper trees are refused rather than risking the stack or the file-descriptor table.
constexpr int kMaxDepth = 256;

CZuError SysError(int err, const std::string& what, const std::string& path) {
    return FXErrorUtil::ErrnoError(err, what + " [" + path + "]", FX_LOCATION);
}

CZuError NoPath(const char* what) {
    return FXErrorUtil::ErrorHResult(EINVAL, std::string(what) + ": no path given", FX_LOCATION);
}

namespace io = platform::base;

// The names in the folder (without "." and ".."), sorted byte-wise; errno on failure.
int ListNames(DIR* dir, const char* pattern, std::vector<std::string>& names) {
    // On a read error the list is neither filtered nor sorted, so callers that go on regardless
    // can't count on either.
    if (const int err = io::ReadNames(dir, names); err != 0)
        return err;
    if (pattern != nullptr) {
        // With no flags given, a wildcard also matches a leading dot: "*.txt" keeps "a.txt" and
        // ".txt" and drops "a.txt.bak". Any non-zero result, including a matching error, drops the
        // name.
        std::erase_if(names, [&](const std::string& name) {
            return ::fnmatch(pattern, name.c_str(), 0) != 0;
        });
    }
    std::sort(names.begin(), names.end());
    return 0;
}

int ListFolder(const std::string& path, const char* pattern, std::vector<std::string>& names) {
    io::DirHolder dir = io::OpenDir(path.c_str());
    if (!dir)
        return errno;
    return ListNames(dir.get(), pattern, names);
}

// Fills the entry from the file system; false when the entry no longer exists.
bool Describe(const std::string& folder, const std::string& name, SZuDirEntry& entry) {
    const std::string full = folder + "/" + name;
    // lstat looks at the entry itself. With stat a link would look like its target, and a dangling
    // link would be taken for a vanished entry.
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0)
        return false;
    entry.name = name;
    entry.isLink = S_ISLNK(st.st_mode);
    struct stat target {};
    // A link to a folder ends up with both isLink and isFolder set, so code that descends has to
    // check both. A link whose target can't be reached is still an entry, with isFolder false.
    entry.isFolder = entry.isLink ? (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                                  : S_ISDIR(st.st_mode);
    return true;
}

// One name of a walked folder with the kind of entry the listing gave (DT_UNKNOWN when the file
// system does not say).
struct ListedEntry {
    std::string name;
    unsigned char type;
    bool operator<(const ListedEntry& other) const { return name < other.name; }
};

// The entries of the folder (without "." and ".."), sorted byte-wise by name; errno on failure.
int ListTypedEntries(const std::string& path, std::vector<ListedEntry>& entries) {
    io::DirHolder dir = io::OpenDir(path.c_str());
    if (!dir)
        return errno;
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Without this reset before each call, an old errno value would turn a complete listing
        // into an error.
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (d == nullptr) {
            if (errno != 0)
                return errno;
            break;
        }
        const std::string_view name = d->d_name;
        // The name is copied because the record readdir returns may be overwritten by the next
        // call.
        if (name != "." && name != "..")
            entries.push_back({std::string(name), d->d_type});
    }
    std::sort(entries.begin(), entries.end());
    return 0;
}

// Fills the entry of a walk: from the kind the listing gave where it gave one, which spares a
// stat per entry (a walk of a large cache does little else); from the file system otherwise.
// A link is always followed to see whether it leads to a folder.
bool DescribeListed(const std::string& folder, const ListedEntry& listed, SZuDirEntry& entry) {
    switch (listed.type) {
        case DT_UNKNOWN:
            return Describe(folder, listed.name, entry);
        case DT_LNK: {
            entry.name = listed.name;
            entry.isLink = true;
            struct stat target {};
            const std::string full = folder + "/" + listed.name;
            entry.isFolder = ::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            return true;
        }
        // The listing's word is final here: DT_DIR gives a folder, anything else, such as DT_REG
        // or a socket, a non-folder. With no lookup, an entry deleted since the listing is still
        // reported, unlike in the DT_UNKNOWN case, where it is skipped.
        default:
            entry.name = listed.name;
            entry.isLink = false;
            entry.isFolder = listed.type == DT_DIR;
            return true;
    }
}

CZuError WalkLevel(const std::string& path, void* context, int depth, int level, bool reportFolders,
                   CZuDirectory::WalkCallback callback) {
    // The start folder is level 0, so a folder 256 levels below it is still listed and one at
    // level 257 fails with ELOOP.
    if (level > kMaxDepth)
        return SysError(ELOOP, "Folder tree too deep at", path);
    // The listing is complete before the first callback or descent. A callback may therefore add
    // or delete entries in this folder without disturbing the loop; what it adds here is not
    // visited.
    std::vector<ListedEntry> listed;
    if (const int err = ListTypedEntries(path, listed); err != 0) {
        // Only a missing start folder counts as empty. A subfolder that disappears between its
        // parent's listing and its own ends the walk with ENOENT.
        if (err == ENOENT && level == 0)
            return CZuError::Success();
        return SysError(err, "Cannot list folder", path);
    }
    for (const ListedEntry& item : listed) {
        SZuDirEntry entry;
        if (!DescribeListed(path, item, entry))
            continue;
        const std::string& name = entry.name;
        // Leaving a folder out of the callbacks doesn't leave out its contents: the descent below
        // doesn't look at reportFolders.
        if (!entry.isFolder || reportFolders) {
            CZuError e = callback(path.c_str(), name.c_str(), entry.isFolder, context);
            if (e.IsError())
                return e;
        }
        // With depth 1, level 0 descends (0 < 1) and level 1 doesn't (1 < 1 is false); with depth
        // 0 nothing is entered, and a negative depth sets no limit. The link test also stops a
        // link to a parent folder from sending the walk round in circles.
        if (entry.isFolder && !entry.isLink && (depth < 0 || level < depth)) {
            CZuError e =
                WalkLevel(path + "/" + name, context, depth, level + 1, reportFolders, callback);
            if (e.IsError())
                return e;
        }
    }
    return CZuError::Success();
}

// Removes everything inside the open folder `dirFd` without following links; the first errno.
int RemoveContents(int dirFd, const std::string& path, int level) {
    if (level > kMaxDepth)
        return ELOOP;
    // The directory stream takes over the descriptor it is opened from, while dirFd is still
    // needed for the calls below and belongs to the caller. Hence the duplicate.
    io::UniqueFd listFd(::dup(dirFd));
    if (!listFd.valid())
        return errno;
    io::DirHolder dir = io::OpenDir(std::move(listFd));
    if (!dir)
        return errno;
    std::vector<std::string> names;
    // A listing error becomes the result at once, and later failures don't replace it; names that
    // were read before it are still removed.
    int first = ListNames(dir.get(), nullptr, names);
    for (const std::string& name : names) {
        struct stat st {};
        // Names are resolved against the open folder, not through `path`, so renaming a parent or
        // putting a link in its place can't lead the removal elsewhere. An entry that is already
        // gone is no failure, as that is the state wanted.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && first == 0)
                first = errno;
            continue;
        }
        int err = 0;
        if (S_ISDIR(st.st_mode)) {
            // The entry may have been replaced since fstatat; opening without following links
            // keeps a link put there in the meantime from being entered.
            const io::UniqueFd sub =
                io::OpenAtNoFollow(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY);
            err = sub.valid() ? RemoveContents(sub.get(), path + "/" + name, level + 1) : errno;
            // The folder's removal is tried even after a failure inside it. The earlier error is
            // kept because it names the cause: an EACCES from below would otherwise be hidden by
            // the ENOTEMPTY that follows from it.
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && err == 0)
                err = errno;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            err = errno;
        }
        if (err != 0 && err != ENOENT && first == 0)
            first = err;
    }
    return first;
}

}  // namespace

CZuError CZuDirectory::Open(const char* path, const char* pattern, bool /*flag*/) {
    if (path == nullptr || *path == '\0')
        return NoPath("open folder");
    // The old listing is dropped before the new one is read, so after a failed Open the object is
    // closed and doesn't go on serving the previous folder. The names are moved into the object
    // only on success.
    Close();
    std::vector<std::string> names;
    const char* glob = (pattern == nullptr || std::string(pattern) == "*") ? nullptr : pattern;
    if (const int err = ListFolder(path, glob, names); err != 0) {
        return SysError(err, "Cannot open folder", path);
    }
    m_path = path;
    m_names = std::move(names);
    m_next = 0;
    m_open = true;
    return CZuError::Success();
}

CZuError CZuDirectory::GetEntry(SZuDirEntry& entry, bool& end) {
    end = false;
    if (!m_open)
        return FXErrorUtil::ErrorHResult(EBADF, "GetEntry: folder not open", FX_LOCATION);
    // The position moves on before the lookup, so a vanished name is passed once and not retried.
    // Once the names run out, further calls keep reporting the end.
    while (m_next < m_names.size()) {
        if (Describe(m_path, m_names[m_next++], entry))
            return CZuError::Success();
    }
    end = true;
    return CZuError::Success();
}

CZuError CZuDirectory::GetEntry(SZuDirEntry* entry, bool* end) {
    if (entry == nullptr || end == nullptr)
        return NoPath("GetEntry");
    return GetEntry(*entry, *end);
}

// Open has already read the whole folder, so no descriptor is left to release and this can't fail.
// m_path keeps its old value, which GetEntry doesn't use while m_open is false.
CZuError CZuDirectory::Close() {
    m_open = false;
    m_names.clear();
    m_next = 0;
    return CZuError::Success();
}

CZuError CZuDirectory::Walk(const char* path, void* context, int depth, bool reportFolders,
                            WalkCallback callback) {
    if (path == nullptr || *path == '\0')
        return NoPath("walk");
    if (callback == nullptr) {
        return FXErrorUtil::ErrorHResult(EINVAL, "Walk: no callback", FX_LOCATION);
    }
    struct stat st {};
    // stat follows links, so a link to a folder passes this check as a start. When stat itself
    // fails, the decision is left to WalkLevel, which treats a missing folder as empty and reports
    // other errors.
    if (::stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
        return SysError(ENOTDIR, "Cannot walk", path);
    }
    return WalkLevel(path, context, depth, 0, reportFolders, callback);
}

CZuError CZuDirectory::Create(const char* path, bool withParents) {
    if (path == nullptr || *path == '\0')
        return NoPath("create folder");
    const std::string full = path;
    std::vector<size_t> ends;  // where each level of the path ends
    if (withParents) {
        // Starting at 1 skips the root slash, and a run of slashes ends a level only once. "/a//b"
        // gives the ends 2 and 5, so "/a" is made first and then "/a//b".
        for (size_t i = 1; i < full.size(); ++i) {
            if (full[i] == '/' && full[i - 1] != '/')
                ends.push_back(i);
        }
    }
    ends.push_back(full.size());
    for (size_t end : ends) {
        const std::string part = full.substr(0, end);
        // Creating first and asking afterwards leaves no gap in which another process could make
        // the same folder and cause a failure. The umask narrows 0777.
        if (::mkdir(part.c_str(), 0777) == 0)
            continue;
        const int err = errno;
        struct stat st {};
        // EEXIST alone doesn't tell what is there. Since stat follows links, a link to a folder is
        // accepted as a level of the path.
        if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return SysError(err, "Cannot create folder", part);
    }
    return CZuError::Success();
}

CZuError CZuDirectory::Remove(const char* path, bool recursive, bool /*flag*/) {
    if (path == nullptr || *path == '\0')
        return NoPath("remove folder");
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return SysError(errno, "Cannot remove", path);
    // This must come before the folder test: lstat reports the link itself, which would otherwise
    // be refused with ENOTDIR.
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(path) != 0)
            return SysError(errno, "Cannot remove link", path);
        return CZuError::Success();
    }
    if (!S_ISDIR(st.st_mode))
        return SysError(ENOTDIR, "Cannot remove", path);
    if (recursive) {
        const io::UniqueFd fd = io::OpenNoFollow(path, O_RDONLY | O_DIRECTORY);
        if (!fd.valid())
            return SysError(errno, "Cannot open folder", path);
        const int err = RemoveContents(fd.get(), path, 0);
        if (err != 0)
            return SysError(err, "Cannot remove everything in", path);
    }
    // Without `recursive` this is the only removal, and rmdir refuses a folder that still has
    // entries.
    if (::rmdir(path) != 0)
        return SysError(errno, "Cannot remove folder", path);
    return CZuError::Success();
}

bool CZuDirectory::IsEmpty(const char* path) {
    if (path == nullptr)
        return false;
    io::DirHolder dir = io::OpenDir(path);
    if (!dir)
        return false;
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            return false;
    }
    return true;
}

CZuError CZuDirectory::GetSpaceUsage(const char* path, uint64_t& totalBytes, uint64_t& freeBytes) {
    if (path == nullptr || *path == '\0')
        return NoPath("space usage");
    struct statvfs vfs {};
    if (::statvfs(path, &vfs) != 0)
        return SysError(errno, "Cannot get the space usage of", path);
    // Both counts are in units of f_frsize; 1000 blocks of 4096 bytes give 4096000. Widening
    // before the multiplication keeps the product from overflowing where the block count type has
    // 32 bits.
    totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return CZuError::Success();
}

CZuError CZuDirectory::GetSpaceUsage(const char* path, uint64_t* totalBytes, uint64_t* freeBytes) {
    if (totalBytes == nullptr || freeBytes == nullptr)
        return NoPath("space usage");
    return GetSpaceUsage(path, *totalBytes, *freeBytes);
}
