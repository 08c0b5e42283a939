// host client show NAME: prints a client's updates (service pack, the packages that lack it,
// missing and additional updates; one section per node for the central server and its nodes),
// made from its installed-package records, as readable sections, or says that none is recorded
// (for its packages, or because it has none); --raw prints the console text as the system builds
// it.
#include <iostream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/UpdateTextSections.h"
#include "host/home/ClientLookup.h"
#include "platform/base/PrintableText.h"
#include "src/db/operator/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace host {
namespace {

// Whether the system's text names a level: anything but the separators it leaves between the
// parts of machines that have none (a lone "," for the central server before any report).
bool HoldsALevel(const std::string& text) {
    return text.find_first_not_of(", ") != std::string::npos;
}

// What `client show` says of a client whose text names no level.
std::string NoLevelText(const std::string& name,
                        const std::vector<upd::db::InstalledPackageRecord>& packages) {
    if (packages.empty())
        return "no packages recorded for '" + name + "' ('upd-host client add " + name +
               " --add-packages --packages LIST' records them)\n";
    std::string ids;
    for (const upd::db::InstalledPackageRecord& package : packages)
        ids += (ids.empty() ? "" : ", ") + std::to_string(package.packageId);
    return "no service pack or updates recorded for the " + std::to_string(packages.size()) +
           " package(s) of '" + name + "' (" + ids +
           "): they are recorded when it reports its patch level\n";
}

}  // namespace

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
    if (opts.Has("raw")) {
        std::cout << platform::base::PrintableText(text) << "\n";
        return 0;
    }
    if (HoldsALevel(text)) {
        std::string sections = UpdateTextSections(platform::base::PrintableText(text));
        if (sections.empty() || sections.back() != '\n')
            sections += "\n";
        std::cout << sections;
        return 0;
    }
    // No level in the text: say whether the client has packages whose level is not recorded yet,
    // or no packages at all.
    std::vector<upd::db::InstalledPackageRecord> packages;
    std::string why;
    if (!upd::db::ReadInstalledPackages(id, &packages, &why))
        return opts.Fail("cannot read the installed packages of '" +
                             platform::base::PrintableText(name) + "': " + why,
                         1);
    std::cout << NoLevelText(platform::base::PrintableText(name), packages);
    return 0;
}

}  // namespace host
