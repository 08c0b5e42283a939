// Reads frames from a byte stream, one at a time, and keeps one read-ahead frame for peeking.
//
// Every read has a deadline. Once a header has arrived, its payload must follow within the body
// limit as well, so a peer that trickles bytes is cut off however long the caller was willing to
// wait for the frame to begin. Payload memory grows with the bytes actually received, never with
// the length a header merely claims. Any failure leaves the stream unusable: the caller ends the
// session.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/frame/CQdsByteStream.h"
#include "platform/net/frame/QdsFrame.h"

namespace platform::net {

class QdsFrameShare;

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
    // Like Next, except that the payload of a frame of `kind` and `type` is handed to `sink`
    // instead of being gathered in `out` (whose payload stays empty): a plain payload in pieces
    // of at most kQdsStreamPiece bytes through one buffer the reader keeps, so that a large frame
    // costs no memory of its own; a deflated one whole once inflated. Other frames come whole.
    QdsStatus NextStreamed(QdsDeadline deadline, QdsFrameKind kind, uint32_t type,
                           const std::function<void(std::string_view)>& sink, QdsFrame& out);
    bool HasPending() const { return m_pending.has_value(); }
    void DropPending() { m_pending.reset(); }

  private:
    QdsStatus ReadHeader(QdsDeadline deadline, QdsFrameHeader& header);
    QdsStatus ReadFrame(QdsDeadline deadline, QdsFrame& out);
    QdsStatus ReadBody(QdsDeadline bodyDeadline, QdsFrame& out);
    // A plain payload, into one buffer that grows with the bytes received.
    QdsStatus ReadWhole(QdsDeadline bodyDeadline, std::size_t length, QdsFrameShare& share,
                        std::string& payload);
    // A deflated payload, as pieces of at most 256 KiB: inflating takes its input in
    // pieces, so the packed bytes are never moved into a larger buffer as they arrive.
    QdsStatus ReadPieces(QdsDeadline bodyDeadline, std::size_t length, QdsFrameShare& share,
                         std::vector<std::string>& pieces);
    QdsStatus ReadPayloadBytes(char* at, std::size_t size, QdsDeadline bodyDeadline);
    static QdsStatus InflateBody(std::vector<std::string>& packed, QdsFrameShare& share,
                                 QdsFrame& out);
    QdsStatus StreamBody(QdsDeadline bodyDeadline, uint32_t length,
                         const std::function<void(std::string_view)>& sink);

    CQdsByteStream& m_stream;
    std::optional<QdsFrame> m_pending;
    std::unique_ptr<char[]> m_piece;  // NextStreamed's buffer, made at its first use
    QdsClock::duration m_bodyLimit = std::chrono::seconds(300);
};

// Bytes of a streamed payload handed on at a time: small enough to stay in the processor's cache
// between being received and being used.
constexpr std::size_t kQdsStreamPiece = 256 * 1024;

// Writes one frame; the header's length is set from the payload. With `deflate` the payload is
// sent compressed when that makes it smaller.
QdsStatus WriteFrame(CQdsByteStream& stream, QdsFrameHeader header, std::string_view payload,
                     bool deflate, QdsDeadline deadline);
// Appends one frame, payload as given (never deflated), to `out`, to be written with others.
QdsStatus AppendFrame(std::string& out, QdsFrameHeader header, std::string_view payload);
// Appends only the header of a plain frame of `length` payload bytes, which the caller writes
// right after `out`.
QdsStatus AppendFrameHeader(std::string& out, QdsFrameHeader header, std::size_t length);

}  // namespace platform::net
