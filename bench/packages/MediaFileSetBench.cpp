// The file set of every package of a generated install media (one computation over all packages,
// descriptions already cached), for media of 500 to 4,000 packages, with the fitted complexity
// and the process's peak resident memory. The first load of the descriptions (read and decode)
// is measured apart. UPD_BENCH_MEDIA_PACKAGES sets the largest media (default 4,000; the others are
// an eighth, a quarter and half of it).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "bench/common/BenchTable.h"
#include "platform/base/InstanceHome.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("packages_bench_" + std::to_string(getpid()));
        fs::create_directories(p);
        platform::base::SetInstanceHome(p);
        SetOSTypesInfo();
        return p;
    }();
    return root;
}

// The Windows media folder of a media with `packages` generated packages, written once.
std::string Media(int packages) {
    static std::map<int, std::string> written;
    auto it = written.find(packages);
    if (it != written.end()) {
        return it->second;
    }
    samplemedia::SampleMediaOptions options;
    options.extraPackages = packages;
    samplemedia::SampleMediaManifest manifest;
    std::string error;
    if (!samplemedia::WriteSampleMedia((Root() / std::to_string(packages)).string(), options,
                                       manifest, error)) {
        std::abort();
    }
    return written[packages] = manifest.windowsRoot;
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FileSetOfEveryPackage(benchmark::State& state) {
    const std::string media = Media(static_cast<int>(state.range(0)));
    size_t files = 0;
    for (auto _ : state) {
        std::vector<uint32_t> ids;
        std::vector<UpdatePatches::BinaryV11> out;
        if (!ComputeQDMedia(media, 3, 0, 0, ids, out, false)) {
            state.SkipWithError("computation failed");
            break;
        }
        files = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["files"] = static_cast<double>(files);
    state.counters["peak_MiB"] = PeakMiB();
}
const long long kLargest = benchtable::EnvNumber("UPD_BENCH_MEDIA_PACKAGES", 4000);

BENCHMARK(BM_FileSetOfEveryPackage)
    ->Arg(kLargest / 8)
    ->Arg(kLargest / 4)
    ->Arg(kLargest / 2)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_FirstLoad(benchmark::State& state) {
    const std::string media = Media(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QDPackageCache::clearCachedXML(true, true);
        QDPackageCache cache(false);
        cache.setDvdLocation(media, true);
        if (!cache.ReadWinPackageDetails()) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_FirstLoad)->Arg(kLargest / 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Packages per second on the largest media beside the smallest: a ratio near 1 is linear.
    benchtable::AddRow(
        {"media.fileset-" + std::to_string(kLargest),
         {"BM_FileSetOfEveryPackage/" + std::to_string(kLargest), "items_per_second"},
         "packages/s",
         std::to_string(kLargest / 8) + "-packages",
         {"BM_FileSetOfEveryPackage/" + std::to_string(kLargest / 8), "items_per_second"}});
    const int status = benchtable::Main(argc, argv);
    std::error_code ec;
    fs::remove_all(Root(), ec);
    return status;
}
