// host agent add NAME: configures a registered client as an update agent (a remote software
// cache): its cache folder, the cache account's user name and password (read from a file, never
// from the command line, and stored encrypted). The sync-up commands baseline and sync are in
// AgentSyncCommand.cpp.
#include <string.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "src/db/lookups/UpdateAgentRegistration.h"

namespace host {
namespace {

// The first line of the file, without its line end; false when the file cannot be read.
bool ReadPasswordFile(const std::string& path, std::string& password) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, password);
    // getline removes only the '\n', so a file with Windows line ends leaves a '\r' that would
    // become part of the password: "abc\r\n" has to give "abc". At most one is removed.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // Only a real read error counts as failure. An empty file sets the stream's fail and end flags
    // but not bad, so it gives an empty password and true.
    return !in.bad();
}

// Checks the command line and reads the password file before it opens the home, so a mistake in
// either ends the command before the home is touched. The registration itself is one call, whose
// error text is shown as it stands.
int Add(const std::vector<std::string>& args) {
    HostOptions opts("agent",
                     "upd-host agent add NAME: configure the registered client NAME as an update "
                     "agent (a remote software cache)");
    std::string name, cachePath, userName, passwordFile;
    // Required() applies to the option named just before it, so only --cache-path must be given;
    // the user name and the password may stay empty.
    opts.Home()
        .Text("cache-path", &cachePath, "the cache folder on the agent")
        .Required()
        .Text("user", &userName, "the cache account's user name")
        .Text("password-file", &passwordFile,
              "a file whose first line is the cache account's password")
        .Flag("disabled", "configure the agent disabled")
        .Argument("name", &name, "the client that holds the cache");
    // A set result means that the command ends here with the status it holds. The test is for
    // presence, not for the value, so a status of 0 ends it as well.
    if (auto exit = opts.Parse(args))
        return *exit;
    UpdateAgentRegistration request;
    request.clientName = name;
    request.cachePath = cachePath;
    request.userName = userName;
    request.enabled = !opts.Has("disabled");
    // Without --password-file the read is skipped and the password stays empty, which is not an
    // error at this point.
    if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, request.password))
        return opts.Fail("cannot read the password file " + passwordFile);
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    int id = 0;
    std::string error;
    // The result is kept in `rc` so that the password can be wiped from memory before the outcome
    // is looked at, after success and failure alike.
    const int rc = RegisterUpdateAgent(request, &id, &error);
    ::explicit_bzero(request.password.data(), request.password.size());
    if (rc != 0)
        return opts.Fail(error, 1);
    std::cout << "agent: '" << name << "' holds update agent " << id << " (cache " << cachePath
              << (request.enabled ? "" : ", disabled") << ")\n";
    return 0;
}

}  // namespace

// Takes the first argument as the verb and hands the rest to that verb's function, whose exit
// status it returns. No verb or an unknown one falls through to the usage text.
int RunAgent(const std::vector<std::string>& args) {
    // Without arguments there is no first element to skip, and begin() + 1 would lie past the end,
    // so the empty list is passed on unchanged.
    const std::vector<std::string> rest =
        args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
    if (!args.empty() && args[0] == "add")
        return Add(rest);
    if (!args.empty() && args[0] == "baseline")
        return RunAgentBaseline(rest);
    if (!args.empty() && args[0] == "sync")
        return RunAgentSync(rest);
    if (!args.empty() && args[0] == "download-itself")
        return RunAgentDownloadItself(rest);
    // RunAgentCacheOperation treats every verb other than "test" and "delete" as remove, so only
    // these three may reach it. A new verb added to this condition alone would end the client's
    // role as a remote cache.
    if (!args.empty() && (args[0] == "test" || args[0] == "delete" || args[0] == "remove"))
        return RunAgentCacheOperation(args[0], rest);
    // Usage that was asked for goes to standard output; after a missing or unknown verb it goes to
    // standard error, out of the way of a script that reads the output.
    std::ostream& out =
        (!args.empty() && (args[0] == "--help" || args[0] == "-h")) ? std::cout : std::cerr;
    out << "usage: upd-host agent add NAME --cache-path PATH [--home DIR] [--user NAME] "
           "[--password-file FILE] [--disabled]\n"
           "       upd-host agent baseline NAME [--direct | --peer HOST:PORT] [--home DIR]\n"
           "       upd-host agent sync [NAME] [--direct | --peer HOST:PORT] [--home DIR]\n"
           "       upd-host agent download-itself NAME on|off [--home DIR]\n"
           "       upd-host agent test NAME [--home DIR]\n"
           "       upd-host agent delete NAME (--list PARTS | [--updates] [--packages]) "
           "[--home DIR]\n"
           "       upd-host agent remove NAME [--home DIR]\n"
           "  add      configure a client as an update agent (see 'upd-host agent add --help')\n"
           "  baseline record how far the remote cache of NAME is from the central cache\n"
           "  sync     bring the remote cache of NAME (default: every one) in step\n"
           "           baseline and sync send their requests through the central server's own\n"
           "           session service; --direct to the address 'client address' recorded,\n"
           "           --peer to HOST:PORT\n"
           "  download-itself  whether the remote cache of NAME fetches its media itself from\n"
           "           the content delivery network (followed by 'agent baseline')\n"
           "  test     ask the remote cache of NAME whether its cache folder can be reached\n"
           "  delete   have the remote cache of NAME delete parts of its cache\n"
           "  remove   end NAME's role as a remote cache\n";
    // Which stream was chosen above also decides the status: 0 for a help request, 2 for wrong
    // usage.
    return &out == &std::cout ? 0 : 2;
}

}  // namespace host
