// Session speed over mutual TLS on loopback.
//   RoundTrips/50       50 sessions at once, each sending a small XDR message and receiving the
//                       echo; the rate counter is round trips per second over all sessions.
//   PushSmallFiles      10,000 files of 1 KiB (UPD_BENCH_PUSH_FILES to change) pushed as a tree
//                       (queued pushes, answers taken as they come), against CopyTree (cp -r)
//                       of the same tree on the same disk.
//   PushLargeFile       one file (1 GiB by default; UPD_BENCH_LARGE_MB to change), against cp
//                       (a copy inside the kernel) and against dd bs=1M (a copy through user
//                       space, as a push's bytes must go).
// Sources are written just before each pair is measured (so they are in the page cache for both
// sides), and every iteration of either side writes into a destination emptied beforehand.
// Run a release build: net_bench --benchmark_filter=... (the large file is made once per run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include "bench/common/BenchTable.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/CQdsTlsContext.h"

using namespace platform::net;

extern char** environ;

namespace {

// A folder of its own for one benchmark, removed at the end.
class BenchDir {
  public:
    BenchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "upd-bench.XXXXXX").string();
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~BenchDir() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// Runs a program with its arguments (no shell) and waits for it.
void Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// Removes what the previous iteration made, outside the measured time, so that every push and
// every copy writes new files into an empty destination. Both sides then take their page cache
// pages from the same place: what the removal just freed. (A destination left in place favours
// cp, which truncates the old copy and reuses its pages at once, where a push writes the new
// file beside the old one and renames it over it at the end.)
void FreshDestination(benchmark::State& state, const std::filesystem::path& path) {
    state.PauseTiming();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    state.ResumeTiming();
}

// A CA, a server with an echo and store handler, and the client's TLS material, for one run.
class Bench {
  public:
    Bench() {
        const auto ca = m_dir / "ca";
        CQdsCertificateAuthority::Create(ca, "bench-ca");
        std::unique_ptr<CQdsCertificateAuthority> authority;
        CQdsCertificateAuthority::Load(ca, authority);
        authority->IssueIdentity("central", m_dir / "server");
        authority->IssueIdentity("client", m_dir / "client");
        CQdsTlsContext::Load(m_dir / "server", m_serverTls);
        CQdsTlsContext::Load(m_dir / "client", m_clientTls);
        std::filesystem::create_directories(Root());
        m_server = std::make_unique<CQdsSessionServer>(m_serverTls);
        m_server->RegisterHandler("bench", "serve", [this](CQdNetwork* s, uint64_t) {
            for (;;) {
                qdsDataFormat format = qdsDataFormatNone;
                bool timedOut = false;
                if (s->PeekDataFormat(format, 600, &timedOut).IsError())
                    return false;
                if (format == qdsDataFormatFile) {
                    if (s->ReceiveFilePush(Root(), 600).IsError())
                        return false;
                    continue;
                }
                uint32_t type = 0;
                std::string payload;
                if (s->ReceiveRawMessage(&format, &type, &payload, nullptr, 600).IsError())
                    return false;
                if (type == QDS_MSG_DISCONNECT)
                    return s->ReplyDisconnect(-1).IsSuccess();
                if (s->SendRawMessage(format, type + 1, payload, -1).IsError())
                    return false;
            }
        });
        m_server->Listen("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server->Run(); });
    }
    ~Bench() {
        m_server->Stop();
        m_thread.join();
    }

    std::unique_ptr<CQdNetwork> Attach() {
        auto session = std::make_unique<CQdNetwork>(m_clientTls);
        qdsExecuteRemoteDllType request;
        std::snprintf(request.libraryName, sizeof request.libraryName, "bench");
        std::snprintf(request.entryName, sizeof request.entryName, "serve");
        bool timedOut = false;
        const std::string host = "127.0.0.1:" + std::to_string(m_server->Port());
        if (session->Attach_RemoteDLL(host.c_str(), &request, nullptr, 60, &timedOut).IsError())
            return nullptr;
        return session;
    }

    std::filesystem::path Root() const { return m_dir / "root"; }
    const BenchDir& Dir() const { return m_dir; }

  private:
    BenchDir m_dir;
    std::shared_ptr<CQdsTlsContext> m_serverTls;
    std::shared_ptr<CQdsTlsContext> m_clientTls;
    std::unique_ptr<CQdsSessionServer> m_server;
    std::thread m_thread;
};

void RoundTrips(benchmark::State& state) {
    Bench bench;
    const int sessions = static_cast<int>(state.range(0));
    constexpr int kPerSession = 200;
    std::vector<std::unique_ptr<CQdNetwork>> clients;
    for (int i = 0; i < sessions; ++i) clients.push_back(bench.Attach());
    const std::string payload(64, 'p');
    int64_t total = 0;
    for (auto _ : state) {
        std::vector<std::future<int>> done;
        for (auto& client : clients)
            done.push_back(std::async(std::launch::async, [&] {
                int ok = 0;
                for (int r = 0; r < kPerSession; ++r) {
                    std::string back;
                    if (client->SendRawMessage(qdsDataFormatXDR, 0x3C000003, payload, 60)
                            .IsSuccess() &&
                        client->ReceiveRawMessage(nullptr, nullptr, &back, nullptr, 60).IsSuccess())
                        ++ok;
                }
                return ok;
            }));
        for (auto& d : done) total += d.get();
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    for (auto& client : clients) client->Disconnect(60);
}
BENCHMARK(RoundTrips)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

const int kSmallFiles = static_cast<int>(benchtable::EnvNumber("UPD_BENCH_PUSH_FILES", 10000));

std::filesystem::path SmallTree(const BenchDir& dir) {
    const auto src = dir / "small-tree";
    std::string data(1024, 'd');
    for (int i = 0; i < kSmallFiles; ++i) {
        const auto folder = src / ("d" + std::to_string(i / 500));
        std::filesystem::create_directories(folder);
        data[0] = static_cast<char>(i);
        std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << data;
    }
    return src;
}

void PushSmallFiles(benchmark::State& state) {
    Bench bench;
    const auto src = SmallTree(bench.Dir());
    auto client = bench.Attach();
    int64_t files = 0;
    for (auto _ : state) {
        FreshDestination(state, bench.Root() / "copy");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
            if (!entry.is_regular_file())
                continue;
            qdsFilexferRequest request;
            std::snprintf(request.fileName, sizeof request.fileName, "%s",
                          entry.path().filename().c_str());
            std::snprintf(request.destFolder, sizeof request.destFolder, "copy/%s",
                          entry.path().parent_path().filename().c_str());
            bool timedOut = false;
            if (client
                    ->QueueFileRequest(entry.path().parent_path().c_str(), &request, 600, &timedOut)
                    .IsError())
                state.SkipWithError("push failed");
            ++files;
        }
        bool timedOut = false;
        if (client->FinishFileRequests(600, &timedOut).IsError())
            state.SkipWithError("push failed");
    }
    state.counters["files"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
    client->Disconnect(60);
}
BENCHMARK(PushSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void CopyTree(benchmark::State& state) {
    BenchDir dir;
    const auto src = SmallTree(dir);
    int64_t files = 0;
    for (auto _ : state) {
        FreshDestination(state, dir / "copy");
        Run({"cp", "-r", src.string(), (dir / "copy").string()});
        files += kSmallFiles;
    }
    state.counters["files"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(CopyTree)->Unit(benchmark::kMillisecond)->UseRealTime();

std::filesystem::path LargeFile(const BenchDir& dir, int64_t& bytes) {
    const char* mb = std::getenv("UPD_BENCH_LARGE_MB");
    bytes = (mb != nullptr && std::atoll(mb) > 0 ? std::atoll(mb) : 1024) * 1024 * 1024;
    const auto file = dir / "large" / "large.bin";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 random(1);
    for (auto& c : block) c = static_cast<char>(random());
    for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return file;
}

void PushLargeFile(benchmark::State& state) {
    Bench bench;
    int64_t bytes = 0;
    const auto file = LargeFile(bench.Dir(), bytes);
    auto client = bench.Attach();
    for (auto _ : state) {
        FreshDestination(state, bench.Root() / "large");
        qdsFilexferRequest request;
        std::snprintf(request.fileName, sizeof request.fileName, "large.bin");
        std::snprintf(request.destFolder, sizeof request.destFolder, "large");
        bool timedOut = false;
        if (client->PutFileRequest(file.parent_path().c_str(), &request, 600, &timedOut).IsError())
            state.SkipWithError("push failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    client->Disconnect(60);
}
BENCHMARK(PushLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CopyLargeFile(benchmark::State& state) {
    BenchDir dir;
    int64_t bytes = 0;
    const auto file = LargeFile(dir, bytes);
    for (auto _ : state) {
        FreshDestination(state, dir / "copy.bin");
        Run({"cp", file.string(), (dir / "copy.bin").string()});
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(CopyLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same copy through a buffer in user space (dd, 1 MiB reads and writes), as any copy that
// has to see the bytes does: cp hands the whole copy to the kernel (copy_file_range), which a
// push, whose bytes cross a TLS session, cannot.
void CopyLargeFileThroughUserSpace(benchmark::State& state) {
    BenchDir dir;
    int64_t bytes = 0;
    const auto file = LargeFile(dir, bytes);
    for (auto _ : state) {
        FreshDestination(state, dir / "copy.bin");
        Run({"dd", "if=" + file.string(), "of=" + (dir / "copy.bin").string(), "bs=1M",
             "status=none"});
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(CopyLargeFileThroughUserSpace)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchtable::AddRow({"net.round-trips-50", {"RoundTrips/50", "round_trips"}, "trips/s", "", {}});
    benchtable::AddRow({"push.small-files",
                        {"PushSmallFiles", "files"},
                        "files/s",
                        "cp-r",
                        {"CopyTree", "files"}});
    benchtable::AddRow({"push.large-file",
                        {"PushLargeFile", "bytes_per_second", 1e-6},
                        "MB/s",
                        "cp",
                        {"CopyLargeFile", "bytes_per_second", 1e-6}});
    benchtable::AddRow({"push.large-file-vs-dd",
                        {"PushLargeFile", "bytes_per_second", 1e-6},
                        "MB/s",
                        "dd-bs1M",
                        {"CopyLargeFileThroughUserSpace", "bytes_per_second", 1e-6}});
    return benchtable::Main(argc, argv);
}
