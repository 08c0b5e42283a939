// How the software retrieval's check compares a file in the cache with the checksum a list gives
// for it. A checksum text is the file's standard CRC-32 in decimal (the Windows form) or, with
// the "0x" prefix, the complement of the CRC-32 in hexadecimal (the Unix form), as the caches'
// own install maps write them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/PosixIo.h"

namespace nPatchDownload {

class IPatchEvent;

namespace retrieval {

enum class eFileState {
    kMissing,  // no regular file at the path
    kMatches,  // the file has the checksum
    kDiffers,  // the file is there with another checksum (or none can be computed or read)
    // A symbolic link in the place of the file, or of a folder on its way below the cache root:
    // links are never followed out of the cache, nor replaced, so the file is refused as it is.
    kLink,
};

// Whether `checksum` is a checksum text of one of the two forms above (a number of 32 bits); a
// list entry whose checksum is not (empty, no number, too large) names a file that cannot be
// verified.
bool IsChecksumText(const std::string& checksum);

// Opens `path`, which lies below `root` (the cache), for reading: every folder from `root` down
// is entered without following a link, and so is the file itself, so that what is read is a file
// of the cache and never one a link leads to elsewhere. kMatches when a regular file was opened
// (into `fd`); kMissing when nothing (or no regular file) is there, or the path does not lie below
// `root`; kLink, with `link` naming it, when a symbolic link is in the place of the file or of a
// folder on its way.
eFileState OpenInCache(const std::string& root, const std::string& path,
                       platform::base::UniqueFd& fd, std::string& link);
// What OpenInCache's `link` is to `path`: "it is a symbolic link" (the file's own name), or "a
// link is in the place of the folder <link> on its way".
std::string LinkOnTheWay(const std::string& path, const std::string& link);
// Whether a file of the cache, opened as OpenInCache does, matches `checksum`: kMatches, kDiffers
// (also for a checksum text that is no number), kMissing, or kLink (`link` naming it) when a link
// is on its way, whatever it leads to.
eFileState CompareInCacheWithChecksum(const std::string& root, const std::string& path,
                                      const std::string& checksum, IPatchEvent& event,
                                      std::string& link);
// The same for a file the caller holds open for reading (`name` names it in log lines), read from
// its start whatever its offset: what is compared is that file, whatever its name holds by now.
eFileState CompareOpenWithChecksum(int fd, const std::string& name, const std::string& checksum,
                                   IPatchEvent& event);

// The standard CRC-32 of the file the caller holds open for reading, read from its start: false
// when it cannot be read.
bool StandardCrcOfOpen(int fd, uint32_t& crc);

// The standard CRC-32 of the file in decimal; empty when it cannot be computed.
std::string DecimalChecksumOf(const std::string& path, IPatchEvent& event);

}  // namespace retrieval
}  // namespace nPatchDownload
