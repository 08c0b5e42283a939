// host convert-cache: converts the home's central software cache from an old layout (one service
// pack per family folder, regular or staging) into side-by-side service-pack folders under the new
// download model, or moves a staging cache into the regular cache under the old one. On a terminal
// a progress line shows the OS folders carried over so far and the current step; the run ends with
// a summary of what moved, what was skipped and why, and what was removed. With --dry-run nothing
// is changed: the summary says what a run would do.
#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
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

    ConversionReport report(dryRun);
    bool ok = false;
    std::thread worker([&] { ok = upd::layout::convert::ConvertCentralCache(report); });
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    while (!report.finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    if (!ok)
        std::cout << "result: failed (see the log)\n";
    else if (dryRun)
        std::cout << "result: dry run, nothing was changed\n";
    else
        std::cout << "result: converted (or nothing to convert)\n";
    if (!ok) {
        std::cerr << "convert-cache: the conversion failed; the log of the home says why\n";
        return 1;
    }
    return 0;
}

}  // namespace host
