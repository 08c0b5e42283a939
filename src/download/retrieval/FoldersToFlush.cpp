#include "src/download/retrieval/FoldersToFlush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/base/FolderWalk.h"
#include "platform/fs/DiskFlush.h"

namespace nPatchDownload::retrieval {

namespace {

namespace base = platform::base;

// The folder that holds `file` ("" for a bare name, which no fetch of the cache gives).
std::string FolderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash == 0 ? 1 : slash);
}

// `root`, or the nearest folder above it that exists, held open: the file system the root's
// folders will be made on.
base::UniqueFd OpenRootOrAbove(std::string root) {
    while (!root.empty()) {
        base::UniqueFd fd = base::Open(root.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd.valid() || errno != ENOENT)
            return fd;
        root = FolderOf(root);
    }
    return base::UniqueFd();
}

// Flushes the files directly in the open folder `folder` (not following links, regular files
// only): 0, or the first errno met (the others are still flushed).
int FlushFilesIn(int folder) {
    std::vector<std::string> names;
    int first = 0;
    {
        base::DirHolder listing = base::OpenDir(base::UniqueFd(::dup(folder)));
        if (!listing)
            return errno != 0 ? errno : EIO;
        first = base::ReadNames(listing.get(), names);
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        // O_NONBLOCK: a FIFO put in the file's place meanwhile must not hang the flush.
        const base::UniqueFd file =
            base::OpenAtNoFollow(folder, name.c_str(), O_RDONLY | O_NONBLOCK);
        const int err = file.valid() ? base::SyncFd(file.get()) : errno;
        if (first == 0 && err != 0 && err != ENOENT)
            first = err;
    }
    return first;
}

}  // namespace

CFoldersToFlush::eScope CFoldersToFlush::ScopeOfThisSystem() {
    return platform::fs::FileSystemFlushTellsErrors() ? eScope::kFileSystem : eScope::kEachFolder;
}

CFoldersToFlush::CFoldersToFlush(std::string root, eScope scope,
                                 std::chrono::milliseconds earlyFlushEvery)
    : m_root(std::move(root)), m_scope(scope) {
    if (m_scope != eScope::kFileSystem)
        return;
    m_fileSystem = OpenRootOrAbove(m_root);
    struct stat info {};
    if (m_fileSystem.valid() && ::fstat(m_fileSystem.get(), &info) == 0) {
        m_device = info.st_dev;
        m_early = std::make_unique<CEarlyFlush>(
            [this](const std::string& folder) { return OpenOnFileSystem(folder); },
            earlyFlushEvery);
        return;
    }
    m_fileSystem.reset();
    m_scope = eScope::kEachFolder;
}

bool CFoldersToFlush::FlushesContentOf(int fd) const {
    struct stat info {};
    return m_scope == eScope::kFileSystem && ::fstat(fd, &info) == 0 && info.st_dev == m_device;
}

// A folder below the root is reached by walking down from it (a link planted after the fetch is
// no folder of the cache's); the root itself, and any folder that does not lie below it, by its
// path without following a link at its own name.
int CFoldersToFlush::OpenFolder(const std::string& folder, base::UniqueFd& fd) const {
    std::vector<std::string> names;
    if (base::NamesBelow(m_root, folder, names)) {
        const base::UniqueFd root = base::OpenNoFollow(m_root.c_str(), O_RDONLY | O_DIRECTORY);
        if (!root.valid())
            return errno != 0 ? errno : EIO;
        base::tFolderWalk walk = base::WalkBelow(root.get(), names, base::eMissingFolder::kFail);
        if (!walk.ok())
            return walk.error;
        fd = std::move(walk.folder);
        return 0;
    }
    fd = base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY);
    return fd.valid() ? 0 : errno != 0 ? errno : EIO;
}

// Only a folder below the root: the root is the batch's own handle's path, and a trace of the
// program tells the early flushes from the batch's by their paths.
base::UniqueFd CFoldersToFlush::OpenOnFileSystem(const std::string& folder) const {
    base::UniqueFd fd;
    struct stat info {};
    std::vector<std::string> names;
    if (!base::NamesBelow(m_root, folder, names) || OpenFolder(folder, fd) != 0 ||
        ::fstat(fd.get(), &info) != 0 || info.st_dev != m_device)
        return base::UniqueFd();
    return fd;
}

int CFoldersToFlush::FlushFolder(const std::string& folder, bool andFiles, bool& covered) const {
    covered = false;
    base::UniqueFd fd;
    if (const int err = OpenFolder(folder, fd); err != 0)
        return err;
    struct stat info {};
    if (m_scope == eScope::kFileSystem && ::fstat(fd.get(), &info) == 0 &&
        info.st_dev == m_device) {
        covered = true;
        return 0;
    }
    const int files = andFiles ? FlushFilesIn(fd.get()) : 0;
    const int own = base::SyncFd(fd.get());
    return files != 0 ? files : own;
}

void CFoldersToFlush::Note(const tRetrievalSide& side, const std::string& file,
                           const std::string& root) {
    const std::string own = FolderOf(file);
    std::string folder = own;
    NoteOne(side, folder, false);
    const std::string below = root.empty() || root.back() == '/' ? root : root + "/";
    while (!below.empty() && folder.compare(0, below.size(), below) == 0 &&
           folder.size() > below.size()) {
        folder = FolderOf(folder);
        NoteOne(side, folder, false);
    }
    // The file's own folder, not the root's, to open the early flushes' handle through.
    if (m_early != nullptr && !own.empty())
        m_early->Noted(own);
}

void CFoldersToFlush::NoteFolder(const tRetrievalSide& side, const std::string& folder,
                                 bool andFiles) {
    NoteOne(side, folder, andFiles);
    if (m_early != nullptr && !folder.empty())
        m_early->Noted(folder);
}

void CFoldersToFlush::NoteOne(const tRetrievalSide& side, const std::string& folder,
                              bool andFiles) {
    if (folder.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bySide[side].insert(folder);
    ++m_notes;
    if (andFiles)
        m_withFiles.insert(folder);
    m_flushed.erase(folder);
}

int CFoldersToFlush::Flush(const tRetrievalSide& side, std::string& failed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto noted = m_bySide.find(side);
    const std::set<std::string> none;
    const std::set<std::string>& folders = noted == m_bySide.end() ? none : noted->second;
    // Each folder not flushed since its last note is opened (and flushed when the file system's
    // flush does not cover it); those it covers wait for that one flush.
    std::vector<std::string> waiting;
    for (const std::string& folder : folders) {
        auto [it, first] = m_flushed.emplace(folder, 0);
        if (!first)
            continue;
        bool covered = false;
        it->second = FlushFolder(folder, m_withFiles.count(folder) != 0, covered);
        if (covered)
            waiting.push_back(folder);
    }
    if (m_scope == eScope::kFileSystem) {
        // One flush serves every folder noted before it, whichever side noted it. The first side
        // flushed gets one even when it noted nothing: what a check counted without fetching it
        // (an earlier run's files, which that run was stopped before flushing) rests on it too.
        // A failure fails every side from then on: what was lost is not told.
        if (!m_fileSystemFlushed || (!waiting.empty() && m_notes != m_notesFlushed)) {
            if (m_early != nullptr)
                m_early->Flushing();
            if (m_fileSystemError == 0)
                m_fileSystemError = platform::fs::FlushFileSystem(m_fileSystem.get());
            m_fileSystemFlushed = true;
            m_notesFlushed = m_notes;
            for (const std::string& folder : waiting) m_flushed[folder] = m_fileSystemError;
        }
        if (m_fileSystemError != 0) {
            failed = m_root;
            return m_fileSystemError;
        }
    }
    for (const std::string& folder : folders) {
        const int err = m_flushed[folder];
        if (err != 0) {
            failed = folder;
            return err;
        }
    }
    return 0;
}

}  // namespace nPatchDownload::retrieval
