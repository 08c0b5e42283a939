// upd-host job remove-updates|uninstall CLIENT: queues a remove-updates or uninstall job for one
// client, runs it on a thread of its own and follows the client's state in the job, one line per
// change ("job 42 client5: uninstall started (0x4400010E)"), until the job ends; on a terminal a
// progress line shows the state and the time elapsed. Exits 0 when the job succeeded (a
// remove-updates job when the client launched the removal), 1 otherwise. Ctrl-C (or SIGTERM)
// records the job's end for the client (the job runs in this process) and exits 130 (143).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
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
#include "platform/db/DBStatus.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {

int RunJob(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "install")
        return RunJobInstall(args);
    if (!args.empty() && args[0] == "launch-install")
        return RunJobLaunch(args);
    HostOptions opts("job",
                     "upd-host job remove-updates|uninstall CLIENT: run a remove-updates or "
                     "uninstall job on a client and follow it to its end (upd-host job install "
                     "--help for install jobs, upd-host job launch-install --help for software "
                     "install jobs)");
    std::string kind, client, packages, centralHost, peer;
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
    if (kind != "remove-updates" && kind != "uninstall")
        return opts.Fail("the kind is remove-updates or uninstall, not '" +
                         platform::base::PrintableText(kind) + "'");
    bool packagesOk = true;
    const std::vector<uint64_t> packageIds =
        kind == "uninstall" ? SplitIds(packages, packagesOk) : std::vector<uint64_t>{};
    if (!packagesOk || (kind == "uninstall" && packageIds.empty()))
        return opts.Fail("--packages takes package ids separated by commas");
    std::string peerHost, peerPort;
    if (!peer.empty() && !SplitPeer(peer, peerHost, peerPort))
        return opts.Fail("--peer takes HOST:PORT, not '" + platform::base::PrintableText(peer) +
                         "'");
    // Ctrl-C waits for the follower below, which records the job's end: every thread the
    // command starts from here on has the signal blocked, so none of them is ended by it.
    InterruptWatch interrupt;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    JobClient row;
    if (!ReadJobClient(client, row))
        return opts.Fail("no client named '" + platform::base::PrintableText(client) + "'", 1);
    if (!peer.empty())
        row.mangled = peerHost + "*" + row.name + "*" + peerPort;
    if (centralHost.empty())
        centralHost = CentralHostName();
    if (jobId == 0)
        jobId = NextJobId();
    std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name) << ": " << kind
              << " queued\n";

    std::atomic<bool> ended{false};
    int64_t result = 1;
    RemoveUpdatesOptions options;
    CQDPatchesUpdateDBServer server(centralHost.c_str(), 1, row.mangled.c_str(), 0, nullptr,
                                    static_cast<uint64_t>(jobId), 0, true);
    bool quit = false;
    RemoveSoftwareOP uninstall;
    std::thread worker;
    if (kind == "remove-updates") {
        options.m_removeDBUpdates = opts.Has("db");
        options.m_removeBinaryUpdates = opts.Has("binary") || !opts.Has("db");
        options.m_pointInTime = retractTill > 0 ? 1 : 0;
        options.m_retractTillTime = retractTill;
        auto* op = new InstallRemoveUpdatesOP;
        op->m_clientInfo.m_jobId = static_cast<int32_t>(jobId);
        op->m_clientInfo.m_clientId = static_cast<int32_t>(row.id);
        op->m_clientInfo.m_clientName = CopyJobText(row.name);
        op->m_clientInfo.m_rebootRequired = opts.Has("reboot");
        op->m_clientInfo.m_delayedReboot = opts.Has("delayed-reboot");
        op->m_clientInfo.m_options = &options;
        op->m_localHostName = CopyJobText(centralHost);
        op->m_remoteHostName = CopyJobText(row.mangled);
        worker = std::thread([&, op] {
            result = HandleUpdateReqONHV(op);
            ended = true;
        });
    } else {
        uninstall.m_clientId = static_cast<uint64_t>(row.id);
        uninstall.m_packageIds.assign(packageIds.begin(), packageIds.end());
        uninstall.m_quit = &quit;
        uninstall.m_removeBasePackage = opts.Has("remove-base");
        uninstall.m_binarySetId = opts.Has("unix") ? 6 : 1;
        uninstall.m_server = &server;
        QDInstallManager::ClientSetUp setUp;
        QDInstallManager::ClientsComposition composition;
        composition.SetString(QDInstallManager::ClientsComposition::kClientName, row.name);
        composition.SetObject(QDInstallManager::ClientsComposition::kPackageSelection,
                              QDInstallManager::PackageSelection());
        setUp.AppendObject(QDInstallManager::ClientSetUp::kClientComposition, composition);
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
    std::vector<StateFollower> follower{StateFollower(jobId, row)};
    JobProgressLine progress;
    while (!ended) {
        progress.Clear();
        follower[0].Show();
        progress.Draw(JobProgressState(jobId, follower, kind + " queued"));
        if (interrupt.Wait(std::chrono::milliseconds(pollMs))) {
            progress.Clear();
            const int status = EndInterruptedJob(jobId, follower, kind, interrupt.signal());
            // The job's thread is inside an exchange or a wait that nothing here can cut short;
            // its state is recorded, so the process ends without it.
            std::_Exit(status);
        }
    }
    progress.Clear();
    worker.join();
    follower[0].Show();
    const bool succeeded = kind == "remove-updates" ? result >= 0 : result == 0;
    std::cout << "job " << jobId << " " << platform::base::PrintableText(row.name) << ": " << kind
              << " " << (quit && !succeeded ? "stopped" : JobEndText(follower[0], succeeded))
              << "\n";
    return succeeded ? 0 : 1;
}

}  // namespace host
