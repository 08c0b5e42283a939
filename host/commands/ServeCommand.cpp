// host serve: listens on a configured address (loopback by default) and serves each accepted TLS
// session on a worker thread through the update library's request entry, until SIGTERM or
// SIGINT; then it stops accepting and waits for the sessions in flight.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/ServeHandlers.h"
#include "host/commands/Commands.h"
#include "host/console/stop/StopEnding.h"
#include "host/home/HomeRunLock.h"
#include "platform/base/PrintableText.h"
#include "platform/log/EvDebug.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/CQdsStopSignals.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/tls/CQdsTlsContext.h"

namespace host {
namespace {

// One line per connection; every text in it may come from the peer, so none is written raw.
void PrintReport(const platform::net::QdsSessionReport& r) {
    using platform::base::PrintableText;
    if (r.quiet)
        return;  // folded into the log's count of refusals before authentication
    static std::mutex out;
    std::lock_guard lock(out);
    std::cout << "serve: session " << r.jobId << " from " << PrintableText(r.peerAddress) << " ("
              << (r.clientName.empty() ? "no valid certificate"
                                       : "client " + PrintableText(r.clientName))
              << ")";
    if (!r.library.empty())
        std::cout << " for " << PrintableText(r.library) << "/" << PrintableText(r.entry);
    std::cout << ": " << (r.served ? (r.handlerResult ? "served" : "failed") : "refused") << " - "
              << PrintableText(r.reason) << std::endl;
}

// The first line of a small file in the run folder; "" when there is none.
std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// One server per home: the lock "run/serve.lock" (HomeRunLock.h) is taken before serve listens
// or touches "run/serve.port", which belongs to the server that holds the lock. Nothing when the
// lock is taken; else the exit status, with its line written.
std::optional<int> TakeServeLock(const HostOptions& opts, const HomeLayout& home,
                                 HomeRunLock& lock) {
    switch (lock.Take()) {
        case HomeRunLock::eResult::kTaken:
            return std::nullopt;
        case HomeRunLock::eResult::kError:
            return opts.Fail(lock.Error(), 1);
        case HomeRunLock::eResult::kHeld:
            break;
    }
    const std::string port =
        platform::base::PrintableText(FirstLine(home.runFolder() / "serve.port"));
    return opts.Fail("the home " + home.root.string() + " is served already" +
                         (lock.Holder().empty() ? std::string() : " by process " + lock.Holder()) +
                         (port.empty() ? std::string() : " on port " + port) +
                         "; one server per home (stop that one first)",
                     1);
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
    HostOptions opts("serve", "upd-host serve: serve network sessions until SIGTERM");
    std::string address = "127.0.0.1";
    long long port = 0;
    long long maxSessions = 64;
    long long perClient = 8;
    long long perAddress = 0;
    opts.Home()
        .Text("address", &address, "address to listen on (default 127.0.0.1)")
        .Number("port", &port, 0, 65535, "port to listen on (default 0: any free port)")
        .Number("max-sessions", &maxSessions, 1, 4096, "sessions served at once (default 64)")
        .Number("max-client-sessions", &perClient, 1, 4096,
                "sessions one client certificate may hold at once (default 8)")
        .Number("max-address-sessions", &perAddress, 1, 4096,
                "sessions one address may hold at once (default: half of --max-sessions)");
    if (auto exit = opts.Parse(args))
        return *exit;
    // One peer never holds every slot: by default one address takes at most half of them.
    if (!opts.Has("max-address-sessions"))
        perAddress = std::max(1LL, maxSessions / 2);
    HomeLayout layout;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &layout))
        return *exit;
    const HomeLayout* home = &layout;
    HomeRunLock serveLock(layout, "serve");
    if (auto exit = TakeServeLock(opts, layout, serveLock))
        return *exit;

    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded =
        platform::net::CQdsTlsContext::Load(home->certFolder(), tls);
    if (loaded.IsError()) {
        // Only a missing file is made again by init; one this user may not read is not.
        const bool missing = loaded.text.ends_with(" is missing");
        std::cerr << "serve: " << loaded.text
                  << (missing ? " (run 'upd-host init --force' to make it)" : "") << "\n";
        return 1;
    }

    // The server exists before the signals are taken, so that a signal at any moment from here
    // on stops it: one that comes before Run makes Run return at once. (When the server was
    // handed to the signal thread only once it listened, a SIGTERM sent as soon as the port file
    // appeared could find no server to stop, and serve then ran on.) Signals are taken by a
    // thread of their own, before any other thread starts; the server starts none before Run.
    platform::net::CQdsSessionServer server(tls);
    // Told in the words every stopped command uses (StopEnding.h). A signal is how a server is
    // meant to end, so serve still exits 0 once the sessions in flight are done.
    platform::net::CQdsStopSignals signals([&server](int sig) {
        std::cout << "serve: " << StoppedBy(sig) << ": no new sessions, waiting for those in flight"
                  << std::endl;
        server.Stop();
    });

    platform::net::QdsSessionHandler entry = FindUpdateServerEntry();
    if (!entry) {
        std::cerr << "serve: the update library has no request entry "
                     "(RemoteSPUpdateMessageHandler)\n";
        return 1;
    }
    EvDebug log;
    log.DebugLvl("RunServe", 1, "Serving sessions with the update library's request entry");
    server.RegisterHandler(platform::net::kQdsServerLibrary, platform::net::kQdsServerEntry, entry);
    server.SetMaxSessions(static_cast<std::size_t>(maxSessions));
    server.SetPeerSessionLimits(static_cast<std::size_t>(perClient),
                                static_cast<std::size_t>(perAddress));
    server.SetReportCallback(PrintReport);
    const CZuError listening = server.Listen(address, static_cast<uint16_t>(port));
    if (listening.IsError()) {
        std::cerr << "serve: " << listening.GetErrorText() << "\n";
        return 1;
    }
    {
        // Lets scripts and tests find the port when the system chose it.
        std::ofstream portFile(home->runFolder() / "serve.port");
        portFile << server.Port() << "\n";
    }
    std::cout << "serve: listening on " << address << ":" << server.Port() << " (TLS, host '"
              << tls->OwnName() << "')" << std::endl;
    server.Run();
    std::error_code removeError;
    std::filesystem::remove(home->runFolder() / "serve.port", removeError);
    const auto sessions = server.AcceptedCount();
    std::cout << "serve: stopped after " << sessions << (sessions == 1 ? " session" : " sessions")
              << std::endl;
    return 0;
}

}  // namespace host
