// CRCCoder: the CRC-32 of a file (the checksum of zlib and ZIP files: reflected polynomial
// 0xEDB88320, register starting at all ones), as the update cache stores it for every file.
//
// The result of a whole file is the bitwise complement of the 64-bit register: its high 32 bits
// are all ones and its low 32 bits are the standard CRC-32 of the file (0xFFFFFFFF352441C2 for
// "abc"). The update cache relies on exactly that form. Failures are written to the standard
// error stream, not to the log. A coder shares nothing with other coders: one per thread.
#pragma once

#include <cstdint>
#include <memory>
#include "platform/base/Export.h"

// Which way a coder computes. Only CRCMETHOD_FILEMAP (the block reader) computes anything; the
// other values are accepted for the suite's callers and make GetCheckSum fail.
enum CRCMETHOD : int {
    CRCMETHOD_FILEMAP = 0,
    CRCMETHOD_RESERVED1 = 1,
    CRCMETHOD_RESERVED2 = 2,
    CRCMETHOD_RESERVED3 = 3,
};

class CRCCoder {
  public:
    UPD_EXPORT CRCCoder();
    UPD_EXPORT explicit CRCCoder(CRCMETHOD method);
    UPD_EXPORT ~CRCCoder();
    CRCCoder(const CRCCoder&) = delete;
    CRCCoder& operator=(const CRCCoder&) = delete;

    // Builds the 256-entry lookup table (replacing any earlier one).
    UPD_EXPORT void CreateCRCTable();
    // One step of the register over one byte; true whenever a table exists.
    UPD_EXPORT bool CalculateCRC(unsigned char byte, long& crcRegister);
    // The checksum of the file in the form above. False, with the register untouched, for a
    // null path, a coder without table, or a method that computes nothing; otherwise the result
    // of GetCheckSumFileMap.
    UPD_EXPORT bool GetCheckSum(const char* path, long& crcRegister);
    // Reads the whole file in 10 MiB blocks. False when it cannot be opened, the buffer cannot
    // be had (register untouched) or a read fails (the register then holds no usable value).
    UPD_EXPORT bool GetCheckSumFileMap(const char* path, long& crcRegister);

    CRCMETHOD GetMethod() const { return m_method; }

    static constexpr size_t kBlockSize = 0xA00000;  // 10,485,760 bytes per read

  private:
    std::unique_ptr<uint64_t[]> m_table;
    CRCMETHOD m_method = CRCMETHOD_FILEMAP;
};
