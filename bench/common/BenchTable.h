// The lines through which every benchmark program hands its figures to bench/run, which prints
// them as one table. A program declares rows, each a figure of one of its runs beside the figure
// of a reference run of the same process (zlib beside our CRC, GNU tar beside our tar writer, ...),
// and ends with one line per row on standard output after Google Benchmark's own report:
//
//     BENCH <name> <figure> <unit> <reference> <reference figure>
//
// Fields are separated by single spaces and hold no spaces themselves; a row without a reference
// has "-" in both reference fields, and a figure whose run failed or did not run is "-". The ratio
// bench/run prints is figure / reference figure, so rows are best declared as rates (MB/s,
// files/s, reports/s) where higher is better.
//
// How a program joins the table:
//     int main(int argc, char** argv) {
//         benchtable::AddRow({"crc.CRCCoder", {"BM_CRCCoder", "bytes_per_second", 1e-6}, "MB/s",
//                             "zlib", {"BM_ZlibCrc32File", "bytes_per_second", 1e-6}});
//         return benchtable::Main(argc, argv);
//     }
// and its target links upd_bench_table (bench/CMakeLists.txt does so for every program). The
// runner needs nothing else: it runs every program of the bench folder and collects the lines.
#pragma once

#include <string>
#include <utility>

namespace benchtable {

// Where a figure is read from. `benchmark` is the run's name without the modifiers Google
// Benchmark appends ("/min_time:...", "/real_time", "/iterations:..."), arguments kept:
// "BM_DirChecksum/0/8". `counter` names a counter of the run ("bytes_per_second",
// "items_per_second" or the program's own); empty for the real time of one iteration in
// milliseconds. The value is multiplied by `scale`.
struct Figure {
    // Built by a constructor rather than as an aggregate: GCC 12 in Release warns
    // (maybe-uninitialized) on the clean-up path of a row braced together from temporary texts.
    Figure() = default;
    Figure(std::string benchmarkName, std::string counterName = {}, double factor = 1.0)
        : benchmark(std::move(benchmarkName)), counter(std::move(counterName)), scale(factor) {}

    std::string benchmark;
    std::string counter;
    double scale = 1.0;
};

struct Row {
    std::string name;  // short and unique in the table: "<area>.<what>"
    Figure figure;
    std::string unit;       // of both figures: "MB/s", "files/s", "MiB"
    std::string reference;  // what the reference is ("zlib", "GNU-tar"); empty for none
    Figure referenceFigure;
};

// Declares a row; call before Main. Spaces in the texts become '_'.
void AddRow(Row row);

// Runs the benchmarks the command line selects with Google Benchmark's console report, then
// writes one BENCH line per declared row. Returns the process exit status.
int Main(int argc, char** argv);

// A size or count from the environment (digits only), else `fallback`: the runner and its users
// scale every bench through such variables.
long long EnvNumber(const char* name, long long fallback);
// A duration in seconds from the environment (UPD_BENCH_MIN_TIME by default), else `fallback`.
double EnvSeconds(const char* name, double fallback);

}  // namespace benchtable
