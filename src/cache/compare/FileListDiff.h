// The core of comparing two file lists by checksum (QDUpdateCache::CompareFileCksums): which files
// of the source list must be sent (the target lacks the name, or holds it with another checksum)
// and which files of the target list are gone from the source, for lists of a million files and
// more in time that grows with their length alone.
//
// Why it is laid out this way. A hash table over a whole list of that size is touched at random,
// so once the list outgrows the processor's caches every lookup waits for memory, and the time
// per file grows with the list. Here each list is read once, in order, and each entry's name and
// checksum are copied, behind a 16-byte header, to the end of the run of one of many small
// partitions (by the hash of the name); each partition is then matched on its own with a table
// small enough to stay in the cache; the results are bits by list position, read back in order.
// The work is bound by the bytes that travel from memory, so an entry is read from the caller's
// list only once and kept in as few bytes as it can be. Nothing is allocated per entry: the runs
// fill blocks of one arena of large pages, kept from one comparison to the next, since fresh
// memory costs a page fault on its first touch, and those faults can cost more than the
// comparison itself once lists reach a million files.
//
// Rules, as the comparison defines them: names are compared exactly, after backslashes became
// slashes (rewritten in the caller's lists, as ConvertFileVec does); checksums without regard to
// case; an entry whose checksum is unset or empty has none available: it is never sent, and while
// no entry of its name in the source has one, the target's file of that name is kept (neither
// sent nor gone). Of several entries of one name, the target's last decides what the target holds.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/cache/compare/PageArena.h"

namespace upd::cache {

struct FileListDiff {
    std::vector<bool> send;     // by source position: the file must be sent
    std::vector<bool> gone;     // by target position: the source does not name the file
    std::vector<bool> unknown;  // by target position: named only without an available checksum
};

// Compares `source` (what should be there) with `target` (what is there), with working memory
// from `memory`, which it resets before it returns.
FileListDiff DiffFileLists(std::vector<UpdatePatches::File>& source,
                           std::vector<UpdatePatches::File>& target, PageArena& memory);

}  // namespace upd::cache
