/*
 * Reads and writes frames, a fixed-size header followed by a payload, over a byte stream. Reading
 * takes the header first and then the payload under a deadline of its own; a deflated payload is
 * gathered in pieces and inflated, so callers get plain bytes. A peeked frame is held back and
 * handed out before the stream is read again. Memory for payloads kept whole is claimed from the
 * process's budget in steps as bytes arrive, and the share travels with the finished frame.
 * Writing compresses if asked, then sets flags and length, then encodes the header.
 */
#include "platform/net/frame/CQdsFrameReader.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/QdsDeflate.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

// Payload memory is claimed in steps of this size, so a header that announces 64 MiB and is
// followed by little data costs little.
constexpr std::size_t kReadChunk = 256 * 1024;
// Room an inflated payload may keep beyond its size rather than be copied to fit.
constexpr std::size_t kInflateSlackKept = 64 * 1024;

QdsStatus OverBudget(std::size_t frameBytes) {
    return QdsStatus::Error(
        QDS_E_RESOURCES, "refused a frame of " + std::to_string(frameBytes) +
                             " bytes or more: the frames in flight hold the process's budget of " +
                             std::to_string(CQdsFrameBudget::Process().Limit()) + " bytes");
}

// Takes `bytes` more for a frame of `length` bytes being received; a small frame gets them
// whether the budget has room or not.
QdsStatus GrowForReceiving(QdsFrameShare& share, std::size_t bytes, std::size_t length) {
    if (share.Grow(bytes))
        return QdsStatus::Success();
    // The length of the whole frame decides, not the size of this step: the short last piece of a
    // large frame gets no exemption.
    if (length > kQdsSmallFrame)
        return OverBudget(length);
    share.GrowPastLimit(bytes);
    return QdsStatus::Success();
}

}  // namespace

// Inflates the received `packed` payload into `out` under `share`. Inflating may take what the
// budget has left, up to the frame cap, and a small frame's worth in any case; when that is less
// than the most the packed bytes can make, the payload is first inflated without keeping a byte,
// to learn its size: a frame the budget cannot hold is then refused before it touches the memory
// it would need, and one that fits gives back what it does not need before it inflates. `packed`
// is released before the share shrinks to the inflated payload.
QdsStatus CQdsFrameReader::InflateBody(std::vector<std::string>& packed, QdsFrameShare& share,
                                       QdsFrame& out) {
    std::size_t packedSize = 0;
    for (const auto& piece : packed) packedSize += piece.size();
    // On entry the share covers the packed pieces; whatever is granted below comes on top of that
    // for the output.
    const std::size_t held = share.Bytes();
    std::size_t granted = share.GrowUpTo(kQdsMaxFramePayload);
    // With 10 KiB left in the budget, the share takes those and 54 KiB more past the limit, so a
    // small frame can still be inflated.
    if (granted < kQdsSmallFrame) {
        share.GrowPastLimit(kQdsSmallFrame - granted);
        granted = kQdsSmallFrame;
    }
    std::size_t size = granted;  // the most inflating may make
    if (granted < InflatedBound(packedSize)) {
        bool beyondGrant = false;
        // The flag tells two failures apart: a payload that outgrows the grant is reported as a
        // budget refusal, while other errors are passed on as they are.
        QdsStatus status = InflatedSize(packed, granted, size, &beyondGrant);
        if (status.IsError())
            return beyondGrant ? OverBudget(granted) : status;
        // Both the packed pieces and the output exist during inflating. For 1 MiB packed, a grant
        // of 20 MiB and an inflated size of 5 MiB, the share goes from 21 MiB to 6 MiB here.
        share.ShrinkTo(held + size);
    }
    QdsStatus status = InflatePayload(packed, size, out.payload);
    if (status.IsError())
        return status;
    // Assigning a new vector frees the pieces. This has to come before the last shrink, which
    // stops counting them.
    packed = std::vector<std::string>();
    // What inflating reserved beyond the payload goes back before the frame is kept.
    if (out.payload.capacity() - out.payload.size() > kInflateSlackKept)
        out.payload.shrink_to_fit();
    share.ShrinkTo(out.payload.capacity());
    // The header now describes the payload as the caller sees it; with the flag left on, plain
    // bytes would be taken for deflated ones.
    out.header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
    out.header.length = static_cast<uint32_t>(out.payload.size());
    return QdsStatus::Success();
}

QdsStatus WriteFrameOnce(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                         bool deflate, QdsDeadline deadline);

// Repeated calls give the same frame, and the deadline matters only when none is held. The pointer
// leads into m_pending, so it is good until Next or NextStreamed takes the frame. A failed read
// leaves nothing pending.
QdsStatus CQdsFrameReader::Peek(QdsDeadline deadline, const QdsFrame** out) {
    if (!m_pending) {
        QdsFrame frame;
        QdsStatus status = ReadFrame(deadline, frame);
        if (status.IsError())
            return status;
        m_pending = std::move(frame);
    }
    *out = &*m_pending;
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::Next(QdsDeadline deadline, QdsFrame& out) {
    if (m_pending) {
        out = std::move(*m_pending);
        // Moving the frame out does not empty m_pending itself; without the reset the next call
        // would hand out the moved-from frame.
        m_pending.reset();
        return QdsStatus::Success();
    }
    return ReadFrame(deadline, out);
}

QdsStatus CQdsFrameReader::ReadHeader(QdsDeadline deadline, QdsFrameHeader& header) {
    unsigned char raw[kQdsFrameHeaderSize];
    QdsStatus status = m_stream.ReadExact(raw, sizeof raw, deadline);
    if (status.IsSuccess())
        status = DecodeFrameHeader(raw, header);
    return status;
}

QdsStatus CQdsFrameReader::ReadFrame(QdsDeadline deadline, QdsFrame& out) {
    QdsStatus status = ReadHeader(deadline, out.header);
    if (status.IsError())
        return status;
    // The body's time starts once the header is in. With a body limit of 300 seconds and a
    // caller's deadline at 3600, a header that arrives at 1000 gives the body until 1300, and one
    // that arrives at 3500 gives it until 3600.
    return ReadBody(deadline.Earlier(QdsDeadline::In(m_bodyLimit)), out);
}

QdsStatus CQdsFrameReader::NextStreamed(QdsDeadline deadline, QdsFrameKind kind, uint32_t type,
                                        const std::function<void(std::string_view)>& sink,
                                        QdsFrame& out) {
    // Looks at out.header when called, so it may be used only after a frame or a header has been
    // put there.
    const auto wanted = [&] { return out.header.kind == kind && out.header.type == type; };
    if (m_pending) {
        out = std::move(*m_pending);
        m_pending.reset();
    } else {
        QdsStatus status = ReadHeader(deadline, out.header);
        if (status.IsError())
            return status;
        const QdsDeadline bodyDeadline = deadline.Earlier(QdsDeadline::In(m_bodyLimit));
        // Only a plain payload can go to the sink as it arrives; a deflated one is received and
        // inflated whole first, then passed on below.
        if (wanted() && (out.header.flags & QDS_FRAME_FLAG_DEFLATED) == 0) {
            out.payload.clear();
            out.share.reset();
            return StreamBody(bodyDeadline, out.header.length, sink);
        }
        status = ReadBody(bodyDeadline, out);
        if (status.IsError())
            return status;
    }
    // Reached by a peeked frame or one read whole. The sink gets the payload in one call, even
    // when it is empty, whereas StreamBody makes no call for a length of zero. An unwanted frame
    // stays in `out` with its payload.
    if (wanted()) {
        sink(out.payload);
        out.payload = std::string();
        out.share.reset();
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::StreamBody(QdsDeadline bodyDeadline, uint32_t length,
                                      const std::function<void(std::string_view)>& sink) {
    // One buffer is made at the first need and kept for later frames. It takes no share of the
    // budget, since its size does not depend on the frame's length.
    if (length > 0 && !m_piece) {
        // Left uninitialised: every byte handed on was received first.
        m_piece.reset(new (std::nothrow) char[kQdsStreamPiece]);
        if (!m_piece)
            return QdsStatus::Error(QDS_E_RESOURCES, "no memory to receive a frame");
    }
    for (std::size_t left = length; left > 0;) {
        const std::size_t n = std::min(kQdsStreamPiece, left);
        QdsStatus status = m_stream.ReadExact(m_piece.get(), n, bodyDeadline);
        if (status.IsError()) {
            if (status.code == QDS_E_CONNECTION_LOST)
                status.text = "truncated frame: " + status.text;
            return status;
        }
        // Pieces are handed on before the rest has arrived, so the sink may already hold part of a
        // payload when an error is returned.
        sink(std::string_view(m_piece.get(), n));
        left -= n;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::ReadBody(QdsDeadline bodyDeadline, QdsFrame& out) {
    try {
        auto share = std::make_shared<QdsFrameShare>();
        QdsStatus status;
        if (out.header.flags & QDS_FRAME_FLAG_DEFLATED) {
            // Lives in a block inside the share's scope, so the pieces are freed before the share
            // that counts them ends, on errors too.
            std::vector<std::string> packed;
            status = ReadPieces(bodyDeadline, out.header.length, *share, packed);
            if (status.IsSuccess())
                status = InflateBody(packed, *share, out);
        } else {
            status = ReadWhole(bodyDeadline, out.header.length, *share, out.payload);
        }
        if (status.IsError()) {
            out.payload = std::string();
            return status;
        }
        out.share = std::move(share);
        return QdsStatus::Success();
    } catch (const std::bad_alloc&) {  // a frame within the cap may still not fit in memory
        out.payload = std::string();
        return QdsStatus::Error(QDS_E_PROTOCOL, "no memory for a frame of " +
                                                    std::to_string(out.header.length) + " bytes");
    }
}

QdsStatus CQdsFrameReader::ReadWhole(QdsDeadline bodyDeadline, std::size_t length,
                                     QdsFrameShare& share, std::string& payload) {
    payload.clear();
    while (payload.size() < length) {
        const std::size_t n = std::min(kReadChunk, length - payload.size());
        const std::size_t at = payload.size();
        if (at + n > payload.capacity()) {
            // The share covers the buffer's capacity, and while it moves, the old bytes and
            // their copy together.
            const std::size_t capacity =
                std::min<std::size_t>(length, std::max(at + n, 2 * payload.capacity()));
            // For a 600 KiB payload read into a fresh string, the third step has 512 KiB in hand
            // and asks for a capacity of 600 KiB, but the peak is 1024 KiB: the old bytes and
            // their copy.
            const std::size_t peak = std::max(capacity, 2 * at);
            if (peak > share.Bytes()) {
                QdsStatus status = GrowForReceiving(share, peak - share.Bytes(), length);
                if (status.IsError())
                    return status;
            }
            payload.reserve(capacity);
            // The old buffer is gone once reserve returns, so what was claimed for the move goes
            // back.
            share.ShrinkTo(payload.capacity());
        }
        payload.resize(at + n);
        QdsStatus status = ReadPayloadBytes(payload.data() + at, n, bodyDeadline);
        if (status.IsError())
            return status;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::ReadPieces(QdsDeadline bodyDeadline, std::size_t length,
                                      QdsFrameShare& share, std::vector<std::string>& pieces) {
    // Rounds up: 600 KiB makes three pieces of 256, 256 and 88 KiB. Pieces are not joined or moved
    // to a larger buffer, so unlike ReadWhole each step claims just the bytes it adds.
    pieces.reserve((length + kReadChunk - 1) / kReadChunk);
    for (std::size_t left = length; left > 0;) {
        const std::size_t n = std::min(kReadChunk, left);
        QdsStatus status = GrowForReceiving(share, n, length);
        if (status.IsError())
            return status;
        std::string& piece = pieces.emplace_back(n, '\0');
        status = ReadPayloadBytes(piece.data(), n, bodyDeadline);
        if (status.IsError())
            return status;
        left -= n;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::ReadPayloadBytes(char* at, std::size_t size, QdsDeadline bodyDeadline) {
    QdsStatus status = m_stream.ReadExact(at, size, bodyDeadline);
    // The header had already arrived, so a close here cuts a frame short. Only the text says so;
    // the code stays the same for callers that test it.
    if (status.code == QDS_E_CONNECTION_LOST)
        status.text = "truncated frame: " + status.text;
    return status;
}

QdsStatus WriteFrame(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                     bool deflate, QdsDeadline deadline) {
    try {
        return WriteFrameOnce(stream, header, payload, deflate, deadline);
    } catch (const std::bad_alloc&) {
        return QdsStatus::Error(QDS_E_ARGUMENT, "no memory to compress a message");
    }
}

QdsStatus WriteFrameOnce(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                         bool deflate, QdsDeadline deadline) {
    // Checked before compressing, so the cap holds for the size the receiver inflates to as well
    // as for the bytes sent.
    if (payload.size() > kQdsMaxFramePayload)
        return QdsStatus::Error(QDS_E_ARGUMENT, "message larger than the frame cap of 64 MiB");
    std::string packed;
    // The caller's flag is dropped and set again only if DeflatePayload succeeds; otherwise the
    // payload goes out plain, and the flag must agree with the bytes.
    header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
    if (deflate && !payload.empty() && DeflatePayload(payload, packed)) {
        header.flags |= QDS_FRAME_FLAG_DEFLATED;
        // The view now points into `packed`, which therefore has to outlive the write.
        payload = packed;
    }
    // Set after compressing, because the reader takes this many bytes from the stream.
    header.length = static_cast<uint32_t>(payload.size());
    unsigned char raw[kQdsFrameHeaderSize];
    EncodeFrameHeader(header, raw);
    return stream.WriteAll(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw),
                           payload, deadline);
}

// Takes just the length, so a caller can add the payload itself; exactly that many bytes must
// follow. On an error `out` is unchanged.
QdsStatus AppendFrameHeader(std::string& out, QdsFrameHeader header, std::size_t length) {
    if (length > kQdsMaxFramePayload)
        return QdsStatus::Error(QDS_E_ARGUMENT, "message larger than the frame cap of 64 MiB");
    header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
    header.length = static_cast<uint32_t>(length);
    unsigned char raw[kQdsFrameHeaderSize];
    EncodeFrameHeader(header, raw);
    out.append(reinterpret_cast<const char*>(raw), sizeof raw);
    return QdsStatus::Success();
}

// Adds to what `out` already holds, so several frames can be gathered in one string. The payload
// is not compressed.
QdsStatus AppendFrame(std::string& out, QdsFrameHeader header, std::string_view payload) {
    QdsStatus status = AppendFrameHeader(out, header, payload.size());
    if (status.IsSuccess())
        out.append(payload);
    return status;
}

}  // namespace platform::net
