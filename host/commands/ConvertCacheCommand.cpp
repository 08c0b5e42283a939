// host convert-cache: converts the home's central software cache from an old layout (one service
// pack per family folder, regular or staging) into side-by-side service-pack folders under the new
// download model, or moves a staging cache into the regular cache under the old one. On a terminal
// a progress line shows the OS folders carried over so far and the current step; the run ends with
// a summary of what moved, what was skipped and why, and what was removed, and says whether it
// converted or found nothing to convert. With --dry-run nothing is changed: the summary says what
// a run would do. Ctrl-C ends the run at once and says what it finished, what it leaves in the
// cache (its journal, copies under way) and what the next run does with them.
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/InterruptWatch.h"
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

// What a run stopped by `signal` finished, what it leaves for the next run and what that run does.
void PrintInterrupted(const ConversionReport& report, int signal) {
    const char* lead = "convert-cache: ";
    const char* how = signal == SIGTERM ? "stopped (SIGTERM)" : "interrupted (Ctrl-C)";
    if (report.DryRun()) {
        std::cout << lead << how << "; a dry run changes nothing: nothing was "
                  << "changed\n"
                  << std::flush;
        return;
    }
    std::cout << lead << how << " after carrying over " << report.foldersDone.load() << " of "
              << report.foldersTotal.load() << " OS folder(s) and removing "
              << report.RemovedList().size() << " folder(s)";
    const std::string step = report.Step();
    if (!step.empty())
        std::cout << "; it was " << step;
    std::cout << "\n";
    const std::string journal = report.Journal();
    const std::vector<std::string> copies = report.CopiesUnderWay(10);
    if (journal.empty() && copies.empty()) {
        std::cout << lead << "kept: nothing of its own; no source folder was removed before "
                  << "all it holds was carried over\n";
    } else {
        if (!journal.empty())
            std::cout << lead << "kept: " << journal << ", which says what is being converted\n";
        for (const std::string& copy : copies)
            std::cout << lead << "kept: " << copy << " (a copy or removal under way)\n";
    }
    std::cout << lead << "the next 'upd-host convert-cache' removes the copies under way and "
              << "carries on from where this run stopped; every source folder stays until all "
              << "it holds was carried over\n"
              << std::flush;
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
    ConversionReport report(dryRun);
    bool ok = false;
    std::thread worker([&] { ok = upd::layout::convert::ConvertCentralCache(report); });
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    while (!report.finished) {
        if (interrupt.Wait(std::chrono::milliseconds(200))) {
            if (terminal)
                std::cout << "\r\033[K";
            PrintInterrupted(report, interrupt.signal());
            // The conversion cannot be cut short from here; every step of it leaves the cache
            // whole when the process ends, and the next run carries on from what is on the disk.
            // Exit status 130 for Ctrl-C, 143 for SIGTERM.
            std::_Exit(128 + interrupt.signal());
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
