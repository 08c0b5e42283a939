// host agent baseline NAME and host agent sync [NAME]: run the remote caches' sync-up from the
// command line. baseline asks the remote cache of NAME how far it is from the central cache and
// records its in-sync state; sync brings the remote cache of NAME (or every remote cache) in step
// with the central cache. Both print the outcome and then each remote cache's resulting state.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "host/HostOptions.h"
#include "host/TablePrinter.h"
#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/agents/QDUpdateAgent.h"
#include "src/agents/SyncupUpdateAgents.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

using platform::base::PrintableText;

std::string TextOf(const platform::db::DBValue& value) {
    return value.isNull() ? std::string() : value.toText();
}

int64_t IntOf(const platform::db::DBValue& value) {
    int64_t number = 0;
    if (!value.isNull())
        value.toInt(&number);
    return number;
}

// The remote cache held by the client NAME: its agent row id and client id.
struct AgentOfClient {
    int rowId = 0;
    int clientId = 0;
};

// Finds the remote cache of NAME; an exit status (1, after one line on standard error) when
// there is none.
std::optional<int> FindAgent(const HostOptions& opts, const std::string& name,
                             AgentOfClient& agent) {
    platform::suite::SuiteQuery query("host agent", nullptr);
    platform::db::DBRows rows;
    if (query.Rows("SELECT a.id, a.clientId FROM PatchUpdateAgentInfo a JOIN APP_Client c ON "
                   "c.id = a.clientId WHERE c.name = ? AND a.isDeleted = 0 AND a.clientId <> 2",
                   {platform::db::DBValue::Text(name)}, &rows) != platform::db::DB_SUCCESS)
        return opts.Fail("cannot read the update agents: " + query.error(), 1);
    if (rows.empty())
        return opts.Fail("'" + PrintableText(name) +
                             "' holds no remote cache (see 'upd-host status' for the caches)",
                         1);
    agent.rowId = static_cast<int>(IntOf(rows[0][0]));
    agent.clientId = static_cast<int>(IntOf(rows[0][1]));
    return std::nullopt;
}

// Each remote cache's state after the run (only NAME's when a name is given).
bool PrintAgents(const std::string& name) {
    platform::suite::SuiteQuery query("host agent", nullptr);
    platform::db::DBRows rows;
    const std::string sql =
        "SELECT a.id, c.name, a.isEnabled, a.autoSyncWithHV, a.inSyncWithHV FROM "
        "PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = a.clientId WHERE a.isDeleted = 0 AND "
        "a.clientId <> 2";
    const int rc = name.empty() ? query.Rows(sql + " ORDER BY a.id", {}, &rows)
                                : query.Rows(sql + " AND c.name = ? ORDER BY a.id",
                                             {platform::db::DBValue::Text(name)}, &rows);
    if (rc != platform::db::DB_SUCCESS) {
        std::cerr << "agent: cannot read the update agents: " << query.error() << "\n";
        return false;
    }
    TablePrinter table;
    table.Column("agent", TablePrinter::Align::Right)
        .Column("cache of", TablePrinter::Align::Left, 16)
        .Column("enabled")
        .Column("auto sync")
        .Column("in-sync state");
    for (const auto& row : rows) {
        table.Row({TextOf(row[0]), PrintableText(TextOf(row[1])), IntOf(row[2]) ? "yes" : "no",
                   IntOf(row[3]) ? "yes" : "no",
                   QDUpdateAgent::GetBaselineStatusName(static_cast<int>(IntOf(row[4])))});
    }
    table.Print(std::cout);
    std::cout.flush();
    return true;
}

// The run's outcome, its failed items and the media missing in the central cache.
void PrintOutcome(const char* what, bool ok, const std::string& failed,
                  const std::string& missing) {
    std::cout << "agent: " << what << (ok ? " done" : " failed") << "\n";
    if (!failed.empty())
        std::cout << "failed: " << PrintableText(failed) << "\n";
    if (!missing.empty())
        std::cout << "missing in the central cache: " << PrintableText(missing) << "\n";
    std::cout.flush();
}

}  // namespace

int RunAgentBaseline(const std::vector<std::string>& args) {
    HostOptions opts("agent baseline",
                     "upd-host agent baseline NAME: ask the remote cache of NAME how far it is "
                     "from the central cache and record its in-sync state");
    std::string name;
    opts.Home().Argument("name", &name, "the client that holds the remote cache");
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    AgentOfClient agent;
    if (auto exit = FindAgent(opts, name, agent))
        return *exit;
    CQDPatchesUpdateDBServer server;
    const bool ok = server.ComputeStatusForUA(agent.clientId);
    PrintOutcome("baseline", ok, "", "");
    const bool printed = PrintAgents(name);
    return ok && printed ? 0 : 1;
}

int RunAgentSync(const std::vector<std::string>& args) {
    HostOptions opts("agent sync",
                     "upd-host agent sync [NAME]: bring the remote cache of NAME, or every remote "
                     "cache, in step with the central cache");
    std::string name;
    opts.Home().OptionalArgument("name", &name,
                                 "the client that holds the remote cache (default: every one)");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (opts.Has("name") && name.empty())
        return opts.Fail("the name is empty");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    std::string failed, missing;
    bool ok = false;
    if (name.empty()) {
        ok = SyncCacheAndUA(failed, missing);
    } else {
        AgentOfClient agent;
        if (auto exit = FindAgent(opts, name, agent))
            return *exit;
        ok = SyncupUpdateAgents(agent.rowId, failed, missing, 0, true, SYNC_UPDATES, false, false,
                                {}, nullptr, nullptr, true, nullptr, SyncUpCaller_Own, "", nullptr,
                                nullptr);
    }
    PrintOutcome("sync", ok, failed, missing);
    const bool printed = PrintAgents(name);
    return ok && printed ? 0 : 1;
}

}  // namespace host
