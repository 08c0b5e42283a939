// The file CRC-32 of the install-common class, checked against zlib in this process, Boost's CRC
// library and Python's zlib in a child process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using nPatchDownload::CPatchDebug;
using nPatchDownload::CPatchInstallCommon;

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated.
std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    return data;
}

uint32_t ZlibCrc(const std::string& data) {
    // The inner call, with a null buffer, returns the start value that zlib asks callers to begin
    // with.
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                       reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
}

// Supplies a home folder for the input files and the events object that each CalculateCRC call
// takes.
class InstallCommonChecksum : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& data) {
        const std::string path = (home.path() / name).string();
        testsupport::WriteFile(path, data);
        return path;
    }
    sharedtest::TestHome home;
    CPatchDebug events;
};

TEST_F(InstallCommonChecksum, MatchesZlibAndBoostAroundTheBlockSize) {
    struct Case {
        std::string name;
        std::string data;
    };
    // The sizes lie just below, on and just above 8192 bytes, plus an exact multiple, where a loop
    // reading in blocks could lose or repeat data. The empty file covers a read that yields
    // nothing.
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"8191", Bytes(8191, 1)},
        {"8192", Bytes(8192, 2)},
        {"8193", Bytes(8193, 3)},
        {"3 blocks", Bytes(3 * 8192, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("f", c.data);
        boost::crc_32_type boostCrc;
        boostCrc.process_bytes(c.data.data(), c.data.size());
        // The two references must agree first, so that a later mismatch points to the code under
        // test.
        ASSERT_EQ(boostCrc.checksum(), ZlibCrc(c.data));

        uint64_t crc = 0;
        ASSERT_EQ(CPatchInstallCommon::CalculateCRC(true, path, crc, events), 0u);
        EXPECT_EQ(crc, ZlibCrc(c.data));
        ASSERT_EQ(CPatchInstallCommon::CalculateCRC(false, path, crc, events), 0u);
        // With false the result is the bitwise complement of the usual CRC. It is taken in 32
        // bits, so the upper half of the 64-bit result must stay zero.
        EXPECT_EQ(crc, static_cast<uint32_t>(~ZlibCrc(c.data)));
    }
    uint64_t crc = 0;
    ASSERT_EQ(CPatchInstallCommon::CalculateCRC(true, Write("abc", "abc"), crc, events), 0u);
    EXPECT_EQ(crc, 0x352441C2u);  // the standard CRC-32 of "abc"
    ASSERT_EQ(CPatchInstallCommon::CalculateCRC(false, Write("e", ""), crc, events), 0u);
    // The CRC-32 of no data is 0, so its complement has all 32 bits set.
    EXPECT_EQ(crc, 0xFFFFFFFFu);
}

TEST_F(InstallCommonChecksum, LargeFileAgreesWithPythonZlib) {
    // 25 MiB is exactly 3200 blocks of 8192 bytes; the 17 extra bytes leave a short last block.
    const std::string path = Write("large", Bytes(25 * 1024 * 1024 + 17, 9));
    uint64_t crc = 0;
    ASSERT_EQ(CPatchInstallCommon::CalculateCRC(true, path, crc, events), 0u);
    const auto python = testsupport::RunCommand(
        {"python3", "-c",
         "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()) & 0xffffffff)", path});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    // Python's print ends the number with a newline, so one is added here.
    EXPECT_EQ(std::to_string(crc) + "\n", python.output);
}

TEST_F(InstallCommonChecksum, UnreadableFilesAreFailuresNotTheChecksumOfNothing) {
    // The home folder itself is the second path: unlike the missing file it can be opened, and
    // only reading it fails, hence the two different log lines.
    for (const std::string& path : {(home.path() / "none").string(), home.str()}) {
        SCOPED_TRACE(path);
        uint64_t crc = 12345;
        EXPECT_EQ(CPatchInstallCommon::CalculateCRC(true, path, crc, events), 0x80000010u);
        // The output keeps its old value on failure, so callers must look at the return code
        // before using it.
        EXPECT_EQ(crc, 12345u);
    }
    EXPECT_TRUE(home.log().Contains("Failed to open file [" + home.str() + "/none]"));
    EXPECT_TRUE(home.log().Contains("Failed to read file [" + home.str() + "]"));
}

}  // namespace
