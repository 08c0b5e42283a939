// host agent baseline NAME and host agent sync [NAME]: run the remote caches' sync-up from the
// command line. baseline asks the remote cache of NAME how far it is from the central cache and
// records its in-sync state, or, for a remote cache that downloads by itself, tells it to fetch its
// media from the content delivery network and follows that download until the cache reported its
// outcome (the poller once the run is over; the run is a job of its own); sync brings the remote
// cache of NAME (or every remote cache) in step with the central cache. Both print the outcome
// (with the reason of a failure on the first line), what each remote cache answered or why it
// failed, and then each remote cache's resulting state, with a line on a terminal while a sync runs
// (the requests answered so far and the files their answers counted, with the rate) and its time at
// the end; they exit 1 when the run or any remote cache of it failed.
#include <chrono>
#include <cstdint>
#include <future>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/PeerAddress.h"
#include "host/console/Progress.h"
#include "host/console/TablePrinter.h"
#include "host/home/ClientLookup.h"
#include "host/home/HomeDatabase.h"
#include "platform/base/PrintableText.h"
#include "platform/net/QdsAddress.h"
#include "platform/suite/jobs/EvTask.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/contentdelivery/PollAkamaiDownloadStatus.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/operator/JobRecords.h"
#include "src/db/operator/OperatorSettings.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

using platform::base::PrintableText;

// Opens the home and finds the update agent row of the remote cache held by the client NAME;
// an exit status (after one line on standard error) when either fails.
std::optional<int> OpenHomeForAgent(const HostOptions& opts, HomeLayout* home,
                                    const std::string& name, int64_t* agentId) {
    const ClientLookup lookup{
        .kind = upd::db::ClientByName::RemoteCacheAgent,
        .readFailure = "cannot read the update agents",
        .missing = "'" + PrintableText(name) +
                   "' holds no remote cache (see 'upd-host status' for the caches)"};
    return OpenHomeForClient(opts, HomeUse::ReadWrite, home, name, lookup, agentId);
}

// The way the run reaches the remote caches, from --direct and --peer; an exit status (after one
// line on standard error) when --peer is not HOST:PORT or is given without a cache's name.
std::optional<int> ReadRoute(const HostOptions& opts, const std::string& peer,
                             const std::string& name, SyncupRoute& route) {
    route.direct = opts.Has("direct") || !peer.empty();
    if (peer.empty())
        return std::nullopt;
    if (name.empty())
        return opts.Fail("--peer names one remote cache's address: name the cache too");
    if (!SplitPeer(peer, route.peerHost, route.peerPort))
        return opts.Fail("--peer takes HOST:PORT, not '" + PrintableText(peer) + "'");
    return std::nullopt;
}

// "HOST:PORT" ("[HOST]:PORT" for an IPv6 literal).
std::string HostAndPort(const std::string& hostName, const std::string& port) {
    const std::string shown = PrintableText(hostName);
    return (hostName.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" + port;
}

// Where the requests of a run that is not direct go: the central server's own session service at
// the address and port its client row records (the port the system's default when none is set),
// as the run reads them for each request.
std::string CentralServiceRoute() {
    const std::string service = "through the central server's own session service";
    std::string why;
    const auto db = OpenHomeDatabase(&why);
    upd::db::CentralAddress address;
    if (!db || !upd::db::ReadCentralAddress(*db, &address, &why))
        return service + ", whose address cannot be read: " + PrintableText(why);
    if (address.hostName.empty())
        return service +
               ", whose address is not set (upd-host settings set \"central address\" "
               "HOST)";
    const int64_t port = address.port > 0 ? address.port : platform::net::kQdsDefaultPort;
    return service + " at " + HostAndPort(address.hostName, std::to_string(port));
}

// How the run reached the remote caches, for the operator who compares its counts.
void PrintRoute(const SyncupRoute& route) {
    std::cout << "agent: requests sent "
              << (!route.peerHost.empty()
                      ? "to the remote cache at " + HostAndPort(route.peerHost, route.peerPort)
                  : route.direct
                      ? std::string("to each remote cache at its recorded address (upd-host "
                                    "client address)")
                      : CentralServiceRoute())
              << "\n";
}

// Each remote cache's state after the run (only NAME's when a name is given).
bool PrintAgents(const std::string& name) {
    std::vector<upd::db::RemoteCacheState> caches;
    std::string why;
    if (!upd::db::ReadRemoteCacheStates(name, &caches, &why)) {
        std::cerr << "agent: cannot read the update agents: " << why << "\n";
        return false;
    }
    TablePrinter table;
    table.Column("agent", TablePrinter::Align::Right)
        .Column("cache of", TablePrinter::Align::Left, 16)
        .Column("enabled")
        .Column("auto sync")
        .Column("in-sync state");
    for (const upd::db::RemoteCacheState& cache : caches) {
        table.Row({std::to_string(cache.agentId), PrintableText(cache.clientName),
                   cache.enabled ? "yes" : "no", cache.autoSync ? "yes" : "no",
                   QDUpdateAgent::GetBaselineStatusName(cache.inSyncState)});
    }
    table.Print(std::cout);
    std::cout.flush();
    return true;
}

// The first reason a cache of the run failed, as "<cache>: <reason>"; empty when none did.
std::string FirstFailure(const SyncupReport& report) {
    for (const SyncupCacheOutcome& cache : report) {
        if (cache.failed)
            return cache.clientName + ": " +
                   (cache.reasons.empty() ? std::string("failed") : cache.reasons.front());
    }
    return "";
}

// One line (or one per failure) for a cache of the run.
void PrintCache(const SyncupCacheOutcome& cache, bool sync) {
    const std::string name = PrintableText(cache.clientName);
    if (!cache.skipped.empty()) {
        std::cout << name << ": passed over: " << cache.skipped << "\n";
    } else if (cache.contentDelivery) {
        std::cout << name << ": handed to the content delivery network\n";
    } else if (cache.failed) {
        for (const std::string& reason : cache.reasons)
            std::cout << name << ": failed: " << PrintableText(reason) << "\n";
    } else if (cache.answers == 0) {
        // The sides recorded as held are the central server's own records: what changed on the
        // remote side since shows only when the cache is asked, which the baseline does.
        std::cout << name
                  << (sync ? ": no side needed a sync, no request sent (the records say the cache "
                             "holds every side; 'upd-host agent baseline " +
                                 name + "' checks the cache itself)"
                           : ": no request sent")
                  << "\n";
    } else if (!sync) {
        std::cout << name << ": would receive " << cache.filesSent << " file(s) and delete "
                  << cache.filesDeleted << "\n";
    } else if (cache.filesSent == 0 && cache.filesDeleted == 0) {
        std::cout << name << ": " << cache.answers
                  << " request(s) answered, nothing transferred, the cache was in step already\n";
    } else {
        // The remote cache's own counts, summed over its requests (one per side).
        std::cout << name << ": " << cache.answers << " request(s) answered, " << cache.filesSent
                  << " file(s) received, " << cache.filesDeleted << " deleted\n";
    }
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The run's outcome (with the first failure's reason), each cache's part, its failed items and
// the media missing in the central cache. True when the run and every cache of it succeeded.
bool PrintOutcome(const char* what, bool ok, const SyncupReport& report, bool sync,
                  const SyncupRoute& route, const std::string& failed, const std::string& missing,
                  const std::string& laterFailure = "") {
    const std::string failure = FirstFailure(report).empty() ? laterFailure : FirstFailure(report);
    ok = ok && failure.empty();
    std::cout << "agent: " << what;
    if (ok)
        std::cout << " done\n";
    else
        std::cout << " failed: "
                  << (failure.empty() ? std::string("the run could not start (see the log)")
                                      : PrintableText(failure))
                  << "\n";
    PrintRoute(route);
    for (const SyncupCacheOutcome& cache : report) {
        PrintCache(cache, sync);
        // What the requests covered, so that the counts can be set beside cache-compare's.
        for (const std::string& scope : cache.scope)
            std::cout << PrintableText(cache.clientName) << ": counted " << scope << "\n";
    }
    if (!failed.empty())
        std::cout << "failed: " << PrintableText(failed) << "\n";
    if (!missing.empty())
        std::cout << "missing in the central cache: " << PrintableText(missing) << "\n";
    std::cout.flush();
    return ok;
}

// The progress line of a sync under way. A remote cache copies the files itself and answers once
// per request (one per service pack and OS), so what the central server can know while it waits
// is how many requests were answered and what those answers counted; a copy under way is not
// seen, and its bytes are never told.
std::string LiveLine(const std::string& what, const SyncupLiveCounts& live,
                     std::chrono::steady_clock::duration elapsed) {
    const double seconds = Seconds(elapsed);
    const int64_t received = live.filesSent.load();
    std::ostringstream line;
    line << "agent sync: " << what << ", " << live.finished.load() << " of " << live.requests.load()
         << " request(s) answered, " << received << " file(s) received, "
         << live.filesDeleted.load() << " deleted";
    line << std::fixed << std::setprecision(1);
    if (received > 0 && seconds > 0)
        line << ", " << received / seconds << " files/s";
    line << ", " << seconds << " s";
    return line.str();
}

// The job manager's operation type of the sync-up jobs the host runs on an operator's command.
constexpr int kSyncupJobOperationType = 4060;

// Ends the job of a run when the run is over, however the command ends.
struct RunningJob {
    long long id;
    ~RunningJob() { EvTask::endRunningJob(id); }
};

// The downloads of the remote caches handed to the content delivery network, for the progress
// line: what their reports counted so far.
std::string DownloadLine(const QDPatchUpdateClnt& progress,
                         std::chrono::steady_clock::duration elapsed) {
    std::ostringstream line;
    line << "agent baseline: downloads from the content delivery network, "
         << progress.getFilesDownloaded() << " of " << progress.getTotalFilesToDownload()
         << " file(s), " << std::fixed << std::setprecision(1) << Seconds(elapsed) << " s";
    return line.str();
}

// The baseline run of the agent row `agentRow` in job `jobId`, and then, when it handed remote
// caches to the content delivery network (entered into `downloads`), the poller of their
// downloads until each one's outcome is recorded there (or the poll gave up; `pollEnd` says how
// it ended). The central server keeps the caches' reports until the poller clears them, so a
// report sent while the run still works is not lost; a run that hands nothing over polls
// nothing. The poller asks where the run's requests went. Returns the run's result.
bool RunBaselineAndFollowDownloads(SyncupReport& report, int agentRow, std::string& failed,
                                   std::string& missing, long long jobId,
                                   AkamaiDownloadMap& downloads, const SyncupRoute& route,
                                   AkamaiDownloadPollEnd& pollEnd) {
    // The run ComputeStatusForUA makes, in the job, with its report kept.
    const bool ran = SyncupUpdateAgentsWithReport(
        report, agentRow, failed, missing, static_cast<uint64_t>(jobId), false, SYNC_UPDATES, false,
        {}, nullptr, &downloads, nullptr, SyncUpCaller_Own, "", nullptr, nullptr, nullptr, route);
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        if (downloads.empty())
            return ran;
    }
    QDPatchUpdateClnt progress(jobId);
    bool done = true;  // the run is over: no cache is entered any more
    std::promise<void> finished;
    std::future<void> polled = finished.get_future();
    std::thread poller([&] {
        pollEnd = PollAkamaiDownloadStatusAt(&downloads, &progress, &done, jobId, route);
        finished.set_value();
    });
    const bool terminal = Progress::StdoutIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    while (polled.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (terminal)
            std::cout << "\r" << DownloadLine(progress, std::chrono::steady_clock::now() - start)
                      << "\033[K" << std::flush;
    }
    poller.join();
    if (terminal)
        std::cout << "\r\033[K" << std::flush;
    return ran;
}

// Why a cache handed to the content delivery network is not recorded in step, by how the poll
// ended: a status query that failed leaves its outcome unknown, which is no failed download.
std::string NotSyncedReason(const AkamaiDownloadPollEnd& pollEnd) {
    switch (pollEnd.kind) {
        case AkamaiDownloadPollEnd::Kind::QueryFailed:
            return "its download status could not be asked at " + PrintableText(pollEnd.where) +
                   ", so its outcome is unknown: " +
                   (pollEnd.reason.empty() ? std::string("the query failed")
                                           : PrintableText(pollEnd.reason)) +
                   " (see the log)";
        case AkamaiDownloadPollEnd::Kind::TimedOut:
        case AkamaiDownloadPollEnd::Kind::Reported:
            break;
    }
    return "the remote cache reported a failed download, or none in time (see the log)";
}

// What became of each remote cache handed to the content delivery network, one line each: whether
// its download brought it in step. `firstFailure` is the first line of a cache that it did not.
std::vector<std::string> DownloadLines(const SyncupReport& report,
                                       const AkamaiDownloadMap& downloads,
                                       const AkamaiDownloadPollEnd& pollEnd,
                                       std::string& firstFailure) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
    for (const SyncupCacheOutcome& cache : report) {
        const auto entry = downloads.find(cache.clientId);
        if (!cache.contentDelivery || entry == downloads.end())
            continue;
        const std::string name = PrintableText(cache.clientName);
        if (entry->second == kAkamaiDownloadSynced) {
            lines.push_back(name + ": synced from the content delivery network");
            continue;
        }
        lines.push_back(
            name + ": not synced from the content delivery network: " + NotSyncedReason(pollEnd));
        if (firstFailure.empty())
            firstFailure = lines.back();
    }
    return lines;
}

}  // namespace

int RunAgentBaseline(const std::vector<std::string>& args) {
    HostOptions opts("agent baseline",
                     "upd-host agent baseline NAME: ask the remote cache of NAME how far it is "
                     "from the central cache and record its in-sync state; a remote cache that "
                     "downloads by itself is told to fetch its media from the content delivery "
                     "network, and its download is followed to its end. The requests go "
                     "through the central server's own session service at its central address "
                     "and central port (upd-host settings; port 8400 unless set), which passes "
                     "them on; --direct sends them to the address "
                     "'upd-host client address' recorded for NAME, --peer to HOST:PORT; the "
                     "queries that follow a download go the same way. The "
                     "output names the route taken (that service's HOST:PORT, or the remote "
                     "cache's) and the scope counted (release, service pack, OS folder)");
    std::string name, peer;
    opts.Home()
        .Flag("direct", "reach the remote cache at the address recorded for NAME")
        .Text("peer", &peer, "reach the remote cache at HOST:PORT (implies --direct)")
        .Argument("name", &name, "the client that holds the remote cache");
    if (auto exit = opts.Parse(args))
        return *exit;
    SyncupRoute route;
    if (auto exit = ReadRoute(opts, peer, name, route))
        return *exit;
    HomeLayout home;
    int64_t agentId = 0;
    if (auto exit = OpenHomeForAgent(opts, &home, name, &agentId))
        return *exit;
    // The run is a job of its own, so that the remote caches' download reports and sync statuses
    // of this run are told apart from any other's.
    long long jobId = 0;
    std::string why;
    if (EvTask::startRunningJob(kSyncupJobOperationType, jobId, why) != 0)
        return opts.Fail(why, 1);
    const RunningJob job{jobId};
    SyncupReport report;
    std::string failed, missing;
    AkamaiDownloadMap downloads;
    AkamaiDownloadPollEnd pollEnd;
    const bool ran = RunBaselineAndFollowDownloads(report, static_cast<int>(agentId), failed,
                                                   missing, jobId, downloads, route, pollEnd);
    std::string downloadFailure;
    const std::vector<std::string> downloaded =
        DownloadLines(report, downloads, pollEnd, downloadFailure);
    const bool ok =
        PrintOutcome("baseline", ran, report, false, route, failed, missing, downloadFailure);
    for (const std::string& line : downloaded) std::cout << line << "\n";
    const bool printed = PrintAgents(name);
    return ok && printed ? 0 : 1;
}

int RunAgentSync(const std::vector<std::string>& args) {
    HostOptions opts("agent sync",
                     "upd-host agent sync [NAME]: bring the remote cache of NAME, or every remote "
                     "cache, in step with the central cache. The requests go through the central "
                     "server's own session service at its central address and central port "
                     "(upd-host settings; port 8400 unless set), which passes them on; --direct "
                     "sends each to the address 'upd-host client address' "
                     "recorded for its cache, --peer to HOST:PORT. The output names the route "
                     "taken (that service's HOST:PORT, or the remote cache's) and the scope "
                     "counted (release, service pack, OS folder)");
    std::string name, peer;
    opts.Home()
        .Flag("direct", "reach each remote cache at the address recorded for its client")
        .Text("peer", &peer, "reach the remote cache of NAME at HOST:PORT (implies --direct)")
        .OptionalArgument("name", &name,
                          "the client that holds the remote cache (default: every one)");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (opts.Has("name") && name.empty())
        return opts.Fail("the name is empty");
    SyncupRoute route;
    if (auto exit = ReadRoute(opts, peer, name, route))
        return *exit;
    // Agent row 0 syncs every remote cache, as SyncCacheAndUA does.
    HomeLayout home;
    int64_t agentId = 0;
    if (auto exit = name.empty() ? opts.OpenHome(HomeUse::ReadWrite, &home)
                                 : OpenHomeForAgent(opts, &home, name, &agentId))
        return *exit;
    const int agentRow = static_cast<int>(agentId);
    SyncupReport report;
    SyncupLiveCounts live;
    std::string failed, missing;
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    auto end = start;
    {
        // The run on a worker, so that a terminal sees that it goes on.
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread worker([&] {
            ran = SyncupUpdateAgentsWithReport(
                report, agentRow, failed, missing, 0, true, SYNC_UPDATES, false, {}, nullptr,
                nullptr, nullptr, SyncUpCaller_Own, "", nullptr, nullptr, &live, route);
            end = std::chrono::steady_clock::now();
            finished.set_value();
        });
        const bool terminal = Progress::StdoutIsTerminal();
        const std::string what =
            name.empty() ? "every remote cache" : "'" + PrintableText(name) + "'";
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (terminal)
                std::cout << "\r" << LiveLine(what, live, std::chrono::steady_clock::now() - start)
                          << "\033[K" << std::flush;
        }
        worker.join();
        if (terminal)
            std::cout << "\r\033[K" << std::flush;
    }
    const bool ok = PrintOutcome("sync", ran, report, true, route, failed, missing);
    std::cout << "agent: sync ran " << std::fixed << std::setprecision(2) << Seconds(end - start)
              << " s\n";
    const bool printed = PrintAgents(name);
    return ok && printed ? 0 : 1;
}

}  // namespace host
