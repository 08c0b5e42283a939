// Writing a tar archive of a tree (UPD_BENCH_TAR_MIB MiB, default 128, many 32 KiB files and four
// large ones, read from the page cache): QdMakeTar against GNU tar writing the same tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/common/BenchTable.h"
#include "bench/shared/BenchFiles.h"
#include "src/shared/archive/QdMakeTar.h"

namespace {

size_t TreeMiB() {
    return sharedbench::EnvSize("UPD_BENCH_TAR_MIB", 128);
}

void BM_QdMakeTar(benchmark::State& state) {
    // Making the tree here, before the loop, keeps its cost out of the timing.
    const auto base = sharedbench::FileTree(TreeMiB());
    const std::string archive = (sharedbench::Scratch() / "ours.tar").string();
    for (auto _ : state) {
        QdMakeTar tar;
        tar.SetBaseFolder(base.string());
        // The steps must run in this order, and the first that fails skips the rest, so the error
        // text is read right after the failure.
        if (!tar.CreateTar(archive.c_str()) || !tar.AddFolderRelative("tree", nullptr) ||
            !tar.CloseTar()) {
            state.SkipWithError(tar.GetLastError().c_str());
        }
    }
    // Counts the nominal tree size, slightly more than the files really hold; BM_GnuTar uses the
    // same figure, so the comparison still holds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(TreeMiB() << 20));
}

// The time includes starting a shell and the tar process in each iteration.
void BM_GnuTar(benchmark::State& state) {
    const auto base = sharedbench::FileTree(TreeMiB());
    const std::string command = "tar -cf " + (sharedbench::Scratch() / "gnu.tar").string() +
                                " -C " + base.string() + " tree";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("GNU tar failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(TreeMiB() << 20));
}

// Must stay above the registrations, which read it while the statics of this file are initialised
// in order.
const double kMinTime = benchtable::EnvSeconds("UPD_BENCH_MIN_TIME", 2);
// Wall-clock time is needed because GNU tar works in a child process, whose CPU time the
// benchmark's own CPU clock does not count.
BENCHMARK(BM_QdMakeTar)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();
BENCHMARK(BM_GnuTar)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseRealTime();

// The initialiser exists for its side effect: it adds the comparison row before main runs. The
// factor 1e-6 turns bytes into MB.
[[maybe_unused]] const bool kRows = [] {
    benchtable::AddRow({"tar.QdMakeTar",
                        {"BM_QdMakeTar", "bytes_per_second", 1e-6},
                        "MB/s",
                        "GNU-tar",
                        {"BM_GnuTar", "bytes_per_second", 1e-6}});
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    return benchtable::Main(argc, argv);
}
