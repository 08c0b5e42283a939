// CRCCoderUnix: the CRC-32 of a list of files, written as text ("0x%08x" of the register before
// the final inversion: "abc" gives "0xcadbbe3d", an empty file "0xffffffff"). Exported for the
// suite's other libraries. Failures are written to the standard error stream, not to the log.
//
// The file list is process-wide: files added with addFile are checksummed by the next
// computeCRC32 or GetChecksum of any object. A process-wide lock keeps concurrent callers from
// corrupting the list; callers that share it still see each other's entries between addFile and
// computeCRC32, so one thread should drive it at a time.
#pragma once

#include "platform/base/Export.h"

class CRCCoderUnix {
  public:
    CRCCoderUnix() = default;
    ~CRCCoderUnix() = default;

    // Folds `length` bytes into the running register; a length of 0 or less changes nothing.
    UPD_EXPORT static void crc32(const void* data, int length, unsigned int* crcRegister);
    // Appends the path with its CRC to the end of the process-wide list.
    UPD_EXPORT static void addFile(const char* path, unsigned int crc);
    // The running register of the whole file (started at 0xFFFFFFFF, not inverted at the end).
    // 0 on success; -1 when the file cannot be opened or read (the register is then unusable).
    UPD_EXPORT static int computeFileCRC32(const char* path, unsigned int* crcRegister);
    // Checksums every listed file in list order and writes each successful value into the
    // buffer (so the last one wins). 1 when every file was checksummed; 0 when one failed (its
    // value is not written) or the buffer cannot hold a value.
    UPD_EXPORT static int computeCRC32(char* buffer, int size);
    // The checksum text of this one file into the buffer; the list is emptied afterwards. True
    // when the text was written; false (buffer unchanged) when the file failed.
    UPD_EXPORT static bool GetChecksum(char* path, char* buffer, int size);
    UPD_EXPORT static bool GetChecksum(const char* path, char* buffer, int size);

    // How many files wait in the process-wide list.
    UPD_EXPORT static int PendingFileCount();
};
