// How the baseline, upgrade and serving-cache questions find the client they are about: by the
// client id of the request (when set and not 0), else by its client name.
#pragma once

#include <cstdint>
#include <string>

class CNMessageBase;

namespace upd::requests {

struct AskedClient {
    bool named = false;         // the request names a client at all
    bool explicitZero = false;  // by a client id field set to 0 (counted with idZeroCounts)
    int clientId = 0;           // 0 when the named client is not registered
    int releaseId = 0;
    std::string label;  // the id or name as the request gave it, for messages
};

// `idZeroCounts`: a client id field that is set counts even when it is 0 (the serving-cache
// question asks for client 0 then).
AskedClient ResolveAskedClient(const CNMessageBase& request, int idPosition, int namePosition,
                               bool idZeroCounts);

// The release id of the central server (client 2); 0 when it cannot be read.
int CentralServerReleaseId();

// Error texts of the questions about a client.
inline constexpr const char* kNoClientNamed = "ClientId and clientName both are not set.";
std::string ClientNotFoundText(const AskedClient& client);

}  // namespace upd::requests
