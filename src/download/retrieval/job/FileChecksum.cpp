#include "src/download/retrieval/job/FileChecksum.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::retrieval {

namespace {

// The checksum text as a number and whether it is the complemented (hexadecimal) form; false
// when the text is no number.
bool ParseChecksum(const std::string& text, uint64_t& value, bool& complemented) {
    if (text.empty())
        return false;
    complemented = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* start = complemented ? text.c_str() + 2 : text.c_str();
    if (*start == '\0' || *start == '-' || *start == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(start, &end, complemented ? 16 : 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

bool IsChecksumText(const std::string& checksum) {
    uint64_t value = 0;
    bool complemented = false;
    // Either form holds a CRC-32: a larger number matches no file.
    return ParseChecksum(checksum, value, complemented) && value <= UINT32_MAX;
}

eFileState CompareWithChecksum(const std::string& path, const std::string& checksum,
                               IPatchEvent& event) {
    static const char* const kFn = "CompareWithChecksum";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return eFileState::kMissing;
    if (!S_ISREG(st.st_mode)) {
        event.Debug(kFn, "[%s] is not a regular file", path.c_str());
        return eFileState::kMissing;
    }
    uint64_t expected = 0;
    bool complemented = false;
    if (!ParseChecksum(checksum, expected, complemented)) {
        event.Debug(kFn, "Checksum [%s] of [%s] is no number, the file is fetched again",
                    checksum.c_str(), path.c_str());
        return eFileState::kDiffers;
    }
    uint64_t crc = 0;
    if (CPatchInstallCommon::CalculateCRC(true, path, crc, event) != 0)
        return eFileState::kDiffers;
    const uint32_t standard = static_cast<uint32_t>(crc);
    const uint64_t actual = complemented ? static_cast<uint32_t>(~standard) : standard;
    return actual == expected ? eFileState::kMatches : eFileState::kDiffers;
}

std::string DecimalChecksumOf(const std::string& path, IPatchEvent& event) {
    uint64_t crc = 0;
    if (CPatchInstallCommon::CalculateCRC(true, path, crc, event) != 0)
        return {};
    return std::to_string(static_cast<uint32_t>(crc));
}

}  // namespace nPatchDownload::retrieval
