// Speed of comparing a central and a remote file list by checksum, as a remote-cache sync does
// for each release and OS: two lists of 100,000 and of 1,000,000 files, 1% of them changed, 1%
// missing and 1% extra on the remote side. Goal: linear (the larger no more than 12x the time
// of the smaller) and at least 1e5 files/s; the rate is reported as items_per_second.
// UPD_BENCH_COMPARE_FILES sets the larger list (default 1,000,000; the smaller is a tenth).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/BenchTable.h"
#include "src/cache/QDUpdateCache.h"

namespace {

using UpdatePatches::File;

File Make(const std::string& name, const std::string& checksum) {
    File file;
    file.SetString(File::kName, name);
    file.SetString(File::kChecksum, checksum);
    return file;
}

void Lists(size_t count, std::vector<File>& central, std::vector<File>& remote) {
    central.clear();
    remote.clear();
    central.reserve(count);
    remote.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "BinaryPayload\\LooseUpdates\\Updates\\upd" +
                                 std::to_string(i / 50) + "\\file" + std::to_string(i) + ".dll";
        const std::string checksum = std::to_string(2654435761u * (i + 1) % 4294967291u);
        central.push_back(Make(name, checksum));
        if (i % 100 == 1) {
            continue;  // missing on the remote
        }
        remote.push_back(Make(name, i % 100 == 2 ? checksum + "1" : checksum));
        if (i % 100 == 3) {
            remote.push_back(Make(name + ".old", checksum));  // extra on the remote
        }
    }
}

void BM_CompareFileCksums(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<File> central;
    std::vector<File> remote;
    Lists(count, central, remote);
    QDUpdateCache cache(1, true);
    size_t sent = 0;
    size_t removed = 0;
    // The working copies are made and dropped outside the timed part: the comparison rewrites
    // the names of the lists it is given.
    std::vector<File> source;
    std::vector<File> target;
    std::vector<File> send;
    std::vector<File> remove;
    // One untimed comparison first. The larger list runs a single timed iteration, the smaller
    // dozens; without it the larger alone would carry the one-time cost of the process first
    // obtaining that much memory from the system, and the rows would not compare like with like.
    source = central;
    target = remote;
    cache.CompareFileCksums(&source, &target, &send, &remove);
    for (auto _ : state) {
        state.PauseTiming();
        source = central;
        target = remote;
        send.clear();
        remove.clear();
        state.ResumeTiming();
        cache.CompareFileCksums(&source, &target, &send, &remove);
        benchmark::DoNotOptimize(send.data());
        sent = send.size();
        removed = remove.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.counters["send"] = static_cast<double>(sent);
    state.counters["delete"] = static_cast<double>(removed);
}

const long long kLarge = benchtable::EnvNumber("UPD_BENCH_COMPARE_FILES", 1000000);

BENCHMARK(BM_CompareFileCksums)->Arg(kLarge / 10)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The rate of the larger list beside that of the smaller: a ratio near 1 is linear.
    benchtable::AddRow(
        {"compare." + std::to_string(kLarge) + "-files",
         {"BM_CompareFileCksums/" + std::to_string(kLarge), "items_per_second"},
         "files/s",
         std::to_string(kLarge / 10) + "-files",
         {"BM_CompareFileCksums/" + std::to_string(kLarge / 10), "items_per_second"}});
    return benchtable::Main(argc, argv);
}
