#include "src/shared/checksum/FileCrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/base/PosixIo.h"
#include "src/shared/checksum/CRCTable.h"

namespace upd::shared::crc32detail {

uint32_t FoldZeros(uint32_t crcRegister, uint64_t zeros) {
    // The finished CRC of `zeros` zero bytes, by doubling: crc(z(a+b)) = combine(crc(z(a)),
    // crc(z(b)), b).
    static const unsigned char kZero = 0;
    uLong run = 0;
    uint64_t runLength = 0;
    uLong power = ::crc32(0L, &kZero, 1);
    uint64_t powerLength = 1;
    for (uint64_t left = zeros; left > 0; left >>= 1) {
        if ((left & 1) != 0) {
            run = runLength == 0
                      ? power
                      : ::crc32_combine64(run, power, static_cast<z_off64_t>(powerLength));
            runLength += powerLength;
        }
        if (left > 1) {
            power = ::crc32_combine64(power, power, static_cast<z_off64_t>(powerLength));
            powerLength *= 2;
        }
    }
    if (runLength == 0) {
        return crcRegister;
    }
    const uLong finished = ~crcRegister & 0xFFFFFFFFu;
    return ~static_cast<uint32_t>(
        ::crc32_combine64(finished, run, static_cast<z_off64_t>(runLength)));
}

namespace {

size_t BlockSizeForStatus(const struct stat* info, size_t largest) {
    if (info != nullptr && S_ISREG(info->st_mode) &&
        static_cast<uint64_t>(info->st_size) + 4096 < largest) {
        return static_cast<size_t>(info->st_size) + 4096;
    }
    return largest;
}

}  // namespace

size_t BlockSizeFor(int fd, size_t largest) {
    struct stat info {};
    return BlockSizeForStatus(::fstat(fd, &info) == 0 ? &info : nullptr, largest);
}

int FoldFile(int fd, unsigned char* buffer, size_t blockSize, uint32_t& crcRegister) {
    struct stat info {};
    return FoldFile(fd, ::fstat(fd, &info) == 0 ? &info : nullptr, buffer, blockSize, crcRegister);
}

int FoldFile(int fd, const struct stat* info, unsigned char* buffer, size_t blockSize,
             uint32_t& crcRegister) {
    // Only a file with fewer blocks allocated than its size has holes worth looking for; the
    // others are read without the extra seeks.
    bool sparseAware =
        info != nullptr && S_ISREG(info->st_mode) &&
        static_cast<uint64_t>(info->st_blocks) * 512 < static_cast<uint64_t>(info->st_size);
    for (;;) {
        if (sparseAware) {
            // Skip a hole at the current offset; a file system without hole reports (or any
            // other answer than a further data offset) means plain reading.
            const off_t here = ::lseek(fd, 0, SEEK_CUR);
            const off_t data = here < 0 ? -1 : ::lseek(fd, here, SEEK_DATA);
            if (data > here) {
                crcRegister = FoldZeros(crcRegister, static_cast<uint64_t>(data - here));
            } else if (data < 0 && errno == ENXIO && here >= 0) {
                // Only a hole up to the end of the file is left.
                const off_t end = ::lseek(fd, 0, SEEK_END);
                if (end > here) {
                    crcRegister = FoldZeros(crcRegister, static_cast<uint64_t>(end - here));
                }
                return end < 0 ? errno : 0;
            } else if (data < 0) {
                sparseAware = false;
                if (here >= 0) {
                    ::lseek(fd, here, SEEK_SET);
                }
            }
        }
        const ssize_t got = platform::base::ReadSome(fd, buffer, blockSize);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        crcRegister = FoldRegister(crcRegister, buffer, static_cast<size_t>(got));
    }
}

unsigned char* ReadBuffer::Get(size_t size) {
    if (size > m_size || !m_data) {
        m_data.reset();
        m_size = 0;
        m_data.reset(new (std::nothrow) unsigned char[size]);
        if (!m_data)
            return nullptr;
        m_size = size;
    }
    return m_data.get();
}

void ReadBuffer::Trim(size_t keep) {
    if (m_size > keep) {
        m_data.reset();
        m_size = 0;
    }
}

bool ChecksumFile(const char* path, size_t largest, ReadBuffer& buffer, long& crcRegister) {
    if (path == nullptr)
        return false;
    const platform::base::UniqueFd fd = platform::base::Open(path, O_RDONLY);
    if (!fd.valid()) {
        std::fprintf(stderr, "\nUnable to open file \"%s\" for reading:\n[%d]\n", path, errno);
        return false;
    }
    struct stat status {};
    const struct stat* info = ::fstat(fd.get(), &status) == 0 ? &status : nullptr;
    // A small file needs no large buffer: one block a little above its size reads it whole.
    const size_t blockSize = BlockSizeForStatus(info, largest);
    unsigned char* const block = buffer.Get(blockSize);
    if (block == nullptr) {
        std::fprintf(stderr, "\nUnable to allocate memory for file reading\n");
        return false;
    }
    // The register keeps its high 32 bits zero while it runs; zlib folds whole blocks at once
    // with the same result as the byte-wise table step.
    uint32_t reg = 0xFFFFFFFFu;
    if (const int error = FoldFile(fd.get(), info, block, blockSize, reg); error != 0) {
        std::fprintf(stderr, "\nError while reading file [%s] Error code:\n[%d]\n", path, error);
        crcRegister = static_cast<long>(reg);
        return false;
    }
    crcRegister = static_cast<long>(~static_cast<uint64_t>(reg));
    return true;
}

}  // namespace upd::shared::crc32detail
