// The one-call XML exchanges: a whole exchange on a fresh session of the server's own, with the
// typed reply copied out. The request stays the caller's; the send slot is emptied again before
// the call returns, so nothing of the server ever frees it.
#include <memory>
#include <new>
#include <string>

#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/net/CQdNetwork.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/XmlReplyTags.h"

namespace {

// What differs between the four exchanges.
struct OneCallKind {
    const char* function;
    uint32_t expectedTag;
    const char* expectedName;  // for the wrong-reply log line; null: a wrong reply is ignored
    bool syncup10Plus;
    bool quiet;
    const char* allocationFailure;
    bool testOldConnection;  // the old session's state is looked at before it goes
};

// Copies the received message into the typed reply when it is of the reply's class.
template <class Reply>
bool CopyReply(const CNMessageBase& received, Reply* reply) {
    return reply->Assign(received);
}

}  // namespace

// One exchange for every kind: `copy` puts a received message of the expected tag into the
// caller's reply.
// `refusal` (when given) receives the error text of a GenericResponse that came in place of the
// expected reply: the peer's reason for refusing the request.
template <class Reply>
static bool OneCall(CQDPatchesUpdateDBServer& server, EvDebug& log, uint64_t jobId,
                    const OneCallKind& kind, CNMessageBase* request, Reply* reply,
                    upd::server::OwnedOrBorrowed<CQdNetwork>& network, bool& longOperation,
                    bool& syncup10Plus, bool& result, std::string* refusal = nullptr) {
    server.SetXMLSendMessage(request);
    server.SetRemoteAttachNames();
    if (kind.syncup10Plus)
        syncup10Plus = true;
    longOperation = true;
    // The exchange runs on a session of its own: a session the server made goes, a caller's is
    // let go.
    if (network.owns() && kind.testOldConnection && network->IsConnectionGood())
        server.disconnect();
    network.Reset();
    std::unique_ptr<CQdNetwork> made(new (std::nothrow) CQdNetwork());
    if (!made) {
        log.DebugLvl(kind.function, 0, static_cast<long>(jobId), "%s", kind.allocationFailure);
        server.SetXMLSendMessage(nullptr);
        return false;
    }
    network.Own(std::move(made));
    result = true;
    if (!server.networkOperationsXML(0, 0, kind.quiet)) {
        log.DebugLvl(kind.function, 10, static_cast<long>(jobId), "networkOperationsXML failed");
        result = false;
    }
    if (reply != nullptr) {
        const CNMessageBase* received = server.GetXMLReceiveMessage();
        if (received == nullptr) {
            log.DebugLvl(kind.function, 0, static_cast<long>(jobId),
                         "Error: Received xml object after network operation is null(not a hard "
                         "error).");
            result = false;
        } else if (received->getTagID() == kind.expectedTag) {
            if (!CopyReply(*received, reply))
                result = false;
        } else if (kind.expectedName != nullptr) {
            log.DebugLvl(kind.function, 0, static_cast<long>(jobId),
                         "Wrong response object received. Expected response [%s] and received "
                         "response [%s]",
                         kind.expectedName, received->getTagName().c_str());
            result = false;
            if (refusal != nullptr &&
                received->getTagID() == upd::server::remote::kTagGenericResponse)
                *refusal = received->GetStringOr(UpdatePatches::GenericResponse::kErrorStr);
        }
        server.freeXMLReceiveData();
    }
    if (network.owns()) {
        if (network->IsConnectionGood())
            server.disconnect();
        network.Reset();
    }
    server.SetXMLSendMessage(nullptr);
    return result;
}

bool CQDPatchesUpdateDBServer::SendAndReceiveXMLMsg(CNMessageBase* request,
                                                    UpdatePatches::GenericResponse* reply) {
    static constexpr OneCallKind kind{"SendAndReceiveXMLMsg",
                                      upd::server::remote::kTagGenericResponse,
                                      nullptr,
                                      false,
                                      false,
                                      "Failed to allocate memory.",
                                      false};
    bool result = false;
    OneCall(*this, m_log, m_jobId, kind, request, reply, m_network, m_longOperation,
            m_syncup10PlusOp, result);
    return result;
}

bool CQDPatchesUpdateDBServer::SendAndReceiveRCTransferCountMsg(
    CNMessageBase* request, UpdatePatches::RCTransferInfoReq* reply) {
    static constexpr OneCallKind kind{"SendAndReceiveRCTransferCountMsg",
                                      upd::server::remote::kTagRCTransferInfoReq,
                                      "Tag_RCTransferInfoReq",
                                      true,
                                      true,
                                      "Failed to allocate memory.",
                                      true};
    bool result = false;
    OneCall(*this, m_log, m_jobId, kind, request, reply, m_network, m_longOperation,
            m_syncup10PlusOp, result);
    return result;
}

bool CQDPatchesUpdateDBServer::SendAndReceiveAkamaiStatusReq(
    CNMessageBase* request, UpdatePatches::AkamaiDownloadStatusResp* reply) {
    static constexpr OneCallKind kind{"SendAndReceiveAkamaiStatusReq",
                                      upd::server::remote::kTagAkamaiDownloadStatusResp,
                                      "Tag_AkamaiDownloadStatusResp",
                                      true,
                                      true,
                                      "Failed to create CQdNetwork object.",
                                      true};
    // The error text says why this query failed, and nothing older: the peer's reason when it
    // refused the query, else what the exchange left there.
    m_errorText = "";
    bool result = false;
    std::string refusal;
    OneCall(*this, m_log, m_jobId, kind, request, reply, m_network, m_longOperation,
            m_syncup10PlusOp, result, &refusal);
    if (!result && !refusal.empty())
        m_errorText = "the status request was refused: " + refusal;
    else if (!result && m_errorText.IsEmpty())
        m_errorText = "the status request got no usable answer (see the log)";
    return result;
}

bool CQDPatchesUpdateDBServer::SendAndReceiveCacheMsg(CNMessageBase* request,
                                                      UpdatePatches::CacheSyncRsp* reply) {
    static constexpr OneCallKind kind{"SendAndReceiveCacheMsg",
                                      upd::server::remote::kTagCacheSyncRsp,
                                      "Tag_CacheSyncRsp",
                                      true,
                                      false,
                                      "Failed to allocate memory.",
                                      true};
    bool result = false;
    OneCall(*this, m_log, m_jobId, kind, request, reply, m_network, m_longOperation,
            m_syncup10PlusOp, result);
    return result;
}
