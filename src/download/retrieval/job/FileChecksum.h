// How the software retrieval's check compares a file in the cache with the checksum a list gives
// for it. A checksum text is the file's standard CRC-32 in decimal (the Windows form) or, with
// the "0x" prefix, the complement of the CRC-32 in hexadecimal (the Unix form), as the caches'
// own install maps write them.
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

class IPatchEvent;

namespace retrieval {

enum class eFileState {
    kMissing,  // no regular file at the path
    kMatches,  // the file has the checksum
    kDiffers,  // the file is there with another checksum (or none can be computed or read)
};

// Whether `checksum` is a checksum text of one of the two forms above (a number of 32 bits); a
// list entry whose checksum is not (empty, no number, too large) names a file that cannot be
// verified.
bool IsChecksumText(const std::string& checksum);

eFileState CompareWithChecksum(const std::string& path, const std::string& checksum,
                               IPatchEvent& event);
// The same for a file the caller holds open for reading (`name` names it in log lines), read from
// its start whatever its offset: what is compared is that file, whatever its name holds by now.
eFileState CompareOpenWithChecksum(int fd, const std::string& name, const std::string& checksum,
                                   IPatchEvent& event);

// The standard CRC-32 of the file in decimal; empty when it cannot be computed.
std::string DecimalChecksumOf(const std::string& path, IPatchEvent& event);

}  // namespace retrieval
}  // namespace nPatchDownload
