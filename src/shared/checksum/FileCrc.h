// The one read path of every whole-file CRC-32: read(2) in large blocks straight into the
// caller's buffer, folded by zlib. The holes of a sparse file are not read: a run of zeros is
// folded in by zlib's combination, which takes time logarithmic in its length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace upd::shared::crc32detail {

// The running register after `zeros` zero bytes.
uint32_t FoldZeros(uint32_t crcRegister, uint64_t zeros);

// The read block for the open file: a little above its size for a regular file smaller than
// `largest` (one read sees the whole file and its end), else `largest`.
size_t BlockSizeFor(int fd, size_t largest);

// Folds the bytes of the open file, from its current offset to its end, into `crcRegister`
// (running form, see FoldRegister), reading at most `blockSize` bytes at a time into `buffer`.
// 0 at the end of the file, else the errno value of the read that failed (the register then
// holds no usable value).
int FoldFile(int fd, unsigned char* buffer, size_t blockSize, uint32_t& crcRegister);

}  // namespace upd::shared::crc32detail
