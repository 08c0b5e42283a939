// The one rule every delete list of a cache comparison passes through: what a remote cache is told
// to delete must be a relative name inside the cache. The names come from the remote cache's own
// report (outside input), so an absolute name or one with a "." or ".." component is dropped from
// the list, with a log line, before the list leaves the comparison.
#pragma once

#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/suite/events/EvEvent.h"

namespace upd::cache {

// Where a comparison logs the names it drops: the caller's log, function name and job id.
struct DeleteListLog {
    EvEvent& log;
    const char* function;
    long jobId;
};

// True when the delete entry's name (a media file's: its path) may be handed on; logs a refusal.
bool MayDelete(const std::string& name, const DeleteListLog& where);

// Drops the entries whose text at `namePosition` may not be handed on, keeping the others in
// order. For lists of `UpdatePatches::File` (name) and `UpdatePatches::BinaryV11` (path) alike.
template <class Entry>
void DropUnsafeDeleteNames(std::vector<Entry>& entries, int namePosition,
                           const DeleteListLog& where) {
    std::erase_if(entries, [&](const Entry& entry) {
        return !MayDelete(entry.GetStringOr(namePosition), where);
    });
}

// The same for every list of a delete message: the four lists of an OS entry, or the file list
// of an appliance or additional-sync message (position `filesPosition`). An unset list stays
// unset.
void DropUnsafeDeleteNames(UpdatePatches::FilesForOS& entry, const DeleteListLog& where);
void DropUnsafeDeleteNames(CNMessageBase& message, int filesPosition, const DeleteListLog& where);

}  // namespace upd::cache
