// What a download job's fetches leave for the job to flush, by side: the folders they put file
// names into and, where the whole file system is flushed at once, the content of the files they
// put at new names (FetchVerified of VerifiedFetch.h, given this batch). The job flushes a side's
// share before it removes the side's mark of an incomplete download and records it, so that a
// power cut at any moment leaves no side recorded, and no mark removed, before every file of the
// side and every folder holding one is on the disk.
//
// Two scopes, chosen when the batch is made:
//   - kFileSystem, where a flush of a whole file system tells the write errors it met (Linux 5.8
//     and later; FileSystemFlushTellsErrors): a fetched file that takes a new name is renamed into
//     place with its content not yet flushed (the writeback of a large one started,
//     PartialCopy.h), and Flush puts the content of all of them and every folder entry on the
//     disk with one flush of the file system that holds the cache (syncfs) instead of a flush per
//     file and per folder. Until then the side keeps its mark, and a later run counts a file
//     found at its name only once it matches its list's checksum. A file that replaces one at its
//     name (which a side already recorded may use) has its content flushed before the rename, and
//     a file or folder on another file system (one mounted below the cache) is flushed on its
//     own.
//     While the fetch goes on, a thread of the batch's own flushes the file system early, about
//     every 100 ms while something new is noted (EarlyFlush.h): it only starts the writing
//     sooner, so that Flush finds little left; Flush is unchanged and is what a side rests on.
//   - kEachFolder, elsewhere: each fetched file is flushed before its rename, and Flush flushes
//     each folder noted once. No early flushes.
// A noted folder is reached by walking down from the root, a link refused at every step, so that
// no flush reaches through a link planted in the cache and such a link fails the side.
//
// Safe from many threads: the fetch work notes from the get-file pool, the job flushes after it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/base/PosixIo.h"
#include "src/download/retrieval/EarlyFlush.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload::retrieval {

class CFoldersToFlush {
  public:
    enum class eScope { kFileSystem, kEachFolder };
    // kFileSystem where the system's flush of a file system tells its errors, else kEachFolder.
    static eScope ScopeOfThisSystem();

    // `root` is the cache's media root. Made before the first file is fetched: with kFileSystem,
    // the root (or the nearest folder above it that exists) is held open from here on, so that its
    // file system's flush tells every write error met since. A root that cannot be opened gives
    // kEachFolder. `earlyFlushEvery` spaces the early flushes of kFileSystem.
    explicit CFoldersToFlush(std::string root, eScope scope = ScopeOfThisSystem(),
                             std::chrono::milliseconds earlyFlushEvery = CEarlyFlush::kInterval);

    eScope scope() const { return m_scope; }
    // Whether a fetched file open at `fd` may take a new name before its content is on the disk:
    // with kFileSystem, when it lies on the file system this batch flushes.
    bool FlushesContentOf(int fd) const;

    // Notes the folder of `file` (a path below `root` a fetch of `side` renamed a file to) and
    // every folder above it up to `root`, which hold the entries of the folders the fetch may
    // have made on its way.
    void Note(const tRetrievalSide& side, const std::string& file, const std::string& root);
    // Notes a folder that holds names of `side` whose flush is not known to have happened; with
    // `andFiles`, the content of the files in it too (an earlier run put them there and was
    // stopped before it flushed them).
    void NoteFolder(const tRetrievalSide& side, const std::string& folder, bool andFiles = false);
    // Flushes what was noted for `side` and not flushed since its last note (what two sides share
    // is flushed once for both; with kFileSystem one flush of the file system serves every side
    // noted before it, and the first side flushed gets one even when it noted nothing, so that
    // what a check counted in place without fetching it is on the disk too): 0, or the errno of
    // the first flush that failed, with the folder in `failed` (the root for the file system's).
    // A flush that failed fails every side that noted what it flushed; a flush of the file system
    // that failed fails every side flushed from then on.
    int Flush(const tRetrievalSide& side, std::string& failed);

  private:
    // The noted folder opened by walking down from the root: 0 or errno.
    int OpenFolder(const std::string& folder, platform::base::UniqueFd& fd) const;
    // Notes `folder` for `side` (NoteFolder without telling the early flushes).
    void NoteOne(const tRetrievalSide& side, const std::string& folder, bool andFiles);
    // The noted folder opened when it lies below the root on the file system this batch flushes
    // (else none): the early flushes' own handle on it.
    platform::base::UniqueFd OpenOnFileSystem(const std::string& folder) const;
    // Flushes `folder` on its own (with the files in it for `andFiles`) unless the flush of the
    // file system covers it (`covered`): 0 or errno.
    int FlushFolder(const std::string& folder, bool andFiles, bool& covered) const;

    const std::string m_root;
    eScope m_scope;
    platform::base::UniqueFd m_fileSystem;  // held open on the flushed file system (kFileSystem)
    dev_t m_device = 0;                     // that file system
    std::mutex m_mutex;
    std::map<tRetrievalSide, std::set<std::string>> m_bySide;
    std::set<std::string> m_withFiles;     // folders whose files are flushed with them
    std::map<std::string, int> m_flushed;  // folder -> the result of its flush
    bool m_fileSystemFlushed = false;      // whether this batch flushed its file system yet
    uint64_t m_notes = 0;                  // folders noted so far
    uint64_t m_notesFlushed = 0;           // of those, noted before the last flush of the system
    int m_fileSystemError = 0;             // of the first flush of the file system that failed
    // With kFileSystem; last, so that its thread is stopped before the rest goes.
    std::unique_ptr<CEarlyFlush> m_early;
};

}  // namespace nPatchDownload::retrieval
