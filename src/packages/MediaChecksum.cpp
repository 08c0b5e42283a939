#include "src/packages/MediaChecksum.h"

#include "src/cache/QDUpdateCache.h"

namespace packages {

bool MediaFileChecksum(uint64_t jobId, int osId, std::string path, std::string& checksum) {
    // The download model plays no part in a file's checksum.
    QDUpdateCache cache(jobId, false);
    return cache.CalculateFileCksumForFile(osId, std::move(path), checksum);
}

}  // namespace packages
