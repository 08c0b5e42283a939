/*
 * Runs a program's benchmarks and turns the results into the BENCH lines. Rows are collected in a
 * process-wide list before Main runs. Main then passes a reporter to Google Benchmark, which
 * prints the usual report and also keeps the successful runs under their plain names. Once all
 * have run, each row looks up its figure and its reference there, and whatever is not found prints
 * as "-".
 */
#include "bench/common/BenchTable.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace benchtable {
namespace {

// A static inside a function, so the list exists by the first AddRow whenever that call comes.
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// An empty text becomes "-", which keeps five fields after BENCH on each line.
std::string Field(std::string text) {
    if (text.empty())
        return "-";
    for (char& c : text) {
        if (c == ' ' || c == '\t' || c == '\n')
            c = '_';
    }
    return text;
}

// "BM_X/0/8/min_time:2.000/real_time" -> "BM_X/0/8".
std::string PlainName(const std::string& name) {
    static const char* const kModifiers[] = {"min_time:",  "min_warmup_time:", "iterations:",
                                             "repeats:",   "threads:",         "real_time",
                                             "manual_time"};
    std::string plain;
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        bool modifier = false;
        // Matches at the start of a part only, so "iterations:1" is dropped while an argument such
        // as "8" stays.
        for (const char* m : kModifiers) modifier = modifier || part.rfind(m, 0) == 0;
        if (!modifier)
            plain += (plain.empty() ? "" : "/") + part;
    }
    return plain;
}

// The console report, and each successful run kept by its plain name.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: the runner keeps the report in a log file.
    CollectingReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates and failed runs are left out. Repetitions share one plain name, so the
            // last one replaces those before it.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_runs[PlainName(run.benchmark_name())] = run;
        }
    }

    std::optional<double> Value(const Figure& f) const {
        const auto it = m_runs.find(f.benchmark);
        if (f.benchmark.empty() || it == m_runs.end())
            return std::nullopt;
        const Run& run = it->second;
        if (f.counter.empty()) {
            const double perIteration = run.GetAdjustedRealTime();
            // The time comes in the run's own unit and is converted to milliseconds: 2500
            // microseconds * 1e3 / 1e6 is 2.5.
            return perIteration * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                   benchmark::GetTimeUnitMultiplier(run.time_unit) * f.scale;
        }
        const auto c = run.counters.find(f.counter);
        if (c == run.counters.end())
            return std::nullopt;
        return c->second.value * f.scale;
    }

  private:
    std::map<std::string, Run> m_runs;
};

std::string Number(std::optional<double> value) {
    if (!value)
        return "-";
    char text[32];
    // Six significant digits, so 1234567.8 prints as 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

}  // namespace

void AddRow(Row row) {
    Rows().push_back(std::move(row));
}

int Main(int argc, char** argv) {
    // Takes the flags it knows out of argv, so what the next check finds left over is unknown and
    // ends the program with status 1 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    for (const Row& row : Rows()) {
        const bool referenced = !row.reference.empty();
        std::printf("BENCH %s %s %s %s %s\n", Field(row.name).c_str(),
                    Number(reporter.Value(row.figure)).c_str(), Field(row.unit).c_str(),
                    Field(row.reference).c_str(),
                    referenced ? Number(reporter.Value(row.referenceFigure)).c_str() : "-");
    }
    std::fflush(stdout);
    return 0;
}

long long EnvNumber(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The whole text must be a positive number: "200k", "0" and "-5" all give the fallback.
    return *end == '\0' && value > 0 ? value : fallback;
}

double EnvSeconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Same rule as EnvNumber but with fractions: "0.5" is taken, "2s" gives the fallback.
    return *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace benchtable
