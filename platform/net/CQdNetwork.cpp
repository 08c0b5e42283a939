/*
 * Runs a session of typed frames over a TLS channel: it sends XDR and XML messages, looks at the
 * next frame without taking it, and receives messages and file data. Sends and reads check the
 * channel through RequireChannel, and the public calls turn a failed status into a CZuError
 * through Fail, which also closes the session when the failure ends it. Reads go through the frame
 * reader, which is bound to the channel, and most of them first take the queued answers.
 * m_attached, the open state of the channel and m_good together tell whether the session exists,
 * can carry bytes and is still fit for use.
 */
#include "platform/net/CQdNetwork.h"

#include "platform/base/FXErrorUtil.h"
#include "platform/clock/Clock.h"
#include "platform/net/CQdsFileReceiver.h"
#include "platform/net/QdsGuard.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"

using namespace platform::net;

namespace {

// A timeout of zero or less selects the default: with a default of 30, DeadlineIn(0, 30) starts
// from 30 seconds and DeadlineIn(5, 30) from 5, before the clock's scaling.
QdsDeadline DeadlineIn(int secs, int defaultSecs) {
    return QdsDeadline{
        platform::clock::ScaledDeadline(std::chrono::seconds(secs > 0 ? secs : defaultSecs))};
}

// Failures after which the byte stream can no longer be trusted.
bool EndsTheSession(long code) {
    // A timeout is in this list, so a call that fails with QDS_E_TIMEOUT cannot simply be repeated
    // on the same session. QDS_E_ARGUMENT is not, so a refused call leaves the session usable.
    return code == QDS_E_TIMEOUT || code == QDS_E_CONNECTION_LOST || code == QDS_E_PROTOCOL ||
           code == QDS_E_TLS || code == QDS_E_NOT_CONNECTED;
}

}  // namespace

CQdNetwork::CQdNetwork() = default;

CQdNetwork::CQdNetwork(std::shared_ptr<CQdsTlsContext> tls) : m_tls(std::move(tls)) {}

// A session that is still open gets the polite shutdown here, so destroying it can take time,
// bounded by the scaled kQdsCloseMs deadline.
CQdNetwork::~CQdNetwork() {
    Close(true);
}

// Takes ownership of the channel, which must not be null. If the session object cannot be
// allocated the result is null and the channel is destroyed with the parameter. The session starts
// attached and good, without a TLS context of its own.
std::unique_ptr<CQdNetwork> CQdNetwork::FromAccepted(std::unique_ptr<CQdsTlsChannel> channel,
                                                     QdsAttachRequest request) {
    std::unique_ptr<CQdNetwork> session(new (std::nothrow) CQdNetwork());
    if (!session)
        return nullptr;
    session->m_peerName = channel->PeerAddress();
    session->m_remoteClientName = channel->PeerName();
    // The reader is given the channel before the move below, which empties the local pointer. The
    // move changes only the owner and not the object's address, so the reader stays bound to the
    // right channel.
    session->m_reader = std::make_unique<CQdsFrameReader>(*channel);
    session->m_channel = std::move(channel);
    session->m_attach = std::move(request);
    session->m_attached = true;
    session->m_good = true;
    return session;
}

bool CQdNetwork::IsConnected() const {
    return m_attached && m_channel && m_channel->IsOpen();
}

// Stricter than IsConnected: after a final control message the channel can still be open while
// m_good is already false.
bool CQdNetwork::IsConnectionGood() const {
    return IsConnected() && m_good;
}

// Returns the copy kept in the session, so the name is still available after the channel has
// closed. For an accepted session it is the channel's PeerAddress, while GetRemoteClientName gives
// its PeerName.
std::string CQdNetwork::GetPeerName() const {
    return m_peerName;
}

std::string CQdNetwork::GetRemoteClientName() const {
    return m_remoteClientName;
}

// Does not look at m_good, so frames can still pass after a final control message as long as the
// channel is open. Close leaves m_attached set, which is why a closed session reports that it has
// ended and not that it was never attached.
QdsStatus CQdNetwork::RequireChannel() const {
    if (!m_attached)
        return QdsStatus::Error(QDS_E_NOT_CONNECTED, "the session is not attached");
    if (!m_channel || !m_channel->IsOpen())
        return QdsStatus::Error(QDS_E_NOT_CONNECTED, "the session has ended");
    return QdsStatus::Success();
}

CZuError CQdNetwork::Fail(const QdsStatus& status, const char* location, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = status.timedOut;
    if (EndsTheSession(status.code) && m_channel && m_channel->IsOpen()) {
        m_log.DebugLvl("CQdNetwork", 1, "Session with [%s] ended: %s", m_peerName.c_str(),
                       status.text.c_str());
        Close(false);
    }
    // Repeated outside the block above because the channel may already be closed, in which case
    // Close is not called and m_good would stay true.
    if (EndsTheSession(status.code))
        m_good = false;
    return FXErrorUtil::ErrorHResult(status.code, status.text, location);
}

// May be called repeatedly: a closed channel is skipped and the rest has the same effect again.
// Frames the reader still holds are dropped, so nothing can be received after this.
void CQdNetwork::Close(bool politely) {
    if (m_channel && m_channel->IsOpen()) {
        if (politely)
            m_channel->Shutdown(QdsDeadline{
                platform::clock::ScaledDeadline(std::chrono::milliseconds(kQdsCloseMs))});
        else
            m_channel->Close();
    }
    if (m_reader)
        m_reader->DropPending();
    m_good = false;
}

QdsStatus CQdNetwork::SendFrame(QdsFrameKind kind, uint32_t type, std::string_view payload,
                                bool deflate, int timeoutSecs) {
    QdsStatus status = RequireChannel();
    if (status.IsError())
        return status;
    QdsFrameHeader header;
    header.kind = kind;
    header.subsystem = m_subsystem;
    header.type = type;
    return WriteFrame(*m_channel, header, payload, deflate,
                      DeadlineIn(timeoutSecs, kQdsDefaultWriteSecs));
}

QdsStatus CQdNetwork::SendGathered(std::string_view tail, int timeoutSecs) {
    QdsStatus status = RequireChannel();
    if (status.IsSuccess())
        status =
            m_channel->WriteAll(m_outFrames, tail, DeadlineIn(timeoutSecs, kQdsDefaultWriteSecs));
    // Cleared whether or not the write succeeded, so frames of a failed send are not sent again
    // with the next one.
    m_outFrames.clear();
    return status;
}

// The return value decides, not the status: with the channel gone and a frame pending, this
// returns true while status still holds the not-connected error. Callers therefore look at status
// only when the result is false.
bool CQdNetwork::ReadyToRead(QdsStatus& status) {
    status = RequireChannel();
    // A frame the reader already holds can still be taken after the channel went.
    if (status.IsError() && !(m_reader && m_reader->HasPending()))
        return false;
    m_reader->SetBodyLimit(
        platform::clock::ScaledDuration(std::chrono::seconds(kQdsFrameBodySecs)));
    return true;
}

QdsStatus CQdNetwork::NextFileFrame(int timeoutSecs,
                                    const std::function<void(std::string_view)>& sink,
                                    QdsFrame& out) {
    QdsStatus status = TakeQueuedAnswers(0, timeoutSecs);
    if (status.IsError())
        return status;
    if (!ReadyToRead(status))
        return status;
    // The deadline is computed after the queued answers were taken, so time spent on them is not
    // deducted from timeoutSecs.
    return m_reader->NextStreamed(DeadlineIn(timeoutSecs, kQdsDefaultReadSecs), QdsFrameKind::File,
                                  QDS_FILE_DATA, sink, out);
}

QdsStatus CQdNetwork::NextFrame(int timeoutSecs, QdsFrame& out) {
    QdsStatus status = TakeQueuedAnswers(0, timeoutSecs);
    if (status.IsError())
        return status;
    return NextOwnFrame(timeoutSecs, out);
}

// Unlike NextFrame, this does not take the queued answers first.
QdsStatus CQdNetwork::NextOwnFrame(int timeoutSecs, QdsFrame& out) {
    QdsStatus status;
    if (!ReadyToRead(status))
        return status;
    return m_reader->Next(DeadlineIn(timeoutSecs, kQdsDefaultReadSecs), out);
}

// On success out points to a frame that stays with the reader, so the next read gets the same
// frame.
QdsStatus CQdNetwork::PeekFrame(int timeoutSecs, const QdsFrame** out) {
    QdsStatus status = TakeQueuedAnswers(0, timeoutSecs);
    if (status.IsError())
        return status;
    if (!ReadyToRead(status))
        return status;
    return m_reader->Peek(DeadlineIn(timeoutSecs, kQdsDefaultReadSecs), out);
}

// An abort is recorded even when its payload cannot be decoded; m_peerAbortStatus then keeps its
// earlier value. A final control id only clears m_good and leaves the channel open.
void CQdNetwork::NoteReceivedControl(uint32_t id, QdsFrameKind kind, std::string_view payload) {
    m_controlKind = static_cast<uint16_t>(kind);
    if (id == QDS_MSG_ABORT || id == QDS_MSG_ABORT_REPLY) {
        m_peerAborted = true;
        uint32_t status = 0;
        if (DecodeAbortStatus(payload, status).IsSuccess())
            m_peerAbortStatus = status;
    }
    if (IsQdsFinalControlId(id))
        m_good = false;
}

CZuError CQdNetwork::PeekDataFormat(qdsDataFormat& format, int timeoutSecs, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = false;
    // Set before the read, so a failed call leaves qdsDataFormatNone and not the caller's old
    // value.
    format = qdsDataFormatNone;
    const QdsFrame* frame = nullptr;
    QdsStatus status = PeekFrame(timeoutSecs, &frame);
    if (status.IsError())
        return Fail(status, FX_LOCATION, timedOut);
    // The cast relies on qdsDataFormat and QdsFrameKind using the same numbers; SendRawMessage
    // relies on it in the other direction.
    format = static_cast<qdsDataFormat>(frame->header.kind);
    return CZuError::Success();
}

CZuError CQdNetwork::SendRawMessage(qdsDataFormat format, uint32_t type, std::string_view payload,
                                    int timeoutSecs, bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        if (format != qdsDataFormatXDR && format != qdsDataFormatXML)
            return Fail(QdsStatus::Error(QDS_E_ARGUMENT, "a message is either XDR or XML"),
                        FX_LOCATION, timedOut);
        QdsStatus status =
            SendFrame(static_cast<QdsFrameKind>(format), type, payload, m_compress, timeoutSecs);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        // The session stops counting as good once such a message is sent, but its channel stays
        // open, so frames from the peer can still be read.
        if (IsQdsFinalControlId(type) || type == QDS_MSG_DISCONNECT)
            m_good = false;
        return CZuError::Success();
    });
}

// Any of the output pointers may be null; the message is taken from the session all the same. On
// an error format, type and payload are left as they were.
CZuError CQdNetwork::ReceiveRawMessage(qdsDataFormat* format, uint32_t* type, std::string* payload,
                                       qdsHostProtocolHeader* header, int timeoutSecs,
                                       bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        QdsFrame frame;
        CZuError error = ReceiveMessageFrame(header, timeoutSecs, timedOut, frame);
        if (error.IsError())
            return error;
        if (format != nullptr)
            *format = static_cast<qdsDataFormat>(frame.header.kind);
        if (type != nullptr)
            *type = frame.header.type;
        if (payload != nullptr)
            *payload = std::move(frame.payload);
        return CZuError::Success();
    });
}

// Looks at the next frame before taking it, so that a file frame can be refused without being
// lost. That refusal uses QDS_E_ARGUMENT and keeps the session open, while a kind other than File,
// XDR or XML is a protocol error and closes it.
CZuError CQdNetwork::ReceiveMessageFrame(qdsHostProtocolHeader* header, int timeoutSecs,
                                         bool* timedOut, QdsFrame& frame) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        m_messageShare.reset();  // the caller is done with the message received before
        const QdsFrame* next = nullptr;
        QdsStatus status = PeekFrame(timeoutSecs, &next);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        const QdsFrameKind kind = next->header.kind;
        if (kind == QdsFrameKind::File)  // left in place for ReceiveFilePush
            return Fail(
                QdsStatus::Error(QDS_E_ARGUMENT, "the peer is pushing a file, not a message"),
                FX_LOCATION, timedOut);
        if (kind != QdsFrameKind::XDR && kind != QdsFrameKind::XML)
            return Fail(
                QdsStatus::Error(QDS_E_PROTOCOL, std::string("unexpected ") + FrameKindName(kind) +
                                                     " frame in the middle of a session"),
                FX_LOCATION, timedOut);
        m_reader->Next(DeadlineIn(timeoutSecs, kQdsDefaultReadSecs), frame);
        // Control messages are noted and then still handed to the caller like other messages, so
        // the caller has to expect them.
        if (IsQdsControlId(frame.header.type))
            NoteReceivedControl(frame.header.type, frame.header.kind, frame.payload);
        if (header != nullptr) {
            *header = qdsHostProtocolHeader{};
            header->frameKind = static_cast<uint64_t>(frame.header.kind);
            header->flags = frame.header.flags;
            header->subsystem = frame.header.subsystem;
            header->messageType = frame.header.type;
            header->payloadLength = frame.payload.size();
        }
        return CZuError::Success();
    });
}
