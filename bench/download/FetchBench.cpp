// The verified fetch (FetchVerified over the network media access) of many small files and of one
// large file from a server on loopback over HTTPS, beside the curl command fetching the same files
// from the same server in the same run. The server is the download tests' site_server.py (Python's
// threading HTTP server behind TLS) with a test authority both clients trust.
//
// Like with like: our fetch takes the files one after another on one transfer handle, which keeps
// its connection open between files; the reference is one curl process given every URL in a config
// file, which also fetches them one after another on one reused connection (no --parallel). Our
// figure includes what the verified fetch does beyond the transfer: the partial name, the CRC-32
// check of every file and its rename into place, and what a download job puts on the disk before
// it removes a side's mark and records it (FoldersToFlush.h), with the same batch: on Linux 5.8
// and later each file is renamed to its new name once verified, with its writeback started first
// when it holds 1 MiB or more (the large file; the small ones are left whole to the flushes
// below); while the fetch goes on, a thread of the batch's own flushes the file system early
// (syncfs through a folder below the root), no sooner than 100 ms after the last early flush ended
// and only when a file was noted since (EarlyFlush.h), so that the disk writes the files while
// the next ones arrive; and one flush of the file system after the last file, on the handle the
// batch holds from its start, puts every file and folder on the disk at once (each folder is
// still walked down to, refusing links): that one is what a side rests on. On an older kernel
// each file is flushed before its rename and each folder once after the last, with no early
// flushes. A file that replaces one at its name is flushed before its rename either way (none
// does here: the folder starts empty). curl flushes nothing.
//
// Sizes: UPD_BENCH_FETCH_FILES small files (default 10000) of UPD_BENCH_FETCH_FILE_BYTES bytes
// (default 4096), and one file of UPD_BENCH_FETCH_LARGE_MIB MiB (default 1024). The counter
// "server_cpu" is the server's CPU seconds per second of the run: near 1 (Python runs one thread
// at a time) the server bounds the figure, not the client. The counter "flush_s" is the seconds
// of our figure's run spent in the flush after the last file (the early flushes run beside the
// fetch and are not in it): a flush of the file system also writes what other programs left
// unwritten on it, which a busy machine has much of.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/BenchTable.h"
#include "platform/base/PatchStatus.h"
#include "platform/suite/media/CMediaConfiguration.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "src/download/retrieval/FoldersToFlush.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/download/support/SiteServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace nPatchDownload;

const long long kFiles = benchtable::EnvNumber("UPD_BENCH_FETCH_FILES", 10000);
const long long kFileBytes = benchtable::EnvNumber("UPD_BENCH_FETCH_FILE_BYTES", 4096);
const long long kLargeMiB = benchtable::EnvNumber("UPD_BENCH_FETCH_LARGE_MIB", 1024);
constexpr int kFilesPerFolder = 100;

struct Served {
    std::string relative;  // below the served root
    std::string checksum;  // CRC-32 in decimal, as the media lists give it
    uint64_t bytes = 0;
};

// The served folder, its server and the two sets of files: made once per process.
struct Fixture {
    testsupport::TempDir dir;
    downloadtest::TestCertificates certificates;
    std::unique_ptr<downloadtest::SiteServer> server;
    std::vector<Served> small;
    Served large;
    std::string error;

    std::string Site() const { return (dir / "site").string(); }
    std::string Into() const { return (dir / "fetched").string(); }
};

// Content that does not repeat across files: a simple generator seeded by the file's number.
void WriteContent(const std::string& path, uint64_t bytes, uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(8192);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t written = 0; written < bytes;) {
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const uint64_t n = std::min<uint64_t>(bytes - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

bool Describe(const std::string& site, Served& file, CPatchDebug& sink) {
    file.checksum = retrieval::DecimalChecksumOf(site + "/" + file.relative, sink);
    return !file.checksum.empty();
}

bool g_prepared = false;

void Populate(Fixture& f) {
    const std::string why = downloadtest::SiteServer::Unavailable("https");
    if (!why.empty()) {
        f.error = why;
        return;
    }
    if (!downloadtest::MakeTestCertificates((f.dir / "certificates").string(), "Fetch Bench CA",
                                            f.certificates, f.error))
        return;
    CPatchDebug sink;
    const std::string site = f.Site();
    for (long long i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "small/d%04lld/f%06lld.bin", i / kFilesPerFolder, i);
        Served file{name, "", static_cast<uint64_t>(kFileBytes)};
        fs::create_directories(fs::path(site + "/" + file.relative).parent_path());
        WriteContent(site + "/" + file.relative, file.bytes, static_cast<uint64_t>(i));
        if (!Describe(site, file, sink)) {
            f.error = "no checksum of " + file.relative;
            return;
        }
        f.small.push_back(file);
    }
    f.large = {"large/payload.bin", "", static_cast<uint64_t>(kLargeMiB) << 20};
    fs::create_directories(site + "/large");
    WriteContent(site + "/" + f.large.relative, f.large.bytes, 0xB16);
    if (!Describe(site, f.large, sink)) {
        f.error = "no checksum of the large file";
        return;
    }
    downloadtest::SiteServer::Options options;
    options.protocol = "https";
    options.root = site;
    options.certificates = f.certificates;
    f.server = std::make_unique<downloadtest::SiteServer>(options);
    if (!f.server->Running())
        f.error = "the server did not start: " + f.server->Output();
}

Fixture& Prepared() {
    static Fixture fixture;
    if (!g_prepared) {
        g_prepared = true;
        Populate(fixture);
    }
    return fixture;
}

// The server's CPU seconds so far (user and system), from /proc.
double ServerCpuSeconds(const Fixture& f) {
    std::ifstream in("/proc/" + std::to_string(f.server->Pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(end + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are the 14th and 15th fields; the 3rd (state) is the first after ')'.
    if (fields.size() < 13)
        return 0;
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Measures the server's and the clients' CPU time across the timed part of a run.
class CpuShares {
  public:
    explicit CpuShares(const Fixture& f) : m_fixture(f) {}
    void Start() {
        m_server -= ServerCpuSeconds(m_fixture);
        m_client -= Client();
        m_wall -= Now();
    }
    void Stop() {
        m_server += ServerCpuSeconds(m_fixture);
        m_client += Client();
        m_wall += Now();
    }
    void Report(benchmark::State& state) const {
        if (m_wall <= 0)
            return;
        state.counters["server_cpu"] = m_server / m_wall;
        state.counters["client_cpu"] = m_client / m_wall;
    }

  private:
    static double Seconds(const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }
    // This process and the children it waited for (the curl runs).
    static double Client() {
        double total = 0;
        for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage{};
            ::getrusage(who, &usage);
            total += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        }
        return total;
    }
    static double Now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    const Fixture& m_fixture;
    double m_server = 0;
    double m_client = 0;
    double m_wall = 0;
};

uint64_t Bytes(const std::vector<Served>& files) {
    uint64_t total = 0;
    for (const Served& file : files) total += file.bytes;
    return total;
}

// Our fetch of the files, one after another on one access.
void RunVerifiedFetch(benchmark::State& state, const std::vector<Served>& files) {
    Fixture& f = Prepared();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const std::string address = f.server->Address();
    CMediaConfiguration download;
    download.Reset(ePROTOCOL_HTTPS, f.Into(), address, false, false);
    tNetworkTransferSettings transfers;
    transfers.caFile = f.certificates.caFile;
    CpuShares shares(f);
    double flushSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.Into());
        CPatchDebug sink;
        CNetworkMediaAccess access(download, CMediaConfiguration(), transfers);
        state.ResumeTiming();
        shares.Start();
        retrieval::CFoldersToFlush folders(f.Into());
        const tRetrievalSide side;
        for (const Served& file : files) {
            retrieval::tFetchOutcome outcome;
            const std::string local = f.Into() + "/" + file.relative;
            // Bounded by the file's size, as a download job's fetch is.
            const uint32_t status =
                retrieval::FetchVerified(access, address + "/" + file.relative, f.Into(), local,
                                         file.checksum, sink, outcome, file.bytes, &folders);
            if (status != PATCH_STATUS_OK || outcome.bytes != file.bytes) {
                state.SkipWithError(("the fetch of " + file.relative + " failed").c_str());
                return;
            }
            folders.Note(side, local, f.Into());
        }
        std::string failed;
        const auto flushFrom = std::chrono::steady_clock::now();
        if (folders.Flush(side, failed) != 0) {
            state.SkipWithError(("the flush of " + failed + " failed").c_str());
            return;
        }
        flushSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - flushFrom).count();
        shares.Stop();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(files)));
    shares.Report(state);
    state.counters["flush_s"] =
        benchmark::Counter(flushSeconds / static_cast<double>(state.iterations()));
}

// The curl command given every URL in a config file: one process, one connection reused.
void RunCurl(benchmark::State& state, const std::vector<Served>& files) {
    Fixture& f = Prepared();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const std::string config = (f.dir / "curl.conf").string();
    {
        std::ofstream out(config);
        out << "cacert = \"" << f.certificates.caFile << "\"\nfail\nsilent\nshow-error\n"
            << "create-dirs\n";
        for (const Served& file : files) {
            out << "url = \"https://" << f.server->Address() << "/" << file.relative << "\"\n"
                << "output = \"" << f.Into() << "/" << file.relative << "\"\n";
        }
    }
    CpuShares shares(f);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.Into());
        state.ResumeTiming();
        shares.Start();
        const testsupport::CommandResult result = testsupport::RunCommand({"curl", "-K", config});
        shares.Stop();
        if (result.exitCode != 0) {
            state.SkipWithError(("curl failed: " + result.output).c_str());
            return;
        }
    }
    std::error_code ec;
    if (fs::file_size(f.Into() + "/" + files.back().relative, ec) != files.back().bytes) {
        state.SkipWithError("curl left a file of the wrong size");
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(files)));
    shares.Report(state);
}

void BM_FetchSmall(benchmark::State& state) {
    RunVerifiedFetch(state, Prepared().small);
}
void BM_CurlSmall(benchmark::State& state) {
    RunCurl(state, Prepared().small);
}
void BM_FetchLarge(benchmark::State& state) {
    RunVerifiedFetch(state, {Prepared().large});
}
void BM_CurlLarge(benchmark::State& state) {
    RunCurl(state, {Prepared().large});
}
BENCHMARK(BM_FetchSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CurlSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FetchLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CurlLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchtable::AddRow({"download.fetch-" + std::to_string(kFiles) + "-small",
                        {"BM_FetchSmall", "items_per_second"},
                        "files/s",
                        "curl",
                        {"BM_CurlSmall", "items_per_second"}});
    benchtable::AddRow({"download.fetch-" + std::to_string(kLargeMiB) + "MiB",
                        {"BM_FetchLarge", "bytes_per_second", 1e-6},
                        "MB/s",
                        "curl",
                        {"BM_CurlLarge", "bytes_per_second", 1e-6}});
    const int status = benchtable::Main(argc, argv);
    if (g_prepared)
        Prepared().server.reset();
    return status;
}
