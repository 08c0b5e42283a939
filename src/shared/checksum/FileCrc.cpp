#include "src/shared/checksum/FileCrc.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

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

size_t BlockSizeFor(int fd, size_t largest) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) + 4096 < largest) {
        return static_cast<size_t>(info.st_size) + 4096;
    }
    return largest;
}

int FoldFile(int fd, unsigned char* buffer, size_t blockSize, uint32_t& crcRegister) {
    // Only a file with fewer blocks allocated than its size has holes worth looking for; the
    // others are read without the extra seeks.
    struct stat info {};
    bool sparseAware =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_blocks) * 512 < static_cast<uint64_t>(info.st_size);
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

}  // namespace upd::shared::crc32detail
