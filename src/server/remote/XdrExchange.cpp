// The central server's side of one binary request-and-reply conversation of message subsystem
// 0x3C000000 with a client or a remote cache: buffers, attach, send, receive, the replies that
// need judging, and the job-manager reports of a failed exchange.
#include <cstring>
#include <new>
#include <string>

#include "platform/log/FailureStep.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/server/remote/XdrReplyDump.h"
#include "src/shared/records/JobEventIds.h"

// The server's exported subsystem constant is the record list's.
static_assert(CQDPatchesUpdateDBServer::kXdrSubsystem == QDSP_SUBSYSTEM);

using namespace upd::server::remote;

namespace {

// The send buffer's declared capacity: one byte less than its memory.
constexpr std::size_t kSendCapacity = 0xFFD0;

// The event is loaded with the message id first, because the report sends whatever the container
// holds at that moment.
void ReportEvent(EvMessageContainer& event, int32_t id, long long jobId, int clientId) {
    event.SetMessageID(id, true);
    fnHVUpdateDBJMStatusNew(jobId, event, clientId, "", "", "");
}

}  // namespace

// Zeroes the buffer and attaches it to m_sendDatabuf again, so a record filled earlier is lost.
// Call it before filling a request; it returns false when the buffer was never allocated.
bool CQDPatchesUpdateDBServer::setupSendData() {
    if (!m_sendBuffer)
        return false;
    std::memset(m_sendBuffer.get(), 0, kSendBufferSize);
    m_sendDatabuf.AttachExternal(m_sendBuffer.get(), kSendCapacity, kSendBufferSize);
    m_sendDatabuf.ZeroFill();
    return true;
}

// Nothing needs preparing, as receiveMessage hands m_receiveDatabuf straight to the network call.
// It exists so that callers can treat both directions alike.
bool CQDPatchesUpdateDBServer::setupReceiveData() {
    return true;
}

// Runs one whole conversation: attach if needed, send, receive, judge, disconnect. The caller must
// have filled the send buffer and set the subsystem and both message types. Job-manager reports
// are sent only when jobId and clientId are both non-zero, so callers pass 0, 0 to stay silent.
bool CQDPatchesUpdateDBServer::networkOperations(int jobId, int clientId) {
    const char* function = "networkOperations";
    if (!messageInitialized())
        return false;
    m_log.DebugLvl(function, 10, jobId, "Connecting to the remote machine");
    // An exchange that fails is told by the first error met on the way: the connection's, or
    // the send's or receive's.
    platform::log::FailureStep step;
    // A session that is already connected is reused, which lets performRemoteCopy send its notice
    // over the session of the copy.
    if (m_network == nullptr || !m_network->IsConnected()) {
        bool connected = dllConnect(false);
        // The second attempt is made only if an alternative platform type is known (not 0) and
        // differs from the one just tried. The switch stays in m_platformType afterwards, so later
        // attaches of this object start with the alternative.
        if (!connected && m_altPlatformType != 0 && m_altPlatformType != m_platformType) {
            m_platformType = m_altPlatformType;
            m_log.DebugLvl(function, 1, jobId,
                           "Trying to connect again with different platform type [%lu]",
                           static_cast<unsigned long>(m_platformType));
            connected = dllConnect(false);
        }
        if (!connected) {
            if (jobId != 0 && clientId != 0)
                ReportEvent(m_eventMessage, upd::events::kEventAttachFailed, jobId, clientId);
            step.Failed();
            return false;
        }
    }
    if (messageOperations()) {
        // The expected type is overwritten before the disconnect, so it no longer names the reply.
        // Each new exchange has to set m_expectedReplyType again.
        m_expectedReplyType = platform::net::QDS_MSG_DISCONNECT;
        disconnect();
        return true;
    }
    if (jobId != 0 && clientId != 0) {
        m_log.DebugLvl(function, 0, jobId, "Failed in send/receive messages.");
        ReportEvent(m_eventMessage, upd::events::kEventExchangeFailed, jobId, clientId);
    }
    step.Failed();
    return false;
}

// The steps run strictly in this order and the first failure ends the exchange, since each one
// needs what the step before it left behind: a sent request, then a received record.
bool CQDPatchesUpdateDBServer::messageOperations() {
    const char* function = "messageOperations";
    const long job = static_cast<long>(m_jobId);
    if (!sendMessage()) {
        m_log.DebugLvl(function, 0, job, "Failed to send message");
        return false;
    }
    if (!receiveMessage()) {
        m_log.DebugLvl(function, 0, job, "Failed to receive message");
        return false;
    }
    if (!processMessage()) {
        m_log.DebugLvl(function, 0, job, "Failed to process message");
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::sendMessage() {
    const char* function = "sendMessage";
    const long job = static_cast<long>(m_jobId);
    if (m_network == nullptr) {
        m_errorText = "Failed to send Message";
        return false;
    }
    // The subsystem id is set on the network object for each send, because the object may have
    // been replaced since the last one.
    m_network->SetSubSystemId(static_cast<int>(m_xdrSubsystem));
    bool timedOut = false;
    const CZuError error = m_network->SendXDRMessage(static_cast<unsigned long>(m_sendType),
                                                     &m_sendDatabuf, 0, -1, &timedOut);
    if (error.IsError()) {
        m_log.DebugLvl(function, 0, job, "Failed to send message [%lu], Error [%lu]:[%s]",
                       static_cast<unsigned long>(m_sendType),
                       static_cast<unsigned long>(error.GetErrorCode()),
                       error.GetErrorText().c_str());
        // The session is dropped after a failed send, so that the next exchange attaches afresh
        // instead of reusing it.
        disconnect();
        m_errorText = "Failed to send Message";
        return false;
    }
    m_log.DebugLvl(function, 10, job, "Sent message [%lu] successfully to remote machine [%s]",
                   static_cast<unsigned long>(m_sendType), m_network->GetPeerName().c_str());
    return true;
}

bool CQDPatchesUpdateDBServer::receiveMessage() {
    const char* function = "receiveMessage";
    const long job = static_cast<long>(m_jobId);
    if (m_network == nullptr)
        return false;
    // Goes in as the expected type and comes back as the type that arrived, which is why it is
    // compared again below.
    unsigned long type = static_cast<unsigned long>(m_expectedReplyType);
    bool timedOut = false;
    const CZuError error = m_network->ReceiveXDRMessage(&type, &m_receiveDatabuf, nullptr, 0,
                                                        kXdrReceiveSecs, &timedOut);
    if (error.IsError()) {
        if (timedOut) {
            m_errorText = "Timed out while receiving message";
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        }
        // A lost connection is only logged. With other errors the session may still be open, so it
        // is closed to keep a late reply from being taken for the answer to a later request.
        if (error.GetErrorCode() == platform::net::QDS_E_CONNECTION_LOST) {
            m_log.DebugLvl(function, 0, job, "Connection to remote machine lost");
        } else {
            disconnect();
            m_errorText = CZuString::Format("Failed to receive message {1}. Error:{2}",
                                            static_cast<unsigned long>(m_expectedReplyType),
                                            error.GetErrorText());
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        }
        return false;
    }
    m_log.DebugLvl(function, 10, job,
                   "Received message [%lu] successfully from remote machine [%s]", type,
                   m_network->GetPeerName().c_str());
    // A reply of another type is no answer to this request: its record must not be read as the
    // expected one.
    if (type != static_cast<unsigned long>(m_expectedReplyType)) {
        m_errorText = CZuString::Format("Received message {1} in place of the expected {2}", type,
                                        static_cast<unsigned long>(m_expectedReplyType));
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        // Freeing the record keeps a caller from reading it later as the reply it asked for.
        m_receiveDatabuf.FreeRecord();
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::processMessage() {
    const char* function = "processMessage";
    const long job = static_cast<long>(m_jobId);
    // The choice goes by the type of the request that was sent; receiveMessage has already made
    // sure that the reply's type fits it.
    switch (m_sendType) {
        case QDSP_MSG_CHECK_SPACE_REQ: {
            // The request is still in the send buffer after the send and is read again for the
            // path and size in the log text.
            const auto* reply = m_receiveDatabuf.Record<QDSP_CheckSpaceRsp>();
            const auto* request = m_sendDatabuf.Record<QDSP_CheckSpaceReq>();
            if (reply == nullptr || request == nullptr) {
                m_log.DebugLvl(function, 0, job, "Empty response for message [%lu]",
                               static_cast<unsigned long>(m_sendType));
                return false;
            }
            if (reply->status == 0)
                return true;
            // This report comes on top of the one networkOperations sends for a failed exchange.
            // With non-zero ids a refused space check therefore reports two events: not enough
            // space first, then the failed exchange.
            ReportEvent(m_eventMessage, upd::events::kEventNotEnoughSpace, m_jmUpdateData.m_jobId,
                        static_cast<int>(m_jmUpdateData.m_clientId));
            // An available size of 0 is taken as unknown, not as a full disk. With 500 KB
            // required, a reply of 200 logs both numbers, while a reply of 0 logs that the space
            // could not be determined.
            if (reply->availableKB == 0)
                m_log.DebugLvl(function, 0, job, "Unable to determine available space on [%s]",
                               m_remoteHostName.c_str());
            else
                m_log.DebugLvl(function, 0, job,
                               "[%s]: Not enough space available on [%s], required space [%lu] "
                               "KB, available space [%lu] KB",
                               m_remoteHostName.c_str(),
                               request->path != nullptr ? request->path : "",
                               static_cast<unsigned long>(request->requiredKB),
                               static_cast<unsigned long>(reply->availableKB));
            return false;
        }
        case QDSP_MSG_REMOTE_CACHE_REQ: {
            // The dump comes before the judgement, so replies with a failing status are written as
            // well.
            DumpXdrReply(m_receiveDatabuf, m_log, job);
            m_log.DebugLvl(function, 10, job, "Send data length = [%zu]",
                           m_receiveDatabuf.GetValidLength());
            const auto* reply = m_receiveDatabuf.Record<QDSP_RemoteCacheRsp>();
            if (reply == nullptr)
                return false;
            // The remote text is logged whatever the status is, and does not influence the result.
            if (reply->message != nullptr)
                m_log.DebugLvl(function, 0, job, "%s", reply->message);
            if (reply->status == 0) {
                m_log.DebugLvl(function, 1, job, "Got remote cache details successfully ...");
                return true;
            }
            return false;
        }
        // Replies to other requests pass unjudged, and the caller has to look at the record
        // itself, as getSPInfoFromRemoteClient does.
        default:
            return true;
    }
}

// Asks the remote machine for its service pack information and returns whether the reply accepts
// the request. It sends no job-manager reports, because it passes 0 for both ids.
bool CQDPatchesUpdateDBServer::getSPInfoFromRemoteClient() {
    const char* function = "getSPInfoFromRemoteClient";
    if (!setupSendData() || !setupReceiveData())
        return false;
    auto* request = m_sendDatabuf.Record<QDSP_RemoteSPInfoReq>();
    // The record points into m_remoteHostName without a copy, so that string must not change
    // before the request has been sent.
    request->remoteHostName = m_remoteHostName.data();
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_REMOTE_SP_INFO_REQ;
    m_expectedReplyType = QDSP_MSG_REMOTE_SP_UPDATE_RSP;
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId), "Failed to allocate memory.");
        return false;
    }
    if (!networkOperations(0, 0))
        return false;
    const auto* reply = m_receiveDatabuf.Record<QDSP_RemoteSPUpdateRsp>();
    // Only status 1 means failure here. A status of 2 passes, unlike in the space check, where
    // anything but 0 fails.
    return reply != nullptr && reply->status != 1;
}
