/*
 * Checksums whole files and steps a register byte by byte, by two separate paths. GetCheckSum
 * checks the method and hands the file to the shared block reader. CalculateCRC uses the table
 * that the constructor builds and a register that the caller keeps between calls.
 */
#include "src/shared/checksum/CRCCoder.h"

#include <cstdio>

#include "src/shared/checksum/CRCTable.h"
#include "src/shared/checksum/FileCrc.h"

CRCCoder::CRCCoder() : CRCCoder(CRCMETHOD_FILEMAP) {}

CRCCoder::CRCCoder(CRCMETHOD method) : m_method(method) {
    CreateCRCTable();
}

CRCCoder::~CRCCoder() {
    m_method = CRCMETHOD_FILEMAP;
}

void CRCCoder::CreateCRCTable() {
    m_table.reset();
    m_table = std::make_unique<uint64_t[]>(256);
    for (uint32_t i = 0; i < 256; ++i) m_table[i] = upd::shared::TableEntry(i);
}

bool CRCCoder::CalculateCRC(unsigned char byte, long& crcRegister) {
    if (!m_table)
        return false;
    // Unsigned, so that the shift below fills with zeros even when the caller's long is negative.
    // Register 0 with byte 1 picks entry 1 and gives 0x77073096.
    const uint64_t reg = static_cast<uint64_t>(crcRegister);
    crcRegister = static_cast<long>((reg >> 8) ^ m_table[(reg ^ byte) & 0xFF]);
    return true;
}

bool CRCCoder::GetCheckSum(const char* path, long& crcRegister) {
    if (path == nullptr || !m_table)
        return false;
    if (m_method == CRCMETHOD_FILEMAP)
        return GetCheckSumFileMap(path, crcRegister);
    // The other methods compute nothing; reporting success would hand the caller's untouched
    // value on as a checksum.
    std::fprintf(stderr, "\nCRC method [%d] is not supported\n", static_cast<int>(m_method));
    return false;
}

bool CRCCoder::GetCheckSumFileMap(const char* path, long& crcRegister) {
    if (path == nullptr)
        return false;
    upd::shared::crc32detail::ReadBuffer buffer;
    return upd::shared::crc32detail::ChecksumFile(path, kBlockSize, buffer, crcRegister);
}
