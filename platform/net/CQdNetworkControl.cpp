// Ending a conversation: the end-of-conversation exchange and the abort.
#include "platform/base/FXErrorUtil.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"

using namespace platform::net;

// Ends a conversation from either side, by agreement or by abort. Disconnect sends the end message
// and then reads and drops frames until the peer answers, ends the conversation too, or closes.
// ReplyDisconnect is the other half, called after a receive delivered the peer's end message; it
// answers in the frame kind remembered in m_controlKind. AbortConnection sends a status and closes
// without waiting for an answer. A connection that is already gone counts as success for
// Disconnect and AbortConnection.
CZuError CQdNetwork::Disconnect(int timeoutSecs, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = false;
    if (!m_attached)
        return FXErrorUtil::ErrorHResult(QDS_E_NOT_CONNECTED, "the session is not attached",
                                         FX_LOCATION);
    if (!IsConnected() || m_peerAborted) {  // nothing left to end politely
        Close(false);
        return CZuError::Success();
    }
    QdsStatus status = SendFrame(QdsFrameKind::XDR, QDS_MSG_DISCONNECT, {}, false, timeoutSecs);
    if (status.IsError())
        return Fail(status, FX_LOCATION, timedOut);
    // From here IsConnectionGood is false, though the channel stays open for reading the answer.
    m_good = false;
    // Whatever the peer still sends before its answer is of no use any more; a peer that keeps
    // sending instead of answering is cut off after a few frames.
    const int waitSecs = timeoutSecs > 0 ? timeoutSecs : kQdsDisconnectReplySecs;
    constexpr int kMaxDroppedFrames = 64;
    for (int dropped = 0;; ++dropped) {
        // Tested before reading, so 64 frames are dropped and a 65th is not read. The wait applies
        // to each read, not to the whole loop.
        if (dropped == kMaxDroppedFrames) {
            status =
                QdsStatus::Error(QDS_E_PROTOCOL, "the peer did not answer the end of conversation");
            break;
        }
        QdsFrame frame;
        status = NextFrame(waitSecs, frame);
        if (status.IsError())
            break;
        const bool isMessage =
            frame.header.kind == QdsFrameKind::XDR || frame.header.kind == QdsFrameKind::XML;
        // Such a message needs no reply; it is noted first so that what it carries is recorded
        // before the session closes.
        if (isMessage && IsQdsFinalControlId(frame.header.type)) {
            NoteReceivedControl(frame.header.type, frame.header.kind, frame.payload);
            break;
        }
        // Both end messages crossed on the way. The peer is waiting for a reply as well, so it
        // gets one in the frame kind it used.
        if (isMessage && frame.header.type == QDS_MSG_DISCONNECT) {  // both ended at once
            status = SendFrame(frame.header.kind, QDS_MSG_DISCONNECT_REPLY, {}, false, waitSecs);
            break;
        }
        m_log.DebugLvl("CQdNetwork::Disconnect", 5,
                       "Dropped a %s frame [%x] from [%s] while ending the conversation",
                       FrameKindName(frame.header.kind), frame.header.type, m_peerName.c_str());
    }
    // A peer that simply closed has ended the conversation too.
    if (status.IsError() && status.code != QDS_E_CONNECTION_LOST)
        return Fail(status, FX_LOCATION, timedOut);
    Close(true);
    return CZuError::Success();
}

// m_controlKind makes the reply an XML frame for a peer that ended in XML and an XDR frame for one
// that ended in XDR.
CZuError CQdNetwork::ReplyDisconnect(int timeoutSecs, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = false;
    QdsStatus status = SendFrame(static_cast<QdsFrameKind>(m_controlKind), QDS_MSG_DISCONNECT_REPLY,
                                 {}, false, timeoutSecs);
    if (status.IsError())
        return Fail(status, FX_LOCATION, timedOut);
    Close(true);
    return CZuError::Success();
}

CZuError CQdNetwork::AbortConnection(long status, int timeoutSecs, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = false;
    if (!IsConnected()) {
        Close(false);
        return CZuError::Success();
    }
    // A peer that aborted first gets no abort message back; the session is just closed.
    if (!m_peerAborted) {
        QdsStatus sent =
            SendFrame(QdsFrameKind::XDR, QDS_MSG_ABORT,
                      EncodeAbortStatus(static_cast<uint32_t>(status)), false, timeoutSecs);
        if (sent.IsError())
            return Fail(sent, FX_LOCATION, timedOut);
    }
    Close(false);
    return CZuError::Success();
}
