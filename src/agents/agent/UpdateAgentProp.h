// The properties of one remote software cache ("update agent"): its row of PatchUpdateAgentInfo,
// completed from the client record of the machine that holds the cache.
#pragma once

#include <cstdint>
#include <string>

struct UpdateAgentProp {
    int32_t id = 0;          // the agent row's id
    int32_t clientId = 0;    // the client that holds the cache
    uint64_t releaseId = 0;  // that client's release id (client record)
    bool isLocalDrive = false;
    std::string cachePath;
    std::string userName;
    // The password as stored: encrypted (QDPassword's stored form), never the clear text. Only
    // QDUpdateAgent::GetUAPassword turns it into clear text, for a request that must carry it.
    std::string password;
    bool isEnabled = false;
    bool autoSyncWithHV = false;
    int32_t inSyncWithHV = 0;  // the cache's current baseline status (BASELINESTATUS)
    int32_t packageStatus = 0;
    bool isUnix = false;      // SetProp: the update OS of the client's binary set is above 4
    std::string clientName;   // SetProp
    std::string netHostName;  // SetProp
    std::string swSharePath;
    uint64_t platformTypes = 0;  // SetProp: the client's platform-type bits
};
