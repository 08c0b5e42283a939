// CRC-32 coders checked against zlib and Python's zlib, around the coders' read-block sizes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>

#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/checksum/CRCCoderUnix.h"
#include "src/shared/checksum/CRCTable.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The seed fixes the bytes, since the standard defines the output of mt19937. A failing size can
// therefore be repeated exactly.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

uint32_t ZlibCrc(const std::string& bytes) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// zlib inverts the register at the end, but the text from CRCCoderUnix shows it before that step,
// so the inversion is undone here. For "abc", 0x352441c2 becomes 0xcadbbe3d.
std::string UnixText(uint32_t zlibValue) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", ~zlibValue);
    return text;
}

TEST(CRCCoderTest, KnownValuesOfBothForms) {
    TempDir dir;
    WriteFile(dir / "abc", "abc");
    WriteFile(dir / "empty", "");
    CRCCoder coder;
    long value = 0;
    ASSERT_TRUE(coder.GetCheckSum((dir / "abc").c_str(), value));
    // The low 32 bits are the zlib value and the upper 32 are all set. The caller has to mask them
    // off before comparing with an ordinary CRC.
    EXPECT_EQ(static_cast<uint64_t>(value), 0xFFFFFFFF352441C2ULL);
    ASSERT_TRUE(coder.GetCheckSum((dir / "empty").c_str(), value));
    // An empty file is a success with CRC 0, so only the upper half is set.
    EXPECT_EQ(static_cast<uint64_t>(value), 0xFFFFFFFF00000000ULL);

    char text[32] = "untouched";
    ASSERT_TRUE(CRCCoderUnix::GetChecksum((dir / "abc").c_str(), text, sizeof(text)));
    EXPECT_STREQ(text, "0xcadbbe3d");
    ASSERT_TRUE(CRCCoderUnix::GetChecksum((dir / "empty").c_str(), text, sizeof(text)));
    // The register starts with all bits set and no byte changes it, so an empty file shows the
    // start value.
    EXPECT_STREQ(text, "0xffffffff");
}

TEST(CRCCoderTest, TableIsTheStandardOne) {
    EXPECT_EQ(upd::shared::kTable[1], 0x77073096u);
    EXPECT_EQ(upd::shared::kTable[255], 0x2D02EF8Du);
    // The byte step of CRCCoder agrees with zlib over random data.
    const std::string bytes = RandomBytes(4099, 7);
    CRCCoder coder;
    // CalculateCRC performs only the byte step. The caller supplies the start value here and the
    // final inversion below.
    long reg = 0xFFFFFFFFL;
    for (unsigned char c : bytes) ASSERT_TRUE(coder.CalculateCRC(c, reg));
    // Narrowing to 32 bits after the inversion drops the upper half of the long, which is not part
    // of the CRC.
    EXPECT_EQ(static_cast<uint32_t>(~static_cast<uint64_t>(reg)), ZlibCrc(bytes));
}

// Sizes around the 10 MiB block of CRCCoder and the small blocks of CRCCoderUnix.
TEST(CRCCoderTest, BothFormsMatchZlibAtBlockBoundaries) {
    const size_t block = CRCCoder::kBlockSize;
    // Sizes come in groups around a boundary, such as 262143, 262144 and 262145, so the final read
    // is one byte short, exactly full or one byte over. An error in handling a partial or empty
    // last block would show at one of the three.
    const size_t sizes[] = {1,     2,         511,       512,          1023,   1024,
                            1025,  65536,     262143,    262144,       262145, block - 1,
                            block, block + 1, 2 * block, 2 * block + 3};
    TempDir dir;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        const auto file = dir / "data";
        WriteFile(file, bytes);
        const uint32_t expected = ZlibCrc(bytes);

        CRCCoder coder;
        long value = 0;
        ASSERT_TRUE(coder.GetCheckSum(file.c_str(), value));
        EXPECT_EQ(static_cast<uint64_t>(value), 0xFFFFFFFF00000000ULL | expected);

        char text[16] = "";
        ASSERT_TRUE(CRCCoderUnix::GetChecksum(file.c_str(), text, sizeof(text)));
        EXPECT_EQ(std::string(text), UnixText(expected));

        // computeFileCRC32 continues from the value it is given, so the register has to be set to
        // all ones first.
        unsigned int reg = 0xFFFFFFFFu;
        ASSERT_EQ(CRCCoderUnix::computeFileCRC32(file.c_str(), &reg), 0);
        // The register comes back without the final inversion, hence the inverted zlib value.
        EXPECT_EQ(reg, ~expected);
    }
}

TEST(CRCCoderTest, AgreesWithPythonZlib) {
    TempDir dir;
    const auto file = dir / "data";
    // 3 MiB and 17 bytes, so the length is no multiple of a power-of-two block.
    WriteFile(file, RandomBytes(3 * 1024 * 1024 + 17, 99));
    const auto py = testsupport::RunShell(
        "python3 -c 'import sys,zlib; print(\"%08x\" % "
        "zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
        file.string());
    ASSERT_EQ(py.exitCode, 0) << py.output;
    CRCCoder coder;
    long value = 0;
    ASSERT_TRUE(coder.GetCheckSum(file.c_str(), value));
    char text[16];
    // The mask removes the set upper half; Python prints just the 32-bit value.
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(value & 0xFFFFFFFF));
    // Python's print ends its output with a newline, which is added here to match.
    EXPECT_EQ(std::string(text) + "\n", py.output);
}

TEST(CRCCoderTest, IncrementalFoldMatchesWholeFold) {
    const std::string bytes = RandomBytes(5000, 3);
    unsigned int reg = 0xFFFFFFFFu;
    // The register carries the whole state between calls, so 1000 and then 4000 bytes must give
    // the same result as 5000 at once.
    CRCCoderUnix::crc32(bytes.data(), 1000, &reg);
    CRCCoderUnix::crc32(bytes.data() + 1000, 0, &reg);   // nothing
    CRCCoderUnix::crc32(bytes.data() + 1000, -5, &reg);  // nothing
    CRCCoderUnix::crc32(bytes.data() + 1000, 4000, &reg);
    EXPECT_EQ(~reg, ZlibCrc(bytes));
}

// Every way a checksum can fail is reported as a failure, with the caller's values untouched.
TEST(CRCCoderTest, FailuresAreReportedAndLeaveValuesUntouched) {
    TempDir dir;
    WriteFile(dir / "abc", "abc");
    CRCCoder coder;
    long value = 1234;
    // A null name is refused in the same way as a file that cannot be found.
    EXPECT_FALSE(coder.GetCheckSum(nullptr, value));
    EXPECT_FALSE(coder.GetCheckSum((dir / "missing").c_str(), value));
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(coder.GetCheckSum(dir.path().c_str(), value));  // a folder: the read fails

    // With these methods the coder refuses even a readable file, so the failure comes from the
    // method alone.
    for (CRCMETHOD method : {CRCMETHOD_RESERVED1, CRCMETHOD_RESERVED2, CRCMETHOD_RESERVED3}) {
        CRCCoder other(method);
        long untouched = 77;
        EXPECT_FALSE(other.GetCheckSum((dir / "abc").c_str(), untouched)) << method;
        EXPECT_EQ(untouched, 77);
    }

    char text[32] = "caller's";
    EXPECT_FALSE(CRCCoderUnix::GetChecksum((dir / "missing").c_str(), text, sizeof(text)));
    EXPECT_FALSE(CRCCoderUnix::GetChecksum(dir.path().c_str(), text, sizeof(text)));
    EXPECT_STREQ(text, "caller's");
    unsigned int reg = 5;
    EXPECT_EQ(CRCCoderUnix::computeFileCRC32(dir.path().c_str(), &reg), -1);
    // The list of pending files is shared by all calls, so a failed GetChecksum must not leave its
    // entry behind for the next caller.
    EXPECT_EQ(CRCCoderUnix::PendingFileCount(), 0);
}

TEST(CRCCoderTest, ConsecutiveChecksumsEachGiveTheirOwnFile) {
    TempDir dir;
    WriteFile(dir / "a", "abc");
    WriteFile(dir / "b", "");
    char first[16] = "";
    char second[16] = "";
    ASSERT_TRUE(CRCCoderUnix::GetChecksum((dir / "a").c_str(), first, sizeof(first)));
    ASSERT_TRUE(CRCCoderUnix::GetChecksum((dir / "b").c_str(), second, sizeof(second)));
    EXPECT_STREQ(first, "0xcadbbe3d");
    EXPECT_STREQ(second, "0xffffffff");
    // The earlier successes must not leak into this call: a missing file gives a failure, and the
    // buffer keeps its text.
    char third[16] = "keep";
    EXPECT_FALSE(CRCCoderUnix::GetChecksum((dir / "gone").c_str(), third, sizeof(third)));
    EXPECT_STREQ(third, "keep");
}

TEST(CRCCoderTest, FileListComputesEveryEntryInOrder) {
    TempDir dir;
    WriteFile(dir / "a", "abc");
    WriteFile(dir / "b", "");
    CRCCoderUnix::addFile((dir / "a").c_str(), 0);
    CRCCoderUnix::addFile((dir / "b").c_str(), 0);
    char text[16] = "";
    // Success is 1 here and failure 0, unlike computeFileCRC32, where success is 0 and failure -1.
    EXPECT_EQ(CRCCoderUnix::computeCRC32(text, sizeof(text)), 1);
    EXPECT_STREQ(text, "0xffffffff");  // the last entry's value stays in the buffer
    // A failing entry makes the list's result a failure; GetChecksum empties the list.
    CRCCoderUnix::addFile((dir / "missing").c_str(), 0);
    EXPECT_EQ(CRCCoderUnix::computeCRC32(text, sizeof(text)), 0);
    EXPECT_TRUE(CRCCoderUnix::GetChecksum((dir / "a").c_str(), text, sizeof(text)));
    EXPECT_STREQ(text, "0xcadbbe3d");
    EXPECT_EQ(CRCCoderUnix::PendingFileCount(), 0);
    // A buffer too small for the text is refused rather than given a cut value.
    char small[4] = "xx";
    EXPECT_FALSE(CRCCoderUnix::GetChecksum((dir / "a").c_str(), small, sizeof(small)));
    EXPECT_STREQ(small, "xx");
}

}  // namespace
