// upd-peer: the other side of a session, for tests and the demo. It plays a client that reaches
// the host, or a client's update library and a remote cache that the host reaches, and speaks
// only through the network layer.
#include <iostream>
#include <string>
#include <vector>

#include "tools/peer/Commands.h"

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

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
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
    const bool help = command == "--help" || command == "-h" || command == "help";
    Usage(help ? std::cout : std::cerr);
    return help ? 0 : 2;
}
