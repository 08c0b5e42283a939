// host agent download-itself NAME on|off: whether the remote cache of NAME fetches its media
// itself from the content delivery network (the download source the central server is set to)
// instead of receiving them from the central cache. The central server reads it as the client's
// property "ForceClientSideDownload" when a baseline run comes to the cache (upd-host agent
// baseline), so that an operator sets it by command rather than by editing the database.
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
#include "src/db/operator/ClientRecords.h"

namespace host {

using platform::base::PrintableText;

int RunAgentDownloadItself(const std::vector<std::string>& args) {
    HostOptions opts("agent download-itself",
                     "upd-host agent download-itself NAME on|off: whether the remote cache of "
                     "NAME fetches its media itself from the content delivery network");
    std::string name, setting;
    opts.Home()
        .Argument("name", &name, "the client that holds the remote cache")
        .Argument("setting", &setting, "on or off");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (setting != "on" && setting != "off")
        return opts.Fail("the setting is on or off, not '" + PrintableText(setting) + "'");
    const ClientLookup lookup{
        .kind = upd::db::ClientByName::RemoteCacheHolder,
        .readFailure = "cannot read the update agents",
        .missing = "'" + PrintableText(name) +
                   "' holds no remote cache (see 'upd-host status' for the caches)"};
    HomeLayout home;
    int64_t agentId = 0;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadWrite, &home, name, lookup, &agentId))
        return *exit;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        return opts.Fail("cannot reach the database: " + why, 1);
    if (!upd::db::StoreForceClientSideDownload(*db, agentId, setting == "on", &why))
        return opts.Fail("cannot store the setting: " + why, 1);
    std::cout << "agent: the remote cache of '" << PrintableText(name) << "' "
              << (setting == "on" ? "fetches its media itself from the content delivery network"
                                  : "receives its media from the central cache")
              << "\n";
    return 0;
}

}  // namespace host
