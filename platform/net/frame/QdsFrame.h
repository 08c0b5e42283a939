// One frame on the wire: a 20-byte big-endian header and its payload.
//
//   offset  size  field
//   0       4     magic "QDS1"
//   4       2     kind: 1 XDR message, 2 XML message, 3 attach, 4 file push, 5 status
//   6       2     flags (QDS_FRAME_FLAG_...)
//   8       4     message subsystem of the sender
//   12      4     message type or tag id; sub-operation for attach and file frames, the status
//                 code for status frames
//   16      4     payload length, at most kQdsMaxFramePayload
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

class QdsFrameShare;

constexpr std::size_t kQdsFrameHeaderSize = 20;
constexpr uint32_t kQdsMaxFramePayload = 64u * 1024u * 1024u;
constexpr char kQdsFrameMagic[4] = {'Q', 'D', 'S', '1'};

enum class QdsFrameKind : uint16_t {
    XDR = 1,
    XML = 2,
    Attach = 3,
    File = 4,
    Status = 5,
};

// The payload is deflated (zlib); the receiver inflates it within the same size cap.
constexpr uint16_t QDS_FRAME_FLAG_DEFLATED = 0x0001;
constexpr uint16_t QDS_FRAME_KNOWN_FLAGS = QDS_FRAME_FLAG_DEFLATED;

// Sub-operations of attach frames (type field).
constexpr uint32_t QDS_ATTACH_LIBRARY = 1;  // attach to a library entry by name
constexpr uint32_t QDS_ATTACH_PORT = 2;     // attach to the peer's session service itself

// Sub-operations of file frames (type field).
constexpr uint32_t QDS_FILE_BEGIN = 1;  // names the file; payload QdsFileBegin
constexpr uint32_t QDS_FILE_DATA = 2;   // a chunk of the file's bytes
constexpr uint32_t QDS_FILE_END = 3;    // payload QdsFileEnd; the receiver answers with a status

struct QdsFrameHeader {
    QdsFrameKind kind = QdsFrameKind::XDR;
    uint16_t flags = 0;
    uint32_t subsystem = 0;
    uint32_t type = 0;
    uint32_t length = 0;
};

struct QdsFrame {
    QdsFrameHeader header;
    // The frame's share of the process's frame memory (CQdsFrameBudget.h), for received frames;
    // given back when the last copy of the frame ends. Declared before the payload so that the
    // payload is freed first.
    std::shared_ptr<QdsFrameShare> share;
    std::string payload;  // inflated when the frame came deflated
};

void EncodeFrameHeader(const QdsFrameHeader& header, unsigned char out[kQdsFrameHeaderSize]);

// Checks magic, kind, flags and the length cap; a failure names what was wrong (QDS_E_PROTOCOL).
QdsStatus DecodeFrameHeader(const unsigned char in[kQdsFrameHeaderSize], QdsFrameHeader& out);

const char* FrameKindName(QdsFrameKind kind);

}  // namespace platform::net
