// The retrieval framework's fetch phase around component retrievals whose fetch work follows a
// plan: the sides a download job leaves out (a failed check, updates whose media failed), the
// review that marks a side short of files, the post-get work after a join that gave up while the
// work still ran, and a failed side that leaves the later types to be fetched; then the result
// of such a fetch. On both engines (the data manager reads the database).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/suite/media/CLocalMediaAccess.h"
#include "platform/suite/media/IFolderStruct.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"

namespace {

using namespace nPatchDownload;
using UpdatePatches::BinaryV11;

FullVersion Version(int sp) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, sp);
    v.Set(FullVersion::eSPTransactionId, 1000 + sp);
    v.Set(FullVersion::eRevision, 1);
    return v;
}

tRetrievalSide Side(int os, int sp = 10) {
    return tRetrievalSide{os, Version(sp), {}};
}

// What the fetch of one side does.
struct FetchPlan {
    int arrive = -1;          // files the work puts into the side's retrieved files (-1: all)
    uint32_t getStatus = 0;   // GetFiles' own answer; nothing is queued when it is not 0
    uint32_t postStatus = 0;  // PostGetFileOperation's answer (the side is marked with it)
    int sleepMs = 0;          // before the work writes anything
};

// What the framework asked of the retrievals, in order.
struct Calls {
    std::mutex lock;
    std::vector<std::string> log;                      // "<kind> <type> <OS id>"
    std::map<std::string, size_t> retrievedAtPostGet;  // "<type> <OS id>" -> count seen
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(line);
    }
    size_t Count(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        for (const std::string& l : log) n += l == line ? 1 : 0;
        return n;
    }
};

class PlannedFetch : public IComponentsRetrieval {
  public:
    // `pool` is the job's get-file pool when the fetch runs.
    PlannedFetch(int type, int sp, std::map<int, FetchPlan> plans,
                 std::unique_ptr<CPatchThreadPool>& pool, Calls& calls,
                 QDInstallCommonUtils::IFolderStruct* local)
        : m_type(type),
          m_version(Version(sp)),
          m_plans(std::move(plans)),
          m_pool(pool),
          m_calls(calls) {
        m_readers.local = local;
    }

    const FullVersion& version() const { return m_version; }
    std::set<int> OSes() const {
        std::set<int> ids;
        for (const auto& [os, plan] : m_plans) ids.insert(os);
        return ids;
    }

    uint32_t CheckFiles(const tRetrievalSide&, tGuardedPair<tFiles>, tGuardedPair<tFiles>, tFiles&,
                        tGuardedPair<uint64_t>, int*, tGuardedPair<std::set<std::string>>,
                        int*) override {
        return PATCH_STATUS_UNSUPPORTED;
    }
    uint32_t GetFiles(const tRetrievalSide& side, std::string&, uint64_t&, tFiles& pending,
                      tGuardedPair<tFiles> retrieved, tGuardedPair<uint64_t>,
                      tGuardedPair<uint64_t>, tRetrievalEntries&, tRetrievalEntries&, int*,
                      bool) override {
        m_calls.Add("get " + Key(side));
        const FetchPlan& plan = m_plans.at(side.osId);
        if (plan.getStatus != 0)
            return plan.getStatus;
        auto work = std::make_unique<Work>();
        const size_t arrive = plan.arrive < 0 ? pending.size() : static_cast<size_t>(plan.arrive);
        work->files.assign(pending.begin(), pending.begin() + std::min(arrive, pending.size()));
        work->retrieved = retrieved;
        work->sleepMs = plan.sleepMs;
        if (m_pool->DoWork(Run, work.get()) == 0)
            return PATCH_STATUS_POOL_NOT_STARTED;
        work.release();
        return 0;
    }
    uint32_t GetSeedFiles(IMediaAccess&, std::string&, std::string&) override { return 0; }
    std::set<tRetrievalSide> GetSides() override {
        std::set<tRetrievalSide> sides;
        for (const auto& [os, plan] : m_plans) sides.insert(tRetrievalSide{os, m_version, {}});
        return sides;
    }
    uint32_t GetInstallerFiles(const std::string&, IMediaAccess&, int osId) override {
        m_calls.Add("installer " + std::to_string(m_type) + " " + std::to_string(osId));
        return 0;
    }
    uint32_t PostGetFileOperation(tRetrievalSide side, tRetrievalEntries& entries) override {
        m_calls.Add("post " + Key(side));
        tRetrievalEntry& entry = entries[side];
        {
            std::lock_guard<std::mutex> guard(m_calls.lock);
            m_calls.retrievedAtPostGet[Key(side)] = entry.retrievedFiles.size();
        }
        const uint32_t status = m_plans.at(side.osId).postStatus;
        if (status != 0 && entry.status == 0)
            entry.status = static_cast<int>(status);
        return status;
    }
    const tComponentFolderStructs* GetFolderStructs() override { return &m_readers; }
    uint32_t PatchRootFiles(const tRetrievalSide&) override { return 0; }
    uint32_t AdjustSucceededUpdates(tSideFolderStructs&) override { return 0; }

  private:
    struct Work {
        std::vector<BinaryV11> files;
        tGuardedPair<tFiles> retrieved;
        int sleepMs = 0;
    };
    static void* Run(void* arg) {
        std::unique_ptr<Work> work(static_cast<Work*>(arg));
        std::this_thread::sleep_for(std::chrono::milliseconds(work->sleepMs));
        std::lock_guard<std::mutex> guard(*work->retrieved.mutex);
        for (const BinaryV11& file : work->files) work->retrieved.data->push_back(file);
        return nullptr;
    }
    std::string Key(const tRetrievalSide& side) const {
        return std::to_string(m_type) + " " + std::to_string(side.osId);
    }

    int m_type;
    FullVersion m_version;
    std::map<int, FetchPlan> m_plans;
    std::unique_ptr<CPatchThreadPool>& m_pool;
    Calls& m_calls;
    tComponentFolderStructs m_readers;
};

// A job whose retrievals are the planned ones.
class PlannedJob : public CSoftwareRetrieval {
  public:
    using CSoftwareRetrieval::CSoftwareRetrieval;
    std::map<ePatchTypeSupported, std::vector<std::shared_ptr<PlannedFetch>>> plan;

  protected:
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
    uint32_t createRetrievals(ePatchTypeSupported type, tSupportedMap&) override {
        for (const auto& retrieval : plan[type])
            getSupportedRetrievals(type)[retrieval->version()] = retrieval;
        return 0;
    }
    uint32_t getUnixApplianceFilesInfo(tQDApplainceFilesInfo&) override { return 0; }
};

class FetchReviewTest : public retrievaltest::RetrievalTest {
  protected:
    void SetUp() override {
        retrievaltest::RetrievalTest::SetUp();
        if (HasFatalFailure())
            return;
        // The central server's install folder, where the fetch phase's base folder lies.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().path().string() + "')");
        CMediaConfiguration download;
        download.Reset(ePROTOCOL_HTTPS, "", "dl.example", false, false);
        m_access = std::make_unique<CLocalMediaAccess>(m_cache, download, CMediaConfiguration());
        tFolderStructParam params;
        IComponentsRetrieval::fillInFolderStructParams(
            params, Version(10),
            QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true), m_cache, "/");
        QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        ASSERT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_sink), 0u);
        m_reader.reset(reader);
    }
    void TearDown() override {
        m_retrieval.reset();
        m_jobCheckPool.reset();
        m_jobGetPool.reset();
        retrievaltest::RetrievalTest::TearDown();
    }

    // A job over the plans (download unless `copy`) with pools of its own, initialised.
    void Start(bool copy = false) {
        m_retrieval.reset();
        m_jobCheckPool = std::make_unique<CPatchThreadPool>(&m_sink);
        m_jobGetPool = std::make_unique<CPatchThreadPool>(&m_sink);
        m_policy.SetJobKind(copy ? CPolicyProvider::kCopyJob : 1);
        int status = 0;
        m_retrieval =
            std::make_unique<PlannedJob>(m_job, m_sink, *m_manager, m_policy, m_dependencies,
                                         *m_jobCheckPool, *m_jobGetPool, *m_access, status);
        m_retrieval->plan = m_plans;
        ASSERT_EQ(m_retrieval->Initialize(), 0u);
    }

    void Plan(ePatchTypeSupported type, int sp, std::map<int, FetchPlan> sides) {
        m_plans[type].push_back(std::make_shared<PlannedFetch>(
            static_cast<int>(type), sp, std::move(sides), m_jobGetPool, m_calls, m_reader.get()));
    }

    // An entry of `pending` files, as a sound check leaves it.
    static tRetrievalEntry Pending(int count, int status = 0) {
        tRetrievalEntry entry;
        entry.status = status;
        for (int i = 0; i < count; ++i) {
            BinaryV11 file;
            file.SetString(BinaryV11::kPath, "f" + std::to_string(i));
            entry.pendingFiles.push_back(file);
        }
        return entry;
    }

    uint32_t Fetch() {
        return m_retrieval->GetIncrementalFile(m_packages, m_cuPacks, m_updates, m_fourth,
                                               m_appliance);
    }

    struct Result {
        tSideFolderStructs okP, badP, okC, badC, okU, badU;
    };
    Result Reconcile() {
        Result r;
        std::map<std::string, tRetrievalEntry> named;
        EXPECT_EQ(m_retrieval->GetRetrievalResult(m_packages, m_cuPacks, m_updates, r.okP, r.badP,
                                                  r.okC, r.badC, r.okU, r.badU, named),
                  0u);
        return r;
    }

    std::unique_ptr<CLocalMediaAccess> m_access;
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                    void (*)(QDInstallCommonUtils::IFolderStruct*)>
        m_reader{nullptr, DestroyFolderStructReader};
    std::map<ePatchTypeSupported, std::vector<std::shared_ptr<PlannedFetch>>> m_plans;
    Calls m_calls;
    std::unique_ptr<CPatchThreadPool> m_jobCheckPool;
    std::unique_ptr<CPatchThreadPool> m_jobGetPool;
    std::unique_ptr<PlannedJob> m_retrieval;
    tRetrievalEntries m_packages, m_cuPacks, m_updates, m_fourth;
    tApplianceFilesMap m_appliance;
};
UPD_DB_ENGINES(FetchReviewTest);

// The review after the fetch: a sound side with three pending and two retrieved files is marked
// incomplete (and fails in the result); one with no file pending stays sound; a complete side of
// the updates gets its installer files. A side the check marked is not fetched and keeps its
// status.
TEST_P(FetchReviewTest, TheReviewMarksASideShortOfFiles) {
    Plan(ePatchTypePackages, 10, {{1, FetchPlan{}}, {3, FetchPlan{2}}, {16, FetchPlan{}}});
    Plan(ePatchTypeUpdates, 10, {{1, FetchPlan{}}, {3, FetchPlan{}}, {16, FetchPlan{}}});
    ASSERT_NO_FATAL_FAILURE(Start());
    m_packages[Side(1)] = Pending(0);
    m_packages[Side(3)] = Pending(3);
    m_packages[Side(16)] = Pending(1, static_cast<int>(PATCH_STATUS_FILE_ERROR));
    m_updates[Side(1)] = Pending(2);
    m_updates[Side(3)] = Pending(0);
    m_updates[Side(16)] = Pending(1);
    EXPECT_EQ(Fetch(), 0u);

    EXPECT_EQ(m_packages[Side(1)].status, 0);
    EXPECT_EQ(m_packages[Side(3)].status, static_cast<int>(PATCH_STATUS_FETCH_INCOMPLETE));
    EXPECT_TRUE(
        m_log.Contains("There are [3] files needs to be retrieved but only [2] are processed, "
                       "marking Side [SP10_1010_R1:WinX64] as invalid"));
    EXPECT_EQ(m_packages[Side(16)].status, static_cast<int>(PATCH_STATUS_FILE_ERROR));
    EXPECT_EQ(m_calls.Count("get 1 16"), 0u) << "a side the check marked is not fetched";
    EXPECT_TRUE(
        m_log.Contains("Current Side [SP10_1010_R1:16] failed in checking incremental "
                       "files, skipping get file mode."));
    EXPECT_EQ(m_calls.Count("installer 2 1"), 1u);
    EXPECT_EQ(m_calls.Count("installer 2 3"), 0u) << "nothing retrieved, no installer files";

    const Result r = Reconcile();
    EXPECT_EQ(r.badP.count(Side(3)), 1u);
    EXPECT_EQ(r.okP.count(Side(3)), 0u);
    EXPECT_EQ(r.okU.count(Side(3)), 0u);
    EXPECT_EQ(r.okP.count(Side(1)), 1u);
    EXPECT_EQ(r.okU.count(Side(1)), 1u);
}

// A download job does not fetch the updates of a side whose media (packages) failed; a side
// without a packages entry keeps its updates. A copy job fetches them all.
TEST_P(FetchReviewTest, ADownloadJobSkipsTheUpdatesOfASideWhosePackagesFailed) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "download");
        m_plans.clear();
        m_calls.log.clear();
        Plan(ePatchTypePackages, 10, {{1, FetchPlan{}}, {3, FetchPlan{}}});
        Plan(ePatchTypeUpdates, 10, {{1, FetchPlan{}}, {3, FetchPlan{}}, {16, FetchPlan{}}});
        ASSERT_NO_FATAL_FAILURE(Start(copy));
        m_packages.clear();
        m_updates.clear();
        m_packages[Side(1)] = Pending(1, static_cast<int>(PATCH_STATUS_FILE_ERROR));
        m_packages[Side(3)] = Pending(1);
        for (int os : {1, 3, 16}) m_updates[Side(os)] = Pending(1);
        const std::string skipped =
            "DVD for current Side [SP10_1010_R1:Windows] is not valid, skipping get file for its "
            "Updates.";
        const size_t before = m_log.Count(skipped);
        EXPECT_EQ(Fetch(), 0u);
        EXPECT_EQ(m_calls.Count("get 2 1"), copy ? 1u : 0u);
        EXPECT_EQ(m_calls.Count("get 2 3"), 1u);
        EXPECT_EQ(m_calls.Count("get 2 16"), 1u) << "no packages entry: the updates are fetched";
        EXPECT_EQ(m_log.Count(skipped) - before, copy ? 0u : 1u);
        if (!copy) {
            // The updates skipped are short of their file: they fail, and so does the side.
            EXPECT_EQ(m_updates[Side(1)].status, static_cast<int>(PATCH_STATUS_FETCH_INCOMPLETE));
            const Result r = Reconcile();
            EXPECT_EQ(r.badU.count(Side(1)), 1u);
            EXPECT_EQ(r.okU.count(Side(1)), 0u);
            EXPECT_EQ(r.okU.count(Side(3)), 1u);
        }
    }
}

// The get-file pool's join gives up long before the work ends: the phase waits for the work, and
// the post-get work then runs for every side with what the work left.
TEST_P(FetchReviewTest, AJoinThatTimesOutStillRunsThePostGetWork) {
    m_policy.SetGetFileTPParams(retrievaltest::PoolParams(2, 1));
    Plan(ePatchTypePackages, 10, {{1, FetchPlan{-1, 0, 0, 300}}, {3, FetchPlan{-1, 0, 0, 300}}});
    ASSERT_NO_FATAL_FAILURE(Start());
    m_packages[Side(1)] = Pending(2);
    m_packages[Side(3)] = Pending(1);
    EXPECT_EQ(Fetch(), 0u);
    EXPECT_TRUE(m_log.Contains("Cannot join the threads with error code"));
    EXPECT_EQ(m_calls.Count("post 1 1"), 1u);
    EXPECT_EQ(m_calls.Count("post 1 3"), 1u);
    EXPECT_EQ(m_calls.retrievedAtPostGet["1 1"], 2u);
    EXPECT_EQ(m_calls.retrievedAtPostGet["1 3"], 1u);
    EXPECT_EQ(m_packages[Side(1)].status, 0);
}

// The post-get work of a packages side fails (a file it shares is not there): the side is
// marked, the later types are still fetched for every sound side, the fetch ends with the first
// failure, and nothing of the failed side succeeds in the result. A type whose setup fails ends
// the phase at once.
TEST_P(FetchReviewTest, AFailedSideLeavesTheLaterTypesToBeFetched) {
    Plan(ePatchTypePackages, 10,
         {{1, FetchPlan{-1, 0, PATCH_STATUS_FETCH_INCOMPLETE}}, {3, FetchPlan{}}});
    Plan(ePatchTypeCUPacks, 10, {{1, FetchPlan{}}, {3, FetchPlan{}}});
    Plan(ePatchTypeUpdates, 10, {{1, FetchPlan{}}, {3, FetchPlan{}}});
    ASSERT_NO_FATAL_FAILURE(Start());
    for (tRetrievalEntries* entries : {&m_packages, &m_cuPacks, &m_updates})
        for (int os : {1, 3}) (*entries)[Side(os)] = Pending(1);
    EXPECT_EQ(Fetch(), PATCH_STATUS_FETCH_INCOMPLETE);
    EXPECT_EQ(m_packages[Side(1)].status, static_cast<int>(PATCH_STATUS_FETCH_INCOMPLETE));
    EXPECT_EQ(m_calls.Count("get 3 1"), 1u) << "the maintenance releases were fetched";
    EXPECT_EQ(m_calls.Count("get 3 3"), 1u);
    EXPECT_EQ(m_calls.Count("get 2 3"), 1u) << "the updates were fetched";
    EXPECT_EQ(m_calls.Count("get 2 1"), 0u) << "but not those of the failed media";
    const Result r = Reconcile();
    for (const tSideFolderStructs* ok : {&r.okP, &r.okC, &r.okU}) {
        EXPECT_EQ(ok->count(Side(1)), 0u);
        EXPECT_EQ(ok->count(Side(3)), 1u);
    }
    for (const tSideFolderStructs* bad : {&r.badP, &r.badC, &r.badU})
        EXPECT_EQ(bad->count(Side(1)), 1u);

    // Without the central server's install folder no type can be fetched.
    Exec("DELETE FROM APP_ClientProp WHERE clientId = 2 AND attrName = 'Install Directory'");
    m_calls.log.clear();
    EXPECT_NE(Fetch(), 0u);
    EXPECT_TRUE(m_calls.log.empty());
}

}  // namespace
