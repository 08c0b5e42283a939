// host client address NAME --host H [--port P|default]: where the central server reaches a
// client's communication service (its network name and session port), so that a client, remote
// cache or test peer on another address is set by command rather than by editing the database.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/HostNameCheck.h"
#include "host/home/ClientLookup.h"
#include "host/home/HomeDatabase.h"
#include "platform/base/PrintableText.h"
#include "platform/db/connection/DBConnection.h"
#include "src/db/operator/ClientRecords.h"

namespace host {

using platform::base::PrintableText;

int RunClientAddress(const std::vector<std::string>& args) {
    HostOptions opts("client",
                     "upd-host client address NAME --host H [--port P]: where the central "
                     "server reaches a client's session service");
    std::string name, hostName, portText;
    opts.Home()
        .Text("host", &hostName, "the client's network host name or IP address")
        .Text("port", &portText, "its session port (1 to 65535), or 'default' (8400)")
        .Argument("name", &name, "client name");
    if (auto exit = opts.Parse(args))
        return *exit;
    if (!IsUsableHostName(hostName))
        return opts.Fail("--host is a host name or an IP address, not '" + PrintableText(hostName) +
                         "'");
    std::optional<int> number;  // no --port: the default port
    if (!portText.empty() && !ParseSessionPort(portText, number))
        return opts.Fail("--port is a port number from 1 to 65535 or 'default', not '" +
                         PrintableText(portText) + "'");
    HomeLayout home;
    int64_t clientId = 0;
    if (auto exit = OpenHomeForClient(opts, HomeUse::ReadWrite, &home, name, {}, &clientId))
        return *exit;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        return opts.Fail("cannot reach the database: " + why, 1);
    long long changed = 0;
    if (!upd::db::StoreClientAddress(*db, name, hostName, number, &changed, &why))
        return opts.Fail("cannot store the client's address: " + why, 1);
    // The client may have been removed since it was read.
    if (changed == 0)
        return opts.Fail("no client named '" + PrintableText(name) + "'", 1);
    std::cout << "client: '" << PrintableText(name) << "' is reached at " << hostName << ", port "
              << (number ? portText : std::string("default")) << "\n";
    return 0;
}

}  // namespace host
