// Reads frames from a byte stream, one at a time, and keeps one read-ahead frame for peeking.
//
// Every read has a deadline. Once a header has arrived, its payload must follow within the body
// limit as well, so a peer that trickles bytes is cut off however long the caller was willing to
// wait for the frame to begin. Payload memory grows with the bytes actually received, never with
// the length a header merely claims. Any failure leaves the stream unusable: the caller ends the
// session.
#pragma once

#include <optional>

#include "platform/net/frame/CQdsByteStream.h"
#include "platform/net/frame/QdsFrame.h"

namespace platform::net {

class CQdsFrameReader {
  public:
    // The stream must outlive the reader.
    explicit CQdsFrameReader(CQdsByteStream& stream) : m_stream(stream) {}
    CQdsFrameReader(const CQdsFrameReader&) = delete;
    CQdsFrameReader& operator=(const CQdsFrameReader&) = delete;

    void SetBodyLimit(QdsClock::duration limit) { m_bodyLimit = limit; }

    // The next frame, left in place for the following Peek or Next. `out` stays valid until then.
    QdsStatus Peek(QdsDeadline deadline, const QdsFrame** out);
    // The next frame, taken off the stream.
    QdsStatus Next(QdsDeadline deadline, QdsFrame& out);
    bool HasPending() const { return m_pending.has_value(); }
    void DropPending() { m_pending.reset(); }

  private:
    QdsStatus ReadFrame(QdsDeadline deadline, QdsFrame& out);
    QdsStatus ReadFrameOnce(QdsDeadline deadline, QdsFrame& out);

    CQdsByteStream& m_stream;
    std::optional<QdsFrame> m_pending;
    QdsClock::duration m_bodyLimit = std::chrono::seconds(300);
};

// Writes one frame; the header's length is set from the payload. With `deflate` the payload is
// sent compressed when that makes it smaller.
QdsStatus WriteFrame(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                     bool deflate, QdsDeadline deadline);

}  // namespace platform::net
