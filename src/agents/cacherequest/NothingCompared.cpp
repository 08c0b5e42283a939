/*
 * Turns the causes of an empty comparison into text: the note builders return fragments without
 * state, AddNote gathers them in the caller's vector, and NothingComparedReason joins that vector
 * into one line.
 */
#include "src/agents/cacherequest/NothingCompared.h"

#include <algorithm>

namespace upd::agents {

std::string NothingConfiguredNote(int cacheReleaseId, int centralReleaseId) {
    std::string note = "its content configuration names nothing to sync for it";
    if (cacheReleaseId != centralReleaseId)
        note += " (a remote cache of release " + std::to_string(cacheReleaseId) +
                " gets no default configuration: only one of the central server's release " +
                std::to_string(centralReleaseId) + " does)";
    return note;
}

std::string UnsyncedReleaseNote(int releaseId) {
    return "release " + std::to_string(releaseId) +
           " is not synced to remote caches (its clients are served by the central cache)";
}

std::string CentralCacheLacksNote(const std::string& servicePackFolder) {
    return "the central cache does not hold " + servicePackFolder;
}

std::string OlderUnconfiguredNote(const std::string& servicePackFolder) {
    return servicePackFolder +
           " is older than the central server's version and not configured "
           "for the cache";
}

// Duplicates are matched on the exact text, so a service pack lacking several OS sides, noted once
// per side with the same folder, yields one note. The linear search keeps first-seen order.
void AddNote(std::vector<std::string>& notes, std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(std::move(note));
}

std::string NothingComparedReason(const std::vector<std::string>& notes) {
    if (notes.empty())
        return "nothing compared";
    std::string reason = "nothing compared: ";
    // The separator goes before every note but the first: "a" and "b" give "nothing compared: a;
    // b".
    for (std::size_t i = 0; i < notes.size(); ++i) reason += (i == 0 ? "" : "; ") + notes[i];
    return reason;
}

}  // namespace upd::agents
