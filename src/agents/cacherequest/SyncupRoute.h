// Where a sync-up run's cache requests go. By default to the central server's own session
// service (its network name and port), which passes each one on to the remote cache it names. An
// operator who reaches the remote cache itself (a central server whose session service does not
// pass requests on, a test peer) sends them there instead: to the address recorded for the
// cache's client, or to `peerHost`:`peerPort` when they are set.
#pragma once

#include <string>

struct SyncupRoute {
    bool direct = false;
    std::string peerHost;
    std::string peerPort;
};

// The mangled host name ("<host>*<client>[*<port>]") a request of the route for the remote cache
// goes to: `centralMangled` (the central server's own) unless the route is direct, then
// `cacheMangled` (the address recorded for the cache's client), or the peer's host and port with
// the cache's client name when the route names a peer.
std::string SyncupRouteTarget(const SyncupRoute& route, const std::string& centralMangled,
                              const std::string& cacheMangled);
