// Checksum texts and the small files that carry them: the ".description" file beside each install
// map, and updatesChecksum.txt in each loose update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/samplecache/SampleWriter.h"

namespace samplecache {

// The checksum text of bytes with the standard CRC-32 `crc`: decimal for Windows OS ids (up to 4),
// "0x%08x" of the complement for Unix ids.
std::string ChecksumText(int osId, uint32_t crc);

// Writes `map` (relative path) with `text` and its "<map>.description" holding the map's checksum
// text (no line break). Returns the map's checksum text.
std::string WriteInstallMap(SampleWriter& writer, const std::string& map, const std::string& text,
                            int osId);

// The bytes of loose update `name`'s executable "<name>.exe", the one file in which the vendor
// ships the update to a download: the generator does not write it, and defines its bytes as the
// text "<name>.exe" and a line break, so that its checksum can be computed anywhere.
std::string UpdateExecutableBytes(const std::string& name);

// Writes folder/updatesChecksum.txt of loose update `name`: one line, "<checksum> <name>.exe", the
// checksum text (in the form of the OS) of the update's executable first, as a download reads it.
void WriteUpdatesChecksum(SampleWriter& writer, const std::string& folder, const std::string& name,
                          int osId);

}  // namespace samplecache
