// upd-host job remove-updates|uninstall CLIENT: queues a remove-updates or uninstall job for one
// client, runs it on a thread of its own and follows the client's state in the job, one line per
// change ("job 42 client5: uninstall started (0x4400010E)"), until the job ends. Exits 0 when the
// job succeeded (a remove-updates job when the client launched the removal), 1 otherwise.
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/HomeLayout.h"
#include "host/HostOptions.h"
#include "host/JobStateNames.h"
#include "host/PeerAddress.h"
#include "host/commands/Commands.h"
#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

using platform::db::DBValue;

// The id finds the client's state rows, the name is for the operator and the library's records,
// and releaseId goes only into an uninstall request.
struct ClientRow {
    int64_t id = 0;
    std::string name;
    std::string mangled;  // the network name the library attaches to
    int64_t releaseId = 0;
};

// Fails unless exactly one row has the name, leaving the row argument untouched. The indexes below
// follow the column order of the SELECT.
bool ReadClient(platform::suite::SuiteQuery& q, const std::string& name, ClientRow& row) {
    platform::db::DBRows rows;
    if (q.Rows("SELECT id, name, net_hostname, qddPort, releaseId FROM APP_Client WHERE name = ?",
               {DBValue::Text(name)}, &rows) != platform::db::DB_SUCCESS ||
        rows.size() != 1)
        return false;
    int64_t port = 0;
    rows[0][0].toInt(&row.id);
    row.name = rows[0][1].toText();
    // A client without a recorded host name is reached under its own name.
    const std::string host = rows[0][2].isNull() ? row.name : rows[0][2].toText();
    rows[0][3].toInt(&port);
    rows[0][4].toInt(&row.releaseId);
    // Host "box5", name "client5" and port 8400 become "box5*client5*8400"; a port of 0 leaves
    // "box5*client5".
    row.mangled = host + "*" + row.name + (port > 0 ? "*" + std::to_string(port) : "");
    return true;
}

// The next job id: one above every job the instance knows.
int64_t NextJobId(platform::suite::SuiteQuery& q) {
    platform::db::DBRows rows;
    int64_t id = 0;
    if (q.Rows("SELECT MAX(jobId) FROM JMZulmarinUpdateStatus", {}, &rows) ==
            platform::db::DB_SUCCESS &&
        !rows.empty() && !rows[0][0].isNull())
        rows[0][0].toInt(&id);
    // With no jobs recorded MAX gives a null, id stays 0 and the first job is 1; with 41 as the
    // highest the next is 42.
    return id + 1;
}

// The client's state in the job: its event id and status, false when there is none yet.
bool ReadState(platform::suite::SuiteQuery& q, int64_t jobId, int64_t clientId, int64_t& message,
               int64_t& status) {
    platform::db::DBRows rows;
    if (q.Rows("SELECT messageId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
               "clientId = ?",
               {DBValue::Int(jobId), DBValue::Int(clientId)}, &rows) != platform::db::DB_SUCCESS ||
        rows.empty())
        return false;
    // Reached only when a row exists, so the caller's values are not changed by a failed or empty
    // read.
    rows[0][0].toInt(&message);
    rows[0][1].toInt(&status);
    return true;
}

std::string Hex(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << id;
    return out.str();
}

// Reads ids such as "12,345" into 12 and 345. One bad item rejects the whole list, so an uninstall
// never runs on part of what was typed.
std::vector<uint64_t> ParsePackages(const std::string& text, bool& ok) {
    std::vector<uint64_t> ids;
    std::stringstream in(text);
    std::string item;
    ok = true;
    while (std::getline(in, item, ',')) {
        // The digit check comes before std::stoull, which would otherwise throw on letters and
        // accept a sign; nine digits cannot overflow it.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
            item.size() > 9) {
            ok = false;
            return {};
        }
        ids.push_back(std::stoull(item));
    }
    // An empty text passes the loop without an error, so this is what makes --packages mandatory
    // for an uninstall.
    ok = !ids.empty();
    return ids;
}

}  // namespace

// Checks the arguments before it opens the home, then looks up the client, the central host and
// the job id. The library's handler blocks until it is done, so it runs on a worker thread while
// this thread polls the database and prints. The handler's result, not the last state shown,
// decides the exit code.
int RunJob(const std::vector<std::string>& args) {
    HostOptions opts("job",
                     "upd-host job remove-updates|uninstall CLIENT: run a remove-updates or "
                     "uninstall job on a client and follow it to its end");
    std::string kind, client, packages, centralHost, peer;
    // Zero means "not given" for the job id and the retract time; their options accept values from
    // 1 up.
    long long jobId = 0, retractTill = 0, pollMs = 500;
    opts.Home()
        .Argument("kind", &kind, "remove-updates or uninstall")
        .Argument("client", &client, "the client's name")
        .Number("job", &jobId, 1, 2147483647, "the job id (default: the next free one)")
        .Flag("db", "remove-updates: remove the database updates")
        .Flag("binary",
              "remove-updates: remove the binary updates (default when --db is not given)")
        .Number("retract-till", &retractTill, 1, 9223372036854775807LL,
                "remove-updates: remove the updates installed after this Unix time only")
        .Flag("reboot", "remove-updates: reboot after the removal")
        .Flag("delayed-reboot", "remove-updates: reboot later")
        .Text("packages", &packages, "uninstall: the package ids, separated by commas")
        .Flag("unix", "uninstall: the client is a Unix client (its installer reads an input file)")
        .Flag("remove-base", "uninstall: remove the base package too")
        .Text("central-host", &centralHost,
              "the central server's host name (default: the central client's network name)")
        .Text("peer", &peer,
              "reach the client's patch library at HOST:PORT instead of its recorded address")
        .Number("poll-ms", &pollMs, 10, 60000, "how often the state is read (default 500)");
    if (auto exit = opts.Parse(args))
        return *exit;
    // The code below treats whatever is not remove-updates as an uninstall, so any other word must
    // be stopped here.
    if (kind != "remove-updates" && kind != "uninstall")
        return opts.Fail("the kind is remove-updates or uninstall, not '" +
                         platform::base::PrintableText(kind) + "'");
    bool packagesOk = true;
    // The list is parsed for an uninstall only; for remove-updates packagesOk stays true and
    // --packages has no effect.
    const std::vector<uint64_t> packageIds =
        kind == "uninstall" ? ParsePackages(packages, packagesOk) : std::vector<uint64_t>{};
    if (!packagesOk)
        return opts.Fail("--packages takes package ids separated by commas");
    std::string peerHost, peerPort;
    if (!peer.empty() && !SplitPeer(peer, peerHost, peerPort))
        return opts.Fail("--peer takes HOST:PORT, not '" + platform::base::PrintableText(peer) +
                         "'");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    platform::suite::SuiteQuery q("host job", nullptr);
    ClientRow row;
    if (!ReadClient(q, client, row))
        return opts.Fail("no client named '" + platform::base::PrintableText(client) + "'", 1);
    // Replaces just the address; the name inside it remains the recorded one.
    if (!peer.empty())
        row.mangled = peerHost + "*" + row.name + "*" + peerPort;
    if (centralHost.empty()) {
        ClientRow central;
        platform::db::DBRows rows;
        if (q.Rows("SELECT net_hostname FROM APP_Client WHERE id = 2", {}, &rows) ==
                platform::db::DB_SUCCESS &&
            !rows.empty() && !rows[0][0].isNull())
            centralHost = rows[0][0].toText();
        if (centralHost.empty())
            centralHost = "localhost";
    }
    if (jobId == 0)
        jobId = NextJobId(q);
    // Printed before the worker starts, so it precedes every state line of the job.
    std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name) << ": " << kind
              << " queued\n";

    // The worker stores its result first and sets this last, which ends the polling loop.
    std::atomic<bool> ended{false};
    int64_t result = 1;
    // The options, the server, the quit flag and the uninstall operation are declared outside the
    // branches because the worker uses them through pointers or references after its branch has
    // ended. They live until the join below.
    RemoveUpdatesOptions options;
    CQDPatchesUpdateDBServer server(centralHost.c_str(), 1, row.mangled.c_str(), 0, nullptr,
                                    static_cast<uint64_t>(jobId), 0, true);
    bool quit = false;
    RemoveSoftwareOP uninstall;
    std::thread worker;
    if (kind == "remove-updates") {
        options.m_removeDBUpdates = opts.Has("db");
        // Without either flag only binary updates are removed, with --db alone only database
        // updates, and with both flags both kinds.
        options.m_removeBinaryUpdates = opts.Has("binary") || !opts.Has("db");
        // The time limit counts only when --retract-till was given; otherwise the flag and the
        // time are both 0.
        options.m_pointInTime = retractTill > 0 ? 1 : 0;
        options.m_retractTillTime = retractTill;
        auto* op = new InstallRemoveUpdatesOP;
        op->m_clientInfo.m_jobId = static_cast<int32_t>(jobId);
        op->m_clientInfo.m_clientId = static_cast<int32_t>(row.id);
        op->m_clientInfo.m_clientName = row.name;
        op->m_clientInfo.m_rebootRequired = opts.Has("reboot");
        op->m_clientInfo.m_delayedReboot = opts.Has("delayed-reboot");
        op->m_clientInfo.m_options = &options;
        op->m_localHostName = centralHost;
        op->m_remoteHostName = row.mangled;
        // The op pointer is captured by value because the variable ends with this branch, while
        // the thread goes on.
        worker = std::thread([&, op] {
            result = HandleUpdateReqONHV(op);
            ended = true;
        });
    } else {
        uninstall.m_clientId = static_cast<uint64_t>(row.id);
        uninstall.m_packageIds.assign(packageIds.begin(), packageIds.end());
        uninstall.m_quit = &quit;
        uninstall.m_removeBasePackage = opts.Has("remove-base");
        // The choice rests on the --unix flag alone; the client's row is not consulted.
        uninstall.m_binarySetId = opts.Has("unix") ? 6 : 1;
        uninstall.m_server = &server;
        // The request is built from the inside out: the composition names the client and carries a
        // package selection with nothing set, the setup holds the composition, and the request
        // takes the setup. The package ids themselves travel in m_packageIds.
        QDInstallManager::ClientSetUp setUp;
        QDInstallManager::ClientsComposition composition;
        composition.SetString(QDInstallManager::ClientsComposition::kClientName, row.name);
        composition.SetObject(QDInstallManager::ClientsComposition::kPackageSelection,
                              QDInstallManager::PackageSelection());
        setUp.AppendObject(QDInstallManager::ClientSetUp::kClientComposition, composition);
        // Tells the handler which client to reach: the network name, which --peer may have
        // replaced, with the recorded id and release.
        UpdatePatches::RemClientInfo info;
        info.SetString(UpdatePatches::RemClientInfo::kHostName, row.mangled);
        info.SetInt(UpdatePatches::RemClientInfo::kClientId, row.id);
        info.SetInt(UpdatePatches::RemClientInfo::kReleaseId, row.releaseId);
        uninstall.m_request.SetInt(UpdatePatches::PerformOperationOnRemoteClient::kJobId, jobId);
        uninstall.m_request.SetObject(UpdatePatches::PerformOperationOnRemoteClient::kClientSetUp,
                                      setUp);
        uninstall.m_request.SetObject(UpdatePatches::PerformOperationOnRemoteClient::kRemClientInfo,
                                      info);
        worker = std::thread([&] {
            result = HandleRemoveSWReqONHV(&uninstall);
            ended = true;
        });
    }

    // Each change of the client's state in the job makes one line.
    int64_t shownMessage = -1, shownStatus = -1;
    // Runs on this thread only, so the query object is not shared with the worker. It prints
    // nothing while there is no row or the same pair is read again.
    const auto show = [&] {
        int64_t message = 0, status = 0;
        if (!ReadState(q, jobId, row.id, message, status) ||
            (message == shownMessage && status == shownStatus))
            return;
        shownMessage = message;
        shownStatus = status;
        const std::string name = JobStateName(message, status);
        // A state without a name is shown by its number, and one without an event has the status
        // in the brackets too: status 5 alone gives "status 5 (status 5)".
        std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name) << ": "
                  << (name.empty() ? "status " + std::to_string(status) : name) << " ("
                  << (message != 0 ? Hex(message) : "status " + std::to_string(status)) << ")\n"
                  << std::flush;
    };
    // States that come and go between two polls are not printed. After the handler returns, the
    // loop may sleep for up to one more interval, 500 ms by default.
    while (!ended) {
        show();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // Joining comes before the result is read and before the locals the worker refers to go away;
    // a std::thread destroyed while joinable would terminate the program.
    worker.join();
    // Catches a state recorded after the loop's last look.
    show();
    // The two handlers report differently: for remove-updates any value from 0 up is success, for
    // an uninstall only 0 is. A result of 3 therefore succeeds for the first and fails for the
    // second.
    const bool succeeded = kind == "remove-updates" ? result >= 0 : result == 0;
    // Only the uninstall operation is given the quit flag, so a remove-updates job ends as
    // succeeded or failed, never as stopped. A stopped job exits with 1, like a failed one.
    std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name) << ": " << kind
              << (succeeded ? " succeeded"
                  : quit    ? " stopped"
                            : " failed")
              << "\n";
    return succeeded ? 0 : 1;
}

}  // namespace host
