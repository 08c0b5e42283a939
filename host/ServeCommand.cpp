// host serve: listens on a configured address (loopback by default) and serves each accepted TLS
// session on a worker thread through the update library's request entry, until SIGTERM or
// SIGINT; then it stops accepting and waits for the sessions in flight.
#include <boost/program_options.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "host/ServeHandlers.h"
#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebug.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/CQdsStopSignals.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/net/frame/QdsEntryNames.h"

namespace po = boost::program_options;

namespace host {
namespace {

// Holds one lock for the whole line, because reports can come from several worker threads at once
// and their pieces would otherwise mix on standard output.
void PrintReport(const platform::net::QdsSessionReport& r) {
    static std::mutex out;
    std::lock_guard lock(out);
    std::cout << "serve: session " << r.jobId << " from " << r.peerAddress << " ("
              << (r.clientName.empty() ? "no valid certificate" : "client " + r.clientName) << ")";
    if (!r.library.empty())
        std::cout << " for " << r.library << "/" << r.entry;
    // handlerResult counts only for a session that was served: served with a false result prints
    // "failed", while a session that was not served prints "refused" whatever handlerResult holds.
    std::cout << ": " << (r.served ? (r.handlerResult ? "served" : "failed") : "refused") << " - "
              << r.reason << std::endl;
}

}  // namespace

// Prepares everything that can fail before it blocks in Run. Exits with 2 for a wrong command line
// or a home without its marker, 1 when the certificates, the request entry or the listening
// address cannot be used, and 0 after a stop or --help.
int RunServe(const std::vector<std::string>& args) {
    po::options_description opts("upd-host serve: serve network sessions until SIGTERM");
    std::string homeArg;
    std::string address = "127.0.0.1";
    // Port 0 asks the system for any free port; the number it chose is read back from the server
    // after Listen.
    unsigned short port = 0;
    std::size_t maxSessions = 64;
    opts.add_options()("help,h", "show this help")("home", po::value(&homeArg),
                                                   "the home folder (default: $UPD_HOME)")(
        "address", po::value(&address), "address to listen on (default 127.0.0.1)")(
        "port", po::value(&port), "port to listen on (default: any free port)")(
        "max-sessions", po::value(&maxSessions), "sessions served at once (default 64)");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "serve: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    auto home = ResolveHome(homeArg);
    if (!home || !std::filesystem::exists(home->readyMarker())) {
        std::cerr << "serve: no instance home (run 'upd-host init --home DIR' first)\n";
        return 2;
    }
    // The library finds the home through the platform and, in its own copy of the platform,
    // through the environment.
    platform::SetInstanceHome(home->root);
    // The last argument overwrites an inherited UPD_HOME, so a folder given with --home wins. It
    // is set before the signal thread and the workers start, as changing the environment while
    // another thread reads it is not thread-safe.
    setenv("UPD_HOME", home->root.c_str(), 1);

    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded =
        platform::net::CQdsTlsContext::Load(home->certFolder(), tls);
    if (loaded.IsError()) {
        std::cerr << "serve: " << loaded.text << " (run 'upd-host init --force' to make it)\n";
        return 1;
    }

    // Signals are taken by a thread of their own, before any other thread starts.
    platform::net::CQdsSessionServer* running = nullptr;
    // Guards `running`, which this thread sets and clears and the signal callback reads. The
    // callback holds the lock during Stop, so the pointer cannot be cleared in the middle of that
    // call.
    std::mutex runningMutex;
    platform::net::CQdsStopSignals signals([&](int sig) {
        std::cout << "serve: signal " << sig << ", stopping after the sessions in flight"
                  << std::endl;
        std::lock_guard lock(runningMutex);
        if (running != nullptr)
            running->Stop();
    });

    platform::net::CQdsSessionServer server(tls);
    platform::net::QdsSessionHandler entry = FindUpdateServerEntry();
    if (!entry) {
        std::cerr << "serve: the update library has no request entry "
                     "(RemoteSPUpdateMessageHandler)\n";
        return 1;
    }
    EvDebug log;
    log.DebugLvl("RunServe", 1, "Serving sessions with the update library's request entry");
    // The handler, the session limit and the report callback are all in place before Listen, so no
    // session can come in ahead of them.
    server.RegisterHandler(platform::net::kQdsServerLibrary, platform::net::kQdsServerEntry, entry);
    server.SetMaxSessions(maxSessions);
    server.SetReportCallback(PrintReport);
    const CZuError listening = server.Listen(address, port);
    if (listening.IsError()) {
        std::cerr << "serve: " << listening.GetErrorText() << "\n";
        return 1;
    }
    {
        // Lets scripts and tests find the port when the system chose it.
        std::ofstream portFile(home->runFolder() / "serve.port");
        // The enclosing scope closes the file, so the port is written out before the listening
        // line below appears. A script that waits for that line can then read the file.
        portFile << server.Port() << "\n";
    }
    std::cout << "serve: listening on " << address << ":" << server.Port() << " (TLS, host '"
              << tls->OwnName() << "')" << std::endl;
    {
        std::lock_guard lock(runningMutex);
        running = &server;
    }
    // Blocks this thread while sessions are served; the Stop that the signal callback makes from
    // its own thread is what ends it.
    server.Run();
    {
        // `server` is declared after `signals` and is therefore destroyed first, while the
        // callback can still run. Clearing the pointer keeps a late signal from calling Stop on a
        // destroyed server.
        std::lock_guard lock(runningMutex);
        running = nullptr;
    }
    // With an error code the removal does not throw, so a port file that is already gone or cannot
    // be removed leaves the exit status at 0.
    std::error_code removeError;
    std::filesystem::remove(home->runFolder() / "serve.port", removeError);
    std::cout << "serve: stopped after " << server.AcceptedCount() << " sessions" << std::endl;
    return 0;
}

}  // namespace host
