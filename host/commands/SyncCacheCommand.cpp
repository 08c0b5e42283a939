// host sync-cache: synchronises the home's central software cache into the database (content
// rows, update INI records, package listing, validity flags), marks the remote caches out of step
// and recomputes the clients' baselines. On a terminal a progress line shows the update files and
// releases stored so far and the rate; the run ends with a summary table.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "host/HomeLayout.h"
#include "host/HostOptions.h"
#include "host/commands/Commands.h"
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

std::string Rate(uint64_t files, double seconds) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << (seconds > 0 ? files / seconds : 0.0)
        << " files/s";
    return out.str();
}

std::string ProgressLine(const CacheSyncProgress& p, double seconds) {
    std::ostringstream out;
    out << "sync-cache: " << p.files.load() << " update files, releases " << p.releasesDone.load()
        << "/" << p.releasesTotal.load() << " done, " << Rate(p.files.load(), seconds) << ", "
        << std::fixed << std::setprecision(1) << seconds << " s";
    return out.str();
}

void PrintSummary(const std::string& mode, bool ok, const CacheSyncProgress& p, double seconds) {
    const std::pair<std::string, std::string> rows[] = {
        {"mode", mode},
        {"result", ok ? "synchronised" : "failed (see the log)"},
        {"update files stored", std::to_string(p.files.load())},
        {"releases and OSes stored",
         std::to_string(p.releasesDone.load()) + " of " + std::to_string(p.releasesTotal.load())},
        {"elapsed",
         [&] {
             std::ostringstream s;
             s << std::fixed << std::setprecision(2) << seconds << " s";
             return s.str();
         }()},
        {"rate", Rate(p.files.load(), seconds)},
    };
    std::cout << std::left << std::setw(28) << "item"
              << "value\n";
    for (const auto& [item, value] : rows)
        std::cout << std::left << std::setw(28) << item << value << "\n";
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

    CacheSyncProgress progress;
    bool ok = false;
    const Clock::time_point start = Clock::now();
    {
        CQDPatchesUpdateDBServer server;
        server.SetCacheSyncProgress(&progress);
        std::thread worker([&] { ok = server.SyncCacheAndDB(true, chosen->second, true, true); });
        const bool terminal = isatty(STDOUT_FILENO) == 1;
        while (!progress.finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (terminal)
                std::cout << "\r" << ProgressLine(progress, Seconds(Clock::now() - start))
                          << "\033[K" << std::flush;
        }
        worker.join();
        if (terminal)
            std::cout << "\r\033[K" << std::flush;
    }
    PrintSummary(mode, ok, progress, Seconds(Clock::now() - start));
    if (!ok) {
        std::cerr << "sync-cache: the synchronisation failed; the log of the home says why\n";
        return 1;
    }
    return 0;
}

}  // namespace host
