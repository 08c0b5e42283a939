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
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"

namespace host {
namespace {

using platform::base::PrintableText;
using platform::db::DBValue;

constexpr const char* kForceClientSideDownload = "ForceClientSideDownload";

// Replaces the client's property (its name compared without regard to case, as the services
// read it) in one transaction; false with the reason.
bool StoreProperty(platform::db::DBConnection& db, int64_t clientId, const std::string& value,
                   std::string& why) {
    if (db.Begin(&why) != platform::db::DB_SUCCESS)
        return false;
    const bool stored =
        db.Execute("DELETE FROM APP_ClientProp WHERE clientId = ? AND lower(attrName) = lower(?)",
                   {DBValue::Int(clientId), DBValue::Text(kForceClientSideDownload)}, nullptr,
                   &why) == platform::db::DB_SUCCESS &&
        db.Execute(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal, modified) VALUES "
            "(?, ?, ?, 0)",
            {DBValue::Int(clientId), DBValue::Text(kForceClientSideDownload), DBValue::Text(value)},
            nullptr, &why) == platform::db::DB_SUCCESS &&
        db.Commit(&why) == platform::db::DB_SUCCESS;
    if (!stored) {
        std::string ignored;
        db.Rollback(&ignored);
    }
    return stored;
}

}  // namespace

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
        .sql =
            "SELECT a.clientId FROM PatchUpdateAgentInfo a JOIN APP_Client c ON c.id = "
            "a.clientId WHERE c.name = ? AND a.isDeleted = 0 AND a.clientId <> 2",
        .readFailure = "cannot read the update agents",
        .missing = "'" + PrintableText(name) +
                   "' holds no remote cache (see 'upd-host status' for the caches)"};
    HomeLayout home;
    platform::db::DBRow agent;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadWrite, &home, name, lookup, &agent))
        return *exit;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        return opts.Fail("cannot reach the database: " + why, 1);
    if (!StoreProperty(*db, IntColumn(agent, 0), setting == "on" ? "1" : "0", why))
        return opts.Fail("cannot store the setting: " + why, 1);
    std::cout << "agent: the remote cache of '" << PrintableText(name) << "' "
              << (setting == "on" ? "fetches its media itself from the content delivery network"
                                  : "receives its media from the central cache")
              << "\n";
    return 0;
}

}  // namespace host
