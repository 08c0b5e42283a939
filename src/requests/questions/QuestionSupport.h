// What the handlers of clients' and remote caches' questions share: sending a reply on the
// served session, and telling whether a client a message names is the session's own.
#pragma once

#include <cstdint>
#include <string>

class CNMessageBase;
class CQdNetwork;
class EvDebug;

namespace upd::requests {

// Sends `reply` on the session. False when there is no session or the send failed; a failed send
// logs "Failed in sending response back to the client with error [%d:%s]" at level 0.
bool SendQuestionReply(CQdNetwork* network, EvDebug& log, uint64_t jobId, const char* function,
                       const CNMessageBase& reply);

// The client the session's certificate names: its name and its client id (0 when that name is
// not a registered client, or there is no session).
struct SessionClient {
    std::string name;
    int clientId = 0;
};
SessionClient GetSessionClient(CQdNetwork* network);

}  // namespace upd::requests

namespace upd::requests {

// Whether two client names are equal, compared without regard to case as the client table does.
bool SameClientName(const std::string& a, const std::string& b);

}  // namespace upd::requests
