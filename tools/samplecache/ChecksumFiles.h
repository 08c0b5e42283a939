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

// Writes folder/updatesChecksum.txt: one "<relative path> <checksum>" line per file.
void WriteUpdatesChecksum(SampleWriter& writer, const std::string& folder,
                          const std::vector<WrittenFile>& files, int osId);

}  // namespace samplecache
