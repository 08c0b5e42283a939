// host client show NAME: prints a client's updates (service pack, the packages that lack it,
// missing and additional updates; one section per node for the central server and its nodes),
// made from its installed-package records, as readable sections; --raw prints the console text
// as the system builds it.
#include <iostream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/UpdateTextSections.h"
#include "host/home/ClientLookup.h"
#include "platform/base/PrintableText.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {

int RunClientShow(const std::vector<std::string>& args) {
    HostOptions opts("client show",
                     "upd-host client show NAME: print the console text of a client's updates");
    std::string name;
    opts.Home()
        .Argument("name", &name, "client name")
        .Flag("raw", "print the console text as the system builds it, on one line");
    if (auto exit = opts.Parse(args))
        return *exit;
    // The client by its name, compared as the client table compares names; the lowest id wins.
    ClientLookup lowestId;
    lowestId.kind = upd::db::ClientByName::LowestClient;
    HomeLayout home;
    int64_t id = 0;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadOnly, &home, name, lowestId, &id))
        return *exit;
    if (id <= 0)
        return opts.Fail("no client named '" + platform::base::PrintableText(name) + "'", 1);

    CQDPatchesUpdateDBServer server;
    std::string text;
    if (!server.GetUpdateInfo(static_cast<int>(id), text, 0, false))
        return opts.FailSeeLog("cannot read the installed updates of '" +
                               platform::base::PrintableText(name) + "'");
    if (opts.Has("raw"))
        std::cout << platform::base::PrintableText(text) << "\n";
    else
        std::cout << UpdateTextSections(platform::base::PrintableText(text));
    return 0;
}

}  // namespace host
