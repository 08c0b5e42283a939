// host download: fetches from the configured download source (see 'download source') into the
// central software cache what the sides need: every side installed in the domain, or those named
// with --side ("SP<n>_<transaction>_R<revision>:<OS id>", comma-separated, on the central
// server's release). With --check-only it only tells what each side still needs. Every file is
// checked against its listed checksum before it enters the cache; a run cut off is resumed by the
// next one. On a terminal a progress line shows the files and bytes fetched, the rate and the
// time left; the run ends with one row per side: the status of its packages, maintenance release
// and updates. With --appliance the appliance OS patches of the domain's appliance clients come
// too, and a line tells what of them was pending, fetched, failed and committed. The sides that
// succeeded are recorded in the cache database; a side that fails (its list, a file) is marked
// and the others are still fetched. With --remove-old-media the service packs of the cache that
// neither the central server, the domain's clients nor this run need are removed with their rows,
// once every side of the run succeeded; a line names each. Exit status 0 when every side (and
// every appliance OS) succeeded, 1 otherwise; a run that fails ends with the status of its first
// failure ("the job ended with status ...").
//
// The appliance line says whether the Windows appliance configuration was committed, and if not
// why (the source does not publish it, its transfer failed, it was refused), and names the Unix
// remote caches that could not be asked for their Unix appliance files; either fails the run.
//
// Ctrl-C (or SIGTERM) ends the run at once, exit status 130 (143), and says how far it came, as
// every stopped command does (StopEnding.h): the files fetched so far (each checked and in place),
// whether anything was recorded, the partial copies of the files in transfer it keeps for the next
// run to resume (those no byte reached are removed), and what the next run does.
//
// One download at a time per home: a run holds "run/download.lock" (HomeRunLock.h) from before
// its check to its end, and a second run is refused (exit 1) with the first one's process id.
// A transfer slower than the speed floor for the stall time (the settings below, printed by
// --help) is cut off; its partial file stays and the next run resumes it. No transfer writes past
// the size the file's list gives, or for a file no list gives the size of, past the size the
// source tells, which may not pass a limit of the settings (--help names it).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/TablePrinter.h"
#include "host/console/stop/InterruptWatch.h"
#include "host/console/stop/StopEnding.h"
#include "host/home/HomeRunLock.h"
#include "platform/base/PrintableText.h"
#include "platform/base/size/ByteSizeText.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/media/NetworkTransferSettings.h"
#include "src/download/retrieval/job/SoftwareDownloadRun.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The form the check's cause uses too, so that its figures and the summary's compare.
std::string Bytes(double bytes) {
    return platform::base::ByteSizeText(bytes);
}

std::string Duration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

// "download: 12 of 40 files, 3.4 MiB, 1.2 MiB/s, 0:00:05 left"; the time left follows the
// files' rate, as the sizes of the files still to come are not known.
std::string ProgressLine(const nPatchDownload::tDownloadRunProgress& p, double seconds) {
    const int phase = p.phase.load();
    if (phase < 2)
        return "download: checking what the cache lacks...";
    const uint64_t files = p.files.load();
    const uint64_t pending = p.pendingFiles.load();
    const uint64_t bytes = p.bytes.load();
    std::ostringstream out;
    out << "download: " << files << " of " << pending << " files, " << Bytes(bytes) << ", "
        << Bytes(seconds > 0 ? bytes / seconds : 0) << "/s";
    if (files > 0 && pending >= files && seconds > 0)
        out << ", " << Duration((pending - files) * seconds / files) << " left";
    return out.str();
}

std::string Status(int64_t status) {
    if (status < 0)
        return "-";
    if (status == 0)
        return "ok";
    char text[24];
    std::snprintf(text, sizeof text, "failed 0x%08llx",
                  static_cast<unsigned long long>(static_cast<uint32_t>(status)));
    return text;
}

// What --help says about the transfer limits, with the defaults the media access keeps.
std::string TransferLimitsNote() {
    using Settings = nPatchDownload::tNetworkTransferSettings;
    namespace names = platform::settings;
    std::ostringstream out;
    out << "Transfers: a file that arrives slower than " << Settings::kDefaultLowSpeedBytesPerSec
        << " bytes a second for " << Settings::kDefaultStallTimeoutMs / 1000
        << " seconds is given up; its partial file stays and the next run resumes it. No "
           "transfer may take longer than "
        << Settings::kDefaultTransferTimeoutMs / 3'600'000
        << " hours. Sizes: a file whose list gives its size may not grow past it, whatever the "
           "source says; any other file may not grow past the size the source tells when "
           "asked, and is not fetched when the source tells more than a limit. The settings "
           "file's ["
        << names::kUpdateFlagsSection << "] values " << names::kDownloadLowSpeedBytesPerSecValue
        << " (bytes a second), " << names::kDownloadStallTimeoutMsValue << " and "
        << names::kDownloadTransferTimeoutMsValue << " (milliseconds) and "
        << names::kDownloadMaxUnlistedFileBytesValue << " (bytes, "
        << Settings::kDefaultMaxUnlistedFileBytes
        << " unless set) change these; a missing value, 0 or one out of range keeps the "
           "default.";
    return out.str();
}

// What became of the Windows appliance configuration: committed only when it was fetched and put
// in place; otherwise why not (a source without it told from a transfer that failed).
std::string ConfigurationText(const nPatchDownload::tApplianceRunResult& a, bool checkOnly) {
    using State = nPatchDownload::eApplianceConfigState;
    const std::string notCommitted = checkOnly ? "" : ", not committed";
    const std::string status = Status(a.config.status);
    switch (a.config.state) {
        case State::kFetched:
            if (checkOnly)
                return "; configuration fetched";
            if (a.commit > 0)
                return "; the commit failed (" + Status(a.commit) + ")";
            return a.commit == 0 ? "; configuration committed" : "; configuration not committed";
        case State::kNotPublished:
            return "; configuration not fetched: the download source does not publish it" +
                   notCommitted;
        case State::kNotFetched:
            return "; configuration not fetched: the transfer failed (" + status + ")" +
                   notCommitted;
        case State::kRefused:
            return "; configuration refused (" + status +
                   "): it does not load or names a file outside the appliance folder, and "
                   "replaced nothing" +
                   notCommitted;
        case State::kNotListed:
            return "; configuration fetched, but the patch files that apply could not be listed (" +
                   status + ")" + notCommitted;
        case State::kLinkInPlace:
            return "; configuration not put in place (" + status +
                   "): a symbolic link is at its name, which the cache never follows nor "
                   "replaces" +
                   notCommitted;
        case State::kNotChecked:
            break;
    }
    return "; configuration not checked" + notCommitted;
}

// What a run stopped by a signal says: how far it came, what it keeps (the partial copies of the
// files in transfer, those no byte reached being removed now) and what the next run does.
StopEnding InterruptedEnding(const nPatchDownload::tDownloadRunProgress& progress, int signal,
                             bool checkOnly) {
    const int phase = progress.phase.load();
    const uint64_t files = progress.files.load();
    StopEnding ending("download", signal);
    nPatchDownload::tDownloadKept kept;
    if (phase < 2) {
        ending.Done("", std::string(" while checking what the cache lacks: nothing was fetched") +
                            (checkOnly ? "" : " or recorded"));
        ending.Kept("nothing (no transfer had started)");
    } else {
        std::ostringstream done;
        done << (phase == 2 ? " while fetching: " : " while recording the result: ");
        if (files == 0)
            done << "none of " << progress.pendingFiles.load() << " file(s) fetched yet";
        else
            done << files << " of " << progress.pendingFiles.load() << " file(s) fetched ("
                 << Bytes(static_cast<double>(progress.bytes.load()))
                 << "), each checked and in its place";
        ending.Done("", done.str());
        ending.Also(phase == 2 ? "no side of this run was recorded in the database"
                               : "what the database took of the result is whole; the rest was "
                                 "not recorded");
        kept = nPatchDownload::KeepPartialCopiesOfStoppedRun();
        std::ostringstream copies;
        if (kept.copies > 0)
            copies << kept.copies << (kept.copies == 1 ? " partial copy (" : " partial copies (")
                   << Bytes(static_cast<double>(kept.bytes))
                   << (kept.copies == 1 ? "), <file>.partial beside the file's place,"
                                        : "), each <file>.partial beside its file's place,")
                   << " for the next run to resume";
        else
            copies << "no partial copy (those no byte reached were removed)";
        ending.Kept(copies.str());
    }
    ending.Next(std::string("the next 'upd-host download' checks the cache again and fetches only "
                            "what is missing") +
                (kept.copies > 0 ? ", resuming the partial copies" : ""));
    return ending;
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// With --remove-old-media, each service-pack folder of the cache and why it went or stayed
// ("download: kept media F: a client of the domain runs it"), then why none went when none did.
void PrintOldMedia(const nPatchDownload::tDownloadRunReport& report, bool asked) {
    std::vector<std::string> told;
    for (const auto& media : report.mediaFolders) {
        std::cout << "download: " << (media.removed ? "removed old media " : "kept media ")
                  << platform::base::PrintableText(media.folder) << ": " << media.reason << "\n";
        if (media.removed)
            told.push_back(media.folder);
    }
    for (const std::string& folder : report.removedMedia)
        if (std::find(told.begin(), told.end(), folder) == told.end())
            std::cout << "download: removed old media " << platform::base::PrintableText(folder)
                      << "\n";
    if (asked && report.removedMedia.empty())
        std::cout << "download: no old media removed"
                  << (report.oldMediaKept.empty() ? "" : ": " + report.oldMediaKept) << "\n";
}

}  // namespace

int RunDownloadSource(const std::vector<std::string>& args);

int RunDownload(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "source")
        return RunDownloadSource(std::vector<std::string>(args.begin() + 1, args.end()));
    HostOptions opts("download",
                     "upd-host download [--check-only] [--side LIST] [--appliance] "
                     "[--remove-old-media]: fetch what the sides need from the download source "
                     "into the software cache ('download source' sets the source)");
    std::string sides;
    opts.Home()
        .Flag("check-only", "only tell what each side still needs")
        .Flag("appliance",
              "also the appliance OS patches of the domain's appliance clients, committed after "
              "the fetch; the check removes local appliance files the configuration no longer "
              "lists")
        .Flag("remove-old-media",
              "also remove the service packs of the cache that neither the central server, the "
              "domain's clients nor this run need, once every side succeeded")
        .Text("side", &sides,
              "the sides, SP<n>_<transaction>_R<revision>:<OS id>, comma-separated (default: "
              "every side installed in the domain)");
    opts.Note(TransferLimitsNote());
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    HomeRunLock lock(home, "download");
    switch (lock.Take()) {
        case HomeRunLock::eResult::kTaken:
            break;
        case HomeRunLock::eResult::kError:
            return opts.Fail(lock.Error(), 1);
        case HomeRunLock::eResult::kHeld:
            return opts.Fail(
                "the home " + home.root.string() + " is being downloaded into" +
                    (lock.Holder().empty() ? std::string() : " by process " + lock.Holder()) +
                    "; one download per home (let that one end first)",
                1);
    }

    nPatchDownload::tDownloadRunOptions options;
    options.sides = Split(sides);
    options.checkOnly = opts.Has("check-only");
    options.appliance = opts.Has("appliance");
    options.removeOldMedia = opts.Has("remove-old-media");
    if (options.checkOnly && options.removeOldMedia)
        return opts.Fail("--remove-old-media needs a fetch; it does nothing with --check-only");
    nPatchDownload::tDownloadRunProgress progress;
    nPatchDownload::tDownloadRunReport report;
    const Clock::time_point start = Clock::now();
    Clock::time_point fetchStart = start;
    {
        // Ctrl-C (and SIGTERM) is taken by the wait below (the run's threads start with the
        // signals blocked), which says how far the run came instead of leaving the operator to
        // guess.
        InterruptWatch interrupt;
        std::future<uint32_t> done = std::async(std::launch::async, [&] {
            return nPatchDownload::RunSoftwareDownload(options, progress, report);
        });
        const bool terminal = isatty(STDOUT_FILENO) == 1;
        bool fetching = false;
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (!fetching && progress.phase.load() >= 2) {
                fetching = true;
                fetchStart = Clock::now();
            }
            if (terminal)
                std::cout << "\r"
                          << ProgressLine(
                                 progress,
                                 std::chrono::duration<double>(Clock::now() - fetchStart).count())
                          << "\033[K" << std::flush;
            if (interrupt.Wait(std::chrono::milliseconds(200))) {
                if (terminal)
                    std::cout << "\r\033[K";
                // The run is inside the library's transfers and database work, which nothing can
                // cut short: what it put in the cache is whole (each file checked, then renamed),
                // and each of its database transactions is committed or undone when the process
                // ends.
                InterruptedEnding(progress, interrupt.signal(), options.checkOnly)
                    .PrintAndExit(std::cout);
            }
        }
        done.get();
        if (terminal)
            std::cout << "\r\033[K" << std::flush;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!report.error.empty()) {
        std::cerr << "download: " << report.error << "\n";
        return 1;
    }
    TablePrinter table;
    table.Column("side")
        .Column("os")
        .Column("pending", TablePrinter::Align::Right)
        .Column("fetched", TablePrinter::Align::Right)
        .Column("packages")
        .Column("maintenance release")
        .Column("updates")
        .Column("result");
    bool allOk = report.status == 0;
    for (const auto& side : report.sides) {
        allOk = allOk && side.succeeded;
        table.Row({side.version + ":" + std::to_string(side.osId),
                   platform::base::PrintableText(side.osName), std::to_string(side.pendingFiles),
                   std::to_string(side.fetchedFiles), Status(side.packages), Status(side.cuPacks),
                   Status(side.updates), side.succeeded ? "ok" : "failed"});
    }
    table.Print(std::cout);
    if (options.appliance) {
        const auto& a = report.appliance;
        const auto names = [](const std::vector<std::string>& list) {
            std::string text;
            for (const std::string& name : list)
                text += (text.empty() ? "" : ", ") + platform::base::PrintableText(name);
            return text;
        };
        const std::string failed = names(a.failedOSes);
        const std::string caches = names(a.cachesNotServed);
        allOk = allOk && a.failedOSes.empty() && a.cachesNotServed.empty() && a.commit <= 0 &&
                a.config.state == nPatchDownload::eApplianceConfigState::kFetched;
        std::cout << "appliance: " << a.pendingFiles << " files pending"
                  << (options.checkOnly ? "" : ", " + std::to_string(a.fetchedFiles) + " fetched")
                  << (failed.empty() ? "" : "; failed: " + failed)
                  << (caches.empty() ? ""
                                     : "; remote caches not asked for their Unix files: " + caches)
                  << ConfigurationText(a, options.checkOnly) << "\n";
    }
    PrintOldMedia(report, options.removeOldMedia);
    std::cout << "download: " << (options.checkOnly ? "checked " : "fetched ")
              << (options.checkOnly ? progress.pendingFiles.load() : progress.files.load())
              << (options.checkOnly ? " files pending, " : " files, ")
              << Bytes(static_cast<double>(progress.bytes.load())) << " in " << Duration(seconds)
              << (allOk                  ? ""
                  : report.sides.empty() ? "; the run failed, no side checked (the log says why)"
                                         : "; some sides failed (the log says why)")
              << "\n";
    // Every run that failed says with what, be it a step of the job or a side.
    if (!allOk)
        std::cerr << "download: the job ended with status 0x" << std::hex
                  << nPatchDownload::DownloadRunFailure(report) << std::dec
                  << " (the log says why)\n";
    return allOk ? 0 : 1;
}

}  // namespace host
