// Memory while many sessions each send one small deflated XML message that decodes into a long
// list, as authenticated hostile sessions could: every session's handler receives its message and
// holds it until all have tried, as handlers busy with their requests would. Reports the peak
// resident memory of the process, how many messages the frame budget let through decoded, and
// the budget; run with a list length (items per message) and the number of sessions:
//   decoded_memory_bench --benchmark_filter=ManyLongLists
// UPD_BENCH_FRAME_BUDGET_MB sets another budget to compare.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchTable.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/frame/CQdsFrameBudget.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/CQdsTlsContext.h"

using namespace platform::net;

namespace {

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A list of `items` package ids in the XML text form, sent deflated: a few KiB on the wire.
std::string LongList(std::size_t items) {
    std::string xml = "<FilesForOS osId=\"3\"><packageIds>";
    for (std::size_t i = 0; i < items; ++i) xml += "<i v=\"1\"/>";
    return xml + "</packageIds></FilesForOS>";
}

struct Dir {
    Dir() {
        std::string made = (std::filesystem::temp_directory_path() / "upd-bench-XXXXXX").string();
        path = ::mkdtemp(made.data()) != nullptr ? made : std::string();
    }
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void ManyLongLists(benchmark::State& state) {
    if (const char* mb = std::getenv("UPD_BENCH_FRAME_BUDGET_MB"))
        CQdsFrameBudget::Process().SetLimit(std::strtoull(mb, nullptr, 10) * 1024 * 1024);
    const auto items = static_cast<std::size_t>(state.range(0));
    const int sessions = static_cast<int>(state.range(1));
    Dir dir;
    CQdsCertificateAuthority::Create(dir.path / "ca", "bench-ca");
    std::unique_ptr<CQdsCertificateAuthority> ca;
    CQdsCertificateAuthority::Load(dir.path / "ca", ca);
    ca->IssueIdentity("central", dir.path / "server");
    ca->IssueIdentity("client", dir.path / "client");
    std::shared_ptr<CQdsTlsContext> serverTls, clientTls;
    CQdsTlsContext::Load(dir.path / "server", serverTls);
    CQdsTlsContext::Load(dir.path / "client", clientTls);

    std::mutex mutex;
    std::condition_variable changed;
    int tried = 0;
    std::atomic<int> decoded{0};
    CQdsSessionServer server(serverTls);
    server.SetMaxSessions(static_cast<std::size_t>(sessions));
    server.SetHandshakeLimits(static_cast<std::size_t>(sessions) * 2,
                              static_cast<std::size_t>(sessions) * 2, std::chrono::seconds(60));
    server.RegisterHandler("bench", "serve", [&](CQdNetwork* s, uint64_t) {
        CNMessageBase* received = nullptr;
        const bool ok = s->ReceiveXMLMessage(&received, 120).IsSuccess() && received != nullptr;
        std::unique_ptr<CNMessageBase> message(received);
        decoded += ok;
        std::unique_lock lock(mutex);
        ++tried;
        changed.notify_all();
        changed.wait(lock, [&] { return tried >= sessions; });
        return ok;
    });
    server.Listen("127.0.0.1", 0);
    std::thread serving([&] { server.Run(); });
    const std::string payload = LongList(items);
    const uint32_t tag = UpdatePatches::FilesForOS().getTagID();

    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int i = 0; i < sessions; ++i) {
            clients.emplace_back([&] {
                CQdNetwork session(clientTls);
                session.SetDataCompression(true);
                qdsExecuteRemoteDllType request;
                std::snprintf(request.libraryName, sizeof request.libraryName, "bench");
                std::snprintf(request.entryName, sizeof request.entryName, "serve");
                bool timedOut = false;
                const std::string host = "127.0.0.1:" + std::to_string(server.Port());
                if (session.Attach_RemoteDLL(host.c_str(), &request, nullptr, 60, &timedOut)
                        .IsError())
                    return;
                session.SendRawMessage(qdsDataFormatXML, tag, payload, 60);
                // Until the server ends the session.
                uint32_t type = 0;
                session.ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 120);
            });
        }
        for (auto& c : clients) c.join();
    }
    server.Stop();
    serving.join();
    state.counters["messages_decoded"] = decoded.load();
    state.counters["sessions"] = sessions;
    state.counters["peak_rss_mib"] = static_cast<double>(PeakRssMiB());
    state.counters["budget_mib"] =
        static_cast<double>(CQdsFrameBudget::Process().Limit() / (1024 * 1024));
}
// 199,990 items: just within what one message may list.
BENCHMARK(ManyLongLists)->Args({199990, 64})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The peak beside the budget: near 1 means the budget held.
    benchtable::AddRow({"xml.peak-rss-64-long-lists",
                        {"ManyLongLists/199990/64", "peak_rss_mib"},
                        "MiB",
                        "frame-budget",
                        {"ManyLongLists/199990/64", "budget_mib"}});
    return benchtable::Main(argc, argv);
}
