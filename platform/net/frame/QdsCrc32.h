// The CRC-32 that file pushes carry (zlib's: polynomial 0xEDB88320, the same start and end
// values, so QdsCrc32(QdsCrc32(0, a), b) equals zlib's crc32 of a followed by b). On processors
// with carry-less multiplication the bulk of the data is folded 64 bytes at a time (256 where the
// 512-bit form exists), several times faster than zlib's tables; the rest, and other processors,
// go through zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::net {

uint32_t QdsCrc32(uint32_t crc, const void* data, std::size_t size);

}  // namespace platform::net
