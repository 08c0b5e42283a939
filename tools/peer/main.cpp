// upd-peer: the other side of a session, for tests and the demo. It plays a client that reaches
// the host, or a client's update library and a remote cache that the host reaches, and speaks
// only through the network layer.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/PrintableText.h"
#include "platform/log/ErrorTrail.h"
#include "tools/peer/commands/Commands.h"

namespace {

void Usage(std::ostream& out) {
    out << "usage: upd-peer <command> [options]\n"
           "commands:\n"
           "  ping     attach to the host over TLS and end the conversation\n"
           "  send     attach to the host as a named client, send a message, print the reply\n"
           "  report   send a patch-level report described in a file, print the reply\n"
           "  cache-request  ask for the cache settings or a sync as an update agent, print the "
           "reply\n"
           "  ask      put XML questions to the host, print the replies\n"
           "  serve    accept attaches as a client library or remote cache, answer from a "
           "script,\n"
           "           receive pushed files\n"
           "'upd-peer <command> --help' describes a command's options.\n";
}

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
    if (command == "ping")
        return peer::RunPing(args);
    if (command == "send")
        return peer::RunSend(args);
    if (command == "serve")
        return peer::RunServe(args);
    if (command == "report")
        return peer::RunReport(args);
    if (command == "cache-request")
        return peer::RunCacheRequest(args);
    if (command == "ask")
        return peer::RunAsk(args);
    if (command == "--help" || command == "-h" || command == "help") {
        Usage(std::cout);
        return 0;
    }
    if (command.empty())
        std::cerr << "upd-peer: no command given (see 'upd-peer --help')\n";
    else
        std::cerr << "upd-peer: unknown command '" << platform::base::PrintableText(command)
                  << "' (see 'upd-peer --help')\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    // The console is for the peer's own lines: the library's log lines go to the log of the home
    // the peer has (a remote cache's --cache-home), and are not kept where it has none, rather
    // than written to standard error among the peer's lines.
    const platform::log::ErrorTrail quiet;
    // A failure the commands did not foresee ends the command with its reason, not an abort.
    try {
        return Dispatch(command, args);
    } catch (const std::exception& e) {
        std::cerr << "upd-peer " << platform::base::PrintableText(command) << ": "
                  << platform::base::PrintableText(e.what()) << "\n";
        return 1;
    } catch (...) {
        std::cerr << "upd-peer " << platform::base::PrintableText(command)
                  << ": stopped by an unexpected failure\n";
        return 1;
    }
}
