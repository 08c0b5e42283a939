// upd-peer serve: plays a client's update library and a remote cache: accepts attaches to the
// client library entry and to the session port, answers from a reply script, and stores pushed
// files below a root folder. With --cache-root it is a remote cache serving that folder: it
// answers the central server's checksum requests and legacy remote-cache requests with what the
// folder really holds, and carries out its sync requests and software-cache operations (test,
// delete) on the folder. Runs until SIGTERM or
// SIGINT, or until a number of sessions ended. With --client-folder it plays a client's patch
// library on that installation: it carries out remove-updates and uninstall jobs and reports
// their outcome to the host at --report-port (tools/peer/ClientJobs.h). With --report-port and a
// remote cache it fetches its media itself when the central server hands it to the content
// delivery network and reports the download there (tools/peer/CacheDownload.h); with
// --report-port it passes the central server's download status requests on there
// (tools/peer/DownloadStatusRelay.h).
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/HostOptions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/CQdsStopSignals.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/net/tls/QdsPeerName.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/ScriptedSession.h"
#include "tools/peer/answers/CacheDownload.h"
#include "tools/peer/answers/ContentDeliveryAnswer.h"
#include "tools/peer/answers/DownloadStatusRelay.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"
#include "tools/peer/answers/UpdateRequestAnswer.h"
#include "tools/peer/commands/ClientJobs.h"
#include "tools/peer/commands/Commands.h"

namespace peer {

int RunServe(const std::vector<std::string>& args) {
    host::HostOptions opts(
        "serve", "upd-peer serve: accept attaches as a client's update library or a remote cache",
        "upd-peer");
    std::string certs, address = "127.0.0.1", portFile, root, scriptFile, recordFolder, cacheRoot,
                       cacheHome, applianceUpgrade, downloadScript, clientFolder, outcome = "done",
                       cacheCerts, sourceCaFile, cacheOperations = "normal",
                       central = platform::net::DefaultQdsHostName();
    Target reportTo;
    long long port = 0;
    long long sessions = 0;
    long long idleSecs = 300;
    opts.Text("certs", &certs,
              "folder with ca.crt, identity.crt and identity.key (upd-host cert issue)")
        .Required()
        .Text("address", &address, "address to listen on (default 127.0.0.1)")
        .Number("port", &port, 0, 65535, "port to listen on (default 0: any free port)")
        .Text("port-file", &portFile, "write the port listened on to this file")
        .Text("root", &root, "folder that receives pushed files")
        .Required()
        .Text("script", &scriptFile, "reply script (default: answer nothing)")
        .Number("sessions", &sessions, 0, 1000000,
                "stop after this many sessions (default 0: on SIGTERM)")
        .Number("idle", &idleSecs, 1, 86400, "seconds a session may stay silent (default 300)")
        .Text("record", &recordFolder, "keep every message received in this folder")
        .Text("cache-root", &cacheRoot,
              "serve as a remote cache of this folder: answer sync, checksum and legacy cache "
              "requests from it")
        .Text("cache-operations", &cacheOperations,
              "how the remote cache answers software cache operations (test, delete): normal, "
              "other-type (a reply of another kind), unknown-status (status 7) or fail-delete "
              "(deletes fail with \"Failed to remove\"; default normal)")
        .Text("central", &central,
              "the central server's certificate name: the only peer whose cache requests the "
              "remote cache carries out (default: this machine's short name, the name "
              "'upd-host init' gives a host here)")
        .Text("cache-home", &cacheHome,
              "the remote cache's home for its settings and logs (default: a private folder "
              "removed at exit)")
        .Text("appliance-upgrade", &applianceUpgrade,
              "as a remote cache, the value its settings hold for an appliance upgrade in "
              "progress (Dorvane/sMantrelUpgradeInProgress; default: none)")
        .Text("download-script", &downloadScript,
              "answer content-delivery download requests and download status queries from "
              "this script (tools/peer/ContentDeliveryAnswer.h)")
        .Text("client-folder", &clientFolder,
              "carry out install-updates, remove-updates and uninstall jobs on this client "
              "installation "
              "(upd-samplecache --client-folder)")
        .Text("report-address", &reportTo.address,
              "the host that job outcomes are reported to (default 127.0.0.1)")
        .Number("report-port", &reportTo.port, 1, 65535,
                "the port of upd-host serve that job outcomes and a remote cache's download "
                "reports go to, and that download status requests are passed on to")
        .Text("cache-certs", &cacheCerts,
              "as a remote cache, the folder of its own certificate, with which it reports its "
              "downloads from the content delivery network (default: --certs)")
        .Text("source-ca-file", &sourceCaFile,
              "as a remote cache, the certificate authorities an HTTPS download source is "
              "checked against (default: the system's)")
        .Text("uninstall-outcome", &outcome,
              "what the installer reports of an uninstalled package: done (status 4013), "
              "reboot (4003) or silent (nothing; default done)")
        .Flag("drop-after-attach",
              "end every session as soon as its attach is accepted, before reading anything "
              "(a client's patch library that fails once attached)");
    if (auto exit = opts.Parse(args))
        return *exit;
    ReplyScript script;
    std::string why;
    if (!scriptFile.empty() && !script.Load(scriptFile, why))
        return opts.Fail(scriptFile + ": " + why);
    std::unique_ptr<RemoteCacheAnswer> cache;
    if (!cacheRoot.empty()) {
        std::string why;
        cache = RemoteCacheAnswer::Open(cacheRoot, cacheHome, central, why);
        if (!cache)
            return opts.Fail(why);
        CacheOperationMode mode = CacheOperationMode::Normal;
        if (!ParseCacheOperationMode(cacheOperations, mode))
            return opts.Fail(
                "--cache-operations is normal, other-type, unknown-status or "
                "fail-delete");
        cache->SetOperationMode(mode);
        if (!applianceUpgrade.empty() &&
            QDPlatformInfo::setString(platform::settings::kDorvaneSection,
                                      platform::settings::kMantrelUpgradeInProgressValue,
                                      applianceUpgrade) == 0)
            return opts.Fail("cannot record the appliance upgrade in the remote cache's settings");
    }
    std::unique_ptr<ContentDeliveryAnswer> download;
    if (!downloadScript.empty()) {
        download = ContentDeliveryAnswer::Load(downloadScript, why);
        if (!download)
            return opts.Fail(why);
    }
    // With the host's port and no script for them, the remote cache carries out its downloads
    // from the content delivery network and reports them there, and download status requests are
    // passed on there as the central server's communication service does.
    std::unique_ptr<CacheDownload> cacheDownload;
    std::unique_ptr<DownloadStatusRelay> statusRelay;
    if (!download && reportTo.port != 0) {
        Target updateService = reportTo;
        updateService.certs = certs;
        updateService.timeoutSecs = idleSecs;
        statusRelay = std::make_unique<DownloadStatusRelay>(updateService, central);
        if (cache) {
            Target reports = updateService;
            reports.certs = cacheCerts.empty() ? certs : cacheCerts;
            cacheDownload = std::make_unique<CacheDownload>(cache->Root(), reports, sourceCaFile);
        }
    }
    std::unique_ptr<ClientJobs> jobs;
    if (!clientFolder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(clientFolder, ec))
            return opts.Fail("no client installation in " + clientFolder);
        if (reportTo.port == 0)
            return opts.Fail("--client-folder needs --report-port");
        if (outcome != "done" && outcome != "reboot" && outcome != "silent")
            return opts.Fail("--uninstall-outcome is done, reboot or silent");
        reportTo.certs = certs;
        reportTo.timeoutSecs = idleSecs;
        jobs = std::make_unique<ClientJobs>(
            InstalledClient(std::filesystem::absolute(clientFolder).lexically_normal()), reportTo,
            outcome == "done"     ? UninstallOutcome::Done
            : outcome == "reboot" ? UninstallOutcome::Reboot
                                  : UninstallOutcome::Silent);
    }
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (!std::filesystem::is_directory(root, ec))
        return opts.Fail("cannot use " + root + " as the root");
    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded = platform::net::CQdsTlsContext::Load(certs, tls);
    if (loaded.IsError()) {
        std::cerr << "serve: " << loaded.text << "\n";
        return 1;
    }

    if (!recordFolder.empty()) {
        std::filesystem::create_directories(recordFolder, ec);
        if (!std::filesystem::is_directory(recordFolder, ec) ||
            ::access(recordFolder.c_str(), W_OK | X_OK) != 0)
            return opts.Fail("cannot record messages in " + recordFolder);
    }
    // The server exists before the signals are taken, so that a signal at any moment from here
    // on stops it (one that comes before Run makes Run return at once); it starts no thread
    // before Run.
    platform::net::CQdsSessionServer server(tls);
    platform::net::CQdsStopSignals signals([&server](int) { server.Stop(); });
    // A remote cache passes install-updates requests on to its clients with its own certificate.
    const UpdateRelay relay{certs, idleSecs};
    const ScriptedSession handler(
        script, std::filesystem::absolute(root).lexically_normal(), static_cast<int>(idleSecs),
        recordFolder, cache.get(), download.get(), jobs.get(), &relay,
        {cacheDownload.get(), statusRelay.get()}, opts.Has("drop-after-attach"));
    server.RegisterHandler(platform::net::kQdsClientLibrary, platform::net::kQdsClientEntry,
                           handler);
    server.RegisterPortHandler(handler);
    std::atomic<unsigned> ended{0};
    server.SetReportCallback([&](const platform::net::QdsSessionReport& r) {
        if (!r.served && !r.quiet)
            Say("peer: refused a connection from " + r.peerAddress + ": " + r.reason);
        if (sessions > 0 && ++ended >= static_cast<unsigned>(sessions))
            server.Stop();
    });
    const CZuError listening = server.Listen(address, static_cast<uint16_t>(port));
    if (listening.IsError()) {
        std::cerr << "serve: " << listening.GetErrorText() << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        const std::string temp = portFile + ".tmp";
        std::ofstream(temp) << server.Port() << "\n";
        std::filesystem::rename(temp, portFile, ec);
    }
    Say("peer: listening on " + address + ":" + std::to_string(server.Port()) + " as '" +
        tls->OwnName() + "' (TLS), " + std::to_string(script.Size()) + " scripted replies" +
        (cache ? ", remote cache of " + cache->Root().string() + " for the central server '" +
                     cache->Central() + "'"
               : ""));
    server.Run();
    const auto served = server.AcceptedCount();
    Say("peer: stopped after " + std::to_string(served) + (served == 1 ? " session" : " sessions"));
    return 0;
}

}  // namespace peer
