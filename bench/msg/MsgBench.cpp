// Serialising and parsing a FilesForRel list of N media-file entries; both must grow linearly
// (the reported complexity should be O(N)). Run: build-release/bench/msg/msg_bench
#include <benchmark/benchmark.h>

#include <string>

#include "bench/common/BenchTable.h"
#include "platform/msg/UpdateMessages.h"

namespace {

using UpdatePatches::BinaryV11;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// N entries spread over eight operating systems, as a cache request of one release carries them.
FilesForRel MakeList(std::int64_t entries) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, 16);
    std::vector<CNMessageBase>* oses = rel.MutableObjectList(FilesForRel::kFilesForOS);
    // Entry i goes to system i % 8, so 1000 entries make eight lists of 125; a count below eight
    // leaves the later systems with empty lists.
    const int kOSes = 8;
    for (int os = 0; os < kOSes; ++os) {
        FilesForOS forOS;
        forOS.SetInt(FilesForOS::kOsId, os + 1);
        std::vector<CNMessageBase>* files = forOS.MutableObjectList(FilesForOS::kMediaFiles);
        // The division rounds down, so the extra one covers the remainder: 1001 entries give
        // system 0 the 126 files reserved here.
        files->reserve(static_cast<size_t>(entries / kOSes + 1));
        for (std::int64_t i = os; i < entries; i += kOSes) {
            BinaryV11 file;
            // Adding i makes every checksum differ while keeping it ten digits long at the sizes
            // run here.
            file.SetString(BinaryV11::kChecksum, std::to_string(1234567890 + i));
            file.SetString(BinaryV11::kPath,
                           "Windows/BinaryPayload/Pkg" + std::to_string(i) + "/file.msi");
            files->push_back(std::move(file));
        }
        oses->push_back(std::move(forOS));
    }
    return rel;
}

// The list is built before the loop, so only serialising is timed.
void BM_SerializeFilesForRel(benchmark::State& state) {
    FilesForRel rel = MakeList(state.range(0));
    std::string text;
    for (auto _ : state) {
        if (XMLEncoder::serialize(rel, text, 0) != 0) {
            state.SkipWithError("serialize failed");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetComplexityN(state.range(0));
    // The size of the last text stands for every iteration, as the same list is written each time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseFilesForRel(benchmark::State& state) {
    FilesForRel rel = MakeList(state.range(0));
    std::string text;
    // Parsing gets its input from the serialiser, once and outside the measured time.
    XMLEncoder::serialize(rel, text, 0);
    for (auto _ : state) {
        // A new object per iteration keeps entries of the previous parse out; constructing and
        // destroying it is part of the measured time.
        FilesForRel parsed;
        if (XMLDecoder::unSerialize(text, parsed) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(&parsed);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Runs 1000, 10000 and 100000 entries; main looks up the first and last by name, so a changed
// range must be changed there too.
BENCHMARK(BM_SerializeFilesForRel)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFilesForRel)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Entries per second of the largest list beside the smallest: a ratio near 1 is linear.
    for (const char* what : {"Serialize", "Parse"}) {
        // The names must match the registered ones exactly, such as BM_ParseFilesForRel/100000;
        // items_per_second comes from SetItemsProcessed.
        benchtable::AddRow({std::string("xml.") + what + "-100000",
                            {std::string("BM_") + what + "FilesForRel/100000", "items_per_second"},
                            "entries/s",
                            "1000-entries",
                            {std::string("BM_") + what + "FilesForRel/1000", "items_per_second"}});
    }
    return benchtable::Main(argc, argv);
}
