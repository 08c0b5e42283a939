#include "platform/net/frame/CQdsFrameReader.h"

#include <algorithm>

#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/QdsDeflate.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kInflateChunk = 64 * 1024;  // what InflatePayload adds at a time
// Room an inflated payload may keep beyond its size rather than be copied to fit.
constexpr std::size_t kInflateSlackKept = 64 * 1024;

QdsStatus OverBudget(std::size_t frameBytes) {
    return QdsStatus::Error(
        QDS_E_RESOURCES, "refused a frame of " + std::to_string(frameBytes) +
                             " bytes or more: the frames in flight hold the process's budget of " +
                             std::to_string(CQdsFrameBudget::Process().Limit()) + " bytes");
}

}  // namespace

QdsStatus WriteFrameOnce(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                         bool deflate, QdsDeadline deadline);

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
    return ReadBody(deadline.Earlier(QdsDeadline::In(m_bodyLimit)), out);
}

QdsStatus CQdsFrameReader::NextStreamed(QdsDeadline deadline, QdsFrameKind kind, uint32_t type,
                                        const std::function<void(std::string_view)>& sink,
                                        QdsFrame& out) {
    const auto wanted = [&] { return out.header.kind == kind && out.header.type == type; };
    if (m_pending) {
        out = std::move(*m_pending);
        m_pending.reset();
    } else {
        QdsStatus status = ReadHeader(deadline, out.header);
        if (status.IsError())
            return status;
        const QdsDeadline bodyDeadline = deadline.Earlier(QdsDeadline::In(m_bodyLimit));
        if (wanted() && (out.header.flags & QDS_FRAME_FLAG_DEFLATED) == 0) {
            out.payload.clear();
            out.share.reset();
            return StreamBody(bodyDeadline, out.header.length, sink);
        }
        status = ReadBody(bodyDeadline, out);
        if (status.IsError())
            return status;
    }
    if (wanted()) {
        sink(out.payload);
        out.payload = std::string();
        out.share.reset();
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::StreamBody(QdsDeadline bodyDeadline, uint32_t length,
                                      const std::function<void(std::string_view)>& sink) {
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
        sink(std::string_view(m_piece.get(), n));
        left -= n;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsFrameReader::ReadBody(QdsDeadline bodyDeadline, QdsFrame& out) {
    try {
        auto share = std::make_shared<QdsFrameShare>();
        std::string payload;
        while (payload.size() < out.header.length) {
            const std::size_t n = std::min(kReadChunk, out.header.length - payload.size());
            const std::size_t at = payload.size();
            if (at + n > payload.capacity()) {
                // The share covers the buffer's capacity, and while it moves, the old bytes and
                // their copy together.
                const std::size_t capacity = std::min<std::size_t>(
                    out.header.length, std::max(at + n, 2 * payload.capacity()));
                const std::size_t peak = std::max(capacity, 2 * at);
                if (peak > share->Bytes() && !share->Grow(peak - share->Bytes())) {
                    if (out.header.length > kQdsSmallFrame)
                        return OverBudget(out.header.length);
                    share->GrowPastLimit(peak - share->Bytes());
                }
                payload.reserve(capacity);
                share->ShrinkTo(payload.capacity());
            }
            payload.resize(at + n);
            QdsStatus status = m_stream.ReadExact(payload.data() + at, n, bodyDeadline);
            if (status.IsError()) {
                if (status.code == QDS_E_CONNECTION_LOST)
                    status.text = "truncated frame: " + status.text;
                return status;
            }
        }
        if (out.header.flags & QDS_FRAME_FLAG_DEFLATED) {
            // Inflating may take what the budget has left, up to the frame cap, and a small
            // frame's worth in any case.
            std::size_t granted = share->GrowUpTo(kQdsMaxFramePayload);
            if (granted < kQdsSmallFrame) {
                share->GrowPastLimit(kQdsSmallFrame - granted);
                granted = kQdsSmallFrame;
            }
            QdsStatus status = InflatePayload(payload, granted, out.payload);
            if (status.IsError()) {
                // Stopped at the share it was granted rather than at the cap: the budget was
                // short.
                const bool shortOfBudget =
                    granted < kQdsMaxFramePayload && out.payload.size() + kInflateChunk > granted;
                out.payload = std::string();
                return shortOfBudget ? OverBudget(granted) : status;
            }
            // What inflating reserved beyond the payload goes back before the frame is kept.
            if (out.payload.capacity() - out.payload.size() > kInflateSlackKept)
                out.payload.shrink_to_fit();
            share->ShrinkTo(out.payload.capacity());
            out.header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
            out.header.length = static_cast<uint32_t>(out.payload.size());
        } else {
            out.payload = std::move(payload);
        }
        out.share = std::move(share);
        return QdsStatus::Success();
    } catch (const std::bad_alloc&) {  // a frame within the cap may still not fit in memory
        return QdsStatus::Error(QDS_E_PROTOCOL, "no memory for a frame of " +
                                                    std::to_string(out.header.length) + " bytes");
    }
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
    if (payload.size() > kQdsMaxFramePayload)
        return QdsStatus::Error(QDS_E_ARGUMENT, "message larger than the frame cap of 64 MiB");
    std::string packed;
    header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
    if (deflate && !payload.empty() && DeflatePayload(payload, packed)) {
        header.flags |= QDS_FRAME_FLAG_DEFLATED;
        payload = packed;
    }
    header.length = static_cast<uint32_t>(payload.size());
    unsigned char raw[kQdsFrameHeaderSize];
    EncodeFrameHeader(header, raw);
    return stream.WriteAll(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw),
                           payload, deadline);
}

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

QdsStatus AppendFrame(std::string& out, QdsFrameHeader header, std::string_view payload) {
    QdsStatus status = AppendFrameHeader(out, header, payload.size());
    if (status.IsSuccess())
        out.append(payload);
    return status;
}

}  // namespace platform::net
