// The folders a download job's fetches put file names into, by side, for the job to flush once
// each before it records a side (FolderFlush::kByCaller of VerifiedFetch.h). Each fetched file is
// flushed before its rename; its folder's entry reaches the disk here, with those of every other
// file of the folder, so that a fetch of many small files costs one folder flush per folder, not
// one per file, and still no side is recorded before its files' names are on the disk.
//
// Safe from many threads: the fetch work notes from the get-file pool, the job flushes after it.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload::retrieval {

class CFoldersToFlush {
  public:
    // `root` is the cache's media root: a folder below it is opened by walking down from it, a
    // link refused at every step, so that no flush reaches through a link planted in the cache.
    explicit CFoldersToFlush(std::string root) : m_root(std::move(root)) {}

    // Notes the folder of `file` (a path below `root` a fetch of `side` renamed a file to) and
    // every folder above it up to `root`, which hold the entries of the folders the fetch may
    // have made on its way.
    void Note(const tRetrievalSide& side, const std::string& file, const std::string& root);
    // Notes a folder that holds names of `side` whose flush is not known to have happened.
    void NoteFolder(const tRetrievalSide& side, const std::string& folder);
    // Flushes each folder noted for `side` that has not been flushed since its last note (a folder
    // two sides share is flushed once for both): 0, or the errno of the first flush that failed,
    // with the folder in `failed`. A folder whose flush failed fails every side that noted it.
    int Flush(const tRetrievalSide& side, std::string& failed);

  private:
    int FlushFolder(const std::string& folder) const;

    const std::string m_root;
    std::mutex m_mutex;
    std::map<tRetrievalSide, std::set<std::string>> m_bySide;
    std::map<std::string, int> m_flushed;  // folder -> the result of its flush
};

}  // namespace nPatchDownload::retrieval
