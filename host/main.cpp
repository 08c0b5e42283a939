// upd-host: the host program that loads the update library and drives it for real.
#include <iostream>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "src/LibraryInfo.h"

namespace {

void Usage(std::ostream& out) {
    out << "usage: upd-host <command> [options]\n"
           "commands:\n"
           "  init     create an instance home\n"
           "  serve    serve network sessions until SIGTERM\n"
           "  cert     issue client certificates of the instance CA\n"
           "  events   print the newest events of the instance\n"
           "'upd-host <command> --help' describes a command's options.\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(std::cerr);
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "init") return host::RunInit(args);
    if (command == "serve") return host::RunServe(args);
    if (command == "cert") return host::RunCert(args);
    if (command == "events") return host::RunEvents(args);
    if (command == "--version") {
        std::cout << "upd-host " << UpdatePatchesLibraryVersion() << "\n";
        return 0;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "upd-host: unknown command '" << command << "'\n";
    Usage(std::cerr);
    return 2;
}
