// RFC 4506 encoding of the few shapes the peer's messages need, written here independently of the
// library's record filters so that the peer checks them from the other side.
#pragma once

#include <cstdint>
#include <string>

namespace peer {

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

}  // namespace peer
