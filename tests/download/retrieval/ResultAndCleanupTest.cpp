// The retrieval's result and clean-up around a stand-in component retrieval: the reconciliation of
// the six result maps, the old media added as sides to delete, the root files failing on a side
// that only the maintenance releases hold, the maintenance-release folders kept and queued for
// deletion (checked on disk once the retrieval has gone), the service-pack folders of a generated
// cache kept and queued around the one being fetched, and the installer-cache setting. On both
// engines (the data manager reads the database).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/media/CLocalMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"
#include "tests/support/TempDir.h"
#include "tools/samplecache/SampleCache.h"

namespace {

using namespace nPatchDownload;
namespace fs = std::filesystem;

// A retrieval of fixed sides whose root files fail with `rootStatus`; its local reader is the
// one given.
class StandIn : public IComponentsRetrieval {
  public:
    StandIn(std::set<tRetrievalSide> sides, QDInstallCommonUtils::IFolderStruct* local,
            uint32_t rootStatus)
        : m_sides(std::move(sides)), m_rootStatus(rootStatus) {
        m_readers.local = local;
    }
    uint32_t CheckFiles(const tRetrievalSide&, tGuardedPair<tFiles>, tGuardedPair<tFiles>, tFiles&,
                        tGuardedPair<uint64_t>, int*, tGuardedPair<std::set<std::string>>,
                        int*) override {
        return 0;
    }
    uint32_t GetFiles(const tRetrievalSide&, std::string&, uint64_t&, tFiles&, tGuardedPair<tFiles>,
                      tGuardedPair<uint64_t>, tGuardedPair<uint64_t>, tRetrievalEntries&,
                      tRetrievalEntries&, int*, bool) override {
        return 0;
    }
    uint32_t GetSeedFiles(IMediaAccess&, std::string&, std::string&) override { return 0; }
    std::set<tRetrievalSide> GetSides() override { return m_sides; }
    uint32_t GetInstallerFiles(const std::string&, IMediaAccess&, int) override { return 0; }
    uint32_t PostGetFileOperation(tRetrievalSide, tRetrievalEntries&) override { return 0; }
    const tComponentFolderStructs* GetFolderStructs() override { return &m_readers; }
    uint32_t PatchRootFiles(const tRetrievalSide&) override { return m_rootStatus; }
    uint32_t AdjustSucceededUpdates(tSideFolderStructs&) override { return 0; }

  private:
    std::set<tRetrievalSide> m_sides;
    uint32_t m_rootStatus;
    tComponentFolderStructs m_readers;
};

// The download job with its protected parts in reach.
class OpenJob : public CSoftwareDownloadJob {
  public:
    using CSoftwareDownloadJob::CSoftwareDownloadJob;
    using CSoftwareRetrieval::getLatestServicePackDownloaded;
    using CSoftwareRetrieval::getSupportedRetrievals;
    using CSoftwareRetrieval::processExistingCUs;
    void SetLocalMediaRoot(const std::string& root) { m_localMediaRoot = root; }
    const std::list<uint64_t>& SelectedUAs() const { return m_selectedUAs; }
    bool SelectedUAFlag() const { return m_selectedUAFlag; }
    tSideFolderStructs& MediaToRemove() { return m_mediaToRemove; }
    tSideFolderStructs& MediaToKeep() { return m_mediaToKeep; }
    std::vector<std::string>& FoldersToDelete() { return m_foldersToDelete; }
    std::map<int, int>& OSStatus() { return m_osStatus; }
    FullVersion ClosestLower() const { return m_closestLowerCUVersion; }
};

FullVersion Version(int sp, int cu = 0) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, sp);
    v.Set(FullVersion::eSPTransactionId, 1000 + sp);
    v.Set(FullVersion::eRevision, 1);
    v.Set(FullVersion::eUPNumber, cu);
    return v;
}

tRetrievalSide Side(int sp, int os, int cu = 0) {
    return tRetrievalSide{os, Version(sp, cu), {}};
}

// The side of a client whose report named its service pack alone ("ServicePack:9"): no
// transaction and no revision.
tRetrievalSide ReportedAlone(int sp, int os) {
    tRetrievalSide side = Side(sp, os);
    side.version.Set(FullVersion::eSPTransactionId, 0);
    side.version.Set(FullVersion::eRevision, 0);
    return side;
}

class ResultAndCleanupTest : public retrievaltest::RetrievalTest {
  protected:
    void SetUp() override {
        retrievaltest::RetrievalTest::SetUp();
        if (HasFatalFailure())
            return;
        CMediaConfiguration download;
        download.Reset(m_cache, m_cache + "/site", "", "", true);
        m_access =
            std::make_unique<CLocalMediaAccess>(m_cache + "/site", download, CMediaConfiguration());
        m_policy.SetJobKind(1);
        int status = 0;
        m_open = std::make_unique<OpenJob>(m_job, m_sink, *m_manager, m_policy, m_dependencies,
                                           m_checkPool, m_getPool, *m_access, tSoftwareJobRequest{},
                                           status);
    }
    void TearDown() override {
        m_open.reset();
        retrievaltest::RetrievalTest::TearDown();
    }

    // A reader of the local cache for a version (released by the test's `m_readers`).
    QDInstallCommonUtils::IFolderStruct* Reader(const FullVersion& version) {
        tFolderStructParam params;
        IComponentsRetrieval::fillInFolderStructParams(
            params, version, QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true),
            m_cache, "/");
        QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        EXPECT_EQ(IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_sink), 0u);
        m_readers.emplace_back(reader, DestroyFolderStructReader);
        return reader;
    }

    std::unique_ptr<CLocalMediaAccess> m_access;
    std::unique_ptr<OpenJob> m_open;
    std::vector<std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                                void (*)(QDInstallCommonUtils::IFolderStruct*)>>
        m_readers;
};

// The reconciliation across the types: a side both succeeded and failed leaves the succeeded
// map; one that only succeeded as packages also succeeds as updates; one that failed only as
// updates fails as packages and, through the failed packages, as maintenance releases; one that
// failed only as a maintenance release fails as updates but not as packages; a side of an OS
// the update tables do not know is dropped. The failed status of an OS wins over its successes.
// The update agents a job is told about (a copy is kept) change none of it.
TEST_P(ResultAndCleanupTest, TheResultMapsAreReconciled) {
    std::list<uint64_t> agents{6, 7, 6};
    m_open->setSelectedUADetails(agents, true);
    agents.clear();
    const tRetrievalSide both = Side(10, 1), onlyPackages = Side(10, 3),
                         failedUpdate = Side(10, 16), failedPack = Side(10, 2),
                         unknown = Side(10, 40);
    QDInstallCommonUtils::IFolderStruct* reader = Reader(Version(10));
    const std::set<tRetrievalSide> sides = {both, onlyPackages, failedUpdate, failedPack, unknown};
    for (ePatchTypeSupported type : {ePatchTypePackages, ePatchTypeCUPacks, ePatchTypeUpdates})
        m_open->getSupportedRetrievals(type)[Version(10)] =
            std::make_shared<StandIn>(sides, reader, 0);

    tRetrievalEntries packages, cuPacks, updates;
    packages[both].status = static_cast<int>(PATCH_STATUS_FILE_ERROR);
    packages[onlyPackages];
    packages[unknown];
    updates[both];
    updates[failedUpdate].status = static_cast<int>(PATCH_STATUS_FETCH_INCOMPLETE);
    cuPacks[failedPack].status = static_cast<int>(PATCH_STATUS_FILE_ERROR);
    cuPacks[onlyPackages];
    updates[failedPack];  // succeeded as updates, failed as a pack

    tSideFolderStructs okP, badP, okC, badC, okU, badU;
    std::map<std::string, tRetrievalEntry> named;
    ASSERT_EQ(m_open->GetRetrievalResult(packages, cuPacks, updates, okP, badP, okC, badC, okU,
                                         badU, named),
              0u);
    // The OS ids of a map's sides (all of service pack 10 here).
    auto keys = [](const tSideFolderStructs& m) {
        std::set<int> out;
        for (const auto& [side, r] : m) {
            out.insert(side.osId);
            EXPECT_NE(r, nullptr);
        }
        return out;
    };
    using S = std::set<int>;
    // The pack that failed stays succeeded as updates and, through them, as packages.
    EXPECT_EQ(keys(okP), (S{onlyPackages.osId, failedPack.osId}));
    EXPECT_EQ(keys(okU), (S{onlyPackages.osId, failedPack.osId}));
    EXPECT_EQ(keys(okC), (S{onlyPackages.osId}));
    EXPECT_EQ(keys(badP), (S{both.osId, failedUpdate.osId}));
    EXPECT_EQ(keys(badU), (S{both.osId, failedUpdate.osId, failedPack.osId}));
    // A failed package side goes to the failed updates first; only one already there goes on
    // to the failed packs.
    EXPECT_EQ(keys(badC), (S{failedUpdate.osId, failedPack.osId}));
    EXPECT_EQ(m_open->OSStatus()[1], static_cast<int>(PATCH_STATUS_FILE_ERROR));
    EXPECT_EQ(m_open->SelectedUAs(), (std::list<uint64_t>{6, 7, 6}));
    EXPECT_TRUE(m_open->SelectedUAFlag());

    // Old media become sides to delete, except one of CU 0 whose media equal a succeeded side.
    QDInstallCommonUtils::IFolderStruct* oldReader = Reader(Version(9));
    m_open->MediaToRemove()[Side(9, 1)] = oldReader;
    m_open->MediaToRemove()[Side(10, 3)] = oldReader;  // same media as a succeeded side, CU 0
    m_readers.back().release();                        // the retrieval owns it now
    m_open->AppendSidesToRemove(okP, badP, okC, badC, okU, badU);
    EXPECT_EQ(badP.count(Side(9, 1)), 1u);
    EXPECT_EQ(badC.count(Side(9, 1)), 1u);
    EXPECT_EQ(badU.count(Side(9, 1)), 1u);
    EXPECT_EQ(badP.count(Side(10, 3)), 0u);
    EXPECT_TRUE(m_log.Contains("Skipping deleting media ["));
}

// Root files failing on a side that only the maintenance releases hold move it to every failed
// map with the pack's reader, never a null one; success leaves the maps alone.
TEST_P(ResultAndCleanupTest, FailingRootFilesMoveASideWithItsReader) {
    QDInstallCommonUtils::IFolderStruct* reader = Reader(Version(10));
    const tRetrievalSide side = Side(10, 1);
    m_open->getSupportedRetrievals(ePatchTypeCUPacks)[Version(10)] =
        std::make_shared<StandIn>(std::set<tRetrievalSide>{side}, reader, PATCH_STATUS_FAILED);
    tSideFolderStructs okP{{side, reader}}, badP, okC{{side, reader}}, badC, okU, badU;
    EXPECT_EQ(m_open->DoRootFilesPatching(okP, okC, okU, badP, badC, badU), 0u);
    EXPECT_TRUE(okP.empty());
    EXPECT_TRUE(okC.empty());
    EXPECT_TRUE(okU.empty()) << "no null entry is made in the succeeded updates";
    for (const tSideFolderStructs* bad : {&badP, &badC, &badU}) {
        ASSERT_EQ(bad->count(side), 1u);
        EXPECT_EQ(bad->at(side), reader);
    }
    EXPECT_EQ(m_open->OSStatus()[1], static_cast<int>(PATCH_STATUS_FAILED));

    // With no succeeded packs the updates and their retrievals are worked on.
    m_open->getSupportedRetrievals(ePatchTypeUpdates)[Version(10)] =
        std::make_shared<StandIn>(std::set<tRetrievalSide>{side}, reader, 0);
    tSideFolderStructs okP2{{side, reader}}, okC2, okU2{{side, reader}}, badP2, badC2, badU2;
    EXPECT_EQ(m_open->DoRootFilesPatching(okP2, okC2, okU2, badP2, badC2, badU2), 0u);
    EXPECT_EQ(okU2.size(), 1u);
    EXPECT_TRUE(badU2.empty());
}

// Each retrieval patches the root files of its own sides: a side of service pack 10 is not
// failed by the retrieval of service pack 9, which does not serve it.
TEST_P(ResultAndCleanupTest, RootFilesOfAnotherVersionAreNotAFailure) {
    QDInstallCommonUtils::IFolderStruct* reader9 = Reader(Version(9));
    QDInstallCommonUtils::IFolderStruct* reader10 = Reader(Version(10));
    const tRetrievalSide old = Side(9, 1);
    const tRetrievalSide fetched = Side(10, 1);
    m_open->getSupportedRetrievals(ePatchTypeUpdates)[Version(9)] =
        std::make_shared<StandIn>(std::set<tRetrievalSide>{old}, reader9, PATCH_STATUS_FAILED);
    m_open->getSupportedRetrievals(ePatchTypeUpdates)[Version(10)] =
        std::make_shared<StandIn>(std::set<tRetrievalSide>{fetched}, reader10, 0);
    tSideFolderStructs okP{{fetched, reader10}}, okC, okU{{fetched, reader10}}, badP, badC, badU;
    EXPECT_EQ(m_open->DoRootFilesPatching(okP, okC, okU, badP, badC, badU), 0u);
    EXPECT_EQ(okP.count(fetched), 1u);
    EXPECT_EQ(okU.count(fetched), 1u);
    EXPECT_TRUE(badP.empty() && badC.empty() && badU.empty());
    EXPECT_EQ(m_open->OSStatus().count(1), 0u);
}

// Maintenance-release folders CU2, CU5 and CU9 of an OS: with candidate 5, CU2 is the closest
// lower one and CU2, CU9 and the root "Updates" folder go; with candidate 0, CU9 (the newest)
// stays and CU2, CU5 and "Updates" go. The folders go when the retrieval does.
TEST_P(ResultAndCleanupTest, MaintenanceReleaseFoldersKeptAndQueued) {
    struct Case {
        int candidate;
        std::set<std::string> gone;
        int closest;
    } cases[] = {{5, {"CU2", "CU9", "Updates"}, 2}, {0, {"CU2", "CU5", "Updates"}, 0}};
    m_policy.SetCallerType(CPolicyProvider::kCallerCleansUp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        QDInstallCommonUtils::IFolderStruct* reader = Reader(Version(10));
        const std::string root =
            reader->GetFolderPath(6, CPatchInstallCommon::GetUpdateOSNameFromID(1, false),
                                  FullVersion{_SPVersion(0)}, false);
        ASSERT_FALSE(root.empty());
        for (const char* folder : {"CU2", "CU5", "CU9", "Updates"})
            fs::create_directories(root + "/" + folder);
        int status = 0;
        auto job = std::make_unique<OpenJob>(m_job, m_sink, *m_manager, m_policy, m_dependencies,
                                             m_checkPool, m_getPool, *m_access,
                                             tSoftwareJobRequest{}, status);
        ASSERT_EQ(job->processExistingCUs(1, Version(10, c.candidate)), 0u);
        EXPECT_EQ(static_cast<int>(job->ClosestLower().Get(FullVersion::eUPNumber)), c.closest);
        // Each folder that goes has its verdict and reason, which the download command prints.
        std::set<std::string> told;
        for (const tMediaVerdict& verdict : job->GetMediaVerdicts()) {
            EXPECT_TRUE(verdict.removed) << verdict.folder;
            EXPECT_FALSE(verdict.reason.empty()) << verdict.folder;
            told.insert(fs::path(verdict.folder).filename().string());
        }
        EXPECT_EQ(told, c.gone);
        job.reset();
        for (const char* folder : {"CU2", "CU5", "CU9", "Updates"})
            EXPECT_EQ(fs::exists(root + "/" + folder), c.gone.count(folder) == 0) << folder;
        fs::remove_all(root);
    }
}

// The installed service packs are the media to keep, each with a reader of the local cache; a
// second pass finds the same side again and gives it a new reader, releasing the old one (the
// leak checker of the sanitizer build sees one that is lost).
TEST_P(ResultAndCleanupTest, TheInstalledServicePacksAreKept) {
    Cli("INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (6, 1, 16, 24, 1, 'Base', "
        "1, 1, 'SP24a_300_R4_CU3_55'); INSERT INTO APP_ClientProp (clientId, attrName, attrVal) "
        "VALUES (6, 'BinarySetID', '3')");
    tSideFolderStructs keep;
    std::unique_ptr<tSideFolderStructs, void (*)(tSideFolderStructs*)> release(
        &keep, [](tSideFolderStructs* map) {
            for (auto& [side, reader] : *map) DestroyFolderStructReader(reader);
        });
    tRetrievalSide installed;
    installed.osId = 3;
    installed.version = Version(24, 3);
    installed.version.Set(FullVersion::eSPMinor, 1);
    installed.version.Set(FullVersion::eSPTransactionId, 300);
    installed.version.Set(FullVersion::eRevision, 4);
    installed.version.Set(FullVersion::eUPTransactionId, 55);
    size_t first = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_FALSE(CSoftwareRetrieval::populateMediaToKeep(keep, m_cache, m_sink, *m_manager));
        ASSERT_EQ(keep.count(installed), 1u);
        EXPECT_NE(keep.at(installed), nullptr);
        if (pass == 0)
            first = keep.size();
        EXPECT_EQ(keep.size(), first) << "the same sides again";
    }
    EXPECT_TRUE(m_log.Contains("Adding side [SP24a_300_R4_CU3_55:"));
}

// A policy without the installer cache leaves its setting alone; with it the setting is removed,
// and a setting already gone is no failure.
TEST_P(ResultAndCleanupTest, TheInstallerCacheSetting) {
    ASSERT_EQ(QDPlatformInfo::setString("SoftwareCache", "sInstallerCachePath", "/tmp/ic"), 1);
    m_policy.SetUseInstallerCache(false);
    EXPECT_TRUE(m_open->DeleteInstallerCacheReg());
    std::string value;
    EXPECT_EQ(QDPlatformInfo::getString("SoftwareCache", "sInstallerCachePath", value), 1);
    m_policy.SetUseInstallerCache(true);
    EXPECT_TRUE(m_open->DeleteInstallerCacheReg());
    EXPECT_NE(QDPlatformInfo::getString("SoftwareCache", "sInstallerCachePath", value), 1);
    EXPECT_TRUE(m_open->DeleteInstallerCacheReg()) << "a missing value is not a failure";
}

// The service-pack folders of a generated cache (SP8 to SP12 of release 16, one OS) around the
// version fetched: the highest one below it is the previous one found. With the clean-up caller
// the others go (folders and sides), except the central server's, the latest (the version fetched
// when it is above the central server's, else the highest one found), the version fetched and one
// that clients still run. Entries that are no service-pack folders are passed over. The folders go
// when the retrieval does.
TEST_P(ResultAndCleanupTest, ServicePackFoldersAroundTheFetchedVersion) {
    SetOSTypesInfo();
    const std::string media = m_cache + "/QDMedia/11.0.0";
    std::map<int, FullVersion> sp;  // by major, as the generated folder names give them
    std::map<int, std::string> folder;
    auto generate = [&] {
        fs::remove_all(m_cache + "/QDMedia");
        samplecache::SampleOptions options;
        options.root = m_cache;
        options.kinds = {"16"};
        options.osIds = {1};
        options.spVersions = {8, 9, 10, 11, 12};
        options.updatesPerOS = 0;
        options.spUpdatesPerOS = 0;
        options.cuPacks = 0;
        options.filesPerUpdate = 1;
        options.fileSize = 16;
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
        for (const auto& unit : manifest.units) {
            int major = 0, txn = 0, rev = 0;
            if (unit.kind != "sp" ||
                std::sscanf(unit.name.c_str(), "SP%d_%d_R%d", &major, &txn, &rev) != 3)
                continue;
            FullVersion v = Version(major);
            v.Set(FullVersion::eSPTransactionId, txn);
            v.Set(FullVersion::eRevision, rev);
            sp[major] = v;
            folder[major] = unit.name;
        }
        ASSERT_EQ(sp.size(), 5u);
        fs::create_directories(media + "/SP7_12_X1");                   // no service-pack name
        testsupport::WriteFile(media + "/SP6_100_R1", "not a folder");  // a file
    };
    struct Case {
        const char* name;
        int fetched;
        int central;
        int caller;
        std::set<int> clientsRun;
        int previous;  // 0: none found
        std::set<int> gone;
        int alsoFetched = 0;  // another version the job fetches (0: none)
    } cases[] = {
        {"fetching above the central version",
         11,
         10,
         CPolicyProvider::kCallerCleansUp,
         {9},
         10,
         {8, 12}},
        {"fetching below the central version",
         9,
         11,
         CPolicyProvider::kCallerCleansUp,
         {},
         8,
         {8, 10}},
        {"nothing below the fetched version",
         8,
         10,
         CPolicyProvider::kCallerCleansUp,
         {},
         0,
         {9, 11}},
        {"a version the job also fetches stays",
         11,
         10,
         CPolicyProvider::kCallerCleansUp,
         {9},
         10,
         {8},
         12},
        {"another caller deletes nothing",
         11,
         10,
         CPolicyProvider::kCallerInstallsUpdates,
         {},
         10,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(generate());
        m_log.Clear();
        m_policy.SetCallerType(c.caller);
        m_policy.SetHavrelSP(sp[c.central]);
        int status = 0;
        auto job = std::make_unique<OpenJob>(m_job, m_sink, *m_manager, m_policy, m_dependencies,
                                             m_checkPool, m_getPool, *m_access,
                                             tSoftwareJobRequest{}, status);
        job->SetLocalMediaRoot(media);
        if (c.alsoFetched != 0)
            job->getSupportedRetrievals(ePatchTypePackages)[sp[c.alsoFetched]] =
                std::make_shared<StandIn>(std::set<tRetrievalSide>{}, Reader(sp[c.alsoFetched]), 0);
        for (int major : c.clientsRun) {
            job->MediaToKeep()[tRetrievalSide{1, sp[major], {}}] = Reader(sp[major]);
            m_readers.back().release();  // the retrieval owns it now
        }
        FullVersion found = Version(99);
        EXPECT_EQ(job->getLatestServicePackDownloaded(sp[c.fetched], found), c.previous != 0);
        EXPECT_EQ(found.Get(FullVersion::eSPMajor), c.previous != 0 ? c.previous : 99);
        if (c.previous != 0) {
            EXPECT_EQ(found.Compare(sp[c.previous], FullVersion::eCompareSPTransaction), 0);
            EXPECT_TRUE(m_log.Contains("Found previous Feature Release version ["));
        } else {
            EXPECT_TRUE(m_log.Contains("No previous Feature Release found."));
        }
        std::set<int> queued;
        for (const auto& [side, reader] : job->MediaToRemove()) {
            EXPECT_EQ(side.osId, 1);
            EXPECT_NE(reader, nullptr);
            queued.insert(static_cast<int>(side.version.Get(FullVersion::eSPMajor)));
        }
        EXPECT_EQ(queued, c.gone);
        EXPECT_EQ(m_log.Contains("Since it has clients installed in the current release"),
                  !c.clientsRun.empty());
        job.reset();
        for (const auto& [major, name] : folder)
            EXPECT_EQ(fs::exists(media + "/" + name), c.gone.count(major) == 0) << name;
        EXPECT_TRUE(fs::is_directory(media + "/SP7_12_X1"));
        EXPECT_TRUE(fs::is_regular_file(media + "/SP6_100_R1"));
    }

    // No local media root, one that does not exist (an empty walk) and one that cannot be walked
    // (a file): nothing found, nothing queued.
    const std::string file = m_cache + "/not-a-folder";
    testsupport::WriteFile(file, "x");
    struct Root {
        std::string path;
        std::string line;
    } roots[] = {{"", "Local media root is empty."},
                 {m_cache + "/no-such-folder", "No previous Feature Release found."},
                 {file, "Cannot walk through [" + file + "] with return ["}};
    for (const Root& root : roots) {
        SCOPED_TRACE(root.path);
        m_log.Clear();
        m_policy.SetCallerType(CPolicyProvider::kCallerCleansUp);
        m_open->SetLocalMediaRoot(root.path);
        FullVersion found = Version(99);
        EXPECT_FALSE(m_open->getLatestServicePackDownloaded(sp[11], found));
        EXPECT_EQ(found.Get(FullVersion::eSPMajor), 99);
        EXPECT_TRUE(m_open->MediaToRemove().empty());
        EXPECT_EQ(m_open->FoldersToDelete().size(), 0u);
        EXPECT_TRUE(m_log.Contains(root.line));
    }
}

// Whether a service pack in the cache may stay: one at or above the central server's own version
// stays without a look at the clients; below it, only a client of the same service pack (and, for
// the full compare, not of a newer maintenance release) keeps it, and its OS is noted. A client
// that reported its service pack alone runs the folder of that service pack, whatever its
// transaction and revision.
TEST(ServicePackAllowed, ByTheCentralVersionAndTheInstalledSides) {
    const FullVersion central = Version(10);
    struct Case {
        const char* name;
        FullVersion version;
        std::set<int> installedSPs;  // one side of OS 3 per service pack
        int installedCU;
        int kind;
        bool allowed;
        bool osNoted;
        bool reportedAlone = false;  // the sides name no transaction and no revision
    } cases[] = {
        {"a client that reported the pack alone",
         Version(9),
         {9},
         0,
         FullVersion::eCompareSPTransaction,
         true,
         true,
         true},
        {"a client that reported another pack alone",
         Version(8),
         {9},
         0,
         FullVersion::eCompareSPTransaction,
         false,
         false,
         true},
        {"equal to the central version", Version(10), {}, 0, FullVersion::eCompareAll, true, false},
        {"above the central version", Version(11), {}, 0, FullVersion::eCompareAll, true, false},
        {"a client of the same pack", Version(9), {9}, 0, FullVersion::eCompareAll, true, true},
        {"a client of a newer release of it",
         Version(9),
         {9},
         3,
         FullVersion::eCompareAll,
         false,
         false},
        {"same pack, other compare",
         Version(9),
         {9},
         3,
         FullVersion::eCompareSPTransaction,
         true,
         true},
        {"no client of it", Version(8), {9}, 0, FullVersion::eCompareSPTransaction, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tSideFolderStructs installed;
        for (int sp : c.installedSPs)
            installed[c.reportedAlone ? ReportedAlone(sp, 3) : Side(sp, 3, c.installedCU)] =
                nullptr;
        std::set<int> osIds;
        EXPECT_EQ(CSoftwareRetrieval::IsSPAllowed(c.version, installed, osIds, c.kind, central),
                  c.allowed);
        EXPECT_EQ(osIds.count(3) == 1, c.osNoted);
    }

    // A candidate takes the transaction and revision of the first client of its service pack
    // that names them: one that reported the service pack alone has none to give.
    FullVersion candidate;
    candidate.Set(FullVersion::eRelease, 11);
    candidate.Set(FullVersion::eBuild, 80);
    candidate.Set(FullVersion::eSPMajor, 9);
    tSideFolderStructs installed{{ReportedAlone(9, 1), nullptr}, {Side(9, 3), nullptr}};
    ASSERT_EQ(installed.begin()->first.osId, 1);
    EXPECT_TRUE(CSoftwareRetrieval::GetLatestInstalledDVDForSP(candidate, installed));
    EXPECT_EQ(candidate.Get(FullVersion::eSPTransactionId), 1009);
    EXPECT_EQ(candidate.Get(FullVersion::eRevision), 1);
    FullVersion other = Version(8);
    EXPECT_FALSE(CSoftwareRetrieval::GetLatestInstalledDVDForSP(other, installed));
    EXPECT_EQ(other.Get(FullVersion::eSPTransactionId), 1008);
}

UPD_DB_ENGINES(ResultAndCleanupTest);

}  // namespace
