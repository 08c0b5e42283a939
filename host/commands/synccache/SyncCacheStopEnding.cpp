#include "host/commands/synccache/SyncCacheStopEnding.h"

#include <cstdint>
#include <string>

namespace host {
namespace {

// "3 update file(s), 1 of 4 release(s) and OS(es) stored"
std::string Stored(const CacheSyncProgress& progress) {
    return std::to_string(progress.files.load()) + " update file(s), " +
           std::to_string(progress.releasesDone.load()) + " of " +
           std::to_string(progress.releasesTotal.load()) + " release(s) and OS(es) stored";
}

// Told when the summary printed before the lines lacks what the stop did not wait for.
const char* const kSummaryCut =
    "the summary above leaves out what it reads from the database and the cache's folders (the "
    "stop came first)";

// A synchronisation that completed committed all it did, its validity and the remote caches'
// marks included: the stop undid nothing and leaves the next run nothing to complete.
StopEnding AfterCompletion(const CacheSyncProgress& progress, int signal, bool summaryWhole) {
    StopEnding ending("sync-cache", signal);
    ending.Done("", " after the synchronisation completed: everything was committed (" +
                        Stored(progress) + ")");
    if (!summaryWhole)
        ending.Also(kSummaryCut);
    return ending.Kept("every record of this run, as committed (nothing was undone)")
        .Next("the next 'upd-host sync-cache' has nothing of this run to complete");
}

}  // namespace

StopEnding SyncCacheStopEnding(const CacheSyncProgress& progress, int signal, SyncStage stage,
                               bool summaryWhole) {
    if (stage == SyncStage::Completed)
        return AfterCompletion(progress, signal, summaryWhole);
    const uint64_t files = progress.files.load();
    const uint64_t sets = progress.releasesDone.load();
    const bool rewriting = progress.rewriting.load();
    const bool listRemoved = progress.releaseListRemoved.load();
    StopEnding ending("sync-cache", signal);
    if (stage == SyncStage::Failed)
        ending.Done("", " after the synchronisation failed (the log of the home says why), with " +
                            Stored(progress));
    else
        ending.Done("", " after " + Stored(progress));
    if (stage == SyncStage::Failed && !summaryWhole)
        ending.Also(kSummaryCut);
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
        if (listRemoved)
            committed += std::string(rewriting ? " and " : "") +
                         "the old record of the releases and OSes removed";
        ending.Kept(committed + ", as committed; no update file or release record (none was " +
                    "committed; what was being stored was undone)");
    } else {
        ending.Kept(
            "no record of this run (none was committed; what was being stored was "
            "undone)");
    }
    ending.Next("the next 'upd-host sync-cache' reads the whole cache again and completes it");
    return ending;
}

}  // namespace host
