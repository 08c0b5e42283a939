// The host program's entry: the command named first runs with the arguments after it.
#include "host/HostMain.h"

#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands/Commands.h"
#include "host/console/failure/FailureCause.h"
#include "platform/base/PrintableText.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "src/LibraryInfo.h"

namespace {

void Usage(std::ostream& out) {
    out << "usage: upd-host <command> [options]\n"
           "commands:\n"
           "  init     create an instance home\n"
           "  serve    serve network sessions until SIGTERM\n"
           "  cert     issue client certificates of the instance CA\n"
           "  client   register clients of the instance\n"
           "  agent    configure a client as an update agent (remote software cache)\n"
           "  events   print the newest events of the instance\n"
           "  status   print the clients' baseline and job status\n"
           "  sync-cache  synchronise the software cache into the database\n"
           "  cache-compare  what a remote cache would receive and delete to match the central "
           "cache\n"
           "  settings show|set  the settings an operator chooses (download model, the central "
           "server's\n"
           "           version, address and port)\n"
           "  convert-cache  convert the software cache from an old layout [--dry-run]\n"
           "  job      run an install, remove-updates or uninstall job on a client, or start a\n"
           "           software install job\n"
           "  download fetch what the sides need from the download source into the software "
           "cache;\n"
           "           'download source' shows or sets the source\n"
           "'upd-host <command> --help' describes a command's options.\n";
}

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
    if (command == "init")
        return host::RunInit(args);
    if (command == "serve")
        return host::RunServe(args);
    if (command == "cert")
        return host::RunCert(args);
    if (command == "events")
        return host::RunEvents(args);
    if (command == "status")
        return host::RunStatus(args);
    if (command == "client")
        return host::RunClient(args);
    if (command == "agent")
        return host::RunAgent(args);
    if (command == "sync-cache")
        return host::RunSyncCache(args);
    if (command == "cache-compare")
        return host::RunCacheCompare(args);
    if (command == "settings")
        return host::RunSettings(args);
    if (command == "convert-cache")
        return host::RunConvertCache(args);
    if (command == "download")
        return host::RunDownload(args);
    if (command == "job")
        return host::RunJob(args);
    if (command == "--version") {
        std::cout << "upd-host " << UpdatePatchesLibraryVersion() << "\n";
        return 0;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "upd-host: unknown command '" << platform::base::PrintableText(command)
              << "' (see 'upd-host --help')\n";
    return 2;
}

// A failure the commands did not foresee (a folder that cannot be examined, memory) ends the
// command with its reason instead of an abort.
int RunCommand(const std::string& command, const std::vector<std::string>& args) {
    try {
        return Dispatch(command, args);
    } catch (const std::exception& e) {
        std::cerr << "upd-host " << platform::base::PrintableText(command) << ": "
                  << platform::base::PrintableText(e.what()) << "\n";
        return 1;
    } catch (...) {
        std::cerr << "upd-host " << platform::base::PrintableText(command)
                  << ": stopped by an unexpected failure\n";
        return 1;
    }
}

}  // namespace

namespace host {

int HostMain(int argc, char** argv) {
    // The library registered its database catalogue when it was loaded; saying so here keeps the
    // host correct should it ever link the catalogue another way.
    platform::dbcatalog::RegisterBuiltinCatalogue();
    if (argc < 2) {
        std::cerr << "upd-host: no command given (see 'upd-host --help')\n";
        return 2;
    }
    // Nothing the host writes is for other users to change, whatever umask it was started with;
    // files that hold secrets or the database get narrower modes of their own.
    const mode_t umaskGiven = ::umask(0);
    ::umask(umaskGiven | 027);
    const std::string command = argv[1];
    // Every failure ends with the cause the library logged and where its log is; no log line
    // reaches the console meanwhile.
    const FailureCause cause;
    const int status = RunCommand(command, std::vector<std::string>(argv + 2, argv + argc));
    std::cout.flush();
    cause.Print(std::cerr, command, status);
    return status;
}

}  // namespace host
