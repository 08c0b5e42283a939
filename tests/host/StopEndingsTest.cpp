// The lines the stopped commands end with, told from what the run did: what was committed, what
// is kept and whether a next run has anything to carry out.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "host/commands/ConvertCacheStopEnding.h"
#include "host/commands/job/JobClients.h"
#include "host/commands/synccache/SyncCacheStopEnding.h"
#include "src/layout/convert/ConversionReport.h"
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

// A run stopped after the synchronisation returned: one that completed committed everything and
// leaves nothing for the next run; one that failed keeps what it committed, as a run stopped in
// its middle does. Each says when the summary above it lacks what the stop did not wait for.
TEST(SyncCacheStopEnding, AfterTheSynchronisationReturnedSaysHowItEnded) {
    const std::string cut =
        "sync-cache: the summary above leaves out what it reads from the database and the cache's "
        "folders (the stop came first)\n";
    const struct {
        host::SyncStage stage;
        bool summaryWhole;
        std::string text;
    } cases[] = {
        {host::SyncStage::Completed, true,
         "sync-cache: stopped (SIGTERM) after the synchronisation completed: everything was "
         "committed (12 update file(s), 4 of 4 release(s) and OS(es) stored)\n"
         "sync-cache: kept: every record of this run, as committed (nothing was undone)\n"
         "sync-cache: the next 'upd-host sync-cache' has nothing of this run to complete\n"},
        {host::SyncStage::Completed, false,
         "sync-cache: stopped (SIGTERM) after the synchronisation completed: everything was "
         "committed (12 update file(s), 4 of 4 release(s) and OS(es) stored)\n" +
             cut +
             "sync-cache: kept: every record of this run, as committed (nothing was undone)\n"
             "sync-cache: the next 'upd-host sync-cache' has nothing of this run to complete\n"},
        {host::SyncStage::Failed, false,
         "sync-cache: stopped (SIGTERM) after the synchronisation failed (the log of the home says "
         "why), with 12 update file(s), 4 of 4 release(s) and OS(es) stored\n" +
             cut +
             "sync-cache: the central cache's rows are marked not valid until a run completes\n"
             "sync-cache: kept: the records of 4 release(s) and OS(es) as committed; what was "
             "being stored was undone\n"
             "sync-cache: the next 'upd-host sync-cache' reads the whole cache again and completes "
             "it\n"},
    };
    for (const auto& c : cases) {
        CacheSyncProgress progress;
        progress.files = 12;
        progress.releasesDone = 4;
        progress.releasesTotal = 4;
        progress.rewriting = true;
        EXPECT_EQ(host::SyncCacheStopEnding(progress, SIGTERM, c.stage, c.summaryWhole).Text(),
                  c.text);
    }
}

// A client whose state had ended keeps it and has nothing for a next run; one whose state had
// not gets the stop recorded (or keeps its state) and is told to run the job again.
TEST(InterruptedClientEnding, TellsTheNextRunOnlyForAClientNotEnded) {
    using Outcome = host::ClientStop::Outcome;
    const std::string also =
        "job 8 win: the job ran in this process and does not go on; what the client started may "
        "still end on the client and be reported (upd-host status --client win shows it)\n";
    const std::string next = "job 8 win: run the job again to carry it out\n";
    // The client's stop is made in the loop from its outcome and state: the case table holds no
    // ClientStop, whose string member g++ 12 at -O3 reports as maybe uninitialized in the table's
    // brace-initialised copies.
    const struct {
        Outcome outcome;
        const char* state;
        std::string text;
    } cases[] = {
        {Outcome::EndedAlready, "updates installed (0x44000020)",
         "job 8 win: install interrupted (Ctrl-C); the client's state had ended already\n"
         "job 8 win: kept: the client's state as the job recorded it: updates installed "
         "(0x44000020)\n"},
        {Outcome::Recorded, "stopped by the operator (0x44000061)",
         "job 8 win: install interrupted (Ctrl-C): recorded as stopped by the operator "
         "(0x44000061) before the job ended\n" +
             also +
             "job 8 win: kept: the client's state as recorded: stopped by the operator "
             "(0x44000061)\n" +
             next},
        {Outcome::NotRecorded, "",
         "job 8 win: install interrupted (Ctrl-C): its state could not be recorded and stays "
         "unset (the log says why)\n" +
             also + "job 8 win: kept: the client's state as it was: unset\n" + next},
    };
    for (const auto& c : cases) {
        const host::ClientStop stop{c.outcome, c.state};
        EXPECT_EQ(host::InterruptedClientEnding(8, "win", "install", SIGINT, stop).Text(), c.text);
    }
}

// A stopped dry run keeps a line as every stopped command does: nothing, for it changed nothing.
TEST(ConvertCacheStopEnding, ADryRunKeepsNothingAndSaysSo) {
    const upd::layout::convert::ConversionReport report(true);
    EXPECT_EQ(host::ConvertCacheStopEnding(report, SIGTERM).Text(),
              "convert-cache: stopped (SIGTERM); a dry run changes nothing: nothing was changed\n"
              "convert-cache: kept: nothing: the cache and the database are as they were\n"
              "convert-cache: the next 'upd-host convert-cache --dry-run' reads the cache again "
              "from the start\n");
}

}  // namespace
