#include "src/download/retrieval/FoldersToFlush.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/base/FolderWalk.h"
#include "platform/base/PosixIo.h"

namespace nPatchDownload::retrieval {

namespace {

// The folder that holds `file` ("" for a bare name, which no fetch of the cache gives).
std::string FolderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// The folder opened and flushed: 0 or errno. A folder below the root is reached by walking down
// from it (a link planted after the fetch is no folder of the cache's); the root itself, and any
// folder that does not lie below it, by its path without following a link at its own name.
int CFoldersToFlush::FlushFolder(const std::string& folder) const {
    namespace base = platform::base;
    std::vector<std::string> names;
    base::UniqueFd fd;
    if (base::NamesBelow(m_root, folder, names)) {
        const base::UniqueFd root = base::OpenNoFollow(m_root.c_str(), O_RDONLY | O_DIRECTORY);
        if (!root.valid())
            return errno != 0 ? errno : EIO;
        base::tFolderWalk walk = base::WalkBelow(root.get(), names, base::eMissingFolder::kFail);
        if (!walk.ok())
            return walk.error;
        fd = std::move(walk.folder);
    } else {
        fd = base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (!fd.valid())
            return errno != 0 ? errno : EIO;
    }
    return base::SyncFd(fd.get());
}

void CFoldersToFlush::Note(const tRetrievalSide& side, const std::string& file,
                           const std::string& root) {
    std::string folder = FolderOf(file);
    NoteFolder(side, folder);
    const std::string below = root.empty() || root.back() == '/' ? root : root + "/";
    if (below.empty() || folder.compare(0, below.size(), below) != 0)
        return;
    while (folder.size() > below.size()) {
        folder = FolderOf(folder);
        NoteFolder(side, folder);
    }
}

void CFoldersToFlush::NoteFolder(const tRetrievalSide& side, const std::string& folder) {
    if (folder.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bySide[side].insert(folder);
    m_flushed.erase(folder);
}

int CFoldersToFlush::Flush(const tRetrievalSide& side, std::string& failed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto noted = m_bySide.find(side);
    if (noted == m_bySide.end())
        return 0;
    for (const std::string& folder : noted->second) {
        auto [it, first] = m_flushed.emplace(folder, 0);
        if (first)
            it->second = FlushFolder(folder);
        if (it->second != 0) {
            failed = folder;
            return it->second;
        }
    }
    return 0;
}

}  // namespace nPatchDownload::retrieval
