// The lines the stopped commands end with, told from what the run did: what was committed, what
// is kept and whether a next run has anything to carry out.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "host/commands/SyncCacheStopEnding.h"
#include "src/server/CacheSyncProgress.h"

namespace {

// A run stopped before any record was committed: what it did commit (the rows marked not valid,
// the old record of the releases and OSes removed) is told as kept, not "no record of this run".
TEST(SyncCacheStopEnding, SaysWhatWasCommittedBeforeAnyRecord) {
    const std::string first =
        "sync-cache: interrupted (Ctrl-C) after 0 update file(s), 0 of 4 "
        "release(s) and OS(es) stored\n";
    const std::string marked =
        "sync-cache: the central cache's rows are marked not valid until a run completes\n";
    const std::string removed =
        "sync-cache: the central cache's old record of the releases and OSes it holds was "
        "removed (a run that completes stores it anew)\n";
    const std::string next =
        "sync-cache: the next 'upd-host sync-cache' reads the whole cache again and completes it\n";
    const struct {
        bool rewriting;
        bool removed;
        std::string text;
    } cases[] = {
        {false, false,
         first +
             "sync-cache: kept: no record of this run (none was committed; what was being stored "
             "was undone)\n" +
             next},
        {true, false,
         first + marked +
             "sync-cache: kept: the rows marked not valid, as committed; no update file or "
             "release record (none was committed; what was being stored was undone)\n" +
             next},
        {true, true,
         first + marked + removed +
             "sync-cache: kept: the rows marked not valid and the old record of the releases and "
             "OSes removed, as committed; no update file or release record (none was committed; "
             "what was being stored was undone)\n" +
             next},
        {false, true,
         first + removed +
             "sync-cache: kept: the old record of the releases and OSes removed, as committed; no "
             "update file or release record (none was committed; what was being stored was "
             "undone)\n" +
             next},
    };
    for (const auto& c : cases) {
        CacheSyncProgress progress;
        progress.releasesTotal = 4;
        progress.rewriting = c.rewriting;
        progress.releaseListRemoved = c.removed;
        EXPECT_EQ(host::SyncCacheStopEnding(progress, SIGINT).Text(), c.text);
    }
}

}  // namespace
