// upd-peer serve: plays a client's update library and a remote cache: accepts attaches to the
// client library entry and to the session port, answers from a reply script, and stores pushed
// files below a root folder. Runs until SIGTERM or SIGINT, or until a number of sessions ended.
#include <boost/program_options.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/CQdsStopSignals.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "tools/peer/Commands.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/ScriptedSession.h"

namespace po = boost::program_options;

namespace peer {

// Checks everything that can fail cheaply before it listens, and blocks in Run until a stop.
// Returns 2 for bad options, an unreadable script or an unusable root, 1 when the TLS files cannot
// be loaded or the address cannot be listened on, and 0 after help or a normal stop.
int RunServe(const std::vector<std::string>& args) {
    po::options_description opts(
        "upd-peer serve: accept attaches as a client's update library or a remote cache");
    std::string certs, address = "127.0.0.1", portFile, root, scriptFile, recordFolder;
    unsigned short port = 0;
    unsigned sessions = 0;
    int idleSecs = 300;
    opts.add_options()("help,h", "show this help")(
        "certs", po::value(&certs)->required(),
        "folder with ca.crt, identity.crt and identity.key (upd-host cert issue)")(
        "address", po::value(&address), "address to listen on (default 127.0.0.1)")(
        "port", po::value(&port), "port to listen on (default: any free port)")(
        "port-file", po::value(&portFile), "write the port listened on to this file")(
        "root", po::value(&root)->required(), "folder that receives pushed files")(
        "script", po::value(&scriptFile), "reply script (default: answer nothing)")(
        "sessions", po::value(&sessions), "stop after this many sessions (default: on SIGTERM)")(
        "idle", po::value(&idleSecs), "seconds a session may stay silent (default 300)")(
        "record", po::value(&recordFolder), "keep every message received in this folder");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        // Must come before notify, which throws when a required option is missing; otherwise
        // asking for help alone would end in an error about certs or root.
        if (vm.count("help")) {
            std::cout << opts;
            return 0;
        }
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "serve: " << e.what() << "\n" << opts;
        return 2;
    }
    ReplyScript script;
    std::string why;
    if (!scriptFile.empty() && !script.Load(scriptFile, why)) {
        std::cerr << "serve: " << scriptFile << ": " << why << "\n";
        return 2;
    }
    std::error_code ec;
    // The error code is not looked at here; the directory test that follows decides, and it also
    // accepts a folder that already existed.
    std::filesystem::create_directories(root, ec);
    if (!std::filesystem::is_directory(root, ec)) {
        std::cerr << "serve: cannot use " << root << " as the root\n";
        return 2;
    }
    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded = platform::net::CQdsTlsContext::Load(certs, tls);
    if (loaded.IsError()) {
        std::cerr << "serve: " << loaded.text << "\n";
        return 1;
    }

    // Guards the pointer below, which stop() reads from the signal handler and the report callback
    // while this function sets and clears it.
    std::mutex runningMutex;
    platform::net::CQdsSessionServer* running = nullptr;
    auto stop = [&] {
        std::lock_guard lock(runningMutex);
        if (running != nullptr)
            running->Stop();
    };
    platform::net::CQdsStopSignals signals([&](int) { stop(); });

    platform::net::CQdsSessionServer server(tls);
    if (!recordFolder.empty())
        std::filesystem::create_directories(recordFolder, ec);
    // The root is made absolute and normalised once: started in /work, ./in/../out becomes
    // /work/out. The handler keeps a reference to script, which is declared before the server and
    // so outlives it.
    const ScriptedSession handler(script, std::filesystem::absolute(root).lexically_normal(),
                                  idleSecs, recordFolder);
    server.RegisterHandler(platform::net::kQdsClientLibrary, platform::net::kQdsClientEntry,
                           handler);
    server.RegisterPortHandler(handler);
    std::atomic<unsigned> ended{0};
    // Each report counts towards the limit, that of a refused connection too: with a limit of 3,
    // two served sessions and one refusal stop the server. A limit of 0 means none, and the
    // counter is then left alone.
    server.SetReportCallback([&](const platform::net::QdsSessionReport& r) {
        if (!r.served)
            Say("peer: refused a connection from " + r.peerAddress + ": " + r.reason);
        if (sessions > 0 && ++ended >= sessions)
            stop();
    });
    const CZuError listening = server.Listen(address, port);
    if (listening.IsError()) {
        std::cerr << "serve: " << listening.GetErrorText() << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        // Written under a temporary name and renamed, so that a program waiting for the file does
        // not read it half written. The unnamed stream closes at the end of its statement, before
        // the rename.
        const std::string temp = portFile + ".tmp";
        std::ofstream(temp) << server.Port() << "\n";
        std::filesystem::rename(temp, portFile, ec);
    }
    Say("peer: listening on " + address + ":" + std::to_string(server.Port()) + " as '" +
        tls->OwnName() + "' (TLS), " + std::to_string(script.Size()) + " scripted replies");
    {
        std::lock_guard lock(runningMutex);
        running = &server;
    }
    server.Run();
    {
        std::lock_guard lock(runningMutex);
        // Cleared before server is destroyed. signals is declared earlier and so lives longer, and
        // a late signal would otherwise call Stop on a dead object. Taking the lock also waits for
        // a Stop still in progress.
        running = nullptr;
    }
    Say("peer: stopped after " + std::to_string(server.AcceptedCount()) + " sessions");
    return 0;
}

}  // namespace peer
