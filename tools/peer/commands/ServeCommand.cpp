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
namespace {

// What the command line of serve asks for.
struct ServeOptions {
    std::string certs;
    std::string address = "127.0.0.1";
    std::string portFile;
    std::string root;
    std::string scriptFile;
    std::string recordFolder;
    std::string cacheRoot;
    std::string cacheHome;
    std::string applianceUpgrade;
    std::string downloadScript;
    std::string clientFolder;
    std::string outcome = "done";
    std::string cacheCerts;
    SourceOptions source;
    std::string cacheOperations = "normal";
    std::string central = platform::net::DefaultQdsHostName();
    Target reportTo;
    long long port = 0;
    long long sessions = 0;
    long long idleSecs = 300;
    long long sourceConnectSecs = 30;
};

void AddServeOptions(host::HostOptions& opts, ServeOptions& o) {
    opts.Text("certs", &o.certs,
              "folder with ca.crt, identity.crt and identity.key (upd-host cert issue)")
        .Required()
        .Text("address", &o.address, "address to listen on (default 127.0.0.1)")
        .Number("port", &o.port, 0, 65535, "port to listen on (default 0: any free port)")
        .Text("port-file", &o.portFile, "write the port listened on to this file")
        .Text("root", &o.root, "folder that receives pushed files")
        .Required()
        .Text("script", &o.scriptFile, "reply script (default: answer nothing)")
        .Number("sessions", &o.sessions, 0, 1000000,
                "stop after this many sessions (default 0: on SIGTERM)")
        .Number("idle", &o.idleSecs, 1, 86400, "seconds a session may stay silent (default 300)")
        .Text("record", &o.recordFolder, "keep every message received in this folder")
        .Text("cache-root", &o.cacheRoot,
              "serve as a remote cache of this folder: answer sync, checksum and legacy cache "
              "requests from it")
        .Text("cache-operations", &o.cacheOperations,
              "how the remote cache answers software cache operations (test, delete): normal, "
              "other-type (a reply of another kind), unknown-status (status 7) or fail-delete "
              "(deletes fail with \"Failed to remove\"; default normal)")
        .Text("central", &o.central,
              "the central server's certificate name: the only peer whose cache requests the "
              "remote cache carries out (default: this machine's short name, the name "
              "'upd-host init' gives a host here)")
        .Text("cache-home", &o.cacheHome,
              "the remote cache's home for its settings and logs (default: a private folder "
              "removed at exit)")
        .Text("appliance-upgrade", &o.applianceUpgrade,
              "as a remote cache, the value its settings hold for an appliance upgrade in "
              "progress (Dorvane/sMantrelUpgradeInProgress; default: none)")
        .Text("download-script", &o.downloadScript,
              "answer content-delivery download requests and download status queries from "
              "this script (tools/peer/ContentDeliveryAnswer.h)")
        .Text("client-folder", &o.clientFolder,
              "carry out install-updates, remove-updates and uninstall jobs on this client "
              "installation "
              "(upd-samplecache --client-folder)")
        .Text("report-address", &o.reportTo.address,
              "the host that job outcomes are reported to (default 127.0.0.1)")
        .Number("report-port", &o.reportTo.port, 1, 65535,
                "the port of upd-host serve that job outcomes and a remote cache's download "
                "reports go to, and that download status requests are passed on to")
        .Text("cache-certs", &o.cacheCerts,
              "as a remote cache, the folder of its own certificate, with which it reports its "
              "downloads from the content delivery network (default: --certs)")
        .Text("source-ca-file", &o.source.caFile,
              "as a remote cache, the certificate authorities an HTTPS download source is "
              "checked against (default: the system's)")
        .Number("source-connect-timeout", &o.sourceConnectSecs, 1, 86400,
                "as a remote cache, the seconds a download source's connection and TLS handshake "
                "may take (default 30)")
        .Text("uninstall-outcome", &o.outcome,
              "what the installer reports of an uninstalled package: done (status 4013), "
              "reboot (4003) or silent (nothing; default done)")
        .Flag("drop-after-attach",
              "end every session as soon as its attach is accepted, before reading anything "
              "(a client's patch library that fails once attached)");
}

// The parts the peer plays beyond its reply script; each null when not asked for.
struct ServeRoles {
    ReplyScript script;
    std::unique_ptr<RemoteCacheAnswer> cache;
    std::unique_ptr<ContentDeliveryAnswer> download;
    std::unique_ptr<CacheDownload> cacheDownload;
    std::unique_ptr<DownloadStatusRelay> statusRelay;
    std::unique_ptr<ClientJobs> jobs;
};

// The remote cache of --cache-root with its settings; "" or why it cannot serve.
std::string OpenRemoteCache(const ServeOptions& o, ServeRoles& roles) {
    std::string why;
    roles.cache = RemoteCacheAnswer::Open(o.cacheRoot, o.cacheHome, o.central, why);
    if (!roles.cache)
        return why;
    CacheOperationMode mode = CacheOperationMode::Normal;
    if (!ParseCacheOperationMode(o.cacheOperations, mode))
        return "--cache-operations is normal, other-type, unknown-status or fail-delete";
    roles.cache->SetOperationMode(mode);
    if (!o.applianceUpgrade.empty() &&
        QDPlatformInfo::setString(platform::settings::kDorvaneSection,
                                  platform::settings::kMantrelUpgradeInProgressValue,
                                  o.applianceUpgrade) == 0)
        return "cannot record the appliance upgrade in the remote cache's settings";
    return {};
}

// With the host's port and no script for them, the remote cache carries out its downloads from
// the content delivery network and reports them there, and download status requests are passed
// on there as the central server's communication service does.
void SetUpContentDelivery(const ServeOptions& o, ServeRoles& roles) {
    if (roles.download || o.reportTo.port == 0)
        return;
    Target updateService = o.reportTo;
    updateService.certs = o.certs;
    updateService.timeoutSecs = o.idleSecs;
    roles.statusRelay = std::make_unique<DownloadStatusRelay>(updateService, o.central);
    if (roles.cache) {
        Target reports = updateService;
        reports.certs = o.cacheCerts.empty() ? o.certs : o.cacheCerts;
        SourceOptions source = o.source;
        source.connectTimeoutSecs = static_cast<long>(o.sourceConnectSecs);
        roles.cacheDownload =
            std::make_unique<CacheDownload>(roles.cache->Root(), reports, std::move(source));
    }
}

// The client installation of --client-folder whose jobs the peer carries out; "" or why not.
std::string OpenClientJobs(const ServeOptions& o, ServeRoles& roles) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.clientFolder, ec))
        return "no client installation in " + o.clientFolder;
    if (o.reportTo.port == 0)
        return "--client-folder needs --report-port";
    if (o.outcome != "done" && o.outcome != "reboot" && o.outcome != "silent")
        return "--uninstall-outcome is done, reboot or silent";
    Target reportTo = o.reportTo;
    reportTo.certs = o.certs;
    reportTo.timeoutSecs = o.idleSecs;
    roles.jobs = std::make_unique<ClientJobs>(
        InstalledClient(std::filesystem::absolute(o.clientFolder).lexically_normal()), reportTo,
        o.outcome == "done"     ? UninstallOutcome::Done
        : o.outcome == "reboot" ? UninstallOutcome::Reboot
                                : UninstallOutcome::Silent);
    return {};
}

// Every part the options ask for, in the order their failures are told; "" or the first failure.
std::string SetUpRoles(const ServeOptions& o, ServeRoles& roles) {
    std::string why;
    if (!o.scriptFile.empty() && !roles.script.Load(o.scriptFile, why))
        return o.scriptFile + ": " + why;
    if (!o.cacheRoot.empty())
        if (std::string failed = OpenRemoteCache(o, roles); !failed.empty())
            return failed;
    if (!o.downloadScript.empty()) {
        roles.download = ContentDeliveryAnswer::Load(o.downloadScript, why);
        if (!roles.download)
            return why;
    }
    SetUpContentDelivery(o, roles);
    if (!o.clientFolder.empty())
        return OpenClientJobs(o, roles);
    return {};
}

// The folder that receives pushed files, made when missing; "" or why it cannot be used.
std::string PrepareRoot(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (!std::filesystem::is_directory(root, ec))
        return "cannot use " + root + " as the root";
    return {};
}

// The folder that keeps every message received, made when missing; "" or why it cannot be used.
std::string PrepareRecordFolder(const std::string& folder) {
    if (folder.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot record messages in " + folder;
    return {};
}

// Writes the port beside the file and renames it there, so that a reader never sees half of it.
void WritePortFile(const std::string& portFile, uint16_t port) {
    if (portFile.empty())
        return;
    const std::string temp = portFile + ".tmp";
    std::ofstream(temp) << port << "\n";
    std::error_code ec;
    std::filesystem::rename(temp, portFile, ec);
}

// Serves sessions with the roles until a signal (or the count of sessions asked for) stops the
// server; the exit status.
int ServeUntilStopped(const ServeOptions& o, const ServeRoles& roles, bool dropAfterAttach,
                      const std::shared_ptr<platform::net::CQdsTlsContext>& tls) {
    // The server exists before the signals are taken, so that a signal at any moment from here
    // on stops it (one that comes before Run makes Run return at once); it starts no thread
    // before Run.
    platform::net::CQdsSessionServer server(tls);
    platform::net::CQdsStopSignals signals([&server](int) { server.Stop(); });
    // A remote cache passes install-updates requests on to its clients with its own certificate.
    const UpdateRelay relay{o.certs, o.idleSecs};
    const ScriptedSession handler(
        roles.script, std::filesystem::absolute(o.root).lexically_normal(),
        static_cast<int>(o.idleSecs), o.recordFolder, roles.cache.get(), roles.download.get(),
        roles.jobs.get(), &relay, {roles.cacheDownload.get(), roles.statusRelay.get()},
        dropAfterAttach);
    server.RegisterHandler(platform::net::kQdsClientLibrary, platform::net::kQdsClientEntry,
                           handler);
    server.RegisterPortHandler(handler);
    std::atomic<unsigned> ended{0};
    server.SetReportCallback([&](const platform::net::QdsSessionReport& r) {
        if (!r.served && !r.quiet)
            Say("peer: refused a connection from " + r.peerAddress + ": " + r.reason);
        if (o.sessions > 0 && ++ended >= static_cast<unsigned>(o.sessions))
            server.Stop();
    });
    const CZuError listening = server.Listen(o.address, static_cast<uint16_t>(o.port));
    if (listening.IsError()) {
        std::cerr << "serve: " << listening.GetErrorText() << "\n";
        return 1;
    }
    WritePortFile(o.portFile, server.Port());
    Say("peer: listening on " + o.address + ":" + std::to_string(server.Port()) + " as '" +
        tls->OwnName() + "' (TLS), " + std::to_string(roles.script.Size()) + " scripted replies" +
        (roles.cache ? ", remote cache of " + roles.cache->Root().string() +
                           " for the central server '" + roles.cache->Central() + "'"
                     : ""));
    server.Run();
    const auto served = server.AcceptedCount();
    Say("peer: stopped after " + std::to_string(served) + (served == 1 ? " session" : " sessions"));
    return 0;
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
    host::HostOptions opts(
        "serve", "upd-peer serve: accept attaches as a client's update library or a remote cache",
        "upd-peer");
    ServeOptions o;
    AddServeOptions(opts, o);
    if (auto exit = opts.Parse(args))
        return *exit;
    ServeRoles roles;
    if (const std::string failed = SetUpRoles(o, roles); !failed.empty())
        return opts.Fail(failed);
    if (const std::string failed = PrepareRoot(o.root); !failed.empty())
        return opts.Fail(failed);
    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded = platform::net::CQdsTlsContext::Load(o.certs, tls);
    if (loaded.IsError()) {
        std::cerr << "serve: " << loaded.text << "\n";
        return 1;
    }
    if (const std::string failed = PrepareRecordFolder(o.recordFolder); !failed.empty())
        return opts.Fail(failed);
    return ServeUntilStopped(o, roles, opts.Has("drop-after-attach"), tls);
}

}  // namespace peer
