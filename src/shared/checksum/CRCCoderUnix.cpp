/*
 * Turns files into CRC-32 text through one process-wide list. addFile appends a path; ComputeList
 * walks the list, has each file read in blocks and prints its register over the previous text in
 * the caller's buffer. computeCRC32 leaves the list in place, so a second call checksums the same
 * files again, while GetChecksum empties it.
 */
#include "src/shared/checksum/CRCCoderUnix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "platform/base/PosixIo.h"
#include "src/shared/checksum/CRCTable.h"

namespace {

struct FileEntry {
    std::string path;
    unsigned int crc = 0;
};

// The process-wide file list and the lock that keeps it whole.
struct FileList {
    // Recursive because GetChecksum holds it while calling addFile and ComputeList, which lock it
    // again; a plain mutex would deadlock there.
    std::recursive_mutex mutex;
    std::list<FileEntry> entries;
};

FileList& file_list() {
    static FileList list;
    return list;
}

// Large reads cost fewer system calls than the 1 KiB the format was first written with; the
// values are the same.
constexpr size_t kReadSize = 256 * 1024;

int ComputeInto(const char* path, unsigned int* crcRegister) {
    const platform::base::UniqueFd fd = platform::base::Open(path, O_RDONLY);
    if (!fd.valid()) {
        std::fprintf(stderr, "\nUnable to open file \"%s\" for reading:\n%s\n", path,
                     std::strerror(errno));
        return -1;
    }
    std::string buffer(kReadSize, '\0');
    uint32_t reg = 0xFFFFFFFFu;
    int rc = 0;
    for (;;) {
        const ssize_t got = platform::base::ReadSome(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            std::fprintf(stderr, "\nUnable to read file \"%s\":\n%s\n", path, std::strerror(errno));
            rc = -1;
            break;
        }
        if (got == 0)
            break;
        reg = upd::shared::FoldRegister(reg, buffer.data(), static_cast<size_t>(got));
    }
    // The caller's register is set only once the end of the file was reached, so a failed read
    // leaves it as it was.
    if (rc == 0)
        *crcRegister = reg;
    return rc;
}

}  // namespace

void CRCCoderUnix::crc32(const void* data, int length, unsigned int* crcRegister) {
    if (data == nullptr || crcRegister == nullptr || length <= 0)
        return;
    *crcRegister = upd::shared::FoldRegister(*crcRegister, data, static_cast<size_t>(length));
}

void CRCCoderUnix::addFile(const char* path, unsigned int crc) {
    if (path == nullptr) {
        std::fprintf(stderr, "addFile: Couldn't allocate the memory to File pointer");
        return;
    }
    FileList& list = file_list();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    list.entries.push_back(FileEntry{path, crc});
}

int CRCCoderUnix::computeFileCRC32(const char* path, unsigned int* crcRegister) {
    if (path == nullptr || crcRegister == nullptr)
        return -1;
    return ComputeInto(path, crcRegister);
}

// Checksums every listed file, writing each value that could be computed; returns 1 when all
// were written and tells whether the last entry was.
static int ComputeList(char* buffer, int size, bool* lastWritten) {
    FileList& list = file_list();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    int result = 1;
    bool written = false;
    for (FileEntry& entry : list.entries) {
        // Cleared for each entry, so that after the loop it speaks for the last one alone: a good
        // file followed by a missing one ends with false and result 0. An empty list gives false
        // and result 1.
        written = false;
        entry.crc = 0xFFFFFFFFu;
        if (CRCCoderUnix::computeFileCRC32(entry.path.c_str(), &entry.crc) != 0) {
            result = 0;
            continue;
        }
        // "0x" and eight digits need 11 bytes; a smaller buffer would get a cut value.
        if (buffer == nullptr || size < 11) {
            result = 0;
            continue;
        }
        std::snprintf(buffer, static_cast<size_t>(size), "0x%08x", entry.crc);
        written = true;
    }
    if (lastWritten != nullptr)
        *lastWritten = written;
    return result;
}

int CRCCoderUnix::computeCRC32(char* buffer, int size) {
    return ComputeList(buffer, size, nullptr);
}

bool CRCCoderUnix::GetChecksum(const char* path, char* buffer, int size) {
    if (path == nullptr)
        return false;
    // Held until the list is emptied, so no other thread can append behind this path and its text
    // is the last one written. Entries left by earlier addFile calls are checksummed first and
    // dropped as well.
    FileList& list = file_list();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    addFile(path, 0);
    bool written = false;
    ComputeList(buffer, size, &written);
    list.entries.clear();
    return written;
}

bool CRCCoderUnix::GetChecksum(char* path, char* buffer, int size) {
    // The cast selects the const overload; without it this function would call itself without end.
    return GetChecksum(static_cast<const char*>(path), buffer, size);
}

int CRCCoderUnix::PendingFileCount() {
    FileList& list = file_list();
    // ComputeList keeps this lock while it reads files, so the count can wait for a running
    // computation.
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    return static_cast<int>(list.entries.size());
}
