/*
 * Writes integers high byte first and reads them back from a bounded view. The wider integers are
 * built from the narrower ones when written, and the reader's getters all reach the bytes through
 * Take, which holds the one bounds check. A getter that fails may already have moved the position,
 * so a reader is finished after its first false.
 */
#include "platform/net/frame/QdsWire.h"

namespace platform::net {

void CQdsWireWriter::PutU16(uint16_t v) {
    m_bytes.push_back(static_cast<char>(v >> 8));
    m_bytes.push_back(static_cast<char>(v));
}

void CQdsWireWriter::PutU32(uint32_t v) {
    PutU16(static_cast<uint16_t>(v >> 16));
    PutU16(static_cast<uint16_t>(v));
}

void CQdsWireWriter::PutU64(uint64_t v) {
    PutU32(static_cast<uint32_t>(v >> 32));
    PutU32(static_cast<uint32_t>(v));
}

void CQdsWireWriter::PutText(std::string_view text) {
    PutU32(static_cast<uint32_t>(text.size()));
    m_bytes.append(text);
}

// The position never passes the end, so the subtraction can't wrap, whereas m_pos + n could for a
// huge n. The pointer refers to the viewed bytes, which must outlive it.
bool CQdsWireReader::Take(std::size_t n, const unsigned char*& p) {
    if (m_bytes.size() - m_pos < n)
        return false;
    p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_pos);
    m_pos += n;
    return true;
}

bool CQdsWireReader::GetU16(uint16_t& v) {
    const unsigned char* p = nullptr;
    if (!Take(2, p))
        return false;
    v = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
}

bool CQdsWireReader::GetU32(uint32_t& v) {
    const unsigned char* p = nullptr;
    if (!Take(4, p))
        return false;
    v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return true;
}

bool CQdsWireReader::GetU64(uint64_t& v) {
    uint32_t high = 0;
    uint32_t low = 0;
    if (!GetU32(high) || !GetU32(low))
        return false;
    v = (uint64_t{high} << 32) | low;
    return true;
}

// The length is checked against maxLength before any text is copied. A text holding a NUL has
// already been assigned when the call fails.
bool CQdsWireReader::GetText(std::string& text, std::size_t maxLength) {
    uint32_t length = 0;
    if (!GetU32(length) || length > maxLength)
        return false;
    const unsigned char* p = nullptr;
    if (!Take(length, p))
        return false;
    text.assign(reinterpret_cast<const char*>(p), length);
    return text.find('\0') == std::string::npos;
}

}  // namespace platform::net
