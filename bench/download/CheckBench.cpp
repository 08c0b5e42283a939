// The check phase of a download job (copy form: the site is a folder) against the cache that a
// complete download of a generated site leaves: 20 sides (10 operating systems at two service
// packs), each with UPD_BENCH_RETRIEVAL_UPDATES hotfixes (default 500) and as many loose updates
// in its media. Every file the check looks at is read and checksummed; the reference is a plain
// walk of the same cache that stats every file (std::filesystem), on one thread. Files per second
// both.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "bench/common/BenchTable.h"
#include "bench/db/BenchDatabase.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/media/CLocalMediaAccess.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/jobs/CPatchThreadPool.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace nPatchDownload;

// Both benchmarks work on one generated site, built by the first call to Prepared and shared
// through its static fixture. BM_CheckPhase assembles a complete download job in each iteration
// and counts the files it computed; BM_StatWalk counts the regular files below the media folder.
// Each rate rests on its own count. A failed preparation is kept in the fixture, so each benchmark
// reports it and skips. main removes the database and the folder once the runs are over.
const long long kUpdates = benchtable::EnvNumber("UPD_BENCH_RETRIEVAL_UPDATES", 500);
const std::vector<int> kOSes = {1, 3, 14, 15, 16, 17, 18, 20, 22, 23};

// Answers that no stop was requested, so the check runs through to its end.
class NeverStopped : public IPatchJobObject {
  public:
    bool IsInterrupted() override { return false; }
};
class NoDependencies : public IFilesDependencyBuilder {};

// The generated site and cache, and the job's request: written once per process.
struct Fixture {
    // Held by pointer because BenchDatabase can be neither copied nor moved, while the fixture is
    // returned by value.
    std::unique_ptr<BenchDatabase> db;
    // Empty when the temporary folder could not be made; the benchmarks then skip and main deletes
    // nothing.
    std::string root;
    tSoftwareJobRequest request;
    std::string error;
};

// The lambda runs once, and a failure is not retried: later calls return the same fixture with its
// error. An early return still keeps root, which lets main delete a half-written site.
Fixture& Prepared() {
    static Fixture fixture = [] {
        Fixture f;
        platform::dbcatalog::RegisterBuiltinCatalogue();
        f.db = std::make_unique<BenchDatabase>(BenchDatabase::Engine::SQLite);
        if (!f.db->ok()) {
            f.error = f.db->error();
            return f;
        }
        SetOSTypesInfo();
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/upd-retrieval-bench.XXXXXX";
        f.root = mkdtemp(tmpl) != nullptr ? tmpl : "";
        samplecache::SampleOptions o;
        o.root = f.root + "/SoftwareCache";
        o.kinds = {"downloadsite"};
        o.osIds = kOSes;
        o.spVersions = {9, 10};
        o.updatesPerOS = static_cast<int>(kUpdates);
        o.spUpdatesPerOS = 1;
        // One file of 1,024 bytes per update, so the number of files follows the number of
        // updates.
        o.filesPerUpdate = 1;
        o.fileSize = 1024;
        o.cuPacks = 0;
        o.siteCache = true;
        samplecache::SampleManifest manifest;
        if (!samplecache::GenerateSampleCache(o, manifest, f.error))
            return f;
        for (const auto& unit : manifest.units) {
            // rfind with position 0 is a prefix test: only service packs below DownloadSite/ enter
            // the request.
            if (unit.kind != "sp" || unit.path.rfind("DownloadSite/", 0) != 0)
                continue;
            int sp = 0, transaction = 0, revision = 0;
            // A name such as SP10_80_R123 gives pack 10, transaction 80 and revision 123. Parts
            // that do not match stay 0.
            std::sscanf(unit.name.c_str(), "SP%d_%d_R%d", &sp, &transaction, &revision);
            FullVersion v;
            v.Set(FullVersion::eRelease, 11);
            v.Set(FullVersion::eBuild, samplecache::BuildNumber(16));
            v.Set(FullVersion::eSPMajor, sp);
            v.Set(FullVersion::eSPTransactionId, transaction);
            v.Set(FullVersion::eRevision, revision);
            // Units with an equal version share one entry, which gathers their operating system
            // ids.
            f.request[v].insert(unit.osId);
        }
        std::string rows;
        // Maps each operating system to itself; for 14 the row is (14, 14, 14).
        for (int os : kOSes) {
            const std::string id = std::to_string(os);
            if (!f.db->Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) "
                            "VALUES (" +
                            id + ", " + id + ", " + id + ")")) {
                f.error = f.db->error();
                return f;
            }
        }
        namespace names = platform::settings;
        QDPlatformInfo::setNumber(names::kBaseSection, names::kTrelloxIdValue, 2);
        // The same value name is set in two sections: the base home is the temporary root, the
        // software cache home is the SoftwareCache folder inside it. Both must be in place before
        // a job is built.
        QDPlatformInfo::setString(names::kBaseSection, names::kHomeValue, f.root);
        QDPlatformInfo::setString(names::kSoftwareCacheSection, names::kHomeValue, o.root);
        return f;
    }();
    return fixture;
}

void BM_CheckPhase(benchmark::State& state) {
    Fixture& f = Prepared();
    if (!f.error.empty() || f.root.empty()) {
        state.SkipWithError(("no site: " + f.error).c_str());
        return;
    }
    const std::string site = f.root + "/SoftwareCache/DownloadSite";
    uint64_t files = 0;
    uint64_t pending = 0;
    for (auto _ : state) {
        // The manager, policy, pools and job are made anew in each iteration, so no state held in
        // them carries over, and their setup and teardown are timed.
        CPatchDebug sink;
        int status = 0;
        CPatchDataManagerHV manager(sink, status);
        NeverStopped job;
        NoDependencies dependencies;
        CPolicyProvider policy;
        tThreadPoolParams params;
        // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
        params.maxThreads = std::max(1u, std::thread::hardware_concurrency());
        params.minThreads = 1;
        params.initialCount = params.maxThreads;
        params.joinTimeout = 600000;
        policy.SetCheckFileTPParams(params);
        // The same struct is reused for the fetching pool with a single thread, so the check
        // pool's settings have to be passed on before this change.
        params.maxThreads = 1;
        params.initialCount = 1;
        policy.SetGetFileTPParams(params);
        policy.SetJobKind(CPolicyProvider::kCopyJob);
        CMediaConfiguration source;
        source.Reset("", site, "", "", true);
        CLocalMediaAccess access(site, source, CMediaConfiguration());
        CPatchThreadPool checkPool(&sink);
        CPatchThreadPool getPool(&sink);
        // Declared after the objects it is given, so it is destroyed before them.
        CSoftwareDownloadJob retrieval(job, sink, manager, policy, dependencies, checkPool, getPool,
                                       access, f.request, status);
        tRetrievalEntries packages, cuPacks, updates, fourth;
        tApplianceFilesMap appliance;
        // The calculation runs only if Initialize returned 0; either failure ends the benchmark.
        if (retrieval.Initialize() != 0 ||
            retrieval.CalculatePendingIncrementalFiles(packages, cuPacks, updates, fourth,
                                                       appliance) != 0) {
            state.SkipWithError("the check failed");
            return;
        }
        // Reset so that the counts describe one iteration. The total is multiplied up after the
        // loop: 20,000 files over 2 iterations would make 40,000 items.
        files = 0;
        pending = 0;
        // Only these three result sets are counted; fourth and appliance are filled because the
        // call requires them. Pending files are reported as a counter and do not fail the run.
        for (const auto* entries : {&packages, &cuPacks, &updates}) {
            for (const auto& [side, entry] : *entries) {
                files += entry.computedFiles.size();
                pending += entry.pendingFiles.size();
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
    state.counters["files"] = static_cast<double>(files);
    state.counters["pending"] = static_cast<double>(pending);
}
// Real time, because the pool's threads do work that the main thread's CPU time would miss.
BENCHMARK(BM_CheckPhase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_StatWalk(benchmark::State& state) {
    Fixture& f = Prepared();
    if (!f.error.empty() || f.root.empty()) {
        state.SkipWithError(("no site: " + f.error).c_str());
        return;
    }
    const fs::path media = f.root + "/SoftwareCache/QDMedia";
    uint64_t files = 0;
    for (auto _ : state) {
        files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(media)) {
            // Each entry gets its own stat call, so the reference pays for one per file. Folders
            // fail the S_ISREG test and are not counted.
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ++files;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_StatWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchtable::AddRow({"download.check-20x" + std::to_string(kUpdates),
                        {"BM_CheckPhase", "items_per_second"},
                        "files/s",
                        "stat-walk",
                        {"BM_StatWalk", "items_per_second"}});
    // The status is kept so that the cleanup below cannot change the exit code.
    const int status = benchtable::Main(argc, argv);
    Fixture& f = Prepared();
    // Releases the database here instead of during static destruction after main.
    f.db.reset();
    if (!f.root.empty()) {
        // With an error code, remove_all reports a failed deletion without throwing.
        std::error_code ec;
        fs::remove_all(f.root, ec);
    }
    return status;
}
