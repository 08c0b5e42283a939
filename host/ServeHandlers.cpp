#include "host/ServeHandlers.h"

#include <dlfcn.h>

#include "platform/log/EvDebug.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/QdsControlIds.h"
#include "platform/net/QdsErrorCodes.h"

namespace host {

platform::net::QdsSessionHandler FindUpdateServerEntry() {
    using Entry = bool (*)(CQdNetwork*, unsigned long long);
    void* symbol = dlsym(RTLD_DEFAULT, "RemoteSPUpdateMessageHandler");
    if (symbol == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<Entry>(symbol);
    return [entry](CQdNetwork* session, uint64_t jobId) { return entry(session, jobId); };
}

bool ServeEndOfConversation(CQdNetwork* session, uint64_t jobId) {
    EvDebug log;
    const long job = static_cast<long>(jobId);
    const std::string client = session->GetRemoteClientName();
    bool timedOut = false;
    qdsDataFormat format = qdsDataFormatNone;
    CZuError error = session->PeekDataFormat(format, 120, &timedOut);
    uint32_t type = 0;
    if (error.IsSuccess() && format != qdsDataFormatXDR && format != qdsDataFormatXML)
        error =
            CZuError(platform::net::QDS_E_PROTOCOL, "a client sent something other than a message");
    if (error.IsSuccess())
        error = session->ReceiveRawMessage(&format, &type, nullptr, nullptr, 300, &timedOut);
    if (error.IsError()) {
        log.DebugLvl("ServeEndOfConversation", 0, job,
                     "Failed to receive message from client <%s>, Error <%lu>:<%s>%s",
                     client.c_str(), static_cast<unsigned long>(error.GetErrorCode()),
                     error.GetErrorText().c_str(), timedOut ? " (timed out)" : "");
        session->Disconnect(-1, &timedOut);
        return false;
    }
    if (type == platform::net::QDS_MSG_DISCONNECT ||
        type == platform::net::QDS_MSG_DISCONNECT_REPLY) {
        log.DebugLvl("ServeEndOfConversation", 10, job, "Received end of conversation from <%s>",
                     client.c_str());
        return session->ReplyDisconnect(-1, &timedOut).IsSuccess();
    }
    if (type == platform::net::QDS_MSG_ABORT || type == platform::net::QDS_MSG_ABORT_REPLY) {
        log.DebugLvl("ServeEndOfConversation", 0, job, "Received ABORT message from client <%s>",
                     client.c_str());
        session->AbortConnection(0, -1, &timedOut);
        return false;
    }
    log.DebugLvl("ServeEndOfConversation", 0, job, "Got an unknown message type <%lx>",
                 static_cast<unsigned long>(type));
    session->Disconnect(-1, &timedOut);
    return false;
}

}  // namespace host
