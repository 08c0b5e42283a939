// Why a baseline or a sync of a remote cache compared nothing, in words for an operator. A run
// that compared nothing with the central cache knows nothing of the remote cache: it must not
// record it as in step, and it says why it could not compare (the cache's configuration names
// nothing, its release is not synced to remote caches, no service pack fits it).
#pragma once

#include <string>
#include <vector>

namespace upd::agents {

// A cache whose content configuration names nothing it syncs. A cache of another release than
// the central server's gets no default configuration, which the note says.
std::string NothingConfiguredNote(int cacheReleaseId, int centralReleaseId);

// Media of a release that is not synced to remote caches (release 15 and below under the new
// download model): the clients of that release are served by the central cache.
std::string UnsyncedReleaseNote(int releaseId);

// A service pack whose sides the central cache does not hold (no download completed them, or
// sync-cache has not recorded them): a remote cache compared with it would be compared with
// nothing.
std::string CentralCacheLacksNote(const std::string& servicePackFolder);

// A service pack older than the central server's that the cache's configuration does not name
// (older service packs are synced only as configured).
std::string OlderUnconfiguredNote(const std::string& servicePackFolder);

// Adds a note not held yet, in order.
void AddNote(std::vector<std::string>& notes, std::string note);

// "nothing compared: <note>; <note>" (the configuration's note without notes).
std::string NothingComparedReason(const std::vector<std::string>& notes);

}  // namespace upd::agents
