// Memory under many large frames at once: 64 readers, each receiving a small deflated frame that
// inflates to 64 MiB (the frame cap), as 64 authenticated hostile sessions could send. Reports
// the peak resident memory of the process and how many frames the budget let through; run it
// with different budgets (UPD_BENCH_FRAME_BUDGET_MB, default the process's 512 MiB) to compare:
//   frame_memory_bench --benchmark_filter=ManyInflatingFrames
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchTable.h"
#include "platform/net/frame/CQdsByteStream.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsErrorCodes.h"

using namespace platform::net;

namespace {

// Reads from one fixed buffer; writes append.
class BufferStream : public CQdsByteStream {
  public:
    explicit BufferStream(const std::string* input = nullptr) : m_input(input) {}
    QdsStatus ReadExact(void* buffer, std::size_t size, QdsDeadline) override {
        if (m_input == nullptr || m_input->size() - m_pos < size)
            return QdsStatus::Error(QDS_E_CONNECTION_LOST, "end of input");
        std::memcpy(buffer, m_input->data() + m_pos, size);
        m_pos += size;
        return QdsStatus::Success();
    }
    QdsStatus WriteAll(std::string_view first, std::string_view second, QdsDeadline) override {
        m_output.append(first);
        m_output.append(second);
        return QdsStatus::Success();
    }
    std::string m_output;

  private:
    const std::string* m_input;
    std::size_t m_pos = 0;
};

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void ManyInflatingFrames(benchmark::State& state) {
    if (const char* mb = std::getenv("UPD_BENCH_FRAME_BUDGET_MB"))
        CQdsFrameBudget::Process().SetLimit(std::strtoull(mb, nullptr, 10) * 1024 * 1024);
    BufferStream writer;
    QdsFrameHeader header;
    header.kind = QdsFrameKind::XDR;
    WriteFrame(writer, header, std::string(kQdsMaxFramePayload, '\0'), true,
               QdsDeadline::In(std::chrono::seconds(60)));
    const std::string wire = writer.m_output;
    const int readers = static_cast<int>(state.range(0));
    std::atomic<int> accepted{0};
    for (auto _ : state) {
        accepted = 0;
        std::vector<std::thread> threads;
        std::atomic<int> holding{0};
        for (int i = 0; i < readers; ++i) {
            threads.emplace_back([&] {
                BufferStream in(&wire);
                CQdsFrameReader reader(in);
                QdsFrame frame;
                if (reader.Next(QdsDeadline::In(std::chrono::seconds(60)), frame).IsSuccess())
                    ++accepted;
                // Hold the frame until every reader has tried, as sessions in flight would.
                ++holding;
                while (holding.load() < readers) std::this_thread::yield();
            });
        }
        for (auto& t : threads) t.join();
    }
    state.counters["frame_bytes_on_wire"] = static_cast<double>(wire.size());
    state.counters["frames_accepted"] = accepted.load();
    state.counters["peak_rss_mib"] = static_cast<double>(PeakRssMiB());
    state.counters["budget_mib"] =
        static_cast<double>(CQdsFrameBudget::Process().Limit() / (1024 * 1024));
}
BENCHMARK(ManyInflatingFrames)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The peak beside the budget: below 1 means the budget held.
    benchtable::AddRow({"frames.peak-rss-64",
                        {"ManyInflatingFrames/64", "peak_rss_mib"},
                        "MiB",
                        "frame-budget",
                        {"ManyInflatingFrames/64", "budget_mib"}});
    return benchtable::Main(argc, argv);
}
