// upd-host job install CLIENT[,CLIENT...]: queues an install-updates job for each client on the
// central server's job pool (one client every 10 seconds, as the pool paces them) and follows the
// clients' states in the job, one line per change, until every client has ended. The install
// itself is this host's install handler: it sends each client (or, with --via-cache, the remote
// cache that serves it) the install-updates request; the client installs the updates and reports
// its new patch level with the job. On a terminal a progress line shows the clients' states and
// the time elapsed. Exits 0 when every client installed the updates, 1 otherwise; 2 for options
// that name no updates. Ctrl-C (or SIGTERM) records the job's end for each client whose install has
// not ended (the job runs in this process) and exits 130 (143).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/commands/job/JobClients.h"
#include "host/console/JobProgressLine.h"
#include "host/console/JobStateNames.h"
#include "host/console/PeerAddress.h"
#include "host/console/stop/InterruptWatch.h"
#include "platform/base/PrintableText.h"
#include "platform/suite/packages/HandleInstallUpdateReqONHV.h"
#include "src/jobs/JobRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace host {
namespace {

// What this host's install handler finds in an install record's details: its own layout.
enum InstallText {
    kClientName = 0,
    kClientNetworkName = 1,  // "host*client*port"
    kCacheNetworkName = 2,   // empty: the client is sent the request itself
    kUpdates = 3,            // update ids separated by commas
    kCentralHost = 4,
    kJobId = 5,
};

// The outcome of each client's install, as the handler reports it.
class Outcomes {
  public:
    void Set(const std::string& client, bool ok, const std::string& why) {
        std::lock_guard lock(m_mutex);
        m_done[client] = {ok, why};
    }
    bool Get(const std::string& client, bool& ok, std::string& why) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_done.find(client);
        if (it == m_done.end())
            return false;
        ok = it->second.first;
        why = it->second.second;
        return true;
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<bool, std::string>> m_done;
};

std::string Text(const InstallUpdatesOP* op, InstallText which) {
    const char* text = op->m_details->m_texts[which];
    return text != nullptr ? text : "";
}

// The install handler: the install-updates request to the client or to its remote cache.
bool InstallOnClient(InstallUpdatesOP* op, long long clientId, Outcomes& outcomes) {
    if (op == nullptr || op->m_details == nullptr)
        return false;
    const std::string client = Text(op, kClientName);
    const std::string cache = Text(op, kCacheNetworkName);
    const int jobId = std::atoi(Text(op, kJobId).c_str());
    CQDPatchesUpdateDBServer server(Text(op, kCentralHost).c_str(), 1,
                                    (cache.empty() ? Text(op, kClientNetworkName) : cache).c_str(),
                                    0, nullptr, static_cast<uint64_t>(jobId), 0, true);
    server.SetDataForJMUpdate(jobId, static_cast<int>(clientId));
    ZulmarinUpdateClientUAInfo info;
    info.m_jobId = jobId;
    info.m_clientId = static_cast<int32_t>(clientId);
    info.m_text1 = Text(op, kClientNetworkName);
    info.m_text2 = client;
    std::vector<std::string> names;
    std::stringstream updates(Text(op, kUpdates));
    for (std::string name; std::getline(updates, name, ',');) names.push_back(name);
    std::vector<PInfo> patches(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        patches[i].flag = 1;
        patches[i].name = names[i].data();
        info.m_patches.push_back(&patches[i]);
    }
    const bool ok = server.SendRequestToUA(info, 1) == 1;
    CZuString why;
    server.GetErrorMsg(why);
    if (!ok)
        fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(jobId, upd::events::kEventInstallFailed,
                                                        static_cast<int>(clientId), "", why.c_str(),
                                                        "");
    outcomes.Set(client, ok, why.c_str());
    return ok;
}

char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

InstallUpdatesOP* MakeRecord(const JobClient& client, const std::string& cacheNetworkName,
                             const std::string& updates, const std::string& centralHost,
                             int64_t jobId) {
    auto* op = new InstallUpdatesOP;
    op->m_details = new InstallUpdateDetails;
    op->m_details->m_value = static_cast<int32_t>(client.id);
    const std::pair<InstallText, std::string> texts[] = {{kClientName, client.name},
                                                         {kClientNetworkName, client.mangled},
                                                         {kCacheNetworkName, cacheNetworkName},
                                                         {kUpdates, updates},
                                                         {kCentralHost, centralHost},
                                                         {kJobId, std::to_string(jobId)}};
    for (const auto& [slot, text] : texts) op->m_details->m_texts[slot] = Copy(text);
    return op;
}

}  // namespace

int RunJobInstall(const std::vector<std::string>& args) {
    HostOptions opts("job install",
                     "upd-host job install CLIENT[,CLIENT...]: install updates on clients, "
                     "directly or through the remote cache that serves them, and follow the job");
    std::string kind, clients, updates, cache, cachePeer, peers, centralHost;
    long long jobId = 0, pollMs = 500;
    opts.Home()
        .Argument("kind", &kind, "install")
        .Argument("clients", &clients, "the clients' names, separated by commas")
        .Text("updates", &updates, "the update ids to install, separated by commas")
        .Text("via-cache", &cache, "send the request to this remote cache (a registered client)")
        .Text("cache-peer", &cachePeer, "reach the remote cache at HOST:PORT")
        .Text("peer", &peers,
              "reach the clients at HOST:PORT instead of their recorded addresses, one address "
              "per client in the same order, separated by commas")
        .Number("job", &jobId, 1, 2147483647, "the job id (default: the next free one)")
        .Text("central-host", &centralHost,
              "the central server's host name (default: the central client's network name)")
        .Number("poll-ms", &pollMs, 10, 60000, "how often the states are read (default 500)");
    if (auto exit = opts.Parse(args))
        return *exit;
    const std::vector<std::string> names = SplitList(clients);
    const std::vector<std::string> addresses = SplitList(peers);
    if (names.empty())
        return opts.Fail("name at least one client");
    // A client's state in a job is one row and its outcome one answer: a client named twice
    // would be sent the request twice and have two outcomes for one row.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (names[i] == names[j])
                return opts.Fail("client '" + platform::base::PrintableText(names[i]) +
                                 "' is named twice; name each client once");
    if (!peers.empty() && addresses.size() != names.size())
        return opts.Fail("--peer needs one address per client");
    bool updatesOk = true;
    const std::vector<uint64_t> updateIds = SplitIds(updates, updatesOk);
    // A job without updates would send each client a request to install nothing.
    if (updates.empty())
        return opts.Fail(
            "no updates named: --updates ID[,ID...] names the updates to install; "
            "nothing was queued");
    if (!updatesOk || updateIds.empty())
        return opts.Fail("--updates takes update ids separated by commas");
    // Ctrl-C waits for the follower below, which records the job's end: every thread the
    // command starts from here on (the job pool's among them) has the signal blocked.
    InterruptWatch interrupt;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    std::vector<JobClient> rows(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!ReadJobClient(names[i], rows[i]))
            return opts.Fail("no client named '" + platform::base::PrintableText(names[i]) + "'",
                             1);
        if (!addresses.empty() && !OverrideAddress(rows[i], addresses[i]))
            return opts.Fail("--peer takes HOST:PORT, not '" +
                             platform::base::PrintableText(addresses[i]) + "'");
    }
    JobClient cacheRow;
    if (!cache.empty()) {
        if (!ReadJobClient(cache, cacheRow))
            return opts.Fail("no remote cache named '" + platform::base::PrintableText(cache) + "'",
                             1);
        if (!cachePeer.empty() && !OverrideAddress(cacheRow, cachePeer))
            return opts.Fail("--cache-peer takes HOST:PORT, not '" +
                             platform::base::PrintableText(cachePeer) + "'");
    }
    if (centralHost.empty())
        centralHost = CentralHostName();
    if (jobId == 0)
        jobId = NextJobId();

    Outcomes outcomes;
    const auto previous = platform::suite::SetInstallUpdateHandler(
        [&outcomes](InstallUpdatesOP* op, long long value) {
            return InstallOnClient(op, value, outcomes);
        });
    // The records of clients whose install failed stay ours (a successful body releases its own).
    std::vector<InstallUpdatesOP*> records;
    std::vector<bool> queued(rows.size(), false);
    std::atomic<bool> dispatched{false};
    std::thread dispatcher([&] {
        CQDPatchesUpdateDBServer server(nullptr, static_cast<uint64_t>(jobId), nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            InstallUpdatesOP* op = MakeRecord(rows[i], cache.empty() ? "" : cacheRow.mangled,
                                              updates, centralHost, jobId);
            records.push_back(op);
            queued[i] = server.PerformOperationLocally(op, TK_JOBTYPE_INSTALL_UPDATES) == 1;
            if (!queued[i])
                outcomes.Set(rows[i].name, false, "the job could not be queued");
        }
        dispatched = true;
    });
    for (const auto& row : rows)
        std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name)
                  << ": install queued" << (cache.empty() ? "" : " through " + cache) << "\n"
                  << std::flush;

    std::vector<StateFollower> followers;
    for (const auto& row : rows) followers.emplace_back(jobId, row);
    const auto allEnded = [&] {
        bool ok = false;
        std::string why;
        for (const auto& row : rows)
            if (!outcomes.Get(row.name, ok, why))
                return false;
        return true;
    };
    JobProgressLine progress;
    while (!(dispatched && allEnded())) {
        progress.Clear();
        for (auto& f : followers) f.Show();
        progress.Draw(JobProgressState(jobId, followers, "install queued"));
        if (interrupt.Wait(std::chrono::milliseconds(pollMs))) {
            progress.Clear();
            const int status = EndInterruptedJob(jobId, followers, "install", interrupt.signal());
            // The pool's threads are inside exchanges that nothing here can cut short; the
            // clients' states are recorded, so the process ends without them.
            std::_Exit(status);
        }
    }
    progress.Clear();
    dispatcher.join();
    // A body goes on for a moment after its handler has told the outcome (its session is closed,
    // its record released): the process ends only after every body has.
    CQDPatchesUpdateDBServer::m_threadPool.waitForAllThreads(false, false, false, -1);
    platform::suite::SetInstallUpdateHandler(previous);
    int failures = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        followers[i].Show();
        bool ok = false;
        std::string why;
        outcomes.Get(rows[i].name, ok, why);
        std::cout << "job " << jobId << " " << platform::base::PrintableText(rows[i].name)
                  << ": install " << (ok ? "succeeded" : "failed: " + why) << "\n"
                  << std::flush;
        if (!ok) {
            ++failures;
            ReleaseInstallUpdatesOP(records[i]);
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace host
