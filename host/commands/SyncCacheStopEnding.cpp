/*
 * Turns the progress counters and flags of a stopped run into the closing lines of the command.
 * The counters tell how far the run came; the two flags tell which changes were committed ahead of
 * the records. Together they choose one of three accounts of what stays in the database. The
 * progress is only read here, and nothing is printed.
 */
#include "host/commands/SyncCacheStopEnding.h"

#include <cstdint>
#include <string>

namespace host {

StopEnding SyncCacheStopEnding(const CacheSyncProgress& progress, int signal) {
    // Loaded once, so the totals in the first line and the choice of the kept text below rest on
    // the same values.
    const uint64_t files = progress.files.load();
    const uint64_t sets = progress.releasesDone.load();
    const bool rewriting = progress.rewriting.load();
    const bool listRemoved = progress.releaseListRemoved.load();
    StopEnding ending("sync-cache", signal);
    ending.Done("", " after " + std::to_string(files) + " update file(s), " + std::to_string(sets) +
                        " of " + std::to_string(progress.releasesTotal.load()) +
                        " release(s) and OS(es) stored");
    if (rewriting)
        ending.Also("the central cache's rows are marked not valid until a run completes");
    if (listRemoved)
        ending.Also(
            "the central cache's old record of the releases and OSes it holds was removed (a run "
            "that completes stores it anew)");
    if (files != 0 || sets != 0) {
        ending.Kept("the records of " + std::to_string(sets) +
                    " release(s) and OS(es) as committed; what was being stored was undone");
    } else if (rewriting || listRemoved) {
        // The marking and the removal are committed on their own, before any record is stored.
        std::string committed;
        if (rewriting)
            committed = "the rows marked not valid";
        // With both flags set the two parts are joined by " and "; with this one alone the text
        // starts at "the old record".
        if (listRemoved)
            committed += std::string(rewriting ? " and " : "") +
                         "the old record of the releases and OSes removed";
        ending.Kept(committed + ", as committed; no update file or release record (none was " +
                    "committed; what was being stored was undone)");
    } else {
        // Reached only when both counters are zero and neither flag is set.
        ending.Kept(
            "no record of this run (none was committed; what was being stored was "
            "undone)");
    }
    ending.Next("the next 'upd-host sync-cache' reads the whole cache again and completes it");
    return ending;
}

}  // namespace host
