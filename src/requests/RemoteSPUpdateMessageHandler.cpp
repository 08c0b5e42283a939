// The network entry: serves one connection from a client or a remote cache, one XDR request or a
// run of XML requests.
#include <iterator>
#include <span>
#include <string>

#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "src/requests/PatchLevelReport.h"
#include "src/requests/RequestDispatch.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::requests {
namespace {

// The update agents' requests carry nothing that is read: the session names the requester.
bool ServeCacheSettings(CQDPatchesUpdateDBServer& server, qdsDatabuf_v2&) {
    // The member finds the requester through the server's own network pointer and sends the reply
    // itself. False can therefore also mean that a refusal was already answered, so nothing more
    // is sent for this request.
    return server.GetUACacheProp();
}
bool ServeCacheSync(CQDPatchesUpdateDBServer& server, qdsDatabuf_v2&) {
    return server.SyncRemoteCacheWthHV();
}

// The XDR requests the update server answers.
constexpr XdrRequestRow kXdrRequestHandlers[] = {
    {QDSP_MSG_REMOTE_SP_UPDATE_REQ, "patch-level report", ServePatchLevelReport},
    {QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ, "cache settings of an update agent", ServeCacheSettings},
    {QDSP_MSG_SYNC_REMOTE_CACHE_REQ, "sync of an update agent", ServeCacheSync},
};

// Lines about a peer that broke the conversation carry this job id, as the update server's
// earlier releases wrote them.
constexpr long kBrokenConversationJobId = -123456;

// Peeks, receives and serves; the caller has set up the call's log.
bool Serve(CQDPatchesUpdateDBServer& server, CQdNetwork* network, uint64_t jobId) {
    const char* function = "RemoteSPUpdateMessageHandler";
    // Lines are written through the server's own log object, not through the one the entry point
    // initializes before calling.
    EvDebug& log = server.getEventLog();
    const long job = static_cast<long>(jobId);
    bool timedOut = false;
    // Only a served XML request comes back here; every other path returns. Three XML requests
    // followed by an XDR one thus take four passes, and the XDR request ends the call.
    for (;;) {
        qdsDataFormat format = qdsDataFormatNone;
        // Peeking leaves the message on the session, so whichever branch is chosen can still
        // receive it whole.
        CZuError error = network->PeekDataFormat(format, 120, &timedOut);
        if (error.IsError()) {
            if (timedOut)
                log.DebugLvl(function, 0, job,
                             "CQDNetwork::peekDataFormat failed. Timeout occurred");
            log.DebugLvl(function, 0, job,
                         "CQDNetwork::peekDataFormat failed. retCode=%d Error:%s datarecvd=%d "
                         "dataFMt=%d",
                         static_cast<int>(error.GetErrorCode()), error.GetErrorText().c_str(), 0,
                         static_cast<int>(format));
            network->Disconnect(-1, &timedOut);
            return false;
        }
        // A peek can time out without an error. The format is then not relied on, and control
        // falls through to the XDR receive, which does its own waiting.
        if (!timedOut && format == qdsDataFormatXML) {
            log.DebugLvl(function, 10, job, "Received XML message, calling XML message dispatcher");
            bool received = false;
            // The result counts only if the loop ends in this branch. When the session stays good
            // and a message was taken, it is dropped: a failed request followed by a successful
            // last one gives true.
            const bool result = DispatchXmlRequest(network, jobId, received);
            if (!network->IsConnectionGood())
                return result;
            // A dispatcher that took nothing off the session leaves the same message waiting: a
            // second peek would find it again, and the call would never end.
            if (!received)
                return result;
            continue;
        }

        qdsDatabuf_v2 request;
        // Once a message has arrived, each exit below must free the record, and freeing needs the
        // type it was received under.
        unsigned long type = 0;
        qdsHostProtocolHeader header{};
        error = network->ReceiveXDRMessage(&type, &request, &header, 0, 300, &timedOut);
        // Read before the checks because both failure lines name the peer, and before any
        // disconnect.
        const std::string peer = network->GetPeerName();
        if (error.IsError()) {
            log.DebugLvl(function, 0, kBrokenConversationJobId,
                         "Failed to receive message from client <%s>, Error <%lu>:<%s>",
                         peer.c_str(), static_cast<unsigned long>(error.GetErrorCode()),
                         error.GetErrorText().c_str());
            network->Disconnect(-1, &timedOut);
            return false;
        }
        // Tested apart from the error and before the type is looked at: without a message, the
        // type says nothing.
        if (timedOut) {
            log.DebugLvl(function, 0, kBrokenConversationJobId,
                         "Timed out while receiving message from client <%s>", peer.c_str());
            network->Disconnect(-1, &timedOut);
            return false;
        }

        // The control messages have no rows in the table, so they must be caught before the
        // lookup, which would report them as unknown. An orderly disconnect counts as success
        // although no request was served.
        if (type == platform::net::QDS_MSG_DISCONNECT ||
            type == platform::net::QDS_MSG_DISCONNECT_REPLY) {
            network->FreeXDRMessage(type, &request);
            network->ReplyDisconnect(-1, &timedOut);
            return true;
        }
        if (type == platform::net::QDS_MSG_ABORT || type == platform::net::QDS_MSG_ABORT_REPLY) {
            log.DebugLvl(function, 0, kBrokenConversationJobId,
                         "Received ABORT message from client <%s>", peer.c_str());
            network->FreeXDRMessage(type, &request);
            network->AbortConnection(0, -1, &timedOut);
            return false;
        }
        bool known = false;
        const XdrRequestHandler handler = FindXdrRequestHandler(static_cast<uint32_t>(type), known);
        if (!known) {
            log.DebugLvl(function, 0, job, "Got an unknown message type <%lx>", type);
            network->FreeXDRMessage(type, &request);
            network->Disconnect(-1, &timedOut);
            return false;
        }
        bool served = false;
        if (handler != nullptr) {
            // The handler only borrows the record: it is freed below, so no pointer into it may be
            // kept after the return.
            served = handler(server, request);
        } else {
            log.DebugLvl(function, 0, job,
                         "No handler for message <%lx> is built into this library; the request "
                         "was not served",
                         type);
        }
        if (served)
            log.DebugLvl(function, 10, job, "Successfully processed message <%lx> from client <%s>",
                         type, peer.c_str());
        else
            log.DebugLvl(function, 0, job, "Failed to process message <%lx> from client <%s>", type,
                         peer.c_str());
        // Unlike the failures above, a request that was not served does not disconnect; the
        // session is left to the caller.
        network->FreeXDRMessage(type, &request);
        return served;
    }
}

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it.
std::span<const XdrRequestRow> XdrRequestRows() {
    return kXdrRequestHandlers;
}

// The first matching row wins. For example, 0x3C000012 gives ServePatchLevelReport with `known`
// true, while a type without a row gives null with `known` false. `known` is what separates that
// case from a row whose handler is null.
XdrRequestHandler FindXdrRequestHandler(uint32_t type, bool& known) {
    for (const auto& row : kXdrRequestHandlers) {
        if (row.type == type) {
            known = true;
            return row.handler;
        }
    }
    known = false;
    return nullptr;
}

}  // namespace upd::requests

bool RemoteSPUpdateMessageHandler(CQdNetwork* network, uint64_t jobId) {
    // Checked first because Serve uses the pointer without testing it.
    if (network == nullptr)
        return false;
    // A fresh server for each call keeps request state from carrying over between connections.
    // Only XDR handlers use it; the XML dispatcher is given just the network and the job id.
    CQDPatchesUpdateDBServer server(network, jobId, nullptr);
    // Declared before the two objects that take its address, so that it is destroyed after them.
    EvDebugFileInstance logFile;
    EvDebug log;
    // Nonzero means the log could not be opened. Nothing has been received by then, and the
    // session is not disconnected.
    if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0)
        return false;
    ThLvlEvDebugFileInstance threadLog(&logFile);
    return upd::requests::Serve(server, network, jobId);
}
