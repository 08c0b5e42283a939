// host sync-cache: synchronises the home's central software cache into the database (content
// rows, update INI records, package listing, validity flags), marks the remote caches out of step
// and recomputes the clients' baselines. On a terminal a progress line shows the update files and
// releases stored so far and the rate; the run ends with a summary table, the release folders it
// left out and what the current download model does not read, each with its reason. Ctrl-C (exit
// status 130) or SIGTERM (143) ends the run at once and says so, as every stopped command does
// (StopEnding.h): what was committed (and only that) stays, and the next run (which reads the
// whole cache again) completes it.
//
// A side whose last download did not complete (its OS folder holds the download's mark,
// IncompleteSideMarker.h) is not recorded; the summary names it ("not recorded").
//
// A cache folder that is missing, unreadable or holds none of the cache layouts (an unmounted
// share, a mistyped path) is refused before anything is written: synchronised, it would empty the
// central cache's rows and leave them marked valid.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/commands/SyncCacheStopEnding.h"
#include "host/console/stop/InterruptWatch.h"
#include "host/console/stop/StopEnding.h"
#include "host/home/CacheFolder.h"
#include "host/home/CacheReleases.h"
#include "host/home/CacheUpdateFiles.h"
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
    out << "sync-cache: " << p.filesRead.load() << " update files read, " << p.files.load()
        << " stored, releases " << p.releasesDone.load() << "/" << p.releasesTotal.load()
        << " done, " << Rate(p.filesRead.load(), seconds) << ", " << std::fixed
        << std::setprecision(1) << seconds << " s";
    return out.str();
}

// The end of a run stopped by `signal`: what it committed, and nothing it had only read. The
// commit gate is taken first (a commit under way ends before) and kept until the process ends,
// so that no commit follows the counters read here. The worker is inside the library's
// synchronisation, which nothing can cut short; each of its transactions is whole or undone when
// the process ends.
[[noreturn]] void EndInterrupted(CacheSyncProgress& progress, int signal) {
    std::unique_lock<std::mutex> gate(progress.CommitGate(), std::try_to_lock);
    if (!gate.owns_lock()) {
        std::cout << "sync-cache: " << StoppedBy(signal)
                  << ": waiting for the commit under way to end\n"
                  << std::flush;
        gate.lock();
    }
    const StopEnding ending = SyncCacheStopEnding(progress, signal);
    ending.PrintAndExit(std::cout);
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

// The update INI records the database holds per release id; none when they cannot be read.
std::map<int, uint64_t> RecordCountsByRelease() {
    std::vector<std::pair<std::string, std::string>> counts;
    std::string why;
    std::map<int, uint64_t> byRelease;
    if (!upd::db::CountUpdateRecordsByRelease(&counts, &why))
        return byRelease;
    for (const auto& [release, count] : counts) {
        try {
            byRelease[std::stoi(release)] = std::stoull(count);
        } catch (const std::exception&) {
            // A release id that is no number has no folder of the cache to be set against.
        }
    }
    return byRelease;
}

// "release 14: 8, release 15: 16" of the counts that are not 0.
std::string ByRelease(const std::vector<std::pair<int, uint64_t>>& counts) {
    std::string text;
    for (const auto& [release, count] : counts)
        if (count > 0)
            text += (text.empty() ? "" : ", ") + std::string("release ") + std::to_string(release) +
                    ": " + std::to_string(count);
    return text;
}

// The rows that account for every update INI file of the cache's QDUpdates folders the run left
// unrecorded, each under its reason, and for every record it took out and did not store again.
// `left` holds the release folders the run skipped or did not read, with their reasons.
std::vector<std::pair<std::string, std::string>> UnrecordedRows(
    const std::vector<ReleaseUpdateFiles>& files, const std::vector<SkippedRelease>& left,
    const std::map<int, uint64_t>& dropped) {
    std::vector<std::pair<std::string, std::string>> rows;
    uint64_t total = 0;
    for (const ReleaseUpdateFiles& release : files) total += release.files;
    rows.push_back({"update files in the cache", std::to_string(total) + " (QDUpdates)"});
    const std::map<int, uint64_t> recorded = RecordCountsByRelease();
    std::vector<std::pair<int, uint64_t>> older;
    std::vector<std::pair<int, uint64_t>> unexplained;
    for (const ReleaseUpdateFiles& release : files) {
        const auto whole = std::find_if(left.begin(), left.end(), [&](const SkippedRelease& s) {
            return s.folder.folder == release.folder.folder;
        });
        if (whole != left.end()) {
            if (release.files > 0)
                rows.push_back({"not recorded", std::to_string(release.files) +
                                                    " update file(s) of release " +
                                                    std::to_string(release.folder.releaseId) +
                                                    ": " + whole->reason});
            continue;
        }
        older.push_back({release.folder.releaseId, release.ofOlderServicePacks});
        const auto stored = recorded.find(release.folder.releaseId);
        const uint64_t held = stored == recorded.end() ? 0 : stored->second;
        const uint64_t expected = release.files - release.ofOlderServicePacks;
        unexplained.push_back({release.folder.releaseId, expected > held ? expected - held : 0});
    }
    uint64_t olderFiles = 0;
    for (const auto& [release, count] : older) olderFiles += count;
    if (olderFiles > 0)
        rows.push_back({"not recorded", std::to_string(olderFiles) +
                                            " update file(s) of service packs below the newest "
                                            "of their OS (" +
                                            ByRelease(older) +
                                            "): only the newest service pack's updates are "
                                            "recorded"});
    uint64_t other = 0;
    for (const auto& [release, count] : unexplained) other += count;
    if (other > 0)
        rows.push_back({"not recorded", std::to_string(other) + " update file(s) (" +
                                            ByRelease(unexplained) +
                                            ") that could not be read (the log says why)"});
    for (const auto& [release, records] : dropped) {
        const int id = release;
        const bool unreadRelease =
            std::any_of(left.begin(), left.end(),
                        [id](const SkippedRelease& s) { return s.folder.releaseId == id; });
        rows.push_back({"dropped", std::to_string(records) + " update record(s) of release " +
                                       std::to_string(release) +
                                       ": taken out with their service pack and not stored "
                                       "again (" +
                                       (unreadRelease ? "the release's update files are not read"
                                                      : "the cache no longer gives them") +
                                       ")"});
    }
    return rows;
}

// The text broken between its words into lines of at most `width` characters, the lines after
// the first indented by `indent` spaces (a summary value below its column).
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
    }
    return out;
}

std::string Fixed(double value, int digits, const char* unit) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << value << unit;
    return s.str();
}

void PrintSummary(const std::string& mode, bool ok, const CacheSyncProgress& p, double seconds,
                  const std::vector<SkippedRelease>& skipped,
                  const std::vector<SkippedRelease>& unread,
                  const std::vector<std::pair<std::string, std::string>>& unrecorded) {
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
    for (const auto& [item, value] : unrecorded)
        std::cout << std::left << std::setw(28) << item << Wrapped(value, 28, 72) << "\n";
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
                EndInterrupted(progress, interrupt.signal());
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
    // Every update file of the cache the run left unrecorded is told with its reason, and every
    // record it took out without storing it again.
    std::vector<std::pair<std::string, std::string>> unrecorded;
    if (ok && chosen->second != SYNC_PACKAGES) {
        std::vector<SkippedRelease> left = skipped;
        left.insert(left.end(), unread.begin(), unread.end());
        unrecorded = UnrecordedRows(UpdateFilesOf(setting.root, ReleaseFoldersOf(setting.root)),
                                    left, progress.Dropped());
    }
    PrintSummary(mode, ok, progress, Seconds(end - start), skipped, unread, unrecorded);
    if (!ok) {
        std::cerr << "sync-cache: the synchronisation failed; the log of the home says why\n";
        return 1;
    }
    return 0;
}

}  // namespace host
