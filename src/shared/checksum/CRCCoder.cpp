#include "src/shared/checksum/CRCCoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/base/PosixIo.h"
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
    const platform::base::UniqueFd fd = platform::base::Open(path, O_RDONLY);
    if (!fd.valid()) {
        std::fprintf(stderr, "\nUnable to open file \"%s\" for reading:\n[%d]\n", path, errno);
        return false;
    }
    // A small file needs no 10 MiB buffer: one block a little above its size reads it whole.
    const size_t blockSize = upd::shared::crc32detail::BlockSizeFor(fd.get(), kBlockSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[blockSize]);
    if (!buffer) {
        std::fprintf(stderr, "\nUnable to allocate memory for file reading\n");
        return false;
    }
    // The register keeps its high 32 bits zero while it runs; zlib folds whole blocks at once
    // with the same result as the table step above.
    uint32_t reg = 0xFFFFFFFFu;
    if (const int error =
            upd::shared::crc32detail::FoldFile(fd.get(), buffer.get(), blockSize, reg);
        error != 0) {
        std::fprintf(stderr, "\nError while reading file [%s] Error code:\n[%d]\n", path, error);
        crcRegister = static_cast<long>(reg);
        return false;
    }
    crcRegister = static_cast<long>(~static_cast<uint64_t>(reg));
    return true;
}
