/*
 * Compares a cache file with its checksum text through one open descriptor, so that the type check
 * and the read concern the same file even if its name changes meanwhile.
 * CompareInCacheWithChecksum has OpenInCache walk down from the root and hands the descriptor to
 * CompareOpenWithChecksum. That one parses the text, has StandardCrcOfOpen fold the content, and
 * complements the result for the hexadecimal form. DecimalChecksumOf stands apart: it works from a
 * path and yields the decimal form.
 */
#include "src/download/retrieval/job/FileChecksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/FolderWalk.h"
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
    // A bare "0x" is too short for the prefix, so it is read as decimal, stops at the 'x' and is
    // refused.
    complemented = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* start = complemented ? text.c_str() + 2 : text.c_str();
    // strtoull would accept a sign and wrap "-1" round to a huge value without an error.
    if (*start == '\0' || *start == '-' || *start == '+')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would make a good
    // number look bad.
    errno = 0;
    value = std::strtoull(start, &end, complemented ? 16 : 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool IsLinkIn(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

eFileState OpenInCache(const std::string& root, const std::string& path,
                       platform::base::UniqueFd& fd, std::string& link) {
    namespace io = platform::base;
    // Both outputs are cleared first, so no early return leaves a descriptor or link name of a
    // previous call.
    fd.reset();
    link.clear();
    std::vector<std::string> names;
    if (!io::NamesBelow(root, path, names))
        return eFileState::kMissing;
    // The root and what lies above it are the system's (a cache on a mounted share): followed.
    const io::UniqueFd top = io::Open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (!top.valid())
        return eFileState::kMissing;
    const std::string name = names.back();
    names.pop_back();
    io::tFolderWalk walk = io::WalkBelow(top.get(), names, io::eMissingFolder::kFail);
    if (!walk.ok()) {
        if (walk.error != ELOOP)
            return eFileState::kMissing;
        // failedAt is an index and the call takes a count: a link at index 0 is named by the root
        // and the first folder.
        link = io::JoinNames(root, names, walk.failedAt + 1);
        return eFileState::kLink;
    }
    // Not blocking: a FIFO in the file's place must not hold the check up.
    io::UniqueFd file = io::OpenAtNoFollow(walk.folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK);
    if (!file.valid()) {
        // errno is tested before IsLinkIn, whose own system call may overwrite it.
        if ((errno == ELOOP || errno == ENOTDIR) && IsLinkIn(walk.folder.get(), name)) {
            link = path;
            return eFileState::kLink;
        }
        return eFileState::kMissing;
    }
    struct stat st {};
    // A directory or a FIFO can be opened for reading too; both are turned away here, before fd is
    // handed over.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return eFileState::kMissing;
    fd = std::move(file);
    return eFileState::kMatches;
}

std::string LinkOnTheWay(const std::string& path, const std::string& link) {
    return link == path ? "it is a symbolic link"
                        : "a link is in the place of the folder " + link + " on its way";
}

eFileState CompareInCacheWithChecksum(const std::string& root, const std::string& path,
                                      const std::string& checksum, IPatchEvent& event,
                                      std::string& link) {
    platform::base::UniqueFd fd;
    // kMatches means only "opened" here; the verdict on the content comes from the next call.
    const eFileState found = OpenInCache(root, path, fd, link);
    if (found != eFileState::kMatches)
        return found;
    return CompareOpenWithChecksum(fd.get(), path, checksum, event);
}

bool IsChecksumText(const std::string& checksum) {
    uint64_t value = 0;
    bool complemented = false;
    // Either form holds a CRC-32: a larger number matches no file.
    return ParseChecksum(checksum, value, complemented) && value <= UINT32_MAX;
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
    uint32_t standard = 0;
    if (!StandardCrcOfOpen(fd, standard)) {
        event.Debug(kFn, "Failed to read file [%s] for checking", name.c_str());
        return eFileState::kDiffers;
    }
    // With a standard CRC of 0xCBF43926, the texts "3421780262" and "0x340BC6D9" both match.
    const uint64_t actual = complemented ? static_cast<uint32_t>(~standard) : standard;
    return actual == expected ? eFileState::kMatches : eFileState::kDiffers;
}

bool StandardCrcOfOpen(int fd, uint32_t& crc) {
    const size_t block = upd::shared::crc32detail::BlockSizeFor(
        fd, std::max<size_t>(CPatchInstallCommon::GetChecksumBufferSize(), kLargestBlock));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[block]);
    uint32_t reg = 0xFFFFFFFFu;
    // The seek moves the caller's offset, and a descriptor that cannot seek fails here. On failure
    // crc is left untouched.
    if (buffer == nullptr || ::lseek(fd, 0, SEEK_SET) != 0 ||
        upd::shared::crc32detail::FoldFile(fd, buffer.get(), block, reg) != 0)
        return false;
    // The register starts as all ones and is inverted at the end, so an empty file gives 0.
    crc = ~reg;
    return true;
}

std::string DecimalChecksumOf(const std::string& path, IPatchEvent& event) {
    uint64_t crc = 0;
    // Failure gives an empty text because "0" is a valid checksum.
    if (CPatchInstallCommon::CalculateCRC(true, path, crc, event) != 0)
        return {};
    return std::to_string(static_cast<uint32_t>(crc));
}

}  // namespace nPatchDownload::retrieval
