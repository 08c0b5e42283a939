// Speed of the sample-cache generator on a large cache, and of listing such a cache with its INI
// records (the old layout, as the cache sync and the remote-cache sync-up read it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/BenchTable.h"
#include "platform/base/InstanceHome.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tools/samplecache/SampleCache.h"

namespace {

// Unset means 200. The text goes through atoi, so one that does not start with a number counts as
// 0.
int Updates() {
    const char* text = std::getenv("UPD_BENCH_CACHE_UPDATES");
    return text != nullptr ? std::atoi(text) : 200;
}

// The process id keeps two programs running at once out of each other's folders.
std::filesystem::path Scratch() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("upd-cache-bench-" + std::to_string(getpid()));
    return path;
}

// Both benchmarks take the shape of their cache from here, so UPD_BENCH_CACHE_UPDATES scales
// generating and listing alike.
samplecache::SampleOptions Options(const std::string& root) {
    samplecache::SampleOptions o;
    o.root = root;
    o.kinds = {"14"};
    o.osIds = {1, 3, 6, 9};
    o.updatesPerOS = Updates();
    o.spUpdatesPerOS = Updates();
    o.filesPerUpdate = 4;
    return o;
}

void BM_GenerateSampleCache(benchmark::State& state) {
    size_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The tree of the previous iteration is deleted with the clock stopped, so only writing
        // into an absent folder is timed.
        std::filesystem::remove_all(Scratch() / "gen");
        state.ResumeTiming();
        samplecache::SampleManifest manifest;
        std::string error;
        if (!samplecache::GenerateSampleCache(Options((Scratch() / "gen").string()), manifest,
                                              error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        files = manifest.files.size();
    }
    state.counters["files"] = static_cast<double>(files);
    // The options do not change between iterations, so the last file count stands for each: 3
    // iterations of 1,000 files are 3,000 items, from which items_per_second follows.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files));
}
BENCHMARK(BM_GenerateSampleCache)->Unit(benchmark::kMillisecond);

// The cache is generated once ahead of the loop; the timed part is constructing the cache object,
// listing the updates and reading their INI records.
void BM_ListOldLayoutWithIni(benchmark::State& state) {
    const std::string root = (Scratch() / "list").string();
    samplecache::SampleManifest manifest;
    std::string error;
    if (!samplecache::GenerateSampleCache(Options(root), manifest, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        // Held only while the shared release table is rewritten; the block releases it before the
        // listing starts.
        QdCriticalSectionLock lock(getHVReleaseInfoCS());
        ClearReleasesSupported();
        ReleasesSupported[0] = TK_ReleaseInfo{"11.0.0", 16};
        ReleasesSupported[1] = TK_ReleaseInfo{"10.0.0", 15};
        // Release 14 is the one kind that Options generates, and its index 2 here is the index of
        // m_updatesForVersion counted below. The two must move together.
        ReleasesSupported[2] = TK_ReleaseInfo{"9.0.0", 14};
    }
    SetUpdateTypesInfo();
    size_t records = 0;
    for (auto _ : state) {
        QDUpdateCache cache(1, true);
        UpdatesAtCache listing;
        cache.GetAllUpadtesFromCache(CacheProp{root, "", "", false, "", ""}, &listing, false);
        cache.GetINIInfo(&listing, root);
        // Reset on each pass so that it ends as the count of one listing, which is multiplied by
        // the iterations afterwards.
        records = 0;
        for (const UpdatesForOS& os : listing.m_updatesForVersion[2].m_updatesForOS) {
            records += os.m_iniInfo.size();
        }
    }
    state.counters["updates"] = static_cast<double>(records);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(records));
}
BENCHMARK(BM_ListOldLayoutWithIni)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Placed under the scratch folder, so the removal at the end of main takes it away with the
    // caches.
    platform::base::SetInstanceHome(Scratch() / "home");
    benchtable::AddRow(
        {"cache.generate", {"BM_GenerateSampleCache", "items_per_second"}, "files/s", "", {}});
    benchtable::AddRow({"cache.list-with-ini",
                        {"BM_ListOldLayoutWithIni", "items_per_second"},
                        "updates/s",
                        "",
                        {}});
    // Kept in a variable because the scratch folder has to be removed between the last benchmark
    // and the return.
    const int status = benchtable::Main(argc, argv);
    std::filesystem::remove_all(Scratch());
    return status;
}
