// The CRC-32 of a file (the standard reflected polynomial 0x04C11DB7, register preset to all ones,
// final complement), read in blocks of the checksum buffer size. zlib's crc32 computes exactly
// this CRC, many times faster than a byte-at-a-time table; cache files are large.
#include <zlib.h>

#include <fstream>
#include <memory>
#include <new>

#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

uint32_t CPatchInstallCommon::CalculateCRC(bool finalInversion, const std::string& path,
                                           uint64_t& crc, IPatchEvent& events) {
    static const char* const kFunction = "CalculateCRC";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        events.Debug(kFunction, "Failed to open file [%s] for checking", path.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    const uint32_t size = GetChecksumBufferSize();
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
        events.Debug(kFunction, "Failed to allocate memory for checking file [%s]", path.c_str());
        return PATCH_STATUS_OUT_OF_MEMORY;
    }
    uLong value = crc32(0L, Z_NULL, 0);
    while (in.read(buffer.get(), size) || in.gcount() > 0) {
        value = crc32(value, reinterpret_cast<const Bytef*>(buffer.get()),
                      static_cast<uInt>(in.gcount()));
        if (in.eof()) {
            break;
        }
    }
    // End of file is the only good way out; a read error (a folder, an I/O error) is no checksum.
    if (in.bad() || !in.eof()) {
        events.Debug(kFunction, "Failed to read file [%s] for checking", path.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    uint32_t result = static_cast<uint32_t>(value);
    if (!finalInversion) {
        result = ~result;  // the register without the final complement
    }
    crc = result;
    return 0;
}

}  // namespace nPatchDownload
