/*
 * Produces checksum texts and the files carrying them: an install map's checksum comes back from
 * writing it, a loose update's is computed here from generated bytes.
 */
#include "tools/samplecache/ChecksumFiles.h"

#include <zlib.h>

#include <cstdio>

namespace samplecache {

std::string ChecksumText(int osId, uint32_t crc) {
    char text[32];
    if (IsUnixOS(osId)) {
        // zlib's CRC is already inverted at the end, so the complement undoes that: a CRC of 0
        // gives "0xffffffff" here, "0" for Windows.
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(~crc));
    } else {
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(crc));
    }
    return text;
}

std::string WriteInstallMap(SampleWriter& writer, const std::string& map, const std::string& text,
                            int osId) {
    const std::string checksum = writer.WriteFile(map, text, osId);
    // Needs the map written first, since that call returns the checksum stored here.
    writer.WriteFile(map + ".description", checksum, osId);
    return checksum;
}

std::string UpdateExecutableBytes(const std::string& name) {
    return name + ".exe\n";
}

void WriteUpdatesChecksum(SampleWriter& writer, const std::string& folder, const std::string& name,
                          int osId) {
    const std::string bytes = UpdateExecutableBytes(name);
    const auto crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    writer.WriteFile(folder + "/updatesChecksum.txt",
                     ChecksumText(osId, crc) + " " + name + ".exe\n", osId);
}

}  // namespace samplecache
