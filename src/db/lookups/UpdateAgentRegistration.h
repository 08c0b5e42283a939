// Configuring a client of the managed domain as an update agent (a remote software cache): its row
// of PatchUpdateAgentInfo, with the password of the cache's account stored encrypted.
#pragma once

#include <string>

#include "platform/base/Export.h"

struct UpdateAgentRegistration {
    std::string clientName;  // the client that holds the cache (compared without regard to case)
    std::string cachePath;
    std::string userName;  // the cache's account; "" none
    std::string password;  // clear text; stored encrypted, never logged; "" none
    bool enabled = true;
};

// 0 with the new row's id in `agentId`; 1 when the client holds an agent row already (its id in
// `agentId`, nothing written); 1000 when the client is unknown, the password cannot be stored or
// the database fails, with nothing written. `error` says why.
UPD_EXPORT int RegisterUpdateAgent(const UpdateAgentRegistration& request, int* agentId,
                                   std::string* error);
