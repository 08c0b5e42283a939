// Patch-level reports per second, layer by layer, on SQLite and (when UPD_TEST_PG names a server)
// PostgreSQL:
//   StoreOnly/<engine>   50 threads, each storing reports of its own client through
//                        CQDPatchesUpdateDBServer::setPatchInfoInDB (no network): the database
//                        work of a report (one transaction for its packages, the baseline
//                        recompute and fold, the version string, the job-status path).
//   OverTls/<engine>     50 clients at once, each with a certificate of its own name, attaching
//                        over mutual TLS to RemoteSPUpdateMessageHandler (as upd-host serve does)
//                        and sending one report per session; the reply is awaited. One session
//                        per report, as clients report after each install job.
//   OverTlsClientsYield/<engine>   OverTls with the bench's client threads at the lowest
//                        priority (nice 19): the clients take the cores only when the server
//                        leaves them, as clients on machines of their own would; the gap to
//                        OverTls is what the clients' share of the same cores costs the rate.
//   reports.tls-server-cpu   the CPU per report of the server's side over TLS (the process's,
//                        less what the bench's client threads took) beside the process's CPU per
//                        report of StoreOnly: what the sessions cost the server on top of the
//                        store. The clients' own share is the counter client_cpu_us of OverTls:
//                        a real server does not host its clients, here they take the same cores.
//                        At bench/run's short size (4 reports a client) a quarter of the sessions
//                        are a client's first, full handshake and the workers are still starting:
//                        UPD_BENCH_REPORTS_PER_CLIENT=30 or more gives the steady figure.
// Each client holds one package (702); the central server's level of it is service pack 30 and
// the clients report 24 or 30 in turn.
//
// What bounds the rate: on SQLite one writer at a time. A report takes the process's writer turn
// twice (its packages with the baseline recompute, then the version string with the summary), and
// everything the holder does in between (statements, log lines, SQLite's file locks and log
// writes) is serial; with more threads than cores the holder is also descheduled while it holds
// the turn, which is then most of the wall time. The reads beside (about twenty statements a
// report, each a read transaction of its own on a pooled connection whose page cache the last
// write made stale) take the CPU the holder needs. So on SQLite only half the cores' worth of
// reports store at once (src/server/ReportStoreGate.h), the others wait in turn: with all fifty
// storing, a turn lasted two to three times as long. The checkpoint of the write-ahead log that
// a commit runs every thousand pages is in the turn as well (about a sixth of the rate). Statements
// are kept prepared per connection and the reads of a report run before its transaction or in read
// transactions, which take no turn. On PostgreSQL every statement is a round trip waited for
// (about thirty a report; the savepoint that lets a failed statement be undone alone is sent ahead
// with the release of the one before, and so are the stored procedures' own savepoints: about
// seven more exchanges not waited for; the read transactions' statements run each on its own, as
// read committed sees them) and every commit waits for its WAL flush; on a busy machine each
// round trip waits for the server process and the client thread to be scheduled, and most of the
// CPU time on both sides is the system calls of the exchanges. Before the measurement each client
// stores one report, so that the pool holds the connections a running server has (opening them, a
// server process each on PostgreSQL, is not what a report costs). Over TLS each report is a session
// of its own: a handshake (a client's first in full, the later ones resuming its session), the
// attach and a server object and log per session come on top of the store, on a worker thread the
// session server keeps for the next session. UPD_BENCH_CLIENTS=1 shows the cost of one report
// alone. Run a release build:
//   report_bench --benchmark_filter=StoreOnly  (UPD_TEST_PG=... for PostgreSQL)
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchTable.h"
#include "bench/db/BenchDatabase.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsSessionServer.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/tls/CQdsCertificateAuthority.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/suite/clients/ClientRegistration.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/ReleaseRowSource.h"

using namespace platform::net;

namespace {

// 50 clients at once; UPD_BENCH_CLIENTS changes it (1 shows the cost of one report alone).
const int kClients = [] {
    const char* n = std::getenv("UPD_BENCH_CLIENTS");
    const int clients = n != nullptr ? std::atoi(n) : 0;
    return clients > 0 && clients <= 1000 ? clients : 50;
}();
// Reports each client sends; UPD_BENCH_REPORTS_PER_CLIENT changes it.
const int kReportsPerClient =
    static_cast<int>(benchtable::EnvNumber("UPD_BENCH_REPORTS_PER_CLIENT", 20));

// CPU time (user and system) of `who` (RUSAGE_SELF: the whole process, its ended threads too;
// RUSAGE_THREAD: the calling thread), in microseconds.
int64_t CpuMicros(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto micros = [](const timeval& t) {
        return static_cast<int64_t>(t.tv_sec) * 1000000 + static_cast<int64_t>(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

std::string ClientName(int i) {
    return "bench-client-" + std::to_string(i);
}

// The database with the central server (client 2) at service pack 30 of package 702 and the
// clients, each holding package 702.
bool Seed(BenchDatabase& db, BenchDatabase::Engine engine) {
    // The central server has id 2; the engines number the registered clients on from 100.
    if (engine == BenchDatabase::Engine::PostgreSQL &&
        !db.Exec("SELECT setval(pg_get_serial_sequence('app_client', 'id'), 100)"))
        return false;
    if (!db.Exec("INSERT INTO APP_Client (id, name, net_hostname, releaseId) VALUES (2, 'central', "
                 "'central', 16)") ||
        !db.Exec("INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                 "InstallState) VALUES (2, 702, 16, 30, 1)"))
        return false;
    for (int i = 0; i < kClients; ++i) {
        ClientRegistration client;
        client.name = ClientName(i);
        client.packageIds = {702};
        int id = 0;
        std::string error;
        if (RegisterClient(client, &id, &error) != 0)
            return false;
    }
    return true;
}

// The XDR bytes of one report, packed by hand as a client would.
std::string ReportBytes(const std::string& client, int servicePack) {
    std::string bytes;
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    auto text = [&](const std::string* t) {
        u32(t != nullptr);
        if (t == nullptr)
            return;
        u32(static_cast<uint32_t>(t->size()));
        bytes += *t;
        bytes.append((4 - t->size() % 4) % 4, '\0');
    };
    const std::string package = "702";
    const std::string updates = "ServicePack:" + std::to_string(servicePack) +
                                ";AdditionalUpdates:A(12),B(34);MissingUpdates:56";
    for (int i = 0; i < 4; ++i) u32(0);
    text(nullptr);
    text(&client);
    text(&client);
    u32(1);
    text(&package);
    text(&updates);
    u32(0);
    u32(0);
    u32(0);
    return bytes;
}

// Stores `reports` reports of each client, all clients at once, counting what was stored and
// what failed.
void StoreReports(int reports, std::atomic<int64_t>& stored, std::atomic<int64_t>& failed) {
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            std::string name = ClientName(c);
            std::string host = name;
            std::string package = "702";
            for (int r = 0; r < reports; ++r) {
                std::string updates = "ServicePack:" + std::to_string(r % 2 ? 30 : 24) +
                                      ";AdditionalUpdates:A(12),B(34);MissingUpdates:56";
                QDSP_PlatformPatchInfo entry{package.data(), updates.data()};
                QDSP_RemoteSPUpdateReq80 report{};
                report.clientHost = host.data();
                report.clientName = name.data();
                report.packageCount = 1;
                report.packages = &entry;
                CQDPatchesUpdateDBServer server;
                (server.setPatchInfoInDB(report) ? stored : failed)++;
            }
        });
    }
    for (auto& t : threads) t.join();
}

// A running server's pool holds the connections its reports use: one report of each client
// before the measurement opens them (on PostgreSQL a new connection is a new server process,
// which on a busy machine took longer than the reports measured), as a server that has been up
// for a while has them.
bool WarmUp() {
    std::atomic<int64_t> stored{0};
    std::atomic<int64_t> failed{0};
    StoreReports(1, stored, failed);
    return failed.load() == 0;
}

void StoreOnly(benchmark::State& state, BenchDatabase::Engine engine) {
    BenchDatabase db(engine);
    if (!db.ok() || !Seed(db, engine)) {
        state.SkipWithError(("database: " + db.error()).c_str());
        return;
    }
    if (!WarmUp()) {
        state.SkipWithError("the reports before the measurement were not stored");
        return;
    }
    std::atomic<int64_t> stored{0};
    std::atomic<int64_t> failed{0};
    const int64_t cpuBefore = CpuMicros(RUSAGE_SELF);
    for (auto _ : state) StoreReports(kReportsPerClient, stored, failed);
    const int64_t cpu = CpuMicros(RUSAGE_SELF) - cpuBefore;
    state.counters["reports"] =
        benchmark::Counter(static_cast<double>(stored.load()), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed.load());
    // The process's CPU per report: the store's alone, the reference of the server's below.
    state.counters["cpu_us"] = static_cast<double>(cpu) / std::max<int64_t>(1, stored.load());
}

void OverTls(benchmark::State& state, BenchDatabase::Engine engine, bool clientsYield) {
    BenchDatabase db(engine);
    if (!db.ok() || !Seed(db, engine)) {
        state.SkipWithError(("database: " + db.error()).c_str());
        return;
    }
    if (!WarmUp()) {
        state.SkipWithError("the reports before the measurement were not stored");
        return;
    }
    // A CA, the central server's identity and one identity per client.
    const std::filesystem::path certs =
        std::filesystem::temp_directory_path() / ("upd-report-bench-" + std::to_string(getpid()));
    CQdsCertificateAuthority::Create(certs / "ca", "bench-ca");
    std::unique_ptr<CQdsCertificateAuthority> ca;
    CQdsCertificateAuthority::Load(certs / "ca", ca);
    ca->IssueIdentity("central", certs / "central");
    std::vector<std::shared_ptr<CQdsTlsContext>> clientTls(kClients);
    for (int c = 0; c < kClients; ++c) {
        ca->IssueIdentity(ClientName(c), certs / ClientName(c));
        CQdsTlsContext::Load(certs / ClientName(c), clientTls[c]);
    }
    std::shared_ptr<CQdsTlsContext> serverTls;
    CQdsTlsContext::Load(certs / "central", serverTls);
    CQdsSessionServer server(serverTls);
    server.SetMaxSessions(kClients * 2);
    server.SetHandshakeLimits(kClients * 2, kClients * 2, std::chrono::seconds(60));
    server.RegisterHandler(kQdsServerLibrary, kQdsServerEntry, [](CQdNetwork* s, uint64_t job) {
        return RemoteSPUpdateMessageHandler(s, job);
    });
    server.Listen("127.0.0.1", 0);
    std::thread serving([&] { server.Run(); });
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());

    std::atomic<int64_t> answered{0};
    std::atomic<int64_t> failed{0};
    // CPU of the bench's client threads, each adding its own at its end; the rest of the
    // process's is the server's (its acceptor and workers, the store).
    std::atomic<int64_t> clientCpu{0};
    const int64_t cpuBefore = CpuMicros(RUSAGE_SELF);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, c] {
                // Named, so that a profile tells the bench's clients from the server's threads.
                pthread_setname_np(pthread_self(), "bench-client");
                // The clients at the lowest priority leave the cores to the server first, as
                // clients on machines of their own would.
                if (clientsYield)
                    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                struct CpuAdd {
                    std::atomic<int64_t>& sum;
                    ~CpuAdd() { sum += CpuMicros(RUSAGE_THREAD); }
                } cpuAdd{clientCpu};
                for (int r = 0; r < kReportsPerClient; ++r) {
                    CQdNetwork session(clientTls[c]);
                    qdsExecuteRemoteDllType request;
                    std::snprintf(request.libraryName, sizeof request.libraryName, "%s",
                                  kQdsServerLibrary);
                    std::snprintf(request.entryName, sizeof request.entryName, "%s",
                                  kQdsServerEntry);
                    bool timedOut = false;
                    std::string reply;
                    if (session.Attach_RemoteDLL(target.c_str(), &request, nullptr, 60, &timedOut)
                            .IsError() ||
                        session
                            .SendRawMessage(qdsDataFormatXDR, QDSP_MSG_REMOTE_SP_UPDATE_REQ,
                                            ReportBytes(ClientName(c), r % 2 ? 30 : 24), 60)
                            .IsError() ||
                        session.ReceiveRawMessage(nullptr, nullptr, &reply, nullptr, 60)
                            .IsError()) {
                        failed++;
                        continue;
                    }
                    // The reply's status is its last four bytes: 0 or 100 when stored.
                    const bool ok = reply.size() >= 4 &&
                                    (reply[reply.size() - 4] == 0 && reply[reply.size() - 3] == 0 &&
                                     reply[reply.size() - 2] == 0 && reply.back() != 1);
                    (ok ? answered : failed)++;
                }
            });
        }
        for (auto& t : threads) t.join();
    }
    // Workers still serving the last sessions' ends are counted up to here.
    const int64_t cpu = CpuMicros(RUSAGE_SELF) - cpuBefore;
    server.Stop();
    serving.join();
    std::error_code ec;
    std::filesystem::remove_all(certs, ec);
    state.counters["reports"] =
        benchmark::Counter(static_cast<double>(answered.load()), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed.load());
    // CPU per report answered: the server's (sessions and store) and the bench's clients'.
    const double reports = static_cast<double>(std::max<int64_t>(1, answered.load()));
    state.counters["server_cpu_us"] = static_cast<double>(cpu - clientCpu.load()) / reports;
    state.counters["client_cpu_us"] = static_cast<double>(clientCpu.load()) / reports;
}

void Register() {
    std::vector<std::pair<std::string, BenchDatabase::Engine>> engines = {
        {"SQLite", BenchDatabase::Engine::SQLite}};
    const char* pg = std::getenv("UPD_TEST_PG");
    if (pg != nullptr && pg[0] != '\0')
        engines.push_back({"PostgreSQL", BenchDatabase::Engine::PostgreSQL});
    for (const auto& [name, engine] : engines) {
        benchmark::RegisterBenchmark(("StoreOnly/" + name).c_str(), StoreOnly, engine)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OverTls/" + name).c_str(), OverTls, engine, false)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OverTlsClientsYield/" + name).c_str(), OverTls, engine, true)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Over TLS, a session per report, beside the store alone: what the network costs.
        benchtable::AddRow({"reports.tls/" + name,
                            {"OverTls/" + name, "reports"},
                            "reports/s",
                            "store-alone",
                            {"StoreOnly/" + name, "reports"}});
        // The same with the bench's clients at the lowest priority: what the rate is when the
        // clients' share of the cores no longer holds the server back.
        benchtable::AddRow({"reports.tls-clients-yield/" + name,
                            {"OverTlsClientsYield/" + name, "reports"},
                            "reports/s",
                            "store-alone",
                            {"StoreOnly/" + name, "reports"}});
        // The server's CPU per report over TLS (its sessions and the store, the bench's clients
        // left out) beside the store's alone: what a session costs the server on top.
        benchtable::AddRow({"reports.tls-server-cpu/" + name,
                            {"OverTls/" + name, "server_cpu_us"},
                            "us/report",
                            "store-alone",
                            {"StoreOnly/" + name, "cpu_us"}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    // As the shared library does when it is loaded (src/CatalogueOnLoad.cpp): without the reader,
    // every server object would try the release table again and log that it cannot.
    SetReleaseRowSourceFactory(&MakeReleaseRowSource);
    Register();
    return benchtable::Main(argc, argv);
}
