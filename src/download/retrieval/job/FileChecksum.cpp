#include "src/download/retrieval/job/FileChecksum.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "src/shared/checksum/FileCrc.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::retrieval {

namespace {

// The largest read of a check: large blocks cost fewer system calls.
constexpr size_t kLargestBlock = 1 << 20;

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

eFileState CompareOpenWithChecksum(int fd, const std::string& name, const std::string& checksum,
                                   IPatchEvent& event) {
    static const char* const kFn = "CompareWithChecksum";
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        event.Debug(kFn, "[%s] is not a regular file", name.c_str());
        return eFileState::kMissing;
    }
    uint64_t expected = 0;
    bool complemented = false;
    if (!ParseChecksum(checksum, expected, complemented)) {
        event.Debug(kFn, "Checksum [%s] of [%s] is no number, the file is fetched again",
                    checksum.c_str(), name.c_str());
        return eFileState::kDiffers;
    }
    const size_t block = upd::shared::crc32detail::BlockSizeFor(
        fd, std::max<size_t>(CPatchInstallCommon::GetChecksumBufferSize(), kLargestBlock));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[block]);
    uint32_t reg = 0xFFFFFFFFu;
    if (buffer == nullptr || ::lseek(fd, 0, SEEK_SET) != 0 ||
        upd::shared::crc32detail::FoldFile(fd, buffer.get(), block, reg) != 0) {
        event.Debug(kFn, "Failed to read file [%s] for checking", name.c_str());
        return eFileState::kDiffers;
    }
    const uint32_t standard = ~reg;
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
