// The synchronisation of the central cache into the database against the floor the database sets:
// a generated cache of 20 sides (release 15, twenty operating systems) with 500 updates each is
// synchronised (SyncCacheAndDB, mode 1, old download model) on SQLite and (with UPD_TEST_PG) on
// PostgreSQL; then the very rows it stored (update INI records and content rows) are inserted
// again into emptied tables in one transaction, one bound INSERT per row. Both times and their
// ratio are reported as counters (sync_ms, raw_ms, ratio); the goal is a ratio of at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/db/BenchDatabase.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/sampledomain/SampleDomain.h"

using namespace platform::db;

namespace {

constexpr int kSides = 20;
constexpr int kUpdatesPerSide = 500;

// Removes the generated cache when the program ends.
struct CacheFolder {
    // Stays empty until the temporary folder exists, so a run that could not create one leaves the
    // destructor nothing to delete.
    std::string path;
    ~CacheFolder() {
        // The overload taking an error code is used so that a failed removal cannot throw out of a
        // destructor at program exit.
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// The generated cache, written once for every run of the program.
const std::string& CacheRoot() {
    // A static apart from root, because the initialiser of root fills it in while it runs. That
    // initialiser runs once, so a failed generation is remembered as an empty string and not tried
    // again.
    static CacheFolder folder;
    static const std::string root = [] {
        char tmpl[] = "/tmp/upd-cachesync-bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return std::string();
        // Recorded before the generator runs, so that a half-written cache is removed too.
        folder.path = tmpl;
        samplecache::SampleOptions o;
        o.root = std::string(tmpl) + "/cache";
        o.kinds = {"15"};
        o.osIds.clear();
        // Takes ids upwards from 1 and leaves out 5 until there are kSides of them: 1 to 4 and 6
        // to 21 make twenty.
        for (int os = 1; static_cast<int>(o.osIds.size()) < kSides; ++os)
            if (os != 5)
                o.osIds.push_back(os);
        o.spVersions = {10};
        o.updatesPerOS = kUpdatesPerSide;
        o.spUpdatesPerOS = 1;
        o.filesPerUpdate = 1;
        o.fileSize = 16;
        samplecache::SampleManifest manifest;
        std::string error;
        if (!samplecache::GenerateSampleCache(o, manifest, error))
            return std::string();
        return o.root;
    }();
    return root;
}

// Opens the database that the process-wide connection string names. BenchDatabase sets that string
// in its constructor, so one must be alive here; a string that does not parse gives null with the
// reason in err.
std::unique_ptr<DBConnection> Connect(std::string* err) {
    DBConnectInfo info;
    if (!ParseConnectionString(CurrentDBConnectionString(), &info, err))
        return nullptr;
    return DBConnection::Open(info, err);
}

bool Run(DBConnection& c, const std::string& sql, const std::vector<DBValue>& params,
         DBRows* rows = nullptr) {
    std::string err;
    return c.Execute(sql, params, rows, &err) == DB_SUCCESS;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Each iteration builds and seeds a database, times the sync, reads the stored rows back, empties
// both tables and times the plain inserts. Any failing step marks the run as skipped and leaves at
// once, so no counters come from a partial measurement.
void BM_CacheSync(benchmark::State& state, BenchDatabase::Engine engine) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    SetOSTypesInfo();
    if (CacheRoot().empty()) {
        state.SkipWithError("the cache could not be generated");
        return;
    }
    for (auto _ : state) {
        // Declared before conn, so conn is closed first when the iteration ends and the destructor
        // can then drop the schema and delete the folder.
        BenchDatabase db(engine);
        if (!db.ok()) {
            state.SkipWithError(db.error().c_str());
            return;
        }
        std::string err;
        auto conn = Connect(&err);
        // The chain stops at the first failure. Seeding comes first because the two UPDATE
        // statements only change rows of VtGlobalParam that already exist.
        if (!conn || !sampledomain::SeedSampleDomain(*conn, CacheRoot(), &err) ||
            !Run(*conn, "UPDATE VtGlobalParam SET value = ? WHERE name = 'Patch Directory'",
                 {DBValue::Text(CacheRoot())}) ||
            !Run(*conn, "UPDATE VtGlobalParam SET value = '0' WHERE name = 'Use New Download'",
                 {})) {
            state.SkipWithError(("cannot seed the database: " + err).c_str());
            return;
        }
        // Must follow the change of 'Use New Download' above and precede the sync, so that no
        // decision from before the change is used.
        upd::db::ForgetDownloadModelDecision();

        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        {
            // The block ends before the clock is read, so constructing and destroying the server
            // both count towards sync_ms.
            CQDPatchesUpdateDBServer server;
            ok = server.SyncCacheAndDB(true, SYNC_UPDATES, true, true);
        }
        const double syncMs = Ms(std::chrono::steady_clock::now() - start);
        if (!ok) {
            state.SkipWithError("the synchronisation failed");
            return;
        }

        // The rows the sync stored, inserted again by hand in one transaction.
        DBRows ini, content;
        Run(*conn,
            "SELECT ReleaseId, OSId, PatchName, PatchId, AliasName, Servicepacks, AppTypeList, "
            "RebootPkgList, Obsoletes, SpaceRequired, HasJar, Flags FROM PatchINI",
            {}, &ini);
        Run(*conn,
            "SELECT ClientId, ReleaseId, OSId, HighestSP, AddUpdates, IsSPValid, SPVersionId FROM "
            "PatchMultiCache",
            {}, &content);
        // Emptied before rawStart is taken, so the raw time covers the inserts and not the
        // deletes.
        Run(*conn, "DELETE FROM PatchINI", {});
        Run(*conn, "DELETE FROM PatchMultiCache", {});
        const auto rawStart = std::chrono::steady_clock::now();
        // Begin and Commit lie inside the timed span, so the floor includes the cost of one commit
        // for all rows.
        bool rawOk = conn->Begin(&err) == DB_SUCCESS;
        // After the first failure rawOk stays false and the remaining inserts and the commit are
        // passed over.
        for (const DBRow& r : ini)
            rawOk = rawOk && Run(*conn,
                                 "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, "
                                 "AliasName, Servicepacks, AppTypeList, RebootPkgList, Obsoletes, "
                                 "SpaceRequired, HasJar, Flags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?)",
                                 r);
        for (const DBRow& r : content)
            rawOk = rawOk && Run(*conn,
                                 "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, "
                                 "HighestSP, AddUpdates, IsSPValid, SPVersionId) VALUES (?, ?, ?, "
                                 "?, ?, ?, ?)",
                                 r);
        rawOk = rawOk && conn->Commit(&err) == DB_SUCCESS;
        const double rawMs = Ms(std::chrono::steady_clock::now() - rawStart);
        if (!rawOk) {
            state.SkipWithError(("the raw insert failed: " + err).c_str());
            return;
        }
        // The library expects seconds. With 300 ms for the sync and 200 ms for the inserts it is
        // given 0.5; creating and seeding the database are left out.
        state.SetIterationTime((syncMs + rawMs) / 1000.0);
        state.counters["ini_rows"] = static_cast<double>(ini.size());
        state.counters["content_rows"] = static_cast<double>(content.size());
        state.counters["sync_ms"] = syncMs;
        state.counters["raw_ms"] = rawMs;
        // With the same 300 ms and 200 ms the ratio is 1.5, within the goal of 2. A raw time of
        // zero reports 0 rather than dividing by it.
        state.counters["ratio"] = rawMs > 0 ? syncMs / rawMs : 0;
    }
}

}  // namespace

// One iteration, since the counters hold the figures of a single pass; manual time makes the
// library use the value given to SetIterationTime.
BENCHMARK_CAPTURE(BM_CacheSync, SQLite, BenchDatabase::Engine::SQLite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Reported as skipped when UPD_TEST_PG is unset or empty, because BenchDatabase then fails to
// construct a usable database.
BENCHMARK_CAPTURE(BM_CacheSync, PostgreSQL, BenchDatabase::Engine::PostgreSQL)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
