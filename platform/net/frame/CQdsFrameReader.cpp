#include "platform/net/frame/CQdsFrameReader.h"

#include <algorithm>

#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/QdsDeflate.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kInflateChunk = 64 * 1024;  // what InflatePayload adds at a time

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

QdsStatus CQdsFrameReader::ReadFrame(QdsDeadline deadline, QdsFrame& out) {
    try {
        return ReadFrameOnce(deadline, out);
    } catch (const std::bad_alloc&) {  // a frame within the cap may still not fit in memory
        return QdsStatus::Error(QDS_E_PROTOCOL, "no memory for a frame of " +
                                                    std::to_string(out.header.length) + " bytes");
    }
}

QdsStatus CQdsFrameReader::ReadFrameOnce(QdsDeadline deadline, QdsFrame& out) {
    unsigned char raw[kQdsFrameHeaderSize];
    QdsStatus status = m_stream.ReadExact(raw, sizeof raw, deadline);
    if (status.IsError())
        return status;
    status = DecodeFrameHeader(raw, out.header);
    if (status.IsError())
        return status;

    const QdsDeadline bodyDeadline = deadline.Earlier(QdsDeadline::In(m_bodyLimit));
    auto share = std::make_shared<QdsFrameShare>();
    std::string payload;
    payload.reserve(std::min<std::size_t>(out.header.length, kReadChunk));
    while (payload.size() < out.header.length) {
        const std::size_t n = std::min(kReadChunk, out.header.length - payload.size());
        const std::size_t at = payload.size();
        if (!share->Grow(n))
            return OverBudget(out.header.length);
        payload.resize(at + n);
        status = m_stream.ReadExact(payload.data() + at, n, bodyDeadline);
        if (status.IsError()) {
            if (status.code == QDS_E_CONNECTION_LOST)
                status.text = "truncated frame: " + status.text;
            return status;
        }
    }
    if (out.header.flags & QDS_FRAME_FLAG_DEFLATED) {
        // Inflating may take what the budget has left, up to the frame cap.
        const std::size_t granted = share->GrowUpTo(kQdsMaxFramePayload);
        status = InflatePayload(payload, granted, out.payload);
        if (status.IsError()) {
            // Stopped at the share it was granted rather than at the cap: the budget was short.
            const bool shortOfBudget =
                granted < kQdsMaxFramePayload && out.payload.size() + kInflateChunk > granted;
            out.payload = std::string();
            return shortOfBudget ? OverBudget(granted) : status;
        }
        share->ShrinkTo(out.payload.size());
        out.header.flags &= static_cast<uint16_t>(~QDS_FRAME_FLAG_DEFLATED);
        out.header.length = static_cast<uint32_t>(out.payload.size());
    } else {
        out.payload = std::move(payload);
    }
    out.share = std::move(share);
    return QdsStatus::Success();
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

}  // namespace platform::net
