// The checksum text of one install-media file in the form the update cache stores: the file's
// CRC-32 (CRCCoder), written "0x%08llx" of the complemented register for a Unix operating system
// (ids above 4) and "%llu" of the standard CRC-32 for any other.
#pragma once

#include <string>

class EvDebug;

namespace packages {

// False, logged and `checksum` unchanged when the file cannot be read.
bool MediaFileChecksum(int osId, std::string path, std::string& checksum, EvDebug& log);

}  // namespace packages
