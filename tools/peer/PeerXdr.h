// RFC 4506 encoding and decoding of the few shapes the peer's requests and replies need, written
// independently of the library's record filters so that the peer checks the host's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace peer {

// The longest text a reply may carry.
inline constexpr uint32_t kMaxReplyText = 1024 * 1024;

class XdrWriter {
  public:
    void Int(int32_t v) { Unsigned(static_cast<uint32_t>(v)); }
    void Unsigned(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    void Hyper(uint64_t v) {
        Unsigned(static_cast<uint32_t>(v >> 32));
        Unsigned(static_cast<uint32_t>(v));
    }
    // A text is optional data: a boolean, then (when present) a counted, padded string.
    void Text(const std::string* text) {
        Unsigned(text != nullptr ? 1 : 0);
        if (text == nullptr)
            return;
        Unsigned(static_cast<uint32_t>(text->size()));
        m_bytes += *text;
        m_bytes.append((4 - text->size() % 4) % 4, '\0');
    }
    const std::string& Bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// Reads from bytes that outlive the reader; every read checks the bytes left.
class XdrReader {
  public:
    explicit XdrReader(const std::string& bytes) : m_bytes(bytes) {}
    bool Unsigned(uint32_t& v) {
        if (m_bytes.size() - m_at < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(m_bytes[m_at++]);
        return true;
    }
    bool Int(int32_t& v) {
        uint32_t u = 0;
        if (!Unsigned(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool Hyper(uint64_t& v) {
        uint32_t high = 0, low = 0;
        if (!Unsigned(high) || !Unsigned(low))
            return false;
        v = (static_cast<uint64_t>(high) << 32) | low;
        return true;
    }
    bool Text(bool& present, std::string& text) {
        uint32_t flag = 0, length = 0;
        if (!Unsigned(flag) || flag > 1)
            return false;
        present = flag == 1;
        if (!present)
            return true;
        if (!Unsigned(length) || length > kMaxReplyText)
            return false;
        const std::size_t padded = length + (4 - length % 4) % 4;
        if (m_bytes.size() - m_at < padded)
            return false;
        text = m_bytes.substr(m_at, length);
        m_at += padded;
        return true;
    }
    // A count that the bytes left can hold, each element taking at least `minBytes`.
    bool Count(uint32_t& count, std::size_t minBytes) {
        return Unsigned(count) && count <= (m_bytes.size() - m_at) / minBytes;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

  private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

}  // namespace peer
