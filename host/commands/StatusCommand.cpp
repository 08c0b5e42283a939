// host status: prints every client's baseline status (folded from its installed packages, and as
// stored in its properties) and the status event its newest job reported (with the name of a
// software job's state), as a table; --client NAME prints one client's row. Then the newest jobs
// with the system's text of their status. Then the validity of the software caches: the central
// server's update-agent row and each remote cache's flags.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/EventText.h"
#include "host/console/JobStateNames.h"
#include "host/console/ListText.h"
#include "host/console/Progress.h"
#include "host/console/TablePrinter.h"
#include "platform/base/ClientIds.h"
#include "platform/base/PrintableText.h"
#include "platform/suite/clients/ClientProperties.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/operator/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

// States are never cut (an operator acts on them): the longest baseline status name, and the
// longest word of a job's status ("(0x44000073,"), are the least widths of their columns, whose
// longer texts go on below, broken between words. The clients' table so fits 80 columns.
constexpr std::size_t kStateWidth = 16;
constexpr std::size_t kJobStatusWidth = 12;

// A number the database may hold as NULL: "" then.
std::string StatusNumber(const std::optional<int64_t>& number) {
    return number ? std::to_string(*number) : std::string();
}

std::string HexId(int64_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(id));
    return text;
}

// The newest job of each client that has one: its status event in hex and the system's text of
// it. Printed after the clients' table, which keeps to a terminal's width.
void PrintJobs(const std::vector<upd::db::ClientNewestJob>& clients) {
    TablePrinter table;
    table.Column("job", TablePrinter::Align::Right)
        .Column("client", TablePrinter::Align::Left, 16)
        .Column("status", TablePrinter::Align::Left, 10)
        .Column("text", TablePrinter::Align::Left, 12, TablePrinter::Keep::Words);
    EventTexts texts;
    for (const upd::db::ClientNewestJob& client : clients) {
        if (!client.jobId)
            continue;
        const int64_t job = *client.jobId;
        const int64_t event = client.statusEvent;
        const std::string text = event != 0 ? texts.JobText(event, job, client.clientName) : "";
        // A status that names no event is shown as the number the job reported.
        table.Row({std::to_string(job), platform::base::PrintableText(client.clientName),
                   event != 0 ? HexId(event) : "status " + StatusNumber(client.jobStatus),
                   text.empty() ? "-" : platform::base::PrintableText(text)});
    }
    if (table.rows() == 0)
        return;
    std::cout << "\n";
    table.Print(std::cout);
}

const char* YesNo(bool flag) {
    return flag ? "yes" : "no";
}

// The software caches: the central server's (client 2) first, then each remote cache, with
// whether it is enabled, its in-sync state and whether its package listing is valid. Nothing
// when no cache is configured yet.
bool PrintCacheValidity() {
    std::vector<upd::db::SoftwareCacheRecord> caches;
    std::string why;
    if (!upd::db::ReadSoftwareCaches(&caches, &why)) {
        std::cerr << "status: cannot read the software caches: " << why << "\n";
        return false;
    }
    if (caches.empty())
        return true;  // no software cache configured yet: no table
    TablePrinter table;
    table.Column("agent", TablePrinter::Align::Right)
        .Column("cache of")
        .Column("role")
        .Column("enabled")
        .Column("in-sync state", TablePrinter::Align::Left, kStateWidth, TablePrinter::Keep::Words)
        .Column("packages", TablePrinter::Align::Left, 8, TablePrinter::Keep::Words)
        .Column("cache folder", TablePrinter::Align::Left, 12, TablePrinter::Keep::End);
    bool toCheck = false;
    for (const upd::db::SoftwareCacheRecord& cache : caches) {
        toCheck = toCheck || !cache.packagesValid;
        const std::string path = platform::base::PrintableText(cache.cacheFolder);
        // The stored in-sync state by the name of its baseline status (in step is
        // "MATCH_BASELINE", out of step "BELOW_BASELINE").
        table.Row({std::to_string(cache.agentId), platform::base::PrintableText(cache.clientName),
                   cache.clientId == platform::base::kCentralServerClientId ? "central" : "remote",
                   YesNo(cache.enabled), QDUpdateAgent::GetBaselineStatusName(cache.inSyncState),
                   cache.packagesValid ? "valid" : "invalid (to check)",
                   path.empty() ? "-" : path});
    }
    std::cout << "\n";
    table.Print(std::cout);
    // The stored flag says whether the cache's packages were checked against the central cache
    // since it last changed, not whether the cache is level: say so where it could mislead.
    if (toCheck)
        std::cout << "packages \"invalid\": the cache's packages were not checked since the "
                     "central\n"
                     "  cache last changed (a sync-cache marks them so); the next agent baseline "
                     "that\n"
                     "  finds the cache level marks them valid, a sync alone does not\n";
    return true;
}

// The patch level of the one client listed: each installed package with its service pack and the
// additional updates installed on it, as the client's last report stored them.
bool PrintPatchLevel(const std::vector<upd::db::ClientNewestJob>& clients) {
    if (clients.size() != 1)
        return true;
    std::vector<upd::db::InstalledPackageRecord> packages;
    std::string why;
    if (!upd::db::ReadInstalledPackages(clients.front().clientId, &packages, &why))
        return false;
    if (packages.empty())
        return true;
    TablePrinter table;
    table.Column("package", TablePrinter::Align::Right)
        .Column("service pack", TablePrinter::Align::Right)
        .Column("updates", TablePrinter::Align::Left, 12, TablePrinter::Keep::Words);
    for (const upd::db::InstalledPackageRecord& package : packages) {
        const std::string updates = ListText(package.additionalUpdates);
        table.Row({std::to_string(package.packageId), StatusNumber(package.servicePack),
                   updates.empty() ? "-" : platform::base::PrintableText(updates)});
    }
    std::cout << "\n";
    table.Print(std::cout);
    return true;
}

}  // namespace

int RunStatus(const std::vector<std::string>& args) {
    HostOptions opts("status",
                     "upd-host status: print the clients' baseline and job status and the software "
                     "caches' validity");
    std::string client;
    opts.Home().Text("client", &client, "print this client's row only");
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadOnly, &home))
        return *exit;

    std::vector<upd::db::ClientNewestJob> clients;
    std::string why;
    if (!upd::db::ReadClientsWithNewestJob(client, &clients, &why))
        return opts.Fail("cannot read the clients: " + why, 1);
    if (!client.empty() && clients.empty())
        return opts.Fail("no client named '" + platform::base::PrintableText(client) +
                             "' (see 'upd-host status' for the clients)",
                         1);
    using Align = TablePrinter::Align;
    TablePrinter table;
    table.Column("id", Align::Right)
        .Column("client", Align::Left, 16)
        .Column("release", Align::Right)
        .Column("baseline", Align::Left, kStateWidth, TablePrinter::Keep::Words)
        .Column("stored baseline", Align::Left, kStateWidth, TablePrinter::Keep::Words)
        .Column("job status", Align::Left, kJobStatusWidth, TablePrinter::Keep::Words);
    // Each client's baseline is recomputed: with many clients that takes a while.
    Progress progress("status", "clients", clients.size());
    CQDPatchesUpdateDBServer server;
    for (const upd::db::ClientNewestJob& row : clients) {
        const int64_t id = row.clientId;
        _BaselineStatus status;
        server.GetUpdateStatus(static_cast<uint64_t>(id), status, true);
        int stored = 0;
        const bool hasStored = ClientProperties(static_cast<int>(id)).getBaselineInfo(stored) == 0;
        const int64_t event = row.statusEvent;
        // The software jobs' states have a name of their own; the code stays beside it.
        const int64_t message = row.messageId;
        const std::string named = row.jobId ? JobStateName(message, row.jobStatus.value_or(0)) : "";
        const std::string code = event != 0       ? HexId(event)
                                 : !row.jobStatus ? "-"
                                                  : "status " + StatusNumber(row.jobStatus);
        // A state that does not end the job is what the job recorded last: the client's outcome
        // was not recorded as a job state (a client that only reports its new level, say).
        bool succeeded = false;
        const bool open = !named.empty() && !JobStateIsFinal(message, succeeded) && message != 0;
        table.Row({std::to_string(id), platform::base::PrintableText(row.clientName),
                   std::to_string(row.releaseId),
                   QDUpdateAgent::GetBaselineStatusName(status.m_status),
                   hasStored ? QDUpdateAgent::GetBaselineStatusName(stored) : "-",
                   named.empty()
                       ? code
                       : named + " (" + code + (open ? ", no final state recorded" : "") + ")"});
        progress.Add();
    }
    progress.Clear();
    table.Print(std::cout);
    // One client's row is followed by its patch level; the caches' table belongs to the whole
    // instance.
    if (!client.empty())
        return PrintPatchLevel(clients) ? 0 : 1;
    PrintJobs(clients);
    return PrintCacheValidity() ? 0 : 1;
}

}  // namespace host
