// host convert-cache: converts the home's central software cache from an old layout (one service
// pack per family folder, regular or staging) into side-by-side service-pack folders under the new
// download model, or moves a staging cache into the regular cache under the old one. On a terminal
// a progress line shows the OS folders carried over so far and the current step; the run ends with
// a summary of what moved, what was skipped and why, and what was removed, and says whether it
// converted or found nothing to convert. With --dry-run nothing is changed: the summary says what
// a run would do. Ctrl-C (exit status 130) or SIGTERM (143) ends the run at once and says what it
// finished, what it leaves in the cache (its journal, copies under way) and what the next run does
// with them, as every stopped command does (StopEnding.h).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/commands/ConvertCacheStopEnding.h"
#include "host/console/stop/InterruptWatch.h"
#include "host/console/stop/StopEnding.h"
#include "platform/log/ErrorTrail.h"
#include "src/layout/convert/ConversionReport.h"

namespace host {
namespace {

using upd::layout::convert::ConversionEntry;
using upd::layout::convert::ConversionReport;

void PrintSection(const char* title, const std::vector<ConversionEntry>& entries) {
    std::cout << title << " (" << entries.size() << ")\n";
    for (const ConversionEntry& e : entries)
        std::cout << "  " << e.what << "\n      " << e.detail << "\n";
}

}  // namespace

int RunConvertCache(const std::vector<std::string>& args) {
    HostOptions opts(
        "convert-cache",
        "upd-host convert-cache: convert the home's software cache from an old layout");
    opts.Home().Flag("dry-run", "say what the conversion would do and change nothing");
    if (auto exit = opts.Parse(args))
        return *exit;
    // A dry run only reads: it works on a home the user may only read.
    const bool dryRun = opts.Has("dry-run");
    HomeLayout home;
    if (auto exit = opts.OpenHome(dryRun ? HomeUse::ReadOnly : HomeUse::ReadWrite, &home))
        return *exit;

    // Ctrl-C is taken by the wait below (the worker starts with the signal blocked), which says
    // how the run ended instead of leaving the operator to guess.
    InterruptWatch interrupt;
    const platform::log::ErrorTrail trail;
    ConversionReport report(dryRun);
    bool ok = false;
    std::thread worker([&] { ok = upd::layout::convert::ConvertCentralCache(report); });
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    while (!report.finished) {
        if (interrupt.Wait(std::chrono::milliseconds(200))) {
            if (terminal)
                std::cout << "\r\033[K";
            // The conversion cannot be cut short from here; every step of it leaves the cache
            // whole when the process ends, and the next run carries on from what is on the disk.
            // The place gate is taken first (an OS folder being put in place gets there and is
            // counted before) and kept until the process ends, so that no folder is placed after
            // the count read here.
            std::unique_lock<std::mutex> gate(report.PlaceGate(), std::try_to_lock);
            if (!gate.owns_lock()) {
                std::cout << "convert-cache: " << StoppedBy(interrupt.signal())
                          << ": waiting for the OS folder being put in place\n"
                          << std::flush;
                gate.lock();
            }
            ConvertCacheStopEnding(report, interrupt.signal()).PrintAndExit(std::cout);
        }
        if (terminal)
            std::cout << "\rconvert-cache: " << report.foldersDone.load() << "/"
                      << report.foldersTotal.load() << " OS folders, " << report.Step() << "\033[K"
                      << std::flush;
    }
    worker.join();
    if (terminal)
        std::cout << "\r\033[K" << std::flush;

    std::cout << (dryRun ? "dry run: nothing was changed\n" : "");
    PrintSection(dryRun ? "would move" : "moved", report.MovedList());
    PrintSection(dryRun ? "would skip" : "skipped", report.SkippedList());
    PrintSection(dryRun ? "would remove" : "removed", report.RemovedList());
    if (!ok) {
        std::cout << "result: failed (see the log)\n" << std::flush;
        const std::string why = report.FailureReason();
        // A cause the conversion recorded where it failed is told after this, as for every
        // command (host/console/failure/FailureCause.h); a reason of the report's own is the cause.
        if (why.empty() && trail.Cause())
            return 1;
        return opts.FailSeeLog(why.empty() ? "the conversion failed"
                                           : "the conversion failed: " + why);
    }
    if (dryRun)
        std::cout << "result: dry run, nothing was changed\n";
    else if (report.Changed())
        std::cout << "result: converted (" << report.MovedList().size() << " moved, "
                  << report.RemovedList().size() << " removed, " << report.sidesRecorded.load()
                  << " side(s) recorded)\n";
    else
        std::cout << "result: nothing to convert (nothing was changed)\n";
    return 0;
}

}  // namespace host
