// host agent test NAME, host agent delete NAME and host agent remove NAME: the software-cache
// operations on the remote cache of NAME from the command line. test asks the remote cache whether
// its cache folder can be reached; delete has it delete parts of its cache (--list) or
// its update or package contents and brings the database in line; remove ends NAME's role as a
// remote cache (its clients and client groups go back to the central cache, its records are
// deleted). Each prints one line: the outcome, with the event's text and code for test and
// delete, and exits 1 on failure.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/EventText.h"
#include "host/home/ClientLookup.h"
#include "platform/base/PrintableText.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/SWCacheOperation.h"

namespace host {
namespace {

using platform::base::PrintableText;

// Opens the home and finds the client id of NAME; an exit status (after one line on standard
// error) when the home cannot be opened, or NAME is unknown or, with `needAgent`, holds no agent
// row.
std::optional<int> OpenHomeForClientId(const HostOptions& opts, const std::string& name,
                                       bool needAgent, int& clientId) {
    ClientLookup lookup;
    if (needAgent)
        lookup.kind = upd::db::ClientByName::RemoteCacheClient;
    lookup.missing = "'" + PrintableText(name) +
                     (needAgent ? "' holds no remote cache" : "' is no registered client");
    HomeLayout home;
    int64_t found = 0;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadWrite, &home, name, lookup, &found))
        return exit;
    clientId = static_cast<int>(found);
    return std::nullopt;
}

std::string Hex(uint64_t event) {
    std::ostringstream out;
    out << "0x" << std::uppercase << std::hex << event;
    return out.str();
}

// One line: "agent: <what> of 'NAME' succeeded|failed: <event text> (<code>)".
int PrintOperation(const char* what, const std::string& name, bool ok, uint64_t event,
                   const std::string& text) {
    EventTexts texts;
    std::string reason = text.empty() ? texts.Text(static_cast<int64_t>(event), {}) : text;
    std::cout << "agent: " << what << " of '" << PrintableText(name) << "' "
              << (ok ? "succeeded" : "failed");
    if (!reason.empty() || event != 0)
        std::cout << ": " << PrintableText(reason.empty() ? std::string("see the log") : reason);
    if (event != 0)
        std::cout << " (" << Hex(event) << ")";
    std::cout << "\n";
    return ok ? 0 : 1;
}

// Opens the home, finds NAME's remote cache and has the central server perform the operation
// on it; one line says how it went.
int RunOperation(HostOptions& opts, const std::string& name, SWCacheOperation request,
                 SWCacheOperationType operation, const char* what) {
    int clientId = 0;
    if (auto exit = OpenHomeForClientId(opts, name, true, clientId))
        return *exit;
    request.clientId = clientId;
    request.operation = operation;
    request.clientName = name;
    CQDPatchesUpdateDBServer server;
    std::string text;
    uint64_t event = 0;
    const bool ok = server.PerformOperationOnSWAgentCache(request, text, event);
    return PrintOperation(what, name, ok, event, text);
}

int Test(const std::vector<std::string>& args) {
    HostOptions opts("agent test",
                     "upd-host agent test NAME: ask the remote cache of NAME whether its cache "
                     "folder can be reached");
    std::string name;
    opts.Home().Argument("name", &name, "the client that holds the remote cache");
    if (auto exit = opts.Parse(args))
        return *exit;
    return RunOperation(opts, name, SWCacheOperation{}, SWCacheOp_Test, "test");
}

// "11.9,QDAppliance_Windows" as its entries.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> entries;
    std::istringstream in(list);
    for (std::string entry; std::getline(in, entry, ',');)
        if (!entry.empty())
            entries.push_back(entry);
    return entries;
}

int Delete(const std::vector<std::string>& args) {
    HostOptions opts("agent delete",
                     "upd-host agent delete NAME: have the remote cache of NAME delete parts of "
                     "its cache and record what it deleted");
    std::string name, list;
    opts.Home()
        .Text("list", &list,
              "the parts to delete, comma-separated: <major>.<feature release> (11.9) or "
              "QDAppliance_Windows")
        .Flag("updates", "without --list: delete the cache's update contents")
        .Flag("packages", "without --list: delete the cache's package contents")
        .Argument("name", &name, "the client that holds the remote cache");
    if (auto exit = opts.Parse(args))
        return *exit;
    SWCacheOperation request;
    request.deleteList = SplitList(list);
    request.deleteUpdates = opts.Has("updates");
    request.deletePackages = opts.Has("packages");
    if (request.deleteList.empty() && !request.deleteUpdates && !request.deletePackages)
        return opts.Fail("say what to delete: --list, --updates or --packages");
    return RunOperation(opts, name, std::move(request), SWCacheOp_Delete, "delete");
}

int Remove(const std::vector<std::string>& args) {
    HostOptions opts("agent remove",
                     "upd-host agent remove NAME: end NAME's role as a remote cache (its clients "
                     "and client groups go back to the central cache)");
    std::string name;
    opts.Home().Argument("name", &name, "the client that holds the remote cache");
    if (auto exit = opts.Parse(args))
        return *exit;
    int clientId = 0;
    if (auto exit = OpenHomeForClientId(opts, name, false, clientId))
        return *exit;
    // Without a transaction of the caller's each change is stored as it is made, as the suite's
    // client management does when it ends the role.
    std::string text;
    if (cleanupUAInfo(static_cast<uint64_t>(clientId), nullptr, text) != 0) {
        // The text's first line says why.
        const size_t start = text.find_first_not_of('\n');
        const std::string first =
            start == std::string::npos ? text : text.substr(start, text.find('\n', start) - start);
        std::cout << "agent: remove of '" << PrintableText(name)
                  << "' failed: " << PrintableText(first) << "\n";
        return 1;
    }
    if (text.find("not configured") != std::string::npos)
        std::cout << "agent: '" << PrintableText(name) << "' held no remote cache; nothing to do\n";
    else
        std::cout << "agent: '" << PrintableText(name)
                  << "' is no longer a remote cache; its clients use the central cache\n";
    return 0;
}

}  // namespace

int RunAgentCacheOperation(const std::string& verb, const std::vector<std::string>& args) {
    if (verb == "test")
        return Test(args);
    if (verb == "delete")
        return Delete(args);
    return Remove(args);
}

}  // namespace host
