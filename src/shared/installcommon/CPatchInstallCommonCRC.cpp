// The CRC-32 of a file (the standard reflected polynomial 0x04C11DB7, register preset to all ones,
// final complement), read in blocks of the checksum buffer size through the read path every
// whole-file CRC shares (FileCrc.h). zlib computes exactly this CRC, many times faster than a
// byte-at-a-time table; cache files are large.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/base/PosixIo.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/checksum/FileCrc.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

uint32_t CPatchInstallCommon::CalculateCRC(bool finalInversion, const std::string& path,
                                           uint64_t& crc, IPatchEvent& events) {
    static const char* const kFunction = "CalculateCRC";
    // The same read path as CRCCoder: read(2) straight into one large buffer, holes skipped.
    const platform::base::UniqueFd holder = platform::base::Open(path.c_str(), O_RDONLY);
    const int fd = holder.get();
    if (!holder.valid()) {
        events.Debug(kFunction, "Failed to open file [%s] for checking", path.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // Blocks as large as CRCCoder's (the configured buffer size when that is larger): small
    // blocks cost a system call each and halve the speed on large files. The block size is read
    // as a value: std::max takes references, which would make the constant a symbol of the
    // library in a Debug build only.
    const size_t coderBlock = CRCCoder::kBlockSize;
    const size_t size = upd::shared::crc32detail::BlockSizeFor(
        fd, std::max<size_t>(GetChecksumBufferSize(), coderBlock));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) {
        events.Debug(kFunction, "Failed to allocate memory for checking file [%s]", path.c_str());
        return PATCH_STATUS_OUT_OF_MEMORY;
    }
    uint32_t reg = 0xFFFFFFFFu;
    // End of file is the only good way out; a read error (a folder, an I/O error) is no checksum.
    if (upd::shared::crc32detail::FoldFile(fd, buffer.get(), size, reg) != 0) {
        events.Debug(kFunction, "Failed to read file [%s] for checking", path.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    const uint32_t value = ~reg;
    uint32_t result = static_cast<uint32_t>(value);
    if (!finalInversion) {
        result = ~result;  // the register without the final complement
    }
    crc = result;
    return 0;
}

}  // namespace nPatchDownload
