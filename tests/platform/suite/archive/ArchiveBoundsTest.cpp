// Archive extraction is bounded: a small archive that expands to far more than it may write, or
// into the free-space reserve, is refused before anything is written, and an extraction that
// fails part-way takes away what it made. Bombs are built by Python's zipfile and tarfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/suite/archive/ArchiveExtractor.h"
#include "tests/platform/suite/ServicesTestHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::archive::ExtractArchive;
using platform::archive::ExtractOptions;

namespace {

constexpr unsigned long long kMiB = 1024 * 1024;

void Python(const std::string& code, const fs::path& archive) {
    auto r = testsupport::RunCommand({"python3", "-c", code, archive.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// 8 MiB of zeros in one entry, after a small file: compresses to a few kilobytes.
void MakeZipBomb(const fs::path& archive) {
    Python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('small.txt', 'hello')\n"
        "    z.writestr('zeros.bin', bytes(8 * 1024 * 1024))\n",
        archive);
}

void MakeTarXzBomb(const fs::path& archive) {
    Python(
        "import io, sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w:xz') as t:\n"
        "    data = bytes(8 * 1024 * 1024)\n"
        "    info = tarfile.TarInfo('deep/zeros.bin'); info.size = len(data)\n"
        "    t.addfile(info, io.BytesIO(data))\n",
        archive);
}

std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root))
        return names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        names.push_back(fs::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ArchiveBounds, ABombAboveTheMaximumIsRefusedAndNothingIsWritten) {
    suitetest::TestHome home;
    testsupport::TempDir dir;
    MakeZipBomb(dir / "bomb.zip");
    ExtractOptions options;
    options.maxBytes = 4 * kMiB;
    const CZuError err =
        ExtractArchive((dir / "bomb.zip").string(), (dir / "out").string(), options);
    ASSERT_TRUE(err.IsError());
    EXPECT_NE(err.GetErrorText().find("bytes an extraction may write"), std::string::npos)
        << err.GetErrorText();
    EXPECT_FALSE(fs::exists(dir / "out"));
    options.maxBytes = 32 * kMiB;
    EXPECT_TRUE(
        ExtractArchive((dir / "bomb.zip").string(), (dir / "out").string(), options).IsSuccess());
    EXPECT_EQ(fs::file_size(dir / "out" / "zeros.bin"), 8 * kMiB);
}

// By default the bytes written are bounded by a ratio to the archive's size (above a floor).
TEST(ArchiveBounds, ExpansionBeyondTheRatioIsRefused) {
    suitetest::TestHome home;
    testsupport::TempDir dir;
    MakeTarXzBomb(dir / "bomb.tar.xz");
    ASSERT_LT(fs::file_size(dir / "bomb.tar.xz"), 64 * 1024u);
    ExtractOptions options;
    options.ratioFloor = 1 * kMiB;  // the default floor would let 8 MiB through
    fs::create_directories(dir / "out");
    testsupport::WriteFile(dir / "out" / "kept.txt", "before");
    const CZuError err =
        ExtractArchive((dir / "bomb.tar.xz").string(), (dir / "out").string(), options);
    EXPECT_TRUE(err.IsError());
    EXPECT_EQ(Tree(dir / "out"), std::vector<std::string>{"kept.txt"});
    options.maxRatio = 0;  // no ratio
    EXPECT_TRUE(ExtractArchive((dir / "bomb.tar.xz").string(), (dir / "out").string(), options)
                    .IsSuccess());
}

TEST(ArchiveBounds, TheFreeSpaceReserveIsKept) {
    suitetest::TestHome home;
    testsupport::TempDir dir;
    MakeZipBomb(dir / "bomb.zip");
    ExtractOptions options;
    options.maxRatio = 0;
    options.freeReserve = 1ull << 60;  // more than any disk has free
    const CZuError err =
        ExtractArchive((dir / "bomb.zip").string(), (dir / "out").string(), options);
    ASSERT_TRUE(err.IsError());
    EXPECT_NE(err.GetErrorText().find("free space"), std::string::npos) << err.GetErrorText();
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// An entry that cannot be written after others were: the extraction takes away the files and
// folders it made, and keeps what was there before.
TEST(ArchiveBounds, AFailedExtractionLeavesNothingBehind) {
    suitetest::TestHome home;
    testsupport::TempDir dir;
    Python(
        "import io, sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w') as t:\n"
        "    for name in ['old/new/a.txt', 'fresh/b.txt', 'fresh/b.txt/c.txt']:\n"
        "        info = tarfile.TarInfo(name); info.size = 1\n"
        "        t.addfile(info, io.BytesIO(b'x'))\n",
        dir / "bad.tar");
    testsupport::WriteFile(dir / "out" / "old" / "kept.txt", "before");
    const CZuError err = ExtractArchive((dir / "bad.tar").string(), (dir / "out").string(), {});
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"old", "old/kept.txt"}));
}

}  // namespace
