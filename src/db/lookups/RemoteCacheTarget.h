// Where a remote software cache (an update agent) is reached and which folder it serves: its
// agent row of PatchUpdateAgentInfo together with the client record of the machine that holds it.
// Nothing here reads the cache account's password.
#pragma once

#include <string>

#include "platform/base/Export.h"

struct RemoteCacheTarget {
    int agentId = 0;   // PatchUpdateAgentInfo.id
    int clientId = 0;  // the client that holds the cache
    int releaseId = 0;
    bool enabled = false;
    std::string clientName;   // as registered
    std::string cachePath;    // the cache folder on the remote machine
    std::string mangledHost;  // <host name>*<client name>[*<session port>]
};

// 0 with the target filled; 1 when no client has that name (compared without regard to case) or
// the client holds no remote cache; 1000 when the database fails. `error` says why.
UPD_EXPORT int FindRemoteCacheOfClient(const std::string& clientName, RemoteCacheTarget& target,
                                       std::string& error);
