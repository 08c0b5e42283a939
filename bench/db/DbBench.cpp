// The database library under load: a binding built and read with getOneRow on an indexed table of
// 10,000 rows, and 10 threads doing status lookups and status writes, on SQLite and (with
// UPD_TEST_PG) on PostgreSQL. The threaded run reports the 50th and 99th percentile latency of
// one operation in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchDatabase.h"
#include "bench/common/BenchTable.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/table/DBFetch.h"
#include "platform/db/table/DBRowBinder.h"
#include "platform/db/table/DBtable.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"

using namespace platform::db;

namespace {

// Two measurements share one binding, StatusTable, and one loader, Load. Each benchmark function
// makes its own BenchDatabase and fills it before the timed loop, so creating and loading are not
// in the figures. The bindings are never handed that object, which only has to stay alive around
// them. main registers the catalogue, then Register adds the benchmarks and their table rows for
// each engine, and benchtable::Main runs last because it needs both.
constexpr int kRows = 10000;

struct StatusRow {
    int32_t JobStatus;
    int64_t MessageId;
    char ShortName[201];
    int32_t Category;
};
// Type letters and members have to agree: "i" goes with int32_t, "b" with int64_t, and "s201" with
// the 201-byte array.
const DBColumnDesc kStatusColumns[] = {
    UPD_DB_COLUMN(StatusRow, JobStatus, "i"), UPD_DB_COLUMN(StatusRow, MessageId, "b"),
    UPD_DB_COLUMN(StatusRow, ShortName, "s201"), UPD_DB_COLUMN(StatusRow, Category, "i")};

// A binding as the generated families build one.
class StatusTable : public DBtable {
  public:
    // m_row is zeroed by its initializer before this body runs, so the row is already clear when
    // its address is bound. A table given a transaction is added to it under the shared lock; one
    // built with nullptr skips that step.
    explicit StatusTable(DBtran* tran) : DBtable("PatchClientStatus", 0, tran) {
        m_type = 1;
        m_label = "Table PatchClientStatus";
        bindRowStruct(kStatusColumns, &m_row, sizeof m_row);
        setOrderBy("JobStatus");
        if (tran != nullptr && DBCriticalSection.Lock()) {
            tran->addObject(this);
            DBCriticalSection.Unlock();
        }
    }
    StatusRow* getDataPtr() { return &m_row; }

  private:
    StatusRow m_row{};
};

// Row i gets JobStatus i and MessageId 0x44000000 + i, and both benchmarks compute their keys from
// that rule. Category is left out of the INSERT and is first set by the threaded writes.
bool Load(BenchDatabase& db) {
    std::string sql = "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName) VALUES ";
    for (int i = 1; i <= kRows; ++i) {
        // All rows go into one statement: the first opens with "(" and later ones with ", (", as
        // in (1, 1140850689, 'status 1'), (2, 1140850690, 'status 2').
        sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(0x44000000 + i) +
               ", 'status " + std::to_string(i) + "')";
    }
    // Statistics, as a database in service has them, so that the planner uses the indexes.
    return db.Exec(sql) && db.Exec("ANALYZE");
}

void GetOneRowOnIndexedTable(benchmark::State& state, BenchDatabase::Engine engine) {
    BenchDatabase db(engine);
    if (!db.ok() || !Load(db)) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    int key = 0;
    for (auto _ : state) {
        // Built anew in each iteration, so the cost of constructing and binding the table is part
        // of the figure.
        StatusTable t(nullptr);
        t.setIsolationType(4);
        // The key cycles through the loaded ids: key 0 asks for 0x44000000 + 1, key 9999 for
        // 0x44000000 + 10000, and key 10000 starts again at the first.
        t.setWhere("MessageId = %ld", 0x44000000L + 1 + (key++ % kRows));
        if (getOneRow(&t, false, -1, 0) != DB_SUCCESS) {
            state.SkipWithError("getOneRow failed");
            return;
        }
        benchmark::DoNotOptimize(t.getDataPtr()->JobStatus);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Ten threads; every fourth operation writes a status in a transaction of its own, the others
// look one up without a transaction.
void ThreadsLookingUpAndWriting(benchmark::State& state, BenchDatabase::Engine engine) {
    constexpr int kThreads = 10;
    constexpr int kOpsPerThread = 200;
    BenchDatabase db(engine);
    if (!db.ok() || !Load(db)) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    for (auto _ : state) {
        // Each thread appends only to its own inner vector and the outer one is never resized, so
        // no lock is needed.
        std::vector<std::vector<double>> latencies(kThreads);
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while threads run; the rest is by
            // reference and stays valid until the joins below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kOpsPerThread; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    // Threads work on separate rows: thread 0 uses keys 1 to 200, thread 3 uses
                    // 601 to 800, and the last key is 2000.
                    const int key = 1 + (t * kOpsPerThread + i) % kRows;
                    int rc = DB_SUCCESS;
                    std::string why;
                    if (i % 4 == 0) {
                        DBtran tran(false);
                        rc = tran.startTran();
                        // Declared after tran, so it is destroyed first and never outlives the
                        // transaction it was added to.
                        StatusTable w(&tran);
                        w.setWhere("JobStatus = %d", key);
                        if (rc == DB_SUCCESS)
                            rc = w.rowUpdate("Category = %d", i);
                        if (rc == DB_SUCCESS)
                            rc = tran.commitTran(false);
                        // The text is collected here because tran and w are gone once this block
                        // ends.
                        why = rc == DB_SUCCESS ? "" : tran.getLastError() + w.getErrorStr(rc);
                    } else {
                        StatusTable r(nullptr);
                        r.setWhere("JobStatus = %d", key);
                        rc = getOneRow(&r, false, -1, 0);
                        why = r.getErrorStr(rc);
                    }
                    // The atomic increment returns the old count, so just one thread sees 0 and
                    // prints.
                    if (rc != DB_SUCCESS && failures++ == 0) {
                        std::fprintf(stderr, "first failure: %s\n", why.c_str());
                    }
                    // Taken after the branch has closed, so destroying the binding and transaction
                    // counts too. Failed operations are recorded as well.
                    latencies[t].push_back(std::chrono::duration<double, std::micro>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
                }
            });
        }
        for (auto& th : threads) th.join();
        std::vector<double> all;
        for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // With 2000 sorted values the median is read at index 1000 and the 99th percentile at
        // index 1980, which leaves 19 slower operations above it.
        state.counters["p50_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["failures"] = failures.load();
        state.counters["ops"] = static_cast<double>(all.size());
    }
}

void Register() {
    std::vector<std::pair<std::string, BenchDatabase::Engine>> engines = {
        {"SQLite", BenchDatabase::Engine::SQLite}};
    const char* pg = std::getenv("UPD_TEST_PG");
    // A variable that is set but empty counts as unset.
    if (pg != nullptr && pg[0] != '\0')
        engines.push_back({"PostgreSQL", BenchDatabase::Engine::PostgreSQL});
    for (const auto& [name, engine] : engines) {
        benchmark::RegisterBenchmark(("GetOneRowOnIndexedTable/" + name).c_str(),
                                     GetOneRowOnIndexedTable, engine)
            ->Unit(benchmark::kMicrosecond);
        // One iteration already holds 2000 operations. Real time is used because the work happens
        // in threads whose CPU time the library does not count by default.
        benchmark::RegisterBenchmark(("TenThreadsLookupsAndWrites/" + name).c_str(),
                                     ThreadsLookingUpAndWriting, engine)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchtable::AddRow({"db.getOneRow/" + name,
                            {"GetOneRowOnIndexedTable/" + name, "items_per_second"},
                            "rows/s",
                            "",
                            {}});
        benchtable::AddRow({"db.10thr-p99/" + name,
                            {"TenThreadsLookupsAndWrites/" + name, "p99_us"},
                            "us",
                            "",
                            {}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    Register();
    return benchtable::Main(argc, argv);
}
