#include "src/shared/checksum/CRCTable.h"

#include <zlib.h>

#include <algorithm>

namespace upd::shared {

uint32_t FoldRegister(uint32_t crcRegister, const void* data, size_t length) {
    // zlib takes at most a uInt of bytes per call.
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong checksum = ~crcRegister & 0xFFFFFFFFu;
    while (length > 0) {
        const size_t chunk = std::min<size_t>(length, 1u << 30);
        checksum = ::crc32(checksum, bytes, static_cast<uInt>(chunk));
        bytes += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(checksum);
}

}  // namespace upd::shared
