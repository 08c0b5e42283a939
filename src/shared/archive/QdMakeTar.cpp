/*
 * Writes a tar archive to one open descriptor. CreateTar must come first, then files and folders
 * are added in turn, and CloseTar ends the archive. An entry is a header block, followed for a
 * regular file by its data padded to whole blocks; folders are walked recursively. m_header is
 * rebuilt for each entry, and m_recordOffset follows the position within the current record so
 * that CloseTar knows how much padding is needed. Failures return false with a text in
 * m_lastError, and bytes already written stay in the archive.
 */
#include "src/shared/archive/QdMakeTar.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "src/shared/archive/TarHeader.h"

namespace {

constexpr size_t kBlock = QdMakeTar::kBlockSize;
// Data is copied in pieces of this many bytes (a whole number of blocks).
constexpr size_t kCopySize = 1024 * 1024;

// snprintf into a text, as the error texts with numbers are built.
template <typename... Args>
std::string Printf(const char* fmt, Args... args) {
    // A longer text is cut to 511 characters.
    char text[512];
    std::snprintf(text, sizeof(text), fmt, args...);
    return text;
}

namespace io = platform::base;

// The names of a comma-separated filter; empty names are dropped.
std::set<std::string> FilterNames(const char* filter) {
    std::set<std::string> names;
    std::string text(filter);
    size_t start = 0;
    // For "a,,b" the commas are taken at 1, 2 and 4, the last being the text's size in place of
    // npos. This adds "a", skips the empty name and adds "b"; start then becomes 5 and ends the
    // loop.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            names.insert(text.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

}  // namespace

QdMakeTar::QdMakeTar() {
    std::memset(m_header, 0, sizeof(m_header));
}

QdMakeTar::~QdMakeTar() = default;

// Returns false so that callers can record the error and leave in one statement.
bool QdMakeTar::Fail(std::string text) {
    m_lastError = std::move(text);
    return false;
}

std::string QdMakeTar::DiskPath(const char* relativePath) const {
    // Without a base folder the path is used as given, so a relative one is resolved against the
    // process's current directory.
    if (m_baseFolder.empty())
        return relativePath;
    return m_baseFolder + m_delimiter + relativePath;
}

bool QdMakeTar::CreateTar(const char* path) {
    if (path == nullptr)
        return Fail("No archive path given");
    // An existing file at this path is emptied.
    m_fd = io::Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!m_fd.valid()) {
        const int err = errno;
        return Fail(Printf("File %s could not be created; errno value=%d", path, err));
    }
    m_recordOffset = 0;
    return true;
}

bool QdMakeTar::WriteBlocks(const void* data, size_t size, const char* name) {
    if (const int err = io::WriteAll(m_fd.get(), data, size); err != 0)
        return Fail(Printf("Error reported when writing %s; errno=%d", name, err));
    // Keeps only the position within a record: with records of 10240 bytes, 9728 + 1024 gives 512.
    m_recordOffset = static_cast<int>((m_recordOffset + size) % static_cast<size_t>(m_recordSize));
    return true;
}

bool QdMakeTar::WriteHeaderBlock(const char* name, const struct stat& st, const char* linkTarget) {
    using namespace upd::shared;
    // Clearing the block first supplies the NULs after each text field, since the copies below
    // bring no terminator, and removes what the previous entry left.
    std::memset(m_header, 0, sizeof(m_header));
    if (name == nullptr)
        return Fail("No entry name given");
    if (!m_fd.valid())
        return Fail(Printf("Couldn't write tar header for file %s; no archive is open", name));
    std::string prefix, shortName;
    if (!SplitName(name, m_delimiter, prefix, shortName, m_lastError))
        return false;
    const bool isLink = S_ISLNK(st.st_mode);
    const std::string target = linkTarget != nullptr ? linkTarget : "";
    // The target must be shorter than its field, so that at least one NUL follows it.
    if (isLink && (target.empty() || target.size() >= kLinkWidth))
        return Fail(std::string("Link target cannot be stored for ") + name);

    std::memcpy(m_header + kNameOffset, shortName.data(), shortName.size());
    if (!prefix.empty()) {
        std::memcpy(m_header + kPrefixOffset, prefix.data(), prefix.size());
        // The six bytes include the terminating NUL. The prefix field has a meaning only in the
        // ustar format, so the magic goes with it.
        std::memcpy(m_header + kMagicOffset, "ustar", 6);
    }
    PutNumber(m_header + kModeOffset, kModeWidth, st.st_mode);
    PutNumber(m_header + kUidOffset, kUidWidth, st.st_uid);
    PutNumber(m_header + kGidOffset, kGidWidth, st.st_gid);
    // A folder records its size from stat, which readers ignore; a link records 0, as the
    // format requires (no data blocks follow it).
    PutNumber(m_header + kSizeOffset, kSizeWidth, isLink ? 0 : st.st_size);
    PutNumber(m_header + kMtimeOffset, kMtimeWidth, st.st_mtime);
    m_header[kTypeOffset] = S_ISDIR(st.st_mode) ? '5' : isLink ? '2' : '0';
    if (isLink)
        std::memcpy(m_header + kLinkOffset, target.data(), target.size());
    // Must stay the last change to the header, because the checksum covers all of its bytes.
    PutChecksum(m_header);

    if (const int err = io::WriteAll(m_fd.get(), m_header, kBlock); err != 0)
        return Fail(Printf("Couldn't write tar header for file %s; errno: %d", name, err));
    m_recordOffset = (m_recordOffset + static_cast<int>(kBlock)) % m_recordSize;
    return true;
}

// Stores exactly the announced size plus padding, even when the file gives less; only a failed
// write or allocation ends it early. Read errors and size changes are reported after the loop,
// when the data area is complete and a following header or the end blocks would still fall where a
// reader expects them.
bool QdMakeTar::CopyFileData(int fd, const char* diskPath, long long size) {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopySize]);
    if (!buffer)
        return Fail(Printf("Error reported when reading %s; errno=%d", diskPath, ENOMEM));
    long long remaining = size;
    int readError = 0;
    bool shrank = false;
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<long long>(remaining, kCopySize));
        size_t have = 0;
        // After an error or an early end of file nothing more is read, and the remaining pieces
        // are all zeros.
        if (readError == 0 && !shrank) {
            // A read may return less than was asked for, so it is repeated until the piece is
            // full.
            while (have < want) {
                const ssize_t got = io::ReadSome(fd, buffer.get() + have, want - have);
                if (got < 0)
                    readError = errno;
                if (got <= 0) {
                    shrank = got == 0;
                    break;
                }
                have += static_cast<size_t>(got);
            }
        }
        // Whatever the file no longer gives is stored as zeros, so that the archive still holds
        // exactly the size its header announced.
        std::memset(buffer.get() + have, 0, want - have);
        size_t chunk = want;
        // Only the last piece can be uneven: 700 bytes are padded with 324 zeros to 1024. The
        // padded size still fits the buffer, whose size is a whole number of blocks.
        if (chunk % kBlock != 0) {
            const size_t padded = (chunk / kBlock + 1) * kBlock;
            std::memset(buffer.get() + chunk, 0, padded - chunk);
            chunk = padded;
        }
        if (!WriteBlocks(buffer.get(), chunk, diskPath))
            return false;
        // Counts file bytes, not padding, so that remaining reaches exactly 0.
        remaining -= static_cast<long long>(want);
    }
    if (readError != 0)
        return Fail(Printf("Error reported when reading %s; errno=%d", diskPath, readError));
    unsigned char probe;
    // One more byte after the announced size shows that the file has grown. For an empty file this
    // is the only read.
    const bool grew = !shrank && io::ReadSome(fd, &probe, 1) > 0;
    if (shrank || grew) {
        return Fail(Printf("File %s changed size while it was archived; %lld bytes stored",
                           diskPath, size));
    }
    return true;
}

bool QdMakeTar::AddSymbolicLink(const char* relativePath, const std::string& diskPath,
                                const struct stat& st) {
    // st_size is normally the target's length, but some file systems report 0 for links, hence the
    // spare 256 bytes. One byte is held back from readlink, which writes no terminator.
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 256);
    const ssize_t got = ::readlink(diskPath.c_str(), target.data(), target.size() - 1);
    if (got < 0)
        return Fail(Printf("File %s could not be opened for reading; errno value=%d",
                           diskPath.c_str(), errno));
    target[static_cast<size_t>(got)] = '\0';
    return WriteHeaderBlock(relativePath, st, target.data());
}

bool QdMakeTar::AddFileRelative(const char* relativePath) {
    if (relativePath == nullptr || *relativePath == '\0')
        return Fail("No file path given");
    if (!m_fd.valid())
        return Fail(std::string("No archive is open for ") + relativePath);
    return AddFile(relativePath, DiskPath(relativePath));
}

// Stores a regular file with its data, or a link as a link. The link path returns before the
// counter, so m_filesAdded counts only regular files whose data was stored in full.
bool QdMakeTar::AddFile(const std::string& archiveName, const std::string& diskPath) {
    const char* relativePath = archiveName.c_str();
    struct stat st {};
    // lstat looks at the link itself; stat would describe its target, and the link would never be
    // recognised.
    if (::lstat(diskPath.c_str(), &st) != 0) {
        return Fail(
            Printf("File %s could not be statted; errno value=%d", diskPath.c_str(), errno));
    }
    if (S_ISLNK(st.st_mode))
        return AddSymbolicLink(relativePath, diskPath, st);
    if (!S_ISREG(st.st_mode))
        return Fail(Printf("File %s is not a regular file", diskPath.c_str()));
    // Open before the header goes out, so that a file that cannot be read leaves nothing behind;
    // O_NOFOLLOW and O_NONBLOCK keep a file swapped for a link or a pipe from being followed or
    // from blocking, and the header describes the file actually opened.
    const io::UniqueFd fd = io::OpenNoFollow(diskPath.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) {
        return Fail(Printf("File %s could not be opened for reading; errno value=%d",
                           diskPath.c_str(), errno));
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(Printf("File %s is not a regular file", diskPath.c_str()));
    if (!WriteHeaderBlock(relativePath, st))
        return false;
    if (!CopyFileData(fd.get(), diskPath.c_str(), st.st_size))
        return false;
    ++m_filesAdded;
    return true;
}

bool QdMakeTar::AddFolderRelative(const char* relativePath, const char* filter) {
    if (relativePath == nullptr || *relativePath == '\0')
        return Fail("No folder path given");
    if (!m_fd.valid())
        return Fail(std::string("No archive is open for ") + relativePath);
    return AddEntry(relativePath, DiskPath(relativePath), true, filter);
}

// Adds one entry and, for a folder, everything below it. archiveName and diskPath grow by the same
// name at each level, so the archive mirrors the disk. The first failure ends the whole walk.
bool QdMakeTar::AddEntry(const std::string& archiveName, const std::string& diskPath,
                         bool isTopFolder, const char* filter) {
    struct stat st {};
    if (::lstat(diskPath.c_str(), &st) != 0) {
        return Fail((isTopFolder ? "Could not stat passed directory " : "Could not stat ") +
                    diskPath);
    }
    if (S_ISLNK(st.st_mode))
        return AddSymbolicLink(archiveName.c_str(), diskPath, st);
    if (!S_ISDIR(st.st_mode)) {
        // The folder the caller named must be a folder or a link; anything else is an error there,
        // while inside the tree a regular file is added.
        if (isTopFolder)
            return Fail("Could not open " + diskPath);
        if (!S_ISREG(st.st_mode))
            return true;  // sockets, pipes and devices have no place in an archive of files
        return AddFile(archiveName, diskPath);
    }
    const io::DirHolder dir =
        io::OpenDir(io::OpenNoFollow(diskPath.c_str(), O_RDONLY | O_DIRECTORY));
    if (!dir)
        return Fail("Could not open " + diskPath);
    std::vector<std::string> names;
    if (const int err = io::ReadNames(dir.get(), names); err != 0)
        return Fail(Printf("Could not read folder %s; errno value=%d", diskPath.c_str(), err));
    // Sorting makes the entry order independent of the order in which the file system lists the
    // names.
    std::sort(names.begin(), names.end());

    // The folder's own entry precedes its contents and is written even if the folder is empty or
    // the filter drops everything in it.
    if (!WriteHeaderBlock((archiveName + "/").c_str(), st))
        return false;
    const bool filtered = filter != nullptr;
    // A null filter takes every name, whereas an empty one yields an empty set and so no children
    // at all.
    const std::set<std::string> wanted = filtered ? FilterNames(filter) : std::set<std::string>{};
    for (const std::string& name : names) {
        if (filtered && wanted.count(name) == 0)
            continue;
        // The filter is not passed on: it selects direct children of the top folder, and a chosen
        // subfolder is stored whole.
        if (!AddEntry(archiveName + "/" + name, diskPath + "/" + name, false, nullptr))
            return false;
    }
    return true;
}

bool QdMakeTar::CloseTar() {
    if (!m_fd.valid())
        return Fail("No archive is open");
    static const unsigned char zeros[kBlock] = {};
    // Two zero blocks mark the end of a tar archive; more follow until the record is full. With
    // 10240-byte records and an offset of 0 beforehand, the two 512-byte blocks are followed by 18
    // more.
    bool ok = WriteBlocks(zeros, kBlock, "the end of the archive") &&
              WriteBlocks(zeros, kBlock, "the end of the archive");
    while (ok && m_recordOffset != 0) ok = WriteBlocks(zeros, kBlock, "the end of the archive");
    // The descriptor is closed even after a failed write. A close error is reported only if the
    // writes succeeded, so the first error text is kept.
    if (const int err = m_fd.Close(); err != 0 && ok)
        ok =
            Fail(Printf("Error reported when writing %s; errno=%d", "the end of the archive", err));
    return ok;
}
