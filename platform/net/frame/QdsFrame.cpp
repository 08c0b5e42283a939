/*
 * Converts frame headers between the in-memory struct and their fixed wire layout: magic, then
 * kind at offset 4, flags at 6, subsystem at 8, type at 12 and length at 16, numbers most
 * significant byte first. Encoding writes whatever it is given, while decoding refuses a header
 * that breaks the frame rules. Both use the same offsets, so a layout change must be made in both.
 */
#include "platform/net/frame/QdsFrame.h"

#include <cstdio>
#include <cstring>

#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

// Shifting instead of copying memory makes the byte order independent of the host: 0x0102 becomes
// 01 02.
void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t GetU32(const unsigned char* p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

void EncodeFrameHeader(const QdsFrameHeader& header, unsigned char out[kQdsFrameHeaderSize]) {
    std::memcpy(out, kQdsFrameMagic, sizeof kQdsFrameMagic);
    PutU16(out + 4, static_cast<uint16_t>(header.kind));
    PutU16(out + 6, header.flags);
    PutU32(out + 8, header.subsystem);
    PutU32(out + 12, header.type);
    PutU32(out + 16, header.length);
}

QdsStatus DecodeFrameHeader(const unsigned char in[kQdsFrameHeaderSize], QdsFrameHeader& out) {
    char reason[128];
    if (std::memcmp(in, kQdsFrameMagic, sizeof kQdsFrameMagic) != 0) {
        std::snprintf(reason, sizeof reason, "bad frame magic %02x%02x%02x%02x", in[0], in[1],
                      in[2], in[3]);
        return QdsStatus::Error(QDS_E_PROTOCOL, reason);
    }
    const uint16_t kind = GetU16(in + 4);
    // A range test, so a kind numbered above Status is refused until this bound moves.
    if (kind < static_cast<uint16_t>(QdsFrameKind::XDR) ||
        kind > static_cast<uint16_t>(QdsFrameKind::Status)) {
        std::snprintf(reason, sizeof reason, "unknown frame kind %u", kind);
        return QdsStatus::Error(QDS_E_PROTOCOL, reason);
    }
    const uint16_t flags = GetU16(in + 6);
    if ((flags & ~QDS_FRAME_KNOWN_FLAGS) != 0) {
        std::snprintf(reason, sizeof reason, "unknown frame flags 0x%04x", flags);
        return QdsStatus::Error(QDS_E_PROTOCOL, reason);
    }
    const uint32_t length = GetU32(in + 16);
    // A length equal to the cap still passes.
    if (length > kQdsMaxFramePayload) {
        std::snprintf(reason, sizeof reason, "frame length %u above the cap of %u bytes", length,
                      kQdsMaxFramePayload);
        return QdsStatus::Error(QDS_E_PROTOCOL, reason);
    }
    // Written only after every check has passed, so a refused header leaves `out` untouched.
    out.kind = static_cast<QdsFrameKind>(kind);
    out.flags = flags;
    out.subsystem = GetU32(in + 8);
    out.type = GetU32(in + 12);
    out.length = length;
    return QdsStatus::Success();
}

const char* FrameKindName(QdsFrameKind kind) {
    switch (kind) {
        case QdsFrameKind::XDR:
            return "XDR";
        case QdsFrameKind::XML:
            return "XML";
        case QdsFrameKind::Attach:
            return "attach";
        case QdsFrameKind::File:
            return "file";
        case QdsFrameKind::Status:
            return "status";
    }
    // Reached only by a value that matches no case above, such as a cast number.
    return "unknown";
}

}  // namespace platform::net
