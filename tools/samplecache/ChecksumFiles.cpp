#include "tools/samplecache/ChecksumFiles.h"

#include <cstdio>

namespace samplecache {

std::string ChecksumText(int osId, uint32_t crc) {
    char text[32];
    if (IsUnixOS(osId)) {
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(~crc));
    } else {
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(crc));
    }
    return text;
}

std::string WriteInstallMap(SampleWriter& writer, const std::string& map, const std::string& text,
                            int osId) {
    const std::string checksum = writer.WriteFile(map, text, osId);
    writer.WriteFile(map + ".description", checksum, osId);
    return checksum;
}

void WriteUpdatesChecksum(SampleWriter& writer, const std::string& folder,
                          const std::vector<WrittenFile>& files, int osId) {
    std::string text;
    for (const WrittenFile& file : files) {
        text += file.relative + " " + file.checksum + "\n";
    }
    writer.WriteFile(folder + "/updatesChecksum.txt", text, osId);
}

}  // namespace samplecache
