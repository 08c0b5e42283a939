#include "src/packages/MediaChecksum.h"

#include <cinttypes>
#include <cstdio>

#include "platform/log/EvDebug.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/files/FileHelpers.h"

namespace packages {

bool MediaFileChecksum(int osId, std::string path, std::string& checksum, EvDebug& log) {
    UnixPath(path);
    CRCCoder coder;
    long raw = 0;
    if (!coder.GetCheckSum(path.c_str(), raw)) {
        log.DebugLvl("[CalculateFileCksumForFile]", 0, "GetCheckSum failed for file [%s]",
                     path.c_str());
        return false;
    }
    const auto value = static_cast<unsigned long long>(raw);
    char text[32];
    if (IsUnix(osId)) {
        const unsigned long long converted = raw < 0 ? ~value : (value ^ 0xFFFFFFFFULL);
        std::snprintf(text, sizeof text, "0x%08llx", converted);
    } else {
        const unsigned long long converted = raw < 0 ? (value ^ 0xFFFFFFFF00000000ULL) : value;
        std::snprintf(text, sizeof text, "%llu", converted);
    }
    checksum = text;
    return true;
}

}  // namespace packages
