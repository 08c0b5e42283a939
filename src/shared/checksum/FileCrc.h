// The one read path of every whole-file CRC-32: read(2) in large blocks straight into the
// caller's buffer, folded by zlib. The holes of a sparse file are not read: a run of zeros is
// folded in by zlib's combination, which takes time logarithmic in its length.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>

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
// The same with the file's status known already (null: unknown, no hole search).
int FoldFile(int fd, const struct stat* info, unsigned char* buffer, size_t blockSize,
             uint32_t& crcRegister);

// A read buffer kept from one file to the next (one per thread): grown when a file needs more,
// never shrunk, so that a run over many small files allocates once.
class ReadBuffer {
  public:
    // At least `size` bytes, their contents undefined; null when they cannot be had.
    unsigned char* Get(size_t size);
    // Lets the memory go when more than `keep` bytes are held.
    void Trim(size_t keep);

  private:
    std::unique_ptr<unsigned char[]> m_data;
    size_t m_size = 0;
};

// The whole-file checksum as the update cache keeps it: the bitwise complement of the 64-bit
// register (see CRCCoder.h), read in blocks of at most `largest` bytes into `buffer` with one
// status query per file. False when the file cannot be opened, the buffer cannot be had
// (register untouched) or a read fails (the register then holds no usable value); the reason is
// written to the standard error stream.
bool ChecksumFile(const char* path, size_t largest, ReadBuffer& buffer, long& crcRegister);

}  // namespace upd::shared::crc32detail
