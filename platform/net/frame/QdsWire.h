// Big-endian writer and bounds-checked reader for the payloads of the session's own frames
// (attach, file push, status). A text is a 32-bit length and its bytes; every reader call checks
// what it takes against the bytes present and against the caller's maximum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::net {

class CQdsWireWriter {
  public:
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);
    void PutU64(uint64_t v);
    void PutText(std::string_view text);
    std::string Take() { return std::move(m_bytes); }

  private:
    std::string m_bytes;
};

class CQdsWireReader {
  public:
    explicit CQdsWireReader(std::string_view bytes) : m_bytes(bytes) {}

    bool GetU16(uint16_t& v);
    bool GetU32(uint32_t& v);
    bool GetU64(uint64_t& v);
    // Fails when the stored length exceeds maxLength or the bytes left, or the text holds a NUL.
    bool GetText(std::string& text, std::size_t maxLength);
    bool AtEnd() const { return m_pos == m_bytes.size(); }

  private:
    bool Take(std::size_t n, const unsigned char*& p);

    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

}  // namespace platform::net
