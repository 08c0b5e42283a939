// host sync-cache: synchronises the home's central software cache into the database (content
// rows, update INI records, package listing, validity flags), marks the remote caches out of step
// and recomputes the clients' baselines. On a terminal a progress line shows the update files and
// releases stored so far and the rate; the run ends with a summary table, the release folders it
// left out and what the current download model does not read, each with its reason. Ctrl-C ends
// the run at once and says so: what was committed stays, and the next run (which reads the whole
// cache again) completes it.
//
// A side whose last download did not complete (its OS folder holds the download's mark,
// IncompleteSideMarker.h) is not recorded; the summary names it ("not recorded").
//
// A cache folder that is missing, unreadable or holds none of the cache layouts (an unmounted
// share, a mistyped path) is refused before anything is written: synchronised, it would empty the
// central cache's rows and leave them marked valid.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/InterruptWatch.h"
#include "host/home/CacheFolder.h"
#include "host/home/CacheReleases.h"
#include "platform/base/PrintableText.h"
#include "platform/base/ReleaseLayout.h"
#include "src/db/operator/CatalogueListings.h"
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

// The release ids one listing reads; none when it cannot be read.
std::set<int> ReleaseIds(bool (*read)(std::vector<int64_t>*, std::string*)) {
    std::vector<int64_t> listed;
    std::string why;
    std::set<int> ids;
    if (read(&listed, &why))
        for (const int64_t id : listed) ids.insert(static_cast<int>(id));
    return ids;
}

// The update INI records the database holds per release: "14: 12, 15: 24".
std::string RecordsByRelease() {
    std::vector<std::pair<std::string, std::string>> counts;
    std::string why;
    if (!upd::db::CountUpdateRecordsByRelease(&counts, &why))
        return "(cannot be read: " + why + ")";
    std::string text;
    for (const auto& [release, count] : counts)
        text += (text.empty() ? "" : ", ") + release + ": " + count;
    return text.empty() ? "none" : text;
}

std::string Fixed(double value, int digits, const char* unit) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << value << unit;
    return s.str();
}

void PrintSummary(const std::string& mode, bool ok, const CacheSyncProgress& p, double seconds,
                  const std::vector<SkippedRelease>& skipped,
                  const std::vector<SkippedRelease>& unread) {
    const std::vector<std::string> incomplete = p.IncompleteSides();
    std::string result = ok ? "synchronised" : "failed (see the log)";
    if (ok && !skipped.empty())
        result += ", " + std::to_string(skipped.size()) + " release folder(s) skipped";
    if (ok && !incomplete.empty())
        result += ", " + std::to_string(incomplete.size()) + " side(s) not recorded";
    const std::pair<std::string, std::string> rows[] = {
        {"mode", mode},
        {"result", result},
        {"update files stored", std::to_string(p.files.load())},
        {"releases and OSes stored",
         std::to_string(p.releasesDone.load()) + " of " + std::to_string(p.releasesTotal.load())},
        {"update records by release", RecordsByRelease()},
        {"elapsed", Fixed(seconds, 2, " s")},
        {"rate", Rate(p.files.load(), seconds)},
    };
    std::cout << std::left << std::setw(28) << "item"
              << "value\n";
    for (const auto& [item, value] : rows)
        std::cout << std::left << std::setw(28) << item << value << "\n";
    for (const SkippedRelease& s : skipped)
        std::cout << std::left << std::setw(28) << "skipped"
                  << "release " << s.folder.releaseId << " ("
                  << platform::base::PrintableText(s.folder.folder) << "): " << s.reason << "\n";
    // A side a download left incomplete: its files are there in part, kept for the next run.
    for (const std::string& side : incomplete)
        std::cout << std::left << std::setw(28) << "not recorded"
                  << platform::base::PrintableText(side)
                  << ": its last download did not complete; a download that completes it lets "
                     "the next sync record it\n";
    for (const SkippedRelease& s : unread)
        std::cout << std::left << std::setw(28) << "not read"
                  << "release " << s.folder.releaseId << " ("
                  << platform::base::PrintableText(s.folder.folder) << "): " << s.reason << "\n";
    for (const SkippedRelease& s : unread) {
        if (s.folder.releaseId == platform::base::kLastQDUpdatesRelease) {
            std::cout << "sync-cache: the new download model reads the update INI files of release "
                      << s.folder.releaseId << " only when a\n            QDUpdates release holds "
                      << "a service pack; the old model reads them without one\n";
            break;
        }
    }
    for (const SkippedRelease& s : skipped) {
        if (s.folder.sideBySide && s.reason.find("new download model") != std::string::npos) {
            std::cout << "sync-cache: to read side-by-side media, run 'upd-host settings set "
                         "\"Use New Download\" 1'\n            and sync again\n";
            break;
        }
    }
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

    // Ctrl-C is taken by the wait below (the worker starts with the signal blocked), which says
    // how the run ended instead of leaving the operator to guess.
    InterruptWatch interrupt;
    CacheSyncProgress progress;
    bool ok = false;
    // The run's own time, from its start to its return: the rate is measured on it, not on the
    // progress line's redraws.
    const Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    {
        CQDPatchesUpdateDBServer server;
        server.SetCacheSyncProgress(&progress);
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread worker([&] {
            ok = server.SyncCacheAndDB(true, chosen->second, true, true);
            end = Clock::now();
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
                std::cout << "sync-cache: interrupted (Ctrl-C) after " << progress.files.load()
                          << " update file(s), " << progress.releasesDone.load() << " of "
                          << progress.releasesTotal.load() << " release(s) and OS(es) stored\n"
                          << "sync-cache: the next 'upd-host sync-cache' reads the whole cache "
                             "again and completes it\n"
                          << std::flush;
                // The worker is inside the library's synchronisation, which nothing can cut
                // short; each of its transactions is whole or undone when the process ends.
                std::_Exit(130);
            }
        }
        worker.join();
        if (terminal)
            std::cout << "\r\033[K" << std::flush;
    }
    std::vector<SkippedRelease> skipped;
    const std::set<int> stored =
        ok ? ReleaseIds(&upd::db::ReadCentralCacheReleaseIds) : std::set<int>();
    if (ok && chosen->second != SYNC_PACKAGES && chosen->second != SYNC_HOTFIXES_ONLY) {
        const std::set<int> served = ReleaseIds(&upd::db::ReadCatalogueReleaseIds);
        skipped =
            SkippedReleases(ReleaseFoldersOf(setting.root), stored, served, setting.newDownload);
    }
    std::vector<SkippedRelease> unread;
    if (ok && chosen->second != SYNC_PACKAGES)
        unread = UnreadUnderDownloadModel(ReleaseFoldersOf(setting.root), skipped, stored,
                                          setting.newDownload);
    PrintSummary(mode, ok, progress, Seconds(end - start), skipped, unread);
    if (!ok) {
        std::cerr << "sync-cache: the synchronisation failed; the log of the home says why\n";
        return 1;
    }
    return 0;
}

}  // namespace host
