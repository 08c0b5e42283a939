/*
 * Picks the mangled host name that a cache request is sent to; a direct route without a peerHost
 * ignores peerPort and uses the cache's recorded address.
 */
#include "src/agents/cacherequest/SyncupRoute.h"

#include "platform/suite/clients/DemangleHostName.h"

std::string SyncupRouteTarget(const SyncupRoute& route, const std::string& centralMangled,
                              const std::string& cacheMangled) {
    if (!route.direct)
        return centralMangled;
    if (route.peerHost.empty())
        return cacheMangled;
    std::string host, client;
    DemangleHostName(cacheMangled, host, client);
    // Only the client name survives from the cache's own address: "a*c1*8400" with peer b and port
    // 9000 gives "b*c1*9000".
    return route.peerHost + "*" + client + "*" + route.peerPort;
}
