// XDR and XML messages over a session: records and message objects on this side, frames on the
// wire.
#include <algorithm>
#include <cstdio>

#include "platform/base/FXErrorUtil.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/QdsGuard.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/xdr/qdsDatabuf_v2.h"

using namespace platform::net;

namespace {

// Ids are zero-padded to eight digits, so 0x2A reads "0x0000002A". With the terminating NUL that
// is 11 characters, which fits the 16-byte buffer.
std::string HexId(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// What decoding an XDR record may hold for each byte of the record: a 4-byte null text becomes an
// 8-byte pointer, a short text a pointer and a small allocation of its own.
constexpr std::size_t kXdrDecodedBytesPerByte = 4;

// Counts what decoding the frame's message holds against the frame budget, through the frame's
// own share (received frames have one); a small frame's message is admitted in any case.
bool GrowShare(QdsFrame& frame, std::size_t bytes) {
    // A frame with no share counts as a refusal, so a caller that got true may use frame.share
    // without testing it again.
    if (!frame.share)
        return false;
    if (frame.share->Grow(bytes))
        return true;
    // The exception for small frames goes by the size of the payload on the wire, not by the bytes
    // asked for. A payload of exactly kQdsSmallFrame bytes still counts as small.
    if (frame.payload.size() > kQdsSmallFrame)
        return false;
    frame.share->GrowPastLimit(bytes);
    return true;
}

// The payload a control message carries in either kind of frame.
std::string ControlPayload(uint32_t id, uint32_t abortStatus) {
    // Only the two abort ids carry a payload. For any other id the status is ignored and the
    // payload is empty.
    return id == QDS_MSG_ABORT || id == QDS_MSG_ABORT_REPLY ? EncodeAbortStatus(abortStatus)
                                                            : std::string();
}

}  // namespace

// Looks at the next frame's header before the frame is taken. On a mismatch both receive methods
// return before they call ReceiveMessageFrame, so the wrong kind of receive does not use up the
// message. The type is filled in even when the answer is an encoding error.
QdsStatus CQdNetwork::PeekMessageFor(qdsDataFormat wanted, int timeoutSecs, uint32_t& type) {
    const QdsFrame* next = nullptr;
    QdsStatus status = PeekFrame(timeoutSecs, &next);
    if (status.IsError())
        return status;
    type = next->header.type;
    const auto kind = static_cast<qdsDataFormat>(next->header.kind);
    // Control ids pass in either encoding, so a caller waiting for XDR still gets an abort that
    // was sent in an XML frame, and the other way round.
    if ((kind == qdsDataFormatXDR || kind == qdsDataFormatXML) && IsQdsControlId(type))
        return QdsStatus::Success();
    if (kind == wanted || (kind != qdsDataFormatXDR && kind != qdsDataFormatXML))
        return QdsStatus::Success();  // other frame kinds are judged by the raw receive
    return QdsStatus::Error(QDS_E_ENCODING, std::string("the next message (") + HexId(type) +
                                                ") is " + FrameKindName(next->header.kind) +
                                                ", not " +
                                                (wanted == qdsDataFormatXML ? "XML" : "XDR"));
}

CZuError CQdNetwork::SendXDRMessage(unsigned long msgType, qdsDatabuf_v2* databuf, int,
                                    int timeoutSecs, bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        // Cleared before any check, so that a refusal further down cannot leave an old true in the
        // caller's flag.
        if (timedOut != nullptr)
            *timedOut = false;
        // Where unsigned long has 64 bits, the cast below would cut 0x100000001 down to 1 and send
        // a different message type, so larger values are refused first.
        if (msgType > 0xFFFFFFFFul)
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "message type above 32 bits",
                                             FX_LOCATION);
        const auto id = static_cast<uint32_t>(msgType);
        std::string payload;
        if (IsQdsControlId(id)) {
            // A control id needs no buffer, and one that is passed is ignored. This call has no
            // parameter for an abort status, so an abort sent this way carries 0.
            payload = ControlPayload(id, 0);
        } else {
            if (databuf == nullptr)
                return FXErrorUtil::ErrorHResult(
                    QDS_E_ARGUMENT, "no buffer for XDR message " + HexId(id), FX_LOCATION);
            std::vector<std::uint8_t> bytes;
            const int rc = databuf->EncodeRecord(id, bytes);
            if (rc != 0)
                return FXErrorUtil::ErrorHResult(QDS_E_ENCODING,
                                                 "cannot encode XDR message " + HexId(id) +
                                                     " (status " + std::to_string(rc) + ")",
                                                 FX_LOCATION);
            payload.assign(bytes.begin(), bytes.end());
        }
        return SendRawMessage(qdsDataFormatXDR, id, payload, timeoutSecs, timedOut);
    });
}

// Widens the type for callers that hold an unsigned long. Passing the address of a uint32_t
// selects the overload below, which does the work. Here *msgType is written only on success,
// whereas the other overload also sets it when decoding fails.
CZuError CQdNetwork::ReceiveXDRMessage(unsigned long* msgType, qdsDatabuf_v2* databuf,
                                       qdsHostProtocolHeader* header, int flags, int timeoutSecs,
                                       bool* timedOut) {
    uint32_t type = 0;
    CZuError error = ReceiveXDRMessage(&type, databuf, header, flags, timeoutSecs, timedOut);
    if (msgType != nullptr && error.IsSuccess())
        *msgType = type;
    return error;
}

CZuError CQdNetwork::ReceiveXDRMessage(uint32_t* msgType, qdsDatabuf_v2* databuf,
                                       qdsHostProtocolHeader* header, int, int timeoutSecs,
                                       bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        uint32_t type = 0;
        // The peek decides whether the next message may be taken at all; the frame itself is
        // received further down.
        QdsStatus status = PeekMessageFor(qdsDataFormatXDR, timeoutSecs, type);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        // Tested between the peek and the receive, so an ordinary message is not taken when there
        // is nowhere to decode it. A control message may be received without a buffer because it
        // has no record.
        if (databuf == nullptr && !IsQdsControlId(type))
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no buffer to receive an XDR message",
                                             FX_LOCATION);
        QdsFrame frame;
        CZuError error = ReceiveMessageFrame(header, timeoutSecs, timedOut, frame);
        if (error.IsError())
            return error;
        type = frame.header.type;
        const std::string& payload = frame.payload;
        // Set before decoding, so the caller learns which message arrived even if its body is then
        // refused.
        if (msgType != nullptr)
            *msgType = type;
        if (databuf == nullptr)
            return CZuError::Success();
        // From here on the buffer no longer holds its former record, even if the new message is
        // refused or is a control message. Errors returned earlier leave the old record in place.
        databuf->FreeRecord();
        if (IsQdsControlId(type)) {
            // The payload of a control message is not decoded into the buffer; a valid length of
            // zero tells the caller that there is no record.
            databuf->SetValidLength(0);
            return CZuError::Success();
        }
        // The decoded record stays counted with the session until its next receive.
        const std::size_t decodedBytes = payload.size() * kXdrDecodedBytesPerByte;
        // The charge is made before decoding starts, so a refused message costs no decoding
        // memory. A payload of 1,000 bytes asks for 4,000.
        if (!GrowShare(frame, decodedBytes)) {
            m_log.DebugLvl("CQdNetwork::ReceiveXDRMessage", 0,
                           "Refused XDR message 0x%08X (%zu bytes) from [%s]: decoding it would "
                           "pass the frame memory budget",
                           type, payload.size(), m_peerName.c_str());
            return FXErrorUtil::ErrorHResult(
                QDS_E_RESOURCES,
                "XDR message " + HexId(type) + " of " + std::to_string(payload.size()) +
                    " bytes refused: the messages in flight hold the frame memory budget",
                FX_LOCATION);
        }
        const int rc = databuf->DecodeRecord(
            type, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        // The share is brought down to the estimate for the decoded record alone. It cannot be
        // null here, because GrowShare has returned true.
        frame.share->ShrinkTo(decodedBytes);
        // Done before the result is tested, so a failed decode stays charged too: nothing here
        // frees what it may have left in the buffer.
        m_messageShare = frame.share;
        if (rc != 0) {
            m_log.DebugLvl("CQdNetwork::ReceiveXDRMessage", 0,
                           "Cannot decode XDR message 0x%08X (%zu bytes) from [%s], status %d",
                           type, payload.size(), m_peerName.c_str(), rc);
            return FXErrorUtil::ErrorHResult(
                QDS_E_ENCODING,
                "cannot decode XDR message " + HexId(type) + " (status " + std::to_string(rc) + ")",
                FX_LOCATION);
        }
        return CZuError::Success();
    });
}

void CQdNetwork::FreeXDRMessage(unsigned long, qdsDatabuf_v2* databuf) {
    // Frees the record only. The charge in m_messageShare is not touched, so the session's count
    // does not fall at this point.
    if (databuf != nullptr)
        databuf->FreeRecord();
}

CZuError CQdNetwork::SendXMLMessage(const CNMessageBase* message, int, int timeoutSecs,
                                    bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        // A null or invalid message is refused before its tag is read, since the tag decides how
        // the payload is built.
        if (message == nullptr || !message->IsValid())
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no XML message to send", FX_LOCATION);
        const uint32_t tag = message->getTagID();
        std::string payload;
        if (IsQdsControlId(tag)) {
            int64_t status = 0;
            // An abort message without a status field sends 0. The cast keeps the low 32 bits, so
            // a status of -1 goes out as 0xFFFFFFFF.
            payload = ControlPayload(tag, message->GetInt(CNSession::Abort::kStatus, status)
                                              ? static_cast<uint32_t>(status)
                                              : 0);
        } else {
            const int rc = XMLEncoder::serialize(*message, payload);
            if (rc != 0)
                return FXErrorUtil::ErrorHResult(
                    QDS_E_ENCODING,
                    "cannot encode XML message " + message->getTagName() + ": " + XMLStatusText(rc),
                    FX_LOCATION);
        }
        return SendRawMessage(qdsDataFormatXML, tag, payload, timeoutSecs, timedOut);
    });
}

// Short form for callers that need only the message. The timeout flag stays local, so the returned
// error is all they have to go by.
CZuError CQdNetwork::ReceiveXMLMessage(CNMessageBase** message, int timeoutSecs) {
    bool timedOut = false;
    return ReceiveXMLMessage(nullptr, message, nullptr, 0, timeoutSecs, &timedOut);
}

// On success the caller owns the object in *message and has to delete it. On every error after the
// null check *message is null, because the object is handed over only in the last step.
CZuError CQdNetwork::ReceiveXMLMessage(unsigned long* msgType, CNMessageBase** message,
                                       qdsHostProtocolHeader* header, int, int timeoutSecs,
                                       bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        if (message == nullptr)
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "nowhere to put the XML message",
                                             FX_LOCATION);
        *message = nullptr;
        uint32_t tag = 0;
        QdsStatus status = PeekMessageFor(qdsDataFormatXML, timeoutSecs, tag);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        QdsFrame frame;
        CZuError error = ReceiveMessageFrame(header, timeoutSecs, timedOut, frame);
        if (error.IsError())
            return error;
        tag = frame.header.type;
        // Written before the tag is looked up, so it is set even when the message is then refused
        // or cannot be decoded.
        if (msgType != nullptr)
            *msgType = tag;

        // The tag names the class; a tag of no class is refused before its body is read.
        const auto* cls = platform::msg::MessageCatalog::Instance().FindByTag(tag);
        std::unique_ptr<CNMessageBase> received;
        if (IsQdsControlId(tag)) {
            // Control messages are built from their catalog class without decoding the payload. If
            // there is no class or no memory, received stays null and the check near the end
            // reports it.
            if (cls != nullptr)
                received.reset(new (std::nothrow) CNMessageBase(cls));
            // The status comes from the session's m_peerAbortStatus and is not parsed from the
            // payload here.
            if (received && (tag == QDS_MSG_ABORT || tag == QDS_MSG_ABORT_REPLY))
                received->SetInt(CNSession::Abort::kStatus, m_peerAbortStatus);
        } else {
            if (cls == nullptr) {
                m_log.DebugLvl("CQdNetwork::ReceiveXMLMessage", 0,
                               "Refused XML message %s (%zu bytes) from [%s]: no message class "
                               "has that tag",
                               HexId(tag).c_str(), frame.payload.size(), m_peerName.c_str());
                return FXErrorUtil::ErrorHResult(QDS_E_ENCODING,
                                                 "XML message " + HexId(tag) +
                                                     " refused unread: no message class has "
                                                     "that tag",
                                                 FX_LOCATION);
            }
            received.reset(new (std::nothrow) CNMessageBase(cls));
            if (!received)
                return FXErrorUtil::ErrorHResult(QDS_E_RESOURCES, "no memory for a message",
                                                 FX_LOCATION);
            // The decoding's memory is counted in the frame's share; what the message keeps
            // stays counted with the session until its next receive.
            std::size_t kept = 0;
            // kept falls when the decoder releases memory, but reserved only grows. After
            // reserving 600 and 400 bytes and releasing 300, kept is 700 and reserved is 1,000:
            // the first sets the final charge, the second decides whether freed memory is
            // returned.
            std::size_t reserved = 0;
            XMLLimits limits;
            limits.maxListItems = kQdsMaxListItems;
            // Both counters move only after the share has accepted the bytes, so a refused request
            // is not counted as held.
            limits.reserve = [&](std::size_t bytes) {
                if (!GrowShare(frame, bytes))
                    return false;
                kept += bytes;
                reserved += bytes;
                return true;
            };
            // The minimum stops the unsigned count from wrapping: releasing 50 with 30 kept gives
            // 0. The frame's share is not reduced here, so until ShrinkTo it stays charged for all
            // that was reserved.
            limits.release = [&](std::size_t bytes) { kept -= std::min(kept, bytes); };
            const int rc = XMLDecoder::unSerialize(frame.payload, *received, limits);
            // The parsed tree is freed by now; so are the text and a refused message's values
            // next. A large decoding's freed memory goes back to the system rather than stay
            // with this thread's allocator arena, outside every share.
            if (rc != 0)
                received.reset();
            frame.payload = std::string();
            // Runs before the result is tested, so a failed decoding gives its memory back as
            // well. The test uses reserved because a decoding that kept little may still have
            // freed a lot.
            if (reserved >= kQdsTrimmedShare)
                QdsReturnFreedMemory();
            if (rc != 0) {
                // Only TooLarge is reported as a lack of resources; every other decoding failure
                // counts as an encoding error.
                const long code = rc == XMLStatus::TooLarge ? QDS_E_RESOURCES : QDS_E_ENCODING;
                return FXErrorUtil::ErrorHResult(code,
                                                 "cannot decode XML message " + HexId(tag) + " (" +
                                                     cls->qualifiedName + "): " + XMLStatusText(rc),
                                                 FX_LOCATION);
            }
            // Drops the charge for temporary decoding memory and leaves what the message still
            // holds. A failed decoding has returned by now, its values already freed, so its share
            // is not stored in the session.
            frame.share->ShrinkTo(kept);
            m_messageShare = frame.share;
        }
        // Only a control id can arrive here without an object. Its frame has already been taken,
        // so calling again waits for the next message.
        if (!received)
            return FXErrorUtil::ErrorHResult(
                QDS_E_ENCODING, "no message for control id " + HexId(tag), FX_LOCATION);
        *message = received.release();
        return CZuError::Success();
    });
}
