// host sync-cache: synchronises the home's central software cache into the database (content
// rows, update INI records, package listing, validity flags), marks the remote caches out of step
// and recomputes the clients' baselines. On a terminal a progress line shows the update files and
// releases stored so far and the rate; the run ends with a summary table, the release folders it
// left out and what the current download model does not read, each with its reason
// (SyncCacheSummary.h). Ctrl-C (exit status 130) or SIGTERM (143) ends the run at once and says
// so, as every stopped command does (StopEnding.h): what was committed (and only that) stays, and
// the next run (which reads the whole cache again) completes it. A stop that comes after the
// synchronisation returned, while its summary is read or printed, ends the run the same way: the
// summary (what of it was read) is printed, then that everything was committed.
//
// A side whose last download did not complete (its OS folder holds the download's mark,
// IncompleteSideMarker.h) is not recorded; the summary names it ("not recorded").
//
// A cache folder that is missing, unreadable or holds none of the cache layouts (an unmounted
// share, a mistyped path) is refused before anything is written: synchronised, it would empty the
// central cache's rows and leave them marked valid.
#include <unistd.h>

#include <chrono>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/commands/synccache/SyncCacheStopEnding.h"
#include "host/commands/synccache/SyncCacheSummary.h"
#include "host/console/stop/InterruptWatch.h"
#include "host/console/stop/StopEnding.h"
#include "host/home/CacheFolder.h"
#include "platform/log/EvDebug.h"
#include "src/db/operator/OperatorSettings.h"
#include "src/server/CacheSyncProgress.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, SyncUpMode> kModes = {
    {"updates", SYNC_UPDATES},
    {"packages", SYNC_PACKAGES},
    {"both", SYNC_UPDATES_AND_PACKAGES},
    {"hotfixes", SYNC_HOTFIXES_ONLY},
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string ProgressLine(const CacheSyncProgress& p, double seconds) {
    std::ostringstream out;
    out << "sync-cache: " << p.filesRead.load() << " update files read, " << p.files.load()
        << " stored, releases " << p.releasesDone.load() << "/" << p.releasesTotal.load()
        << " done, " << FilesPerSecond(p.filesRead.load(), seconds) << ", " << std::fixed
        << std::setprecision(1) << seconds << " s";
    return out.str();
}

// What the database says about the cache the synchronisation reads.
struct CacheSetting {
    std::string root;          // "Patch Directory"
    bool newDownload = false;  // "Use New Download" is set and not 0
};

std::optional<std::string> ReadCacheSetting(CacheSetting& setting) {
    std::string why;
    if (!upd::db::ReadCacheSettings(&setting.root, &setting.newDownload, &why))
        return "cannot read the cache settings: " + why;
    if (setting.root.empty())
        return std::string(
            "the database names no central cache folder (\"Patch Directory\"; "
            "'upd-host init --force' sets it)");
    return std::nullopt;
}

// The end of a run stopped by `signal` after the synchronisation returned: all it did is committed
// or undone already, and nothing more will be. The part of the summary the progress tells is
// printed (the whole summary was, when `printed`), then how the run ended.
[[noreturn]] void EndAfterSync(const SyncCacheSummary& summary, const CacheSyncProgress& progress,
                               const SyncCacheRun& run, int signal, bool printed) {
    if (!printed)
        summary.PrintProgressPart(std::cout);
    SyncCacheStopEnding(progress, signal, run.ok ? SyncStage::Completed : SyncStage::Failed,
                        printed)
        .PrintAndExit(std::cout);
}

// The end of a run stopped by `signal` while the synchronisation ran: what it committed, and
// nothing it had only read. The commit gate is taken first (a commit under way ends before) and
// kept until the process ends, so that no commit follows the counters read here. The worker is
// inside the library's synchronisation, which nothing can cut short; each of its transactions is
// whole or undone when the process ends. A synchronisation that has returned meanwhile (`done`
// is ready, `run` says how it ended) is told as one that returned.
[[noreturn]] void EndInterrupted(CacheSyncProgress& progress, int signal,
                                 const std::future<void>& done, const SyncCacheRun& run) {
    std::unique_lock<std::mutex> gate(progress.CommitGate(), std::try_to_lock);
    if (!gate.owns_lock()) {
        std::cout << "sync-cache: " << StoppedBy(signal)
                  << ": waiting for the commit under way to end\n"
                  << std::flush;
        gate.lock();
    }
    if (done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
        EndAfterSync(SyncCacheSummary(run, progress), progress, run, signal, false);
    SyncCacheStopEnding(progress, signal).PrintAndExit(std::cout);
}

}  // namespace

int RunSyncCache(const std::vector<std::string>& args) {
    HostOptions opts(
        "sync-cache",
        "upd-host sync-cache: synchronise the home's software cache into the database");
    std::string mode = "updates";
    opts.Home().Text("mode", &mode,
                     "what to synchronise: updates (default), packages, both or hotfixes");
    if (auto exit = opts.Parse(args))
        return *exit;
    const auto chosen = kModes.find(mode);
    if (chosen == kModes.end())
        return opts.Fail("unknown mode '" + mode + "' (updates, packages, both or hotfixes)");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    CacheSetting setting;
    if (auto why = ReadCacheSetting(setting))
        return opts.Fail(*why, 1);
    if (auto why = WhyNotASoftwareCache(setting.root))
        return opts.Fail(*why + "; nothing was synchronised", 1);

    // Ctrl-C is taken by the waits below (the worker and the summary's reader start with the
    // signal blocked) until the process ends, which says how the run ended instead of leaving the
    // operator to guess or losing what was printed.
    InterruptWatch interrupt;
    CacheSyncProgress progress;
    SyncCacheRun run{mode, chosen->second, false, 0, setting.root, setting.newDownload};
    // The run's own time, from its start to its return: the rate is measured on it, not on the
    // progress line's redraws.
    const Clock::time_point start = Clock::now();
    {
        CQDPatchesUpdateDBServer server;
        server.SetCacheSyncProgress(&progress);
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread worker([&] {
            run.ok = server.SyncCacheAndDB(true, chosen->second, true, true);
            run.seconds = Seconds(Clock::now() - start);
            finished.set_value();
        });
        const bool terminal = isatty(STDOUT_FILENO) == 1;
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (terminal)
                std::cout << "\r" << ProgressLine(progress, Seconds(Clock::now() - start))
                          << "\033[K" << std::flush;
            if (interrupt.Wait(std::chrono::milliseconds(100))) {
                if (terminal)
                    std::cout << "\r\033[K";
                EndInterrupted(progress, interrupt.signal(), done, run);
            }
        }
        worker.join();
        if (terminal)
            std::cout << "\r\033[K" << std::flush;
    }
    // All the synchronisation did is committed. The rest of the summary is read from the
    // database and the cache's folders, which a slow database or a large cache makes long: on a
    // thread of its own, so that a stop meanwhile is told at once.
    EvDebug().DebugLvl("RunSyncCache", 1, "The synchronisation %s; reading the summary",
                       run.ok ? "completed" : "failed");
    SyncCacheSummary summary(run, progress);
    std::promise<void> gathered;
    std::future<void> read = gathered.get_future();
    std::thread reader([&] {
        summary.Gather();
        gathered.set_value();
    });
    while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (interrupt.Wait(std::chrono::milliseconds(10)))
            EndAfterSync(summary, progress, run, interrupt.signal(), false);
    }
    reader.join();
    summary.Print(std::cout);
    if (!run.ok)
        std::cerr << "sync-cache: the synchronisation failed; the log of the home says why\n";
    // A stop that came while the summary was printed is told after it, rather than ending the
    // process when the watch ends.
    if (interrupt.Wait(std::chrono::milliseconds(0)))
        EndAfterSync(summary, progress, run, interrupt.signal(), true);
    return run.ok ? 0 : 1;
}

}  // namespace host
