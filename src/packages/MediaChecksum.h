// The checksum text of one install-media file in the form the update cache stores, computed by
// the update cache itself (QDUpdateCache::CalculateFileCksumForFile): "0x%08llx" of the
// complemented CRC-32 register for a Unix operating system (ids above 4) and "%llu" of the
// standard CRC-32 for any other.
#pragma once

#include <cstdint>
#include <string>

namespace packages {

// False, logged with the job id and `checksum` unchanged when the file cannot be read.
bool MediaFileChecksum(uint64_t jobId, int osId, std::string path, std::string& checksum);

}  // namespace packages
