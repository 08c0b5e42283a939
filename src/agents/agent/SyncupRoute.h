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
