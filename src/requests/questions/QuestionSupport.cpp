// Replies and the session's own client for the question handlers.
#include "src/requests/questions/QuestionSupport.h"

#include <cctype>

#include "platform/log/EvDebug.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/QDClient.h"

namespace upd::requests {

// The job id and function name go only into the log lines; the message carries just what the
// caller put in `reply`. Handlers return this result as their own, so true means the send reported
// no error, even when the reply itself carries a refusal.
bool SendQuestionReply(CQdNetwork* network, EvDebug& log, uint64_t jobId, const char* function,
                       const CNMessageBase& reply) {
    if (network == nullptr) {
        log.DebugLvl(function, 0, static_cast<long>(jobId),
                     "No session to send the response back to the client on");
        return false;
    }
    const CZuError error = network->SendXMLMessage(&reply, 0, -1);
    if (error.IsError()) {
        log.DebugLvl(function, 0, static_cast<long>(jobId),
                     "Failed in sending response back to the client with error [%d:%s]",
                     static_cast<int>(error.GetErrorCode()), error.GetErrorText().c_str());
        return false;
    }
    return true;
}

SessionClient GetSessionClient(CQdNetwork* network) {
    SessionClient client;
    if (network == nullptr)
        return client;
    client.name = network->GetRemoteClientName();
    // An empty name skips the lookup and leaves the id at 0, which handleAkamaiDownloadReq treats
    // as a sender with no reports of its own.
    if (!client.name.empty()) {
        const QDClient record(client.name.c_str(), false);
        client.clientId = record.getClientId();
    }
    return client;
}

}  // namespace upd::requests

namespace upd::requests {

bool SameClientName(const std::string& a, const std::string& b) {
    // Equal lengths also keep b[i] in range in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 can be.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

}  // namespace upd::requests
