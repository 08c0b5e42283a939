// host client appliance NAME --os EDITION [--type windows|sql|unix]: records that a client runs an
// appliance operating system (or SQL Server version). A remote cache whose clients (or itself)
// run one is sent the appliance patches the central cache lists for it with its next sync, and a
// download with --appliance fetches them; the operator sets it by command rather than by editing
// the database. Recording the same edition again replaces its type.
#include <iostream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/home/ClientLookup.h"
#include "host/home/HomeDatabase.h"
#include "platform/base/PrintableText.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/db/operator/ClientRecords.h"

namespace host {

using platform::base::PrintableText;

namespace {

// The main OS type stored for a --type word; -1 for a word the system does not know.
int MainOSType(const std::string& word) {
    if (word == "windows")
        return UpdatePatches::QDAPPLIANCE_WINDOWS;
    if (word == "sql")
        return UpdatePatches::QDAPPLIANCE_MSSQL;
    if (word == "unix")
        return UpdatePatches::QDAPPLIANCE_UNIX;
    return -1;
}

// An edition name is printable text of at most the column's width.
bool UsableEdition(const std::string& edition) {
    return !edition.empty() && edition.size() <= 256 && PrintableText(edition) == edition;
}

}  // namespace

int RunClientAppliance(const std::vector<std::string>& args) {
    HostOptions opts("client",
                     "upd-host client appliance NAME --os EDITION [--type windows|sql|unix]: "
                     "record that a client runs an appliance operating system");
    std::string name, edition, typeWord = "windows";
    opts.Home()
        .Text("os", &edition,
              "the appliance edition as the appliance configuration names it (e.g. \"Windows "
              "Server 2019\", \"SQL Server 2019\", a Unix OS name)")
        .Required()
        .Text("type", &typeWord, "its family: windows (default), sql or unix")
        .Argument("name", &name, "client name");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (!UsableEdition(edition))
        return opts.Fail("--os is an appliance edition name of 1 to 256 printable characters");
    const int type = MainOSType(typeWord);
    if (type < 0)
        return opts.Fail("--type is windows, sql or unix, not '" + PrintableText(typeWord) + "'");
    ClientLookup lookup;
    lookup.readFailure = "cannot read the client";
    HomeLayout home;
    int64_t clientId = 0;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadWrite, &home, name, lookup, &clientId))
        return *exit;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        return opts.Fail("cannot reach the database: " + why, 1);
    // The edition's row is replaced as one change: a second run leaves the same single row.
    if (!upd::db::StoreApplianceEdition(*db, clientId, edition, type, &why))
        return opts.Fail("cannot store the appliance edition: " + why, 1);
    std::cout << "client: '" << PrintableText(name) << "' runs appliance edition '" << edition
              << "' (" << typeWord << ")\n";
    return 0;
}

}  // namespace host
