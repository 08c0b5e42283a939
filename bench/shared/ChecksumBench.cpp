// Checksum throughput over one large file (UPD_BENCH_CRC_MIB MiB, default 256, read from the page
// cache): zlib's crc32, the byte-at-a-time table step, CRCCoder, CRCCoderUnix and the
// patch-install file CRC, all in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "bench/common/BenchTable.h"
#include "bench/shared/BenchFiles.h"
#include "platform/base/PosixIo.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/checksum/CRCCoderUnix.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"

namespace {

size_t FileMiB() {
    return sharedbench::EnvSize("UPD_BENCH_CRC_MIB", 256);
}

const std::string& File() {
    static const std::string path = sharedbench::LargeFile(FileMiB()).string();
    return path;
}

void Bytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(perIteration));
}

// The reference: read the file in 10 MiB blocks and fold them with zlib.
void BM_ZlibCrc32File(benchmark::State& state) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[CRCCoder::kBlockSize]);
    const std::string& file = File();  // made before the timing starts
    for (auto _ : state) {
        const platform::base::UniqueFd fd = platform::base::Open(file.c_str(), O_RDONLY);
        uLong crc = 0;
        ssize_t got;
        while ((got = platform::base::ReadSome(fd.get(), buffer.get(), CRCCoder::kBlockSize)) > 0)
            crc = ::crc32(crc, buffer.get(), static_cast<uInt>(got));
        benchmark::DoNotOptimize(crc);
    }
    Bytes(state, FileMiB() << 20);
}

// The table step one byte at a time (how the coders were first written), over 64 MiB in memory.
void BM_TableByteAtATime(benchmark::State& state) {
    const size_t size = 64u << 20;
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131);
    CRCCoder coder;
    for (auto _ : state) {
        long reg = 0xFFFFFFFFL;
        for (unsigned char c : data) coder.CalculateCRC(c, reg);
        benchmark::DoNotOptimize(reg);
    }
    Bytes(state, size);
}

void BM_CRCCoder(benchmark::State& state) {
    CRCCoder coder;
    const std::string& file = File();
    for (auto _ : state) {
        long value = 0;
        if (!coder.GetCheckSum(file.c_str(), value))
            state.SkipWithError("checksum failed");
        benchmark::DoNotOptimize(value);
    }
    Bytes(state, FileMiB() << 20);
}

void BM_CRCCoderUnix(benchmark::State& state) {
    char text[16];
    const std::string& file = File();
    for (auto _ : state) {
        if (!CRCCoderUnix::GetChecksum(file.c_str(), text, sizeof(text)))
            state.SkipWithError("checksum failed");
        benchmark::DoNotOptimize(text);
    }
    Bytes(state, FileMiB() << 20);
}

void BM_CalculateCRC(benchmark::State& state) {
    nPatchDownload::CPatchDebug events;
    const std::string& file = File();
    for (auto _ : state) {
        uint64_t crc = 0;
        if (nPatchDownload::CPatchInstallCommon::CalculateCRC(true, file, crc, events) != 0)
            state.SkipWithError("checksum failed");
        benchmark::DoNotOptimize(crc);
    }
    Bytes(state, FileMiB() << 20);
}

// Each runs at least UPD_BENCH_MIN_TIME seconds (default 2).
const double kMinTime = benchtable::EnvSeconds("UPD_BENCH_MIN_TIME", 2);
BENCHMARK(BM_ZlibCrc32File)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_TableByteAtATime)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_CRCCoder)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_CRCCoderUnix)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_CalculateCRC)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);

// Every coder beside zlib over the same file, in MB/s.
[[maybe_unused]] const bool kRows = [] {
    const benchtable::Figure zlib{"BM_ZlibCrc32File", "bytes_per_second", 1e-6};
    for (const char* name : {"CRCCoder", "CRCCoderUnix", "CalculateCRC", "TableByteAtATime"}) {
        benchtable::AddRow({std::string("crc.") + name,
                            {std::string("BM_") + name, "bytes_per_second", 1e-6},
                            "MB/s",
                            "zlib-crc32",
                            zlib});
    }
    return true;
}();

}  // namespace
