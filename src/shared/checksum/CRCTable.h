// The 256-entry lookup table of the reflected CRC-32 (polynomial 0xEDB88320), built at compile
// time: entry i is i shifted right eight times, XORed with the polynomial after each shift whose
// outgoing bit was 1. Entry 1 is 0x77073096, entry 255 is 0x2D02EF8D.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace upd::shared {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr uint32_t TableEntry(uint32_t index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1u) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
    }
    return value;
}

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = TableEntry(i);
    return table;
}

inline constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// Folds bytes into a register that has not been inverted at the end (the running register, not
// the finished checksum). zlib's crc32 works on finished checksums, so the register is inverted
// on the way in and out; the result is the same as the byte-at-a-time table step, only faster
// (zlib folds several bytes per step).
uint32_t FoldRegister(uint32_t crcRegister, const void* data, size_t length);

}  // namespace upd::shared
