// The retrieval framework around component retrievals whose check work follows a plan: the
// initialisation (an unreachable source, both pools from the policy), the check phase's review of
// every side (incomplete work, failed sides, the first failure of a type, a used-up budget, an
// interruption, seed files that fail), a timed join that gives up while work still runs, and the
// helpers of the derived class; on both engines (the data manager reads the database).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <regex>
#include <thread>
#include <vector>

#include "platform/base/size/ByteSizeText.h"
#include "platform/suite/media/CLocalMediaAccess.h"
#include "platform/suite/media/IFolderStruct.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"

namespace {

using namespace nPatchDownload;
using UpdatePatches::BinaryV11;

// A release 11, build 80, revision 1 version that differs only in its service pack and
// transaction: Version(10, 2000) is the SP10_2000_R1 of the expected log lines. No cumulative
// update is set, which the longer form shows as CU0_0.
FullVersion Version(int sp, int transaction) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, sp);
    v.Set(FullVersion::eSPTransactionId, transaction);
    v.Set(FullVersion::eRevision, 1);
    return v;
}

// What the check work of one side does; built with the setters below.
struct SidePlan {
    uint32_t checkStatus = 0;  // CheckFiles' own answer; nothing is queued when it is not 0
    // Path i falls back to "f" plus its index where paths is shorter, so a default plan computes
    // "f0" and "f1", processes both and leaves nothing pending.
    int computed = 2;
    int processed = -1;              // -1: every computed file
    int pending = 0;                 // of the processed files, the first ones are pending
    std::vector<std::string> paths;  // paths of the computed files (default "f<i>")
    uint32_t workStatus = 0;         // written into the side's status by the work
    int redownload = 0;
    uint64_t chargeBytes = 0;  // charged to the budget for each pending file
    // Slept before the work records anything, so a side with a long sleep still has empty lists
    // when an early join gives up.
    int sleepMs = 0;

    // Each setter changes a copy, so one plan can serve as the base of others and calls can be
    // chained: SidePlan().Computed(3).Pending(2) processes all three files, puts the first two in
    // the pending list and ends with status 0.
    SidePlan CheckStatus(uint32_t v) const {
        SidePlan p = *this;
        p.checkStatus = v;
        return p;
    }
    SidePlan Computed(int v) const {
        SidePlan p = *this;
        p.computed = v;
        return p;
    }
    SidePlan Processed(int v) const {
        SidePlan p = *this;
        p.processed = v;
        return p;
    }
    SidePlan Pending(int v) const {
        SidePlan p = *this;
        p.pending = v;
        return p;
    }
    SidePlan Paths(std::vector<std::string> v) const {
        SidePlan p = *this;
        p.paths = std::move(v);
        return p;
    }
    SidePlan WorkStatus(uint32_t v) const {
        SidePlan p = *this;
        p.workStatus = v;
        return p;
    }
    SidePlan Redownload(int v) const {
        SidePlan p = *this;
        p.redownload = v;
        return p;
    }
    SidePlan ChargeBytes(uint64_t v) const {
        SidePlan p = *this;
        p.chargeBytes = v;
        return p;
    }
    SidePlan SleepMs(int v) const {
        SidePlan p = *this;
        p.sleepMs = v;
        return p;
    }
};

// Shared by reference between the test's thread and the pool's workers, hence the atomics. It has
// to outlive the queued work, which touches it up to its last step.
struct Counters {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> waitFor{0};       // work waits (up to 10 s) until this many items run at once
    std::atomic<bool> reached{false};  // that many ran at once: the items after them go on at once
    // Raised at the very end of an item, after its results are written, so a count equal to the
    // queued items means that nothing is written any more.
    std::atomic<int> finished{0};
    std::atomic<int> checks{0};
    std::atomic<int> seeds{0};
};

// Answers the check phase from a plan for each OS id. CheckFiles() fills the computed list on the
// calling thread and queues one Work item; Run() later fills the pending and processed lists, the
// status and the redownload flag from a worker. The fetching half of the interface answers
// PATCH_STATUS_UNSUPPORTED.
class PlannedRetrieval : public IComponentsRetrieval {
  public:
    PlannedRetrieval(const FullVersion& version, std::map<int, SidePlan> plans,
                     IPatchThreadPool& pool, Counters& counters, uint32_t seedStatus = 0)
        : m_version(version),
          m_plans(std::move(plans)),
          m_pool(pool),
          m_counters(counters),
          m_seedStatus(seedStatus) {}

    const FullVersion& version() const { return m_version; }
    // The keys of the plans are the OS ids themselves; in the expected logs 3 shows as WinX64 and
    // 16 as linux-x8664.
    std::set<int> OSes() const {
        std::set<int> ids;
        for (const auto& [os, plan] : m_plans) ids.insert(os);
        return ids;
    }

    // The guarded pairs and the two int pointers are kept in the queued item and written after
    // this call has returned, so the caller must keep their targets alive until the work is done.
    // Only the computed list is complete on return.
    uint32_t CheckFiles(const tRetrievalSide& side, tGuardedPair<tFiles> pending,
                        tGuardedPair<tFiles> processed, tFiles& computed,
                        tGuardedPair<uint64_t> budget, int* redownload,
                        tGuardedPair<std::set<std::string>>, int* status) override {
        ++m_counters.checks;
        // at() throws for a side without a plan, so a side the job made up would show at once
        // instead of being checked with default values.
        const SidePlan& plan = m_plans.at(side.osId);
        auto work = std::make_unique<Work>();
        for (int i = 0; i < plan.computed; ++i) {
            BinaryV11 file;
            file.SetString(BinaryV11::kPath, i < static_cast<int>(plan.paths.size())
                                                 ? plan.paths[i]
                                                 : "f" + std::to_string(i));
            // The computed list comes without a mutex, so the worker gets its own copy of the
            // files and leaves the caller's list alone.
            computed.push_back(file);
            work->files.push_back(file);
        }
        // A planned failure returns after the computed files are listed but before anything is
        // queued; the unique_ptr frees the item, and no worker touches this side.
        if (plan.checkStatus != 0)
            return plan.checkStatus;
        work->plan = plan;
        work->pending = pending;
        work->processed = processed;
        work->budget = budget;
        work->redownload = redownload;
        work->status = status;
        work->counters = &m_counters;
        // DoWork() answers 0 when it did not take the item, and the unique_ptr then still owns and
        // frees it.
        if (m_pool.DoWork(Run, work.get()) == 0)
            return PATCH_STATUS_POOL_NOT_STARTED;
        // Once queued, the item belongs to Run(). It may already have been run and deleted here,
        // which does no harm, as release() only gives up the pointer without reading through it.
        work.release();
        return 0;
    }
    // The need told for a side matches what Run() would charge: two pending files of UINT64_MAX /
    // 2 bytes make UINT64_MAX - 1, which still fits in the 64 bits.
    tSideNeed SideNeed(const tRetrievalSide& side) const override {
        const SidePlan& plan = m_plans.at(side.osId);
        return {static_cast<uint64_t>(plan.pending),
                static_cast<uint64_t>(plan.pending) * plan.chargeBytes};
    }
    // Calls are counted before the planned status is returned, so failing ones count too. The
    // count tells how many retrievals the phase reached.
    uint32_t GetSeedFiles(IMediaAccess&, std::string&, std::string&) override {
        ++m_counters.seeds;
        return m_seedStatus;
    }
    // One side per planned OS, all of this retrieval's version and with no ids.
    std::set<tRetrievalSide> GetSides() override {
        std::set<tRetrievalSide> sides;
        for (const auto& [os, plan] : m_plans) sides.insert(tRetrievalSide{os, m_version, {}});
        return sides;
    }
    uint32_t GetFiles(const tRetrievalSide&, std::string&, uint64_t&, tFiles&, tGuardedPair<tFiles>,
                      tGuardedPair<uint64_t>, tGuardedPair<uint64_t>, tRetrievalEntries&,
                      tRetrievalEntries&, int*, bool) override {
        return PATCH_STATUS_UNSUPPORTED;
    }
    uint32_t GetInstallerFiles(const std::string&, IMediaAccess&, int) override {
        return PATCH_STATUS_UNSUPPORTED;
    }
    uint32_t PostGetFileOperation(tRetrievalSide, tRetrievalEntries&) override {
        return PATCH_STATUS_UNSUPPORTED;
    }
    // The address of this object's own empty map: the caller gets a valid pointer without any
    // readers, and it holds only as long as the retrieval does.
    const tComponentFolderStructs* GetFolderStructs() override { return &m_readers; }
    uint32_t PatchRootFiles(const tRetrievalSide&) override { return PATCH_STATUS_UNSUPPORTED; }
    uint32_t AdjustSucceededUpdates(tSideFolderStructs&) override {
        return PATCH_STATUS_UNSUPPORTED;
    }

  private:
    // All that Run() needs, so that it does not depend on the retrieval object. The item owns its
    // plan and files; the lists, budget, status and redownload flag belong to the caller of
    // CheckFiles().
    struct Work {
        SidePlan plan;
        std::vector<BinaryV11> files;
        tGuardedPair<tFiles> pending;
        tGuardedPair<tFiles> processed;
        tGuardedPair<uint64_t> budget;
        int* redownload = nullptr;
        int* status = nullptr;
        Counters* counters = nullptr;
    };

    // The pool's entry point. It counts itself in, waits until enough items run side by side,
    // sleeps as planned, then charges and records file by file, and writes the side's status last.
    static void* Run(void* arg) {
        // Takes over the item that CheckFiles() released, so it is freed however the function
        // ends.
        std::unique_ptr<Work> work(static_cast<Work*>(arg));
        Counters& counters = *work->counters;
        const int now = ++counters.running;
        // Raises the peak without a lock. When another worker changed it first, the failed
        // exchange reloads the value: with now 2 and a peak that has just become 3, the loop ends
        // and 3 stays.
        for (int peak = counters.peak.load();
             now > peak && !counters.peak.compare_exchange_weak(peak, now);) {
        }
        // A limit for a pool that runs fewer items at once than waitFor asks. The peak then stays
        // too low and the test fails, rather than hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The last items of a plan may be fewer than the pool's workers: once the pool has run as
        // many as it should side by side, no item waits for more.
        while (!counters.reached.load() && counters.running.load() < counters.waitFor.load() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Checked again because the loop also ends at the deadline, when the number was not
        // reached. The flag is needed because running falls as soon as the first item finishes,
        // and items still in the loop would otherwise miss the moment and wait on.
        if (counters.running.load() >= counters.waitFor.load())
            counters.reached = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(work->plan.sleepMs));
        // A planned number must not exceed the computed files, since it is used as an index limit
        // below. A smaller one leaves the side incomplete, as with 2 of 3.
        const int processed =
            work->plan.processed < 0 ? static_cast<int>(work->files.size()) : work->plan.processed;
        uint32_t status = work->plan.workStatus;
        for (int i = 0; i < processed; ++i) {
            if (i < work->plan.pending) {
                // The lock spans both the comparison and the subtraction, so two workers cannot
                // spend the same bytes. Comparing first matters as well: the budget is unsigned
                // and would wrap to a huge value if more were taken than is left.
                std::lock_guard<std::mutex> budget(*work->budget.mutex);
                if (*work->budget.data < work->plan.chargeBytes) {
                    status = PATCH_STATUS_NOT_ENOUGH_SPACE;
                    // The file that does not fit is recorded neither as pending nor as processed,
                    // and the files after it are not tried; what was recorded before it stays.
                    break;
                }
                *work->budget.data -= work->plan.chargeBytes;
            }
            if (i < work->plan.pending) {
                // Each lock is released before the next is taken, so no two of the three mutexes
                // are held together here and their order cannot cause a deadlock.
                std::lock_guard<std::mutex> lock(*work->pending.mutex);
                work->pending.data->push_back(work->files[i]);
            }
            std::lock_guard<std::mutex> lock(*work->processed.mutex);
            work->processed.data->push_back(work->files[i]);
        }
        {
            // The pending list's mutex guards the status and the redownload flag too. A status of
            // 0 is not written, so whatever the side already holds is kept.
            std::lock_guard<std::mutex> lock(*work->pending.mutex);
            if (status != 0)
                *work->status = static_cast<int>(status);
            *work->redownload = work->plan.redownload;
        }
        --counters.running;
        ++counters.finished;
        return nullptr;
    }

    FullVersion m_version;
    std::map<int, SidePlan> m_plans;
    // Pool and counters are references: both have to outlive the retrieval, and the pool must be
    // running when CheckFiles() queues its work.
    IPatchThreadPool& m_pool;
    Counters& m_counters;
    uint32_t m_seedStatus;
    tComponentFolderStructs m_readers;
};

// A job whose retrievals are the planned ones.
class PlannedJob : public CSoftwareRetrieval {
  public:
    using CSoftwareRetrieval::CSoftwareRetrieval;
    using CSoftwareRetrieval::m_foldersToDelete;
    using CSoftwareRetrieval::m_mediaToKeep;
    using CSoftwareRetrieval::m_mediaToRemove;
    using CSoftwareRetrieval::m_remoteFolderStructTemplate;

    // What the two overrides below build the job's maps and retrievals from; the tests fill it
    // before Initialize(). A type may have several retrievals, one per version.
    std::map<ePatchTypeSupported, std::vector<std::shared_ptr<PlannedRetrieval>>> plan;
    int createCalls = 0;

  protected:
    // Turns the planned versions and OS ids into the three supported maps. plan[type] makes an
    // empty list for a type without a plan, so its map simply stays as it came.
    uint32_t generateSupportedMaps(tSupportedMap& packages, tSupportedMap& updates,
                                   tSupportedMap& cuPacks) override {
        for (auto [type, map] :
             {std::pair{ePatchTypePackages, &packages}, std::pair{ePatchTypeUpdates, &updates},
              std::pair{ePatchTypeCUPacks, &cuPacks}}) {
            for (const auto& retrieval : plan[type])
                generateSupportedMap(retrieval->version(), {}, retrieval->OSes(), *map);
        }
        return 0;
    }
    // Hands the planned objects to the job, keyed by version, in place of real retrievals. The
    // check proves that the version went into the supported map before its retrieval is asked for.
    uint32_t createRetrievals(ePatchTypeSupported type, tSupportedMap& supported) override {
        ++createCalls;
        for (const auto& retrieval : plan[type]) {
            EXPECT_EQ(supported.count(retrieval->version()), 1u);
            getSupportedRetrievals(type)[retrieval->version()] = retrieval;
        }
        return 0;
    }
    uint32_t getUnixApplianceFilesInfo(tQDApplainceFilesInfo&) override {
        return PATCH_STATUS_UNSUPPORTED;
    }
};

// The job's media access, counting the clones made of it.
class CountingAccess : public CLocalMediaAccess {
  public:
    using CLocalMediaAccess::CLocalMediaAccess;
    IMediaAccess* Clone() override {
        ++clones;
        return CLocalMediaAccess::Clone();
    }
    std::atomic<int> clones{0};
};

CMediaConfiguration DownloadSource(const std::string& server) {
    CMediaConfiguration config;
    config.Reset(ePROTOCOL_HTTPS, "", server, false, false);
    return config;
}

// A job wired to the base fixture's pools, policy and message sink, with a local folder standing
// as its source. A test adds its retrievals with Plan(), calls Initialize(), then Check(), and
// looks at the entries, the log and the job's error.
class CheckPhaseTest : public retrievaltest::RetrievalTest {
  protected:
    void SetUp() override {
        retrievaltest::RetrievalTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // test the set-up would go on with members that were not made.
        if (HasFatalFailure())
            return;
        m_source = (home().path() / "source").string();
        std::filesystem::create_directories(m_source);
        // The files come from a local folder while the configuration names an HTTPS server, so
        // messages and source paths can be checked for "dl.example" without a network.
        m_access = std::make_unique<CountingAccess>(m_source, DownloadSource("dl.example"),
                                                    CMediaConfiguration());
        int status = 0;
        m_retrieval =
            std::make_unique<PlannedJob>(m_job, m_sink, *m_manager, m_policy, m_dependencies,
                                         m_checkPool, m_getPool, *m_access, status);
    }

    // Must be called before Initialize(), which needs the planned retrievals. All of them queue
    // into the fixture's check pool and share one set of counters.
    std::shared_ptr<PlannedRetrieval> Plan(ePatchTypeSupported type, const FullVersion& version,
                                           std::map<int, SidePlan> sides, uint32_t seedStatus = 0) {
        auto retrieval = std::make_shared<PlannedRetrieval>(version, std::move(sides), m_checkPool,
                                                            m_counters, seedStatus);
        m_retrieval->plan[type].push_back(retrieval);
        return retrieval;
    }

    uint32_t Check() {
        return m_retrieval->CalculatePendingIncrementalFiles(m_packages, m_cuPacks, m_updates,
                                                             m_fourth, m_appliance);
    }

    // A key for looking up a side's entry. Its ids are empty, which does not hinder the search,
    // since they take no part in the order of sides.
    static tRetrievalSide Side(int os, const FullVersion& version) {
        return tRetrievalSide{os, version, {}};
    }

    // Starts from QDJOBSTATUS_RUNNING, a value no test expects, so a sink that reports nothing
    // cannot pass for a failed or killed job.
    int JobErrorStatus() {
        int id = 0;
        QDJobStatus status = QDJOBSTATUS_RUNNING;
        std::queue<tErrorDetails> details;
        m_sink.GetErrorDetails(id, status, details);
        return static_cast<int>(status);
    }
    // Only the first detail is looked at. The empty case needs its own answer because front() of
    // an empty queue is undefined.
    std::string JobErrorArgument() {
        int id = 0;
        QDJobStatus status = QDJOBSTATUS_RUNNING;
        std::queue<tErrorDetails> details;
        m_sink.GetErrorDetails(id, status, details);
        return details.empty() ? std::string("<none>") : details.front().m_text;
    }

    std::string m_source;
    // Declared ahead of m_retrieval, which is built on a reference to it: members are destroyed in
    // reverse order, so the job goes first.
    std::unique_ptr<CountingAccess> m_access;
    std::unique_ptr<PlannedJob> m_retrieval;
    Counters m_counters;
    tRetrievalEntries m_packages, m_cuPacks, m_updates, m_fourth;
    tApplianceFilesMap m_appliance;
};

TEST_P(CheckPhaseTest, AnUnreachableSourceIsTheJobsError) {
    struct Case {
        int jobKind;
        int error;
        std::string argument;
    };
    // The same failure gives another error and argument by kind of job: a copy job names the bare
    // server, the other kind the server with its scheme.
    for (const Case& c : {Case{CPolicyProvider::kCopyJob, 0x440001E0, "dl.example"},
                          Case{1, 0x44000205, "https://dl.example"}}) {
        SCOPED_TRACE(c.jobKind);
        m_policy.SetJobKind(c.jobKind);
        m_access->Faults().FailConnect(PATCH_STATUS_FAILED);
        EXPECT_EQ(m_retrieval->Initialize(), PATCH_STATUS_FAILED);
        EXPECT_EQ(JobError(), c.error);
        EXPECT_EQ(JobErrorStatus(), QDJOBSTATUS_FAILED);
        EXPECT_EQ(JobErrorArgument(), c.argument);
        // The connection is tried before anything costly: neither pool is started, no retrieval is
        // made and the access is not cloned.
        EXPECT_FALSE(m_checkPool.IsInitialized());
        EXPECT_FALSE(m_getPool.IsInitialized());
        EXPECT_EQ(m_retrieval->createCalls, 0);
        EXPECT_EQ(m_access->clones.load(), 0);
    }
}

// The check-file pool runs as many check items at once as its policy says and holds no media
// access; the get-file pool makes one clone of the job's access per worker.
TEST_P(CheckPhaseTest, BothPoolsFollowThePolicy) {
    for (const uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        CPolicyProvider policy;
        policy.SetCheckFileTPParams(retrievaltest::PoolParams(threads, 60000));
        // Two more threads than the check pool, so the number of clones tells the pools apart: 3
        // and 5 clones for 1 and 3 check threads.
        policy.SetGetFileTPParams(retrievaltest::PoolParams(threads + 2, 60000));
        CPatchThreadPool checkPool(&m_sink);
        CPatchThreadPool getPool(&m_sink);
        CountingAccess access(m_source, DownloadSource("dl.example"), CMediaConfiguration());
        Counters counters;
        int status = 0;
        PlannedJob job(m_job, m_sink, *m_manager, policy, m_dependencies, checkPool, getPool,
                       access, status);
        std::map<int, SidePlan> sides;
        // Eight sides are more than either pool has workers. With three threads the last round has
        // only two items left, the case for which the reached flag exists.
        for (int os = 1; os <= 8; ++os) sides[os] = SidePlan{};
        job.plan[ePatchTypePackages].push_back(
            std::make_shared<PlannedRetrieval>(Version(10, 2000), sides, checkPool, counters));
        ASSERT_EQ(job.Initialize(), 0u);
        EXPECT_EQ(access.clones.load(), static_cast<int>(threads + 2));
        counters.waitFor = static_cast<int>(threads);
        tRetrievalEntries packages, cuPacks, updates, fourth;
        tApplianceFilesMap appliance;
        EXPECT_EQ(
            job.CalculatePendingIncrementalFiles(packages, cuPacks, updates, fourth, appliance),
            0u);
        // Exact in both directions: the items wait for each other, so a pool with too few workers
        // stays below the number, and one with too many may go above it.
        EXPECT_EQ(counters.peak.load(), static_cast<int>(threads));
        EXPECT_EQ(counters.finished.load(), 8);
    }
}

TEST_P(CheckPhaseTest, EverySideIsReviewed) {
    const FullVersion newer = Version(10, 2000);
    const FullVersion older = Version(9, 1000);
    const SidePlan pendingTwo = SidePlan().Computed(3).Pending(2);
    // The work reports no error but handles two of three files, so only the comparison of the two
    // counts can reveal it.
    const SidePlan unfinished = SidePlan().Computed(3).Processed(2);
    const SidePlan nothingPending = SidePlan().Computed(2);
    const SidePlan failedWork = SidePlan().Computed(1).WorkStatus(PATCH_STATUS_FILE_ERROR);
    Plan(ePatchTypePackages, newer, {{1, pendingTwo}, {3, unfinished}});
    Plan(ePatchTypePackages, older, {{1, nothingPending}, {16, failedWork}});
    const SidePlan updates = SidePlan().Computed(3).Pending(3).Redownload(1).Paths(
        {"a/b/KB123.zip", "plain", "dir/KB7.cab"});
    Plan(ePatchTypeUpdates, newer, {{3, updates}, {16, SidePlan().Computed(1).Pending(1)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    // The phase succeeds although two sides come out invalid: an error found in a side's finished
    // work marks that side alone.
    ASSERT_EQ(Check(), 0u);

    EXPECT_EQ(m_packages[Side(1, newer)].status, 0);
    EXPECT_EQ(m_packages[Side(1, newer)].pendingFiles.size(), 2u);
    EXPECT_EQ(m_packages[Side(1, newer)].computedFiles.size(), 3u);
    EXPECT_EQ(m_packages[Side(3, newer)].status, static_cast<int>(PATCH_STATUS_CHECK_INCOMPLETE));
    EXPECT_TRUE(
        m_log.Contains("There are [3] files needs to be computed but only [2] are "
                       "processed, marking Side [SP10_2000_R1:WinX64] invalid"));
    EXPECT_EQ(m_packages[Side(1, older)].status, 0);
    EXPECT_TRUE(m_packages[Side(1, older)].pendingFiles.empty());
    EXPECT_EQ(m_packages[Side(16, older)].status, static_cast<int>(PATCH_STATUS_FILE_ERROR));
    EXPECT_TRUE(
        m_log.Contains("Ignore status code [-2147483632] on Side [SP9_1000_R1:linux-x8664]"));
    EXPECT_TRUE(m_cuPacks.empty());

    EXPECT_EQ(m_updates[Side(3, newer)].redownload, 1);
    EXPECT_TRUE(m_log.Contains("Updates files pending download for OS [WinX64]:"));
    // The names are the last part of each path without its extension: "a/b/KB123.zip" gives KB123,
    // "dir/KB7.cab" gives KB7 and "plain" stays as it is.
    EXPECT_TRUE(m_log.Contains("[KB123, plain, KB7, ]"));
    EXPECT_TRUE(
        m_log.Contains("There are [3] Updates files pending download for [SP10_2000_R1:WinX64]"));
    EXPECT_TRUE(m_log.Contains("Existing updates will be re-downloaded for [SP10_2000_R1:WinX64]"));
    EXPECT_TRUE(
        m_log.Contains("Only new updates files will be downloaded for [SP10_2000_R1:linux-x8664]"));
    EXPECT_EQ(m_log.Count("KB free space left."), 3u) << "free space read once per type";
    EXPECT_TRUE(m_log.Contains(
        "Update files pending retrieval for OS [WinX64] and SP[V11 SP10_2000_R1_CU0_0]:"));
    EXPECT_TRUE(m_log.Contains("1. [a/b/KB123.zip]"));
    // The WinX64 side takes numbers 1 to 3, so the single file of the linux-x8664 side, "f0", is
    // number 4.
    EXPECT_TRUE(m_log.Contains("4. [f0]")) << "numbers run on across the sides of a map";
}

// Several sides fail when they are checked: each is marked with its own status, the phase ends
// with the first failure, even when the last side is sound, and the later types are checked all
// the same, so that the sound sides can be fetched.
TEST_P(CheckPhaseTest, TheFirstFailureOfATypeIsKept) {
    const FullVersion version = Version(10, 2000);
    Plan(ePatchTypePackages, version,
         {{1, SidePlan().CheckStatus(PATCH_STATUS_FILE_ERROR)},
          {3, SidePlan().CheckStatus(PATCH_STATUS_FAILED)},
          {16, SidePlan{}}});
    Plan(ePatchTypeCUPacks, version,
         {{1, SidePlan().Computed(2).Pending(1)},
          {16, SidePlan().CheckStatus(PATCH_STATUS_NO_FOLDER_ROOT)}});
    Plan(ePatchTypeUpdates, version, {{3, SidePlan().Computed(1).Pending(1)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    // Side 1 fails first, so its status outlasts the different one of side 3, the sound side 16
    // and the later failure among the cumulative packs.
    EXPECT_EQ(Check(), PATCH_STATUS_FILE_ERROR);
    // An error from single sides still leaves the phase complete, unlike a used-up budget, an
    // interruption or failing seed files.
    EXPECT_TRUE(m_retrieval->CheckPhaseComplete());
    EXPECT_EQ(m_packages[Side(1, version)].status, static_cast<int>(PATCH_STATUS_FILE_ERROR));
    EXPECT_EQ(m_packages[Side(3, version)].status, static_cast<int>(PATCH_STATUS_FAILED));
    EXPECT_EQ(m_packages[Side(16, version)].status, 0);
    EXPECT_TRUE(
        m_log.Contains("Computing files pending download for [SP10_2000_R1:3] in Packages "
                       "failed with error code [-2147483633], marking it invalid"));
    EXPECT_EQ(m_counters.seeds.load(), 3) << "every type was checked";
    EXPECT_EQ(m_cuPacks[Side(1, version)].status, 0);
    EXPECT_EQ(m_cuPacks[Side(1, version)].pendingFiles.size(), 1u);
    EXPECT_EQ(m_cuPacks[Side(16, version)].status, static_cast<int>(PATCH_STATUS_NO_FOLDER_ROOT));
    EXPECT_EQ(m_updates[Side(3, version)].pendingFiles.size(), 1u);
}

TEST_P(CheckPhaseTest, AUsedUpBudgetFailsTheJob) {
    const FullVersion version = Version(10, 2000);
    Plan(ePatchTypePackages, version,
         {{1, SidePlan().Computed(2).Pending(2).ChargeBytes(UINT64_MAX / 2)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    EXPECT_EQ(Check(), PATCH_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_FALSE(m_retrieval->CheckPhaseComplete());
    EXPECT_TRUE(m_log.Contains("Not enough space left, the job will fail"));
}

// Two sides share the free space: each fits in it alone, both do not. The side that finds it
// spent is told with what both need together, which is more than the free space, not with its
// own need alone, which reads as if it fitted.
TEST_P(CheckPhaseTest, ASideWithoutRoomIsToldWithWhatAllSidesNeed) {
    const FullVersion version = Version(10, 2000);
    const uint64_t freeBytes = std::filesystem::space(home().path()).available;
    // Dividing first keeps the product from overflowing. With 100 GB free each side asks for 90,
    // which fits, and both for 180, which does not.
    const uint64_t eachBytes = freeBytes / 10 * 9;
    Plan(ePatchTypePackages, version,
         {{1, SidePlan().Computed(1).Pending(1).ChargeBytes(eachBytes)},
          {3, SidePlan().Computed(1).Pending(1).ChargeBytes(eachBytes)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    EXPECT_EQ(Check(), PATCH_STATUS_NOT_ENOUGH_SPACE);
    // The sizes in the form the run's summary gives them.
    const std::string need = "]: they need [1] file(s), [" +
                             platform::base::ByteSizeText(eachBytes) +
                             "]; the [2] side(s) of the Packages that share the space need [" +
                             platform::base::ByteSizeText(2 * eachBytes) + "], and the cache has [";
    std::string line;
    for (const std::string& l : m_log.Lines())
        if (l.find(need) != std::string::npos)
            line = l;
    ASSERT_FALSE(line.empty()) << need;
    // The free space told, less than what both sides need.
    std::smatch told;
    const std::string rest = line.substr(line.find(need) + need.size());
    ASSERT_TRUE(std::regex_search(rest, told, std::regex(R"(^([0-9]+\.[0-9]) ([KMGT])iB\] free$)")))
        << line;
    // The unit's place in "KMGT" gives the power: G is at index 2, so the number is multiplied by
    // 1024 to the third.
    const double toldFree =
        std::stod(told[1]) * std::pow(1024.0, 1 + std::string("KMGT").find(told[2].str()[0]));
    // Both sides need about 1.8 times the free space measured above, which leaves room for the
    // rounding to one decimal and for small changes on the disk in between.
    EXPECT_LT(toldFree, 2.0 * static_cast<double>(eachBytes)) << line;
}

TEST_P(CheckPhaseTest, AnInterruptionEndsTheReview) {
    const FullVersion version = Version(10, 2000);
    Plan(ePatchTypePackages, version, {{1, SidePlan().Computed(2).Pending(1)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    // Set only after Initialize() has succeeded, so the interruption meets the check phase and not
    // the set-up.
    m_job.InterruptAfter(0);
    EXPECT_EQ(Check(), PATCH_STATUS_INTERRUPTED);
    EXPECT_FALSE(m_retrieval->CheckPhaseComplete());
    EXPECT_EQ(JobError(), retrieval::kInterruptedJobError);
    EXPECT_EQ(JobErrorStatus(), QDJOBSTATUS_KILLED);
    EXPECT_TRUE(m_log.Contains("Interrupt signal received from JM."));
    EXPECT_EQ(m_packages[Side(1, version)].pendingFiles.size(), 1u) << "what was recorded stays";
}

// Seed files of an older version fail while the newer version's work still runs: the phase waits
// for that work before it returns the seed status, and checks no further type.
TEST_P(CheckPhaseTest, FailingSeedFilesEndThePhaseAfterTheQueuedWork) {
    // Versions run from the newest to the oldest, so this work is queued before the seed files of
    // SP9 fail, and its sleep keeps it running at that moment.
    Plan(ePatchTypePackages, Version(10, 2000), {{1, SidePlan().SleepMs(300)}});
    Plan(ePatchTypePackages, Version(9, 1000), {{1, SidePlan{}}}, PATCH_STATUS_FILE_ERROR);
    Plan(ePatchTypeUpdates, Version(10, 2000), {{1, SidePlan{}}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    EXPECT_EQ(Check(), PATCH_STATUS_FILE_ERROR);
    EXPECT_FALSE(m_retrieval->CheckPhaseComplete()) << "nothing may be fetched";
    // Only the SP10 side was run: the side of the version whose seed files failed was not queued.
    // The two seed calls are those of the Packages, so the Updates were not reached.
    EXPECT_EQ(m_counters.finished.load(), 1);
    EXPECT_EQ(m_counters.seeds.load(), 2);
    EXPECT_TRUE(m_log.Contains("Get seed files for [SP9_1000_R1] failed with error code"));
    EXPECT_TRUE(m_updates.empty());
}

// The pool's join gives up long before the work ends: the phase still waits for it, so the work
// never writes into the phase's released state, and the sides come out complete.
TEST_P(CheckPhaseTest, AJoinThatTimesOutStillWaitsForTheWork) {
    // A join limit of 1 against work that sleeps 400 ms. It is set before Initialize(), where the
    // pools take their parameters from the policy.
    m_policy.SetCheckFileTPParams(retrievaltest::PoolParams(2, 1));
    const FullVersion version = Version(10, 2000);
    Plan(ePatchTypePackages, version,
         {{1, SidePlan().Computed(4).Pending(2).SleepMs(400)},
          {3, SidePlan().Computed(4).Pending(1).SleepMs(400)}});
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    // The join that gave up is logged but is not a failure of the phase, since the work did
    // finish.
    EXPECT_EQ(Check(), 0u);
    EXPECT_TRUE(m_log.Contains("Failed to join the threads with error code"));
    EXPECT_EQ(m_counters.finished.load(), 2);
    EXPECT_EQ(m_packages[Side(1, version)].status, 0);
    EXPECT_EQ(m_packages[Side(1, version)].pendingFiles.size(), 2u);
    EXPECT_EQ(m_packages[Side(3, version)].pendingFiles.size(), 1u);
}

// With no plan there are no sides, yet the cache is still measured once for each of the three
// types.
TEST_P(CheckPhaseTest, ATypeWithoutRetrievalsStillReadsTheCache) {
    ASSERT_EQ(m_retrieval->Initialize(), 0u);
    EXPECT_EQ(Check(), 0u);
    EXPECT_EQ(m_log.Count("Software Cache [" + m_cache + "] has ["), 3u);
    EXPECT_TRUE(m_packages.empty());
}

TEST_P(CheckPhaseTest, HelpersOfTheDerivedClass) {
    EXPECT_STREQ(CSoftwareRetrieval::getComponentsType(1), "Packages");
    EXPECT_STREQ(CSoftwareRetrieval::getComponentsType(2), "Updates");
    EXPECT_STREQ(CSoftwareRetrieval::getComponentsType(3), "CumulativeUpdatePacks");
    EXPECT_STREQ(CSoftwareRetrieval::getComponentsType(101), "Appliance Patches");
    EXPECT_STREQ(CSoftwareRetrieval::getComponentsType(0), "Unsupported");
    // The appliance type 101 shares the map of the Packages, type 1, while Updates and cumulative
    // packs have separate ones.
    EXPECT_EQ(&m_retrieval->getSupportedRetrievals(101), &m_retrieval->getSupportedRetrievals(1));
    EXPECT_NE(&m_retrieval->getSupportedRetrievals(2), &m_retrieval->getSupportedRetrievals(3));

    tSupportedMap supported;
    m_retrieval->generateSupportedMap(Version(10, 2000), {{3, {7, 8}}}, {3, 16}, supported);
    // The same version and OS again, this time without ids: the side is not doubled, and the ids 7
    // and 8 of the first call must survive.
    m_retrieval->generateSupportedMap(Version(10, 2000), {}, {3}, supported);
    FullVersion sameKey = Version(10, 2000);
    sameKey.Set(FullVersion::eUPNumber, 4);  // not part of the key's order
    m_retrieval->generateSupportedMap(sameKey, {}, {1}, supported);
    ASSERT_EQ(supported.size(), 1u);
    const auto& sides = supported.begin()->second;
    // Sides 1, 3 and 16 under one version: the third call added OS 1 to the existing entry,
    // although its version differs in the UP number.
    EXPECT_EQ(sides.size(), 3u);
    EXPECT_EQ(sides.find(Side(3, Version(10, 2000)))->ids, (std::set<int>{7, 8}));
    // Maps keyed by a version run from the newest to the oldest, whatever the order of insertion.
    m_retrieval->generateSupportedMap(Version(9, 1000), {}, {1}, supported);
    m_retrieval->generateSupportedMap(Version(11, 500), {}, {1}, supported);
    std::vector<int> servicePacks;
    for (const auto& [version, versionSides] : supported)
        servicePacks.push_back(static_cast<int>(version.Get(FullVersion::eSPMajor)));
    EXPECT_EQ(servicePacks, (std::vector<int>{11, 10, 9}));

    m_retrieval->m_remoteFolderStructTemplate =
        QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(false);
    m_policy.SetCandidateVersion(Version(10, 2000));
    // An entry that is already there shows that the call adds to the map: with no OS asked for, it
    // is left exactly as it was.
    std::map<int, std::string> roots{{99, "kept"}};
    EXPECT_EQ(m_retrieval->generateSourceMapForDownload({}, roots), 0u);
    EXPECT_EQ(roots, (std::map<int, std::string>{{99, "kept"}}));
    EXPECT_EQ(m_retrieval->generateSourceMapForDownload({1, 3, 16}, roots), 0u);
    EXPECT_EQ(roots[1], "dl.example/QDMedia/11.0.0/SP10_2000_R1/Windows");
    EXPECT_EQ(roots[16], "dl.example/QDMedia/11.0.0/SP10_2000_R1/Unix");
    // This template can be read but gives no root folder for the OS, and the empty one below gives
    // no reader at all; the two cases have separate statuses.
    m_retrieval->m_remoteFolderStructTemplate =
        "<CacheHierarchy><folders><CacheHierarchyEntry kind=\"3\" "
        "pathTemplate=\"$(MEDIAROOT)/x\"/></folders></CacheHierarchy>";
    EXPECT_EQ(m_retrieval->generateSourceMapForDownload({1}, roots), PATCH_STATUS_NO_FOLDER_ROOT);
    m_retrieval->m_remoteFolderStructTemplate = "";
    EXPECT_EQ(m_retrieval->generateSourceMapForDownload({1}, roots), PATCH_STATUS_NO_FOLDER_READER);

    m_retrieval->ShowResultInLogging({}, {}, {}, true);
    EXPECT_TRUE(m_log.Contains("Packages to add: []"));
    EXPECT_TRUE(m_log.Contains("Maintenance Releases to add: []"));
    EXPECT_TRUE(m_log.Contains("Updates to add: []"));
    // Only the sides are printed, so null readers will do here. The last argument chooses between
    // "to add" and "to delete", and each side is followed by a comma, the last one included.
    m_retrieval->ShowResultInLogging(
        {{Side(3, Version(10, 2000)), nullptr}, {Side(16, Version(10, 2000)), nullptr}}, {},
        {{Side(3, Version(9, 1000)), nullptr}}, false);
    EXPECT_TRUE(m_log.Contains(
        "Packages to delete: [SP10_2000_R1_CU0_0:WinX64,SP10_2000_R1_CU0_0:linux-x8664,]"));
    EXPECT_TRUE(m_log.Contains("Maintenance Releases to delete: []"));
    EXPECT_TRUE(m_log.Contains("Updates to delete: [SP9_1000_R1_CU0_0:WinX64,]"));
    EXPECT_EQ(m_retrieval->GetNumFilesDownloaded(), 0u);
    EXPECT_EQ(m_retrieval->GetTotalBytesDownloaded(), 0u);
}

// What the object owns goes with it: a reader held twice is released once (a second release
// would be a double free), and the folders to delete are deleted; one that cannot be (a file)
// is logged and stays, and the folders after it are still deleted.
TEST_P(CheckPhaseTest, DestructionReleasesReadersAndFolders) {
    tFolderStructParam params;
    IComponentsRetrieval::fillInFolderStructParams(
        params, Version(10, 2000),
        QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true), m_cache, "/");
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    ASSERT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_sink), 0u);
    // One reader under three entries, across both maps and under two sides of the same map, so
    // releasing entry by entry would free it more than once.
    m_retrieval->m_mediaToKeep[Side(1, Version(10, 2000))] = reader;
    m_retrieval->m_mediaToRemove[Side(1, Version(10, 2000))] = reader;
    m_retrieval->m_mediaToRemove[Side(3, Version(10, 2000))] = reader;
    const auto gone = home().path() / "old" / "SP9";
    std::filesystem::create_directories(gone / "deep");
    const std::string notAFolder = (home().path() / "a-file").string();
    std::ofstream(notAFolder) << "kept";
    // The entry that cannot be deleted comes first; otherwise the test would not show that the
    // loop goes on after a failure.
    m_retrieval->m_foldersToDelete = {notAFolder, (home().path() / "old").string()};
    // Destroyed here rather than with the fixture, so that the folders and the log can still be
    // looked at.
    m_retrieval.reset();
    EXPECT_FALSE(std::filesystem::exists(home().path() / "old"));
    EXPECT_TRUE(m_log.Contains("Deleting folder [" + (home().path() / "old").string() + "]"));
    EXPECT_TRUE(
        m_log.Contains("Successfully deleted folder [" + (home().path() / "old").string() + "]"));
    // The retrieval's own line, not only the one of the deletion routine beneath it.
    EXPECT_TRUE(m_log.Contains("~CSoftwareRetrieval Cannot delete folder [" + notAFolder + "]"));
    EXPECT_TRUE(std::filesystem::is_regular_file(notAFolder));
}

// Runs the suite once per database engine; the TEST_P tests above do not run without such an
// instantiation.
UPD_DB_ENGINES(CheckPhaseTest);

}  // namespace
