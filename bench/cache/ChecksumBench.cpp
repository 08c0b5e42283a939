// Speed of the cache's file checksums: a folder walk on pools of 1, 2 and the core count, over a
// generated cache of many small files and over a few large files, beside a single-threaded zlib
// crc32 pass over the same bytes in the same run; and the two whole-file CRC entry points
// (CRCCoder, CPatchInstallCommon::CalculateCRC) over one large file.
// Sizes: UPD_BENCH_CHECKSUM_UPDATES updates per OS and service pack for the small-file cache
// (default 170: about 10,000 files), UPD_BENCH_BIG_FILES files (default 3) of
// UPD_BENCH_BIG_MIB MiB (default 1024). After the first pass the files are in the page cache,
// so the figures are bounded by memory, not by the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchTable.h"
#include "platform/base/InstanceHome.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tools/samplecache/SampleCache.h"

namespace fs = std::filesystem;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : fallback;
}

fs::path Scratch() {
    static const fs::path path =
        fs::temp_directory_path() / ("upd-checksum-bench-" + std::to_string(getpid()));
    return path;
}

struct Trees {
    fs::path small;
    fs::path big;
    std::vector<fs::path> files[2];
    uint64_t bytes[2] = {0, 0};
};

// Writes both trees once per process.
const Trees& Setup() {
    static const Trees trees = [] {
        Trees t;
        fs::create_directories(Scratch() / "home");
        platform::base::SetInstanceHome(Scratch() / "home");
        SetOSTypesInfo();
        SetUpdateTypesInfo();
        t.small = Scratch() / "small";
        samplecache::SampleOptions o;
        o.root = t.small.string();
        o.kinds = {"14"};
        o.osIds = {1, 3, 6, 9};
        o.updatesPerOS = EnvInt("UPD_BENCH_CHECKSUM_UPDATES", 170);
        o.spUpdatesPerOS = o.updatesPerOS;
        o.filesPerUpdate = 4;
        o.fileSize = 4096;
        samplecache::SampleManifest manifest;
        std::string error;
        if (!samplecache::GenerateSampleCache(o, manifest, error)) {
            std::fprintf(stderr, "generator: %s\n", error.c_str());
            std::exit(1);
        }
        t.big = Scratch() / "big";
        fs::create_directories(t.big);
        const uint64_t mib = static_cast<uint64_t>(EnvInt("UPD_BENCH_BIG_MIB", 1024));
        std::vector<char> block(1 << 20);
        uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (char& c : block) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            c = static_cast<char>(state >> 56);
        }
        for (int i = 0; i < EnvInt("UPD_BENCH_BIG_FILES", 3); ++i) {
            std::ofstream out(t.big / ("big" + std::to_string(i) + ".bin"), std::ios::binary);
            for (uint64_t m = 0; m < mib; ++m) {
                block[m % block.size()] ^= static_cast<char>(i + 1);  // no two blocks alike
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        for (int k = 0; k < 2; ++k) {
            for (const auto& e : fs::recursive_directory_iterator(k == 0 ? t.small : t.big)) {
                if (e.is_regular_file()) {
                    t.files[k].push_back(e.path());
                    t.bytes[k] += e.file_size();
                }
            }
        }
        return t;
    }();
    return trees;
}

// range(0): 0 the small-file cache, 1 the large files; range(1): pool threads.
void BM_DirChecksum(benchmark::State& state) {
    const Trees& t = Setup();
    const int which = static_cast<int>(state.range(0));
    QDPlatformInfo::setNumber("UpdateFlags", "nThreadPoolSizeCheck",
                              static_cast<uint32_t>(state.range(1)));
    for (auto _ : state) {
        QDUpdateCache cache(4242, false);
        std::vector<UpdatePatches::File> files;
        if (!cache.CalculateFileCksumForDir((which == 0 ? t.small : t.big).string(), "", false,
                                            true, files)) {
            state.SkipWithError("walk failed");
            break;
        }
        benchmark::DoNotOptimize(files.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes[which]));
    state.counters["files"] = static_cast<double>(t.files[which].size());
}

// The reference: one thread, read(2) and zlib crc32 over the same files.
void BM_ZlibReference(benchmark::State& state) {
    const Trees& t = Setup();
    const int which = static_cast<int>(state.range(0));
    std::vector<unsigned char> buffer(10 << 20);
    for (auto _ : state) {
        for (const fs::path& p : t.files[which]) {
            const int fd = ::open(p.c_str(), O_RDONLY);
            uLong crc = crc32(0L, Z_NULL, 0);
            ssize_t got;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
            }
            ::close(fd);
            benchmark::DoNotOptimize(crc);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes[which]));
}

void BM_CRCCoderOneFile(benchmark::State& state) {
    const Trees& t = Setup();
    for (auto _ : state) {
        CRCCoder coder;
        long value = 0;
        coder.GetCheckSum(t.files[1].front().c_str(), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * fs::file_size(t.files[1].front())));
}

void BM_CalculateCRCOneFile(benchmark::State& state) {
    const Trees& t = Setup();
    nPatchDownload::CPatchDebug events;
    for (auto _ : state) {
        uint64_t crc = 0;
        nPatchDownload::CPatchInstallCommon::CalculateCRC(true, t.files[1].front().string(), crc,
                                                          events);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * fs::file_size(t.files[1].front())));
}

void PoolSizes(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int which : {0, 1}) {
        for (int threads : {1, 2, cores}) b->Args({which, threads});
    }
}

BENCHMARK(BM_DirChecksum)->Apply(PoolSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CRCCoderOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalculateCRCOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder walk on one thread and on every core, and the one-file entry points, beside zlib on
// one thread over the same bytes.
void AddRows() {
    const std::string cores = std::to_string(std::thread::hardware_concurrency());
    const char* const trees[] = {"small-files", "large-files"};
    for (int which : {0, 1}) {
        const benchtable::Figure zlib{"BM_ZlibReference/" + std::to_string(which),
                                      "bytes_per_second", 1e-6};
        std::vector<std::string> pools = {"1"};
        if (cores != "1")
            pools.push_back(cores);
        for (const std::string& threads : pools) {
            benchtable::AddRow({std::string("cksum.") + trees[which] + "/" + threads + "thr",
                                {"BM_DirChecksum/" + std::to_string(which) + "/" + threads,
                                 "bytes_per_second", 1e-6},
                                "MB/s",
                                "zlib-1thr",
                                zlib});
        }
    }
    const benchtable::Figure zlibLarge{"BM_ZlibReference/1", "bytes_per_second", 1e-6};
    benchtable::AddRow({"cksum.CRCCoder-1file",
                        {"BM_CRCCoderOneFile", "bytes_per_second", 1e-6},
                        "MB/s",
                        "zlib-1thr",
                        zlibLarge});
    benchtable::AddRow({"cksum.CalculateCRC-1file",
                        {"BM_CalculateCRCOneFile", "bytes_per_second", 1e-6},
                        "MB/s",
                        "zlib-1thr",
                        zlibLarge});
}

}  // namespace

int main(int argc, char** argv) {
    AddRows();
    const int status = benchtable::Main(argc, argv);
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
    return status;
}
