// The install-updates request (0x3C000013, answered with 0x3C000014) as the peer plays it:
//
//   - a client's patch library installs the request's updates (the names of its patch list, update
//     ids) on every package of its installation, reports its new patch level to the host with the
//     request's job and the status "updates installed" (0x44000051), then answers status 0; a
//     request it cannot carry out is answered status 1 and why;
//   - a remote cache (without an installation of its own) takes the request only from the central
//     server, passes it on to the client that field 2 names by its network name
//     ("host*client*port") and answers with the client's reply, or status 1 and why when the
//     client cannot be reached.
#pragma once

#include <string>

#include "tools/peer/PeerSession.h"

class CQdNetwork;

namespace peer {

class ClientJobs;
class RemoteCacheAnswer;

// How a remote cache reaches its clients: its own certificate and the time-out of each exchange.
struct UpdateRelay {
    std::string certs;
    long long timeoutSecs = 120;
};

// Answers one request on the session; false when the session cannot go on.
bool AnswerUpdateRequest(CQdNetwork* session, const std::string& payload, const ClientJobs* jobs,
                         const RemoteCacheAnswer* cache, const UpdateRelay* relay,
                         const std::string& tag);

}  // namespace peer
