// The sync-up driver on both engines: which remote caches a run selects, and which sides of a
// cache a sync run hands to a work item, over install media from the sample generator in the
// central cache and stored content configurations. No remote cache answers here: the cases look
// at the decisions (the run's log lines, the caller's status records and texts, the rows written),
// and a work item that is made fails at once against a closed port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/packages/QDPackageCache.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/support/Process.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

constexpr int kCache = 6;  // the fixture's remote cache: client cache6, agent row 2
constexpr int kCacheRow = 2;
constexpr uint64_t kJob = 77;  // the fixture's job
constexpr int kInSync = 0x44000040;

class SyncupDriverTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        QDPackageCache::clearCachedXML(true, true);
        ASSERT_TRUE(QDPlatformInfo::setNumber("Base", "nTrelloxId", 2u));
        // Nothing answers on port 1: the central server's and the caches' sessions fail at once.
        Exec("UPDATE APP_Client SET net_hostname = '127.0.0.1', qddPort = 1");
        // The central server runs 11.0 SP24 (transaction 100, revision 7); its cache holds that
        // service pack for WinX64 (OS 3) and not for linux-x8664 (OS 16).
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (2, 1, 16, 24, 0, "
            "'Base', 1, 1, 'SP24_100_R7')");
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 9, "
            "16)");
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40)");
        Exec(
            "INSERT INTO simPackage (id, Name, DisplayName, Rank) VALUES (3, 'MediaAgent', "
            "'Media Agent', 4), (4, 'Console', 'Console', 5), (5, 'Docs', 'Docs', 6)");
        samplemedia::SampleMediaManifest manifest;
        std::string error;
        ASSERT_TRUE(samplemedia::WriteSampleMedia(
            home().str() + "/SoftwareCache/QDMedia/11.0.0/SP24_100_R7", {}, manifest, error))
            << error;
    }
    void TearDown() override {
        QDPackageCache::clearCachedXML(true, true);
        CatalogueTest::TearDown();
    }

    // Stores the cache's content configuration: (release, OS, selection kind, package list).
    void Store(const std::vector<std::tuple<int, int, int, std::string>>& entries) {
        PatchUAContentConfigs configs;
        for (const auto& [rel, os, kind, pkgs] : entries) {
            PatchUAContentConfig e;
            e.SetInt(PatchUAContentConfig::kUAClientId, kCache);
            e.SetInt(PatchUAContentConfig::kRelId, rel);
            e.SetInt(PatchUAContentConfig::kOsId, os);
            e.SetInt(PatchUAContentConfig::kSyncPackages, kind);
            if (!pkgs.empty())
                e.SetString(PatchUAContentConfig::kPkgList, pkgs);
            configs.AppendObject(PatchUAContentConfigs::kConfigs, e);
        }
        ASSERT_TRUE(setPatchUAContent(configs, 1));
    }

    // The remote cache holds SP24 for `osId`, as the baseline that found it in step recorded it:
    // the side's row and the cache's state (MATCH_BASELINE).
    void CacheHolds(int osId) {
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (6, 16, " +
            std::to_string(osId) + ", '24', 1, 40)");
        Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE clientId = 6");
    }

    struct Outcome {
        bool result = false;
        std::string failed, missing;
    };
    Outcome Run(int32_t agentId, bool sync, std::list<uint64_t> selection = {},
                bool selectOnly = false, std::list<uint64_t>* failedClients = nullptr,
                AkamaiDownloadMap* cdn = nullptr, std::list<UAStatus*>* statuses = nullptr,
                SyncUpCallerType caller = SyncUpCaller_Own) {
        Outcome o;
        o.result = SyncupUpdateAgents(agentId, o.failed, o.missing, m_job, sync, SYNC_UPDATES,
                                      false, selectOnly, selection, failedClients, cdn, true,
                                      statuses, caller, "", nullptr, nullptr);
        return o;
    }

    int64_t InSyncWithHV(int clientId) {
        return QueryInt("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = " +
                        std::to_string(clientId));
    }

    uint64_t m_job = kJob;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(SyncupDriverTest);

// A baseline run selects the caches one by one; each case says why cache6 is passed over (or
// not), and a cache passed over leaves the result as it was.
TEST_P(SyncupDriverTest, BaselineSelectionOfTheCaches) {
    const std::string added = "Added RC for finding baseline on software cache [cache6]";
    struct Case {
        const char* name;
        const char* sql;   // the change to the fixture, or null
        const char* undo;  // what puts it back
        int32_t agentId;
        bool selectOnly;
        std::list<uint64_t> selection;
        bool inCdnMap;
        bool inSyncInJob;
        const char* line;  // the log line of the decision
        bool itemMade;
    } cases[] = {
        {"disabled",
         "UPDATE PatchUpdateAgentInfo SET isEnabled = 0 WHERE clientId = 6",
         "UPDATE PatchUpdateAgentInfo SET isEnabled = 1 WHERE clientId = 6",
         0,
         false,
         {},
         false,
         false,
         "Remote cache clientName [cache6] with clientid [6] is disabled. SyncUp not opted for it.",
         false},
        {"deconfigured, named by its row",
         "UPDATE PatchUpdateAgentInfo SET isEnabled = 1 WHERE id = 3",
         "UPDATE PatchUpdateAgentInfo SET isEnabled = 0 WHERE id = 3",
         3,
         false,
         {},
         false,
         false,
         "Software Cache [cache7] is a deconfigured client, skipping syncup.",
         false},
        {"not selected",
         nullptr,
         nullptr,
         0,
         true,
         {7},
         false,
         false,
         "Update Agent [cache6] with clientId [6] is not selected for the syncup. Skipping..",
         false},
        {"in the content-delivery map",
         nullptr,
         nullptr,
         0,
         false,
         {},
         true,
         false,
         "Software Cache [cache6] is a being downloaded using akamai download, skipping it.",
         false},
        {"in sync in this job",
         nullptr,
         nullptr,
         0,
         false,
         {},
         false,
         true,
         "Remote cache clientName [cache6] with clientid [6] is already in sync. continuing.",
         false},
        {"selected",
         nullptr,
         nullptr,
         kCacheRow,
         true,
         {6},
         false,
         false,
         "Update Agent [cache6] with clientId [6] is selected for the syncup",
         true},
        {"only the central row",
         "DELETE FROM PatchUpdateAgentInfo WHERE clientId <> 2",
         nullptr,
         0,
         false,
         {},
         false,
         false,
         nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++m_job;  // each case a job of its own
        if (c.sql != nullptr)
            Exec(c.sql);
        if (c.inSyncInJob) {
            nPatchDownload::CPatchDebug sink;
            int status = 0;
            nPatchDownload::CPatchDataManagerHV manager(sink, status);
            int inSync = kInSync, flag = 1;
            const uint32_t rc =
                manager.SetRCSyncStatus(static_cast<int>(m_job), kCache, &inSync, &flag);
            ASSERT_TRUE(rc == 0 || rc == 100) << rc;  // 100: a new entry
        }
        AkamaiDownloadMap cdn;
        if (c.inCdnMap)
            cdn[kCache] = 1;
        std::list<uint64_t> failedClients;
        const Outcome o = Run(c.agentId, false, c.selection, c.selectOnly, &failedClients, &cdn);
        if (c.line != nullptr) {
            EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
        }
        EXPECT_EQ(m_log.Contains(added), c.itemMade);
        if (c.itemMade) {
            // Nothing answers: the item fails, and the run reports it.
            EXPECT_TRUE(m_log.Contains("Using Classic sync way for RC [cache6]"));
            EXPECT_FALSE(o.result);
            EXPECT_EQ(o.failed, "cache6");
            EXPECT_EQ(failedClients, std::list<uint64_t>{kCache});
        } else {
            EXPECT_TRUE(o.result);
            EXPECT_EQ(o.failed, "");
            EXPECT_TRUE(failedClients.empty());
        }
        EXPECT_EQ(cdn.size(), c.inCdnMap ? 1u : 0u) << "a classic cache is not handed over";
        EXPECT_EQ(o.missing, "");
        EXPECT_FALSE(m_log.Contains("Setting Auto-Sync to enable"));
        if (c.undo != nullptr)
            Exec(c.undo);
        m_log.Clear();
    }
}

// A cache whose clients download by themselves is asked to download from the content delivery
// network only at 11.0 feature release 22 or later; otherwise, and when the request fails (nothing
// answers here), it stays on the classic way.
TEST_P(SyncupDriverTest, ContentDeliveryOnlyFromFeatureRelease22) {
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, "
        "'ForceClientSideDownload', '1')");
    struct Case {
        const char* spText;  // the cache's installed service pack, or null for none
        const char* line;
    } cases[] = {
        {nullptr,
         "Cannot to get client version installed on remote cache [cache6]. Using Classic Sync"},
        {"SP21_100_R7",
         "RC Sync is not applicable using Akamai Download for clients below FR22, Using Classic "
         "Sync for client [cache6]"},
        {"SP22_100_R7",
         "Failed to send akamai download request to RC [cache6], falling back to Classic sync"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spText != nullptr ? c.spText : "no version");
        ++m_job;  // a job of its own: the job's recorded way is not asked again
        Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 6");
        if (c.spText != nullptr) {
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (6, 1, 16, " +
                std::string(c.spText).substr(2, 2) + ", 0, 'Base', 1, 1, '" + c.spText + "')");
        }
        AkamaiDownloadMap cdn;
        const Outcome o = Run(kCacheRow, false, {}, false, nullptr, &cdn);
        EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
        EXPECT_TRUE(m_log.Contains("Using Classic sync way for RC [cache6]"));
        EXPECT_TRUE(cdn.empty());
        EXPECT_EQ(o.failed, "cache6");
        m_log.Clear();
    }
}

// A sync run over a configuration whose every side is decided without a work item: valid on the
// cache, missing in the central cache, not configured, or of a release synced another way. The
// cache ends in sync, and the caller's status records say why for each side.
TEST_P(SyncupDriverTest, SyncRunDecidesEachSide) {
    // OS 3 with the listed package 6; OS 16 with listed packages; OS 1 with all packages; OS 2
    // with no packages; an entry of release 15.
    Store({{16, 3, 3, "6,"}, {16, 16, 3, "6,"}, {16, 1, 1, ""}, {16, 2, 2, "5,"}, {15, 3, 1, ""}});
    CacheHolds(3);
    // SP23 (older than the central server's SP24) is configured for OS 3 only.
    Exec(
        "INSERT INTO PatchRCConfiguredSP (uaClientId, ReleaseId, OSId, SPMajor, SPMinor, "
        "TransactionId, RevisionId, Build, FriendlyName, UPNumber, UPTransactionId, UPName) VALUES "
        "(6, 16, 3, 23, 0, 90, 2, 80, 'SP23', 0, 0, '')");
    const _SPVersion sp24(24, 0, 100, 7), sp23(23, 0, 90, 2);
    auto side = [](int os, const _SPVersion& sp) {
        _SPVersion withRelease = sp;
        withRelease.setReleaseVersion(11);  // 11.0 build 80, as the central server's
        withRelease.setBuildNumber(80);
        return UASideStatus{UASyncStatus_Running, 16, os, FullVersion(withRelease)};
    };
    UAStatus status;
    status.clientId = kCache;
    status.sideStatuses = {side(3, sp24), side(16, sp24), side(16, sp23), side(1, sp24)};
    std::list<UAStatus*> statuses{&status};

    const Outcome o = Run(0, true, {}, false, nullptr, nullptr, &statuses);
    const std::string unix = GetOSNameFromId(16);
    EXPECT_TRUE(m_log.Contains("Setting Auto-Sync to enable because the SyncUp Flag is true"));
    EXPECT_TRUE(m_log.Contains("Side [SP24_100_R7:3] Client [6] is valid, skipping syncup."));
    EXPECT_TRUE(m_log.Contains(
        "Side [SP24_100_R7:16] is invalid on HV, skipping syncup for the side for client [6]."));
    EXPECT_TRUE(
        m_log.Contains("Side [SP23_90_R2:16] Client [6] is not supported, skipping syncup."));
    EXPECT_TRUE(m_log.Contains(
        "Side [SP24_100_R7:3] Rel[15] Client [6] is skipped, as 10.0 and lower releases syncup is "
        "not supported, please use Havrel cache instead."));
    EXPECT_TRUE(
        m_log.Contains("Package list for OSId [2] is empty skipping syncup for client [6]"));
    EXPECT_FALSE(m_log.Contains("Added side ["));
    // OS 1 (all packages) is missing in the central cache too, but only listed packages are
    // reported missing.
    EXPECT_TRUE(m_log.Contains(
        "Side [SP24_100_R7:1] is invalid on HV, skipping syncup for the side for client [6]."));
    // SP23 is configured for OS 3 but not held centrally; the upgrade entry of the cache's
    // release-15 client (binary set 7, OS 22) lists packages too.
    EXPECT_EQ(o.missing, "cache6 [SP23: " + std::string(GetOSNameFromId(3)) +
                             "], cache6 [SP24: " + unix + ", " + GetOSNameFromId(22) + "]");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.failed, "");

    EXPECT_EQ(status.sideStatuses[0].status, UASyncStatus_Done);
    EXPECT_EQ(status.sideStatuses[1].status, UASyncStatus_Failed);
    EXPECT_EQ(status.sideStatuses[2].status, UASyncStatus_Failed);
    EXPECT_EQ(status.sideStatuses[3].status, UASyncStatus_Failed);
    // In step: the row and the job's status say so.
    EXPECT_EQ(InSyncWithHV(kCache), 1);
    nPatchDownload::CPatchDebug sink;
    int rc = 0;
    nPatchDownload::CPatchDataManagerHV manager(sink, rc);
    int jobStatus = 0, flag = 0;
    ASSERT_EQ(manager.GetRCSyncStatus(static_cast<int>(kJob), kCache, jobStatus, flag), 0u);
    EXPECT_EQ(jobStatus, kInSync);
    EXPECT_EQ(flag, 1);
}

// A side the central cache holds and the remote cache lacks is handed to a work item; with
// nothing answering, the item fails and the cache is left out of step.
TEST_P(SyncupDriverTest, SyncRunHandsAMissingSideToAWorkItem) {
    Store({{16, 3, 1, ""}});
    const Outcome o = Run(kCacheRow, true);
    EXPECT_TRUE(
        m_log.Contains("Side [SP24_100_R7:3] Client [6] is invalid, proceeding for syncup."));
    EXPECT_TRUE(
        m_log.Contains("Added side [SP24_100_R7:3] for Syncing up software cache on  [cache6]"));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.failed.rfind("cache6[", 0), 0u) << o.failed;
    EXPECT_EQ(InSyncWithHV(kCache), 2);
}

// The side rows of a cache say what it holds; once a baseline found the cache below the baseline
// they cannot say which side lacks files, and once the cache's state is not compared (its last
// baseline failed or compared nothing) they may be out of date: either way every side it holds
// is synced. Only a cache in step (or above the baseline) skips them.
TEST_P(SyncupDriverTest, ACacheBelowTheBaselineIsSyncedOnEverySideItHolds) {
    Store({{16, 3, 1, ""}});
    const std::string below =
        "Side [SP24_100_R7:3] Client [6] is held, but the cache is below the baseline: "
        "proceeding for syncup.";
    const std::string notCompared =
        "Side [SP24_100_R7:3] Client [6] is held, but the cache's state is not compared: "
        "proceeding for syncup.";
    const std::string added =
        "Added side [SP24_100_R7:3] for Syncing up software cache on  [cache6]";
    for (const int recorded : {1, 4, 0, 2}) {
        SCOPED_TRACE(recorded);
        ++m_job;
        // A sync item clears the side's row before it asks: each run starts from the row.
        Exec("DELETE FROM PatchMultiCache WHERE ClientId = 6");
        CacheHolds(3);
        Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = " + std::to_string(recorded) +
             " WHERE clientId = 6");
        Run(kCacheRow, true);
        const bool synced = recorded == 2 || recorded == 0;
        EXPECT_EQ(m_log.Contains(below), recorded == 2);
        EXPECT_EQ(m_log.Contains(notCompared), recorded == 0);
        EXPECT_EQ(m_log.Contains(added), synced);
        EXPECT_EQ(m_log.Contains("Side [SP24_100_R7:3] Client [6] is valid, skipping syncup."),
                  !synced);
        m_log.Clear();
    }
}

// A cache the caller reports failed is not synced: the result is 0 and every status entry of
// the cache says failed.
TEST_P(SyncupDriverTest, ACacheReportedFailedIsNotSynced) {
    UAStatus status;
    status.clientId = kCache;
    status.sideStatuses.resize(2);
    status.applianceStatuses.resize(1);
    std::list<UAStatus*> statuses{&status};
    std::list<uint64_t> failed{kCache};
    const Outcome o = Run(0, true, {}, false, &failed, nullptr, &statuses);
    EXPECT_FALSE(o.result);
    EXPECT_FALSE(m_log.Contains("Setting Auto-Sync to enable"));
    for (const UASideStatus& s : status.sideStatuses) {
        EXPECT_EQ(s.status, UASyncStatus_Failed);
    }
    EXPECT_EQ(status.applianceStatuses[0].status, UASyncStatus_Failed);
    EXPECT_EQ(InSyncWithHV(kCache), 2) << "reported not in sync";
}

// Additional media are synced on a run of the driver's own when the switch is on, never on
// behalf of a push install.
TEST_P(SyncupDriverTest, AdditionalMediaOnlyOnARunOfItsOwn) {
    Store({{16, 3, 3, "6,"}});
    CacheHolds(3);
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableQDAdditionalSyncMedia", 1u));
    const std::string line = "Additional media will be synced for the client [6]";
    Run(0, true, {}, false, nullptr, nullptr, nullptr, SyncUpCaller_PushInstall);
    EXPECT_TRUE(m_log.Contains("Syncing of addtional media to remote caches is enabled"));
    EXPECT_FALSE(m_log.Contains(line));
    m_log.Clear();
    ++m_job;  // the first run left the cache in sync in its job
    Run(0, true);
    EXPECT_TRUE(m_log.Contains(line));
    EXPECT_TRUE(
        m_log.Contains("Added Additional media for Syncing up software cache on  [cache6]"));
}

// On behalf of a push install only what the caller's status record lists is synced: no side
// or appliance media without an entry; with appliance entries, the OSes the cache lacks.
TEST_P(SyncupDriverTest, PushInstallSyncsOnlyWhatTheCallerLists) {
    Store({{16, 3, 1, ""}});
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'rhel-8.6', 0), (6, 'Windows Server 2019', 2)");
    Exec(
        "INSERT INTO patchApplianceOS (clientId, type, name, bExistInCache) VALUES (6, 2, "
        "'Windows Server 2019', 1)");
    UAStatus status;
    status.clientId = kCache;
    std::list<UAStatus*> statuses{&status};
    const Outcome none =
        Run(0, true, {}, false, nullptr, nullptr, &statuses, SyncUpCaller_PushInstall);
    EXPECT_TRUE(
        m_log.Contains("Appliance cache sync is not required for synced by push install for the "
                       "client [6], skipping it."));
    EXPECT_TRUE(m_log.Contains(
        "Side [SP24_100_R7:3] Client [6] is not required for push update, skipping syncup."));
    EXPECT_FALSE(m_log.Contains("Added side ["));
    EXPECT_FALSE(m_log.Contains("Added appliance media"));
    // The push install needs nothing of the cache: what it needs is in step.
    EXPECT_TRUE(none.result);
    EXPECT_EQ(InSyncWithHV(kCache), 1);

    m_log.Clear();
    ++m_job;
    auto appliance = [](int type, const char* name) {
        UAApplianceOSSideStatus s;
        s.status = UASyncStatus_Running;
        s.osInfo.SetInt(UpdatePatches::QDApplianceOSInfo::kType, type);
        s.osInfo.SetString(UpdatePatches::QDApplianceOSInfo::kName, name);
        return s;
    };
    status.applianceStatuses = {appliance(0, "rhel-8.6"), appliance(2, "Windows Server 2019")};
    Run(0, true, {}, false, nullptr, nullptr, &statuses, SyncUpCaller_PushInstall);
    EXPECT_TRUE(m_log.Contains("Appliance cache will be synced for the client [6]"));
    EXPECT_TRUE(
        m_log.Contains("Appliance cache for os [Windows Server 2019] is valid will be skipped for "
                       "the client [6]"));
    EXPECT_TRUE(m_log.Contains(
        "Appliance cache for os [rhel-8.6] is invalid will be synced for the client [6]"));
    EXPECT_TRUE(m_log.Contains("Added appliance media for Syncing up software cache on  [cache6]"));
    EXPECT_EQ(status.applianceStatuses[1].status, UASyncStatus_Done);
}

// A sync run that compares nothing of a cache (its sides are of a release not synced to remote
// caches, or ones the central cache does not hold) fails it with why (each reason once, in the
// order met) and records its state as unknown: neither in step (as an earlier run left it) nor
// below the baseline.
TEST_P(SyncupDriverTest, ASyncThatComparesNothingRecordsTheCacheNotCompared) {
    struct Case {
        std::vector<std::tuple<int, int, int, std::string>> entries;
        std::string note;  // one of the reasons (the cache's release-15 client adds its own)
    };
    const std::vector<Case> cases = {
        // No package of the central release; all packages of release 15.
        {{{16, 3, 0, ""}, {15, 3, 1, ""}},
         "release 15 is not synced to remote caches (its clients are served by the central "
         "cache)"},
        {{{16, 16, 1, ""}}, "the central cache does not hold SP24_100_R7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ++m_job;
        Store(c.entries);
        Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE clientId = 6");
        SyncupReport report;
        std::string failed, missing;
        const bool result = SyncupUpdateAgentsWithReport(
            report, kCacheRow, failed, missing, m_job, true, SYNC_UPDATES, false, {}, nullptr,
            nullptr, nullptr, SyncUpCaller_Own, "", nullptr, nullptr);
        EXPECT_FALSE(result);
        EXPECT_EQ(failed, "cache6");
        EXPECT_FALSE(m_log.Contains("Added side ["));
        ASSERT_EQ(report.size(), 1u);
        EXPECT_TRUE(report[0].failed);
        ASSERT_EQ(report[0].reasons.size(), 1u);
        const std::string& reason = report[0].reasons[0];
        EXPECT_EQ(reason.rfind("nothing compared: ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.note), std::string::npos) << reason;
        EXPECT_TRUE(
            m_log.Contains("Nothing to sync or compare for software cache [cache6]: " + reason));
        EXPECT_EQ(InSyncWithHV(kCache), 0);
        nPatchDownload::CPatchDebug sink;
        int rc = 0;
        nPatchDownload::CPatchDataManagerHV manager(sink, rc);
        int jobStatus = 0, flag = 0;
        ASSERT_EQ(manager.GetRCSyncStatus(static_cast<int>(m_job), kCache, jobStatus, flag), 0u);
        EXPECT_NE(jobStatus, kInSync);
        m_log.Clear();
    }
}

// Set-up failures end the run before any cache is read.
TEST_P(SyncupDriverTest, SetUpFailuresEndTheRun) {
    Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 2");
    EXPECT_FALSE(Run(0, false).result);
    EXPECT_TRUE(m_log.Contains("Failed to get Havrel installed Version with error code ["));
    Exec("DELETE FROM VtGlobalParam WHERE name = 'Patch Directory'");
    EXPECT_FALSE(Run(0, false).result);
    EXPECT_TRUE(m_log.Contains("getHavrelPatchDirectory failed !!!"));
    EXPECT_FALSE(m_log.Contains("Setting Auto-Sync"));
}

// The update server's ways in: the in-sync state of the cache of a client (by its client id, a
// baseline run of its agent row) and the sync of every cache.
TEST_P(SyncupDriverTest, TheServerEntriesRunTheDriver) {
    CQDPatchesUpdateDBServer server;
    EXPECT_FALSE(server.ComputeStatusForUA(5)) << "client 5 holds no cache";
    EXPECT_TRUE(m_log.Contains("Client [5] holds no software cache"));
    EXPECT_FALSE(server.ComputeStatusForUA(kCache)) << "nothing answers";
    EXPECT_TRUE(m_log.Contains("Added RC for finding baseline on software cache [cache6]"));
    EXPECT_TRUE(m_log.Contains("Failed to get remote cache info for cache6"));

    m_log.Clear();
    Store({{16, 3, 3, "6,"}, {16, 16, 3, "6,"}});
    CacheHolds(3);
    std::string failed, missing;
    EXPECT_TRUE(SyncCacheAndUA(failed, missing));
    EXPECT_EQ(failed, "");
    EXPECT_EQ(missing, "cache6 [SP24: " + std::string(GetOSNameFromId(16)) + "]");
    EXPECT_EQ(InSyncWithHV(kCache), 1);
}

}  // namespace

// What an earlier run left in the job sync statuses passes a cache over only within the same
// job. Runs without a job (job 0, or the fixed id of the in-sync question) start clean: a cache
// recorded in sync by an earlier such run is asked again, and the report says which way it went.
TEST_P(SyncupDriverTest, OnlyARunOfTheSameJobPassesOverACacheInSync) {
    const std::string skipped =
        "Remote cache clientName [cache6] with clientid [6] is already in sync. continuing.";
    const std::string added = "Added RC for finding baseline on software cache [cache6]";
    for (const uint64_t job : {uint64_t{0}, kSyncupNoJobId, uint64_t{90}}) {
        SCOPED_TRACE(static_cast<int64_t>(job));
        nPatchDownload::CPatchDebug sink;
        int status = 0;
        nPatchDownload::CPatchDataManagerHV manager(sink, status);
        int inSync = kInSync, flag = 1;
        manager.SetRCSyncStatus(static_cast<int>(job), kCache, &inSync, &flag);

        SyncupReport report;
        std::string failed, missing;
        SyncupUpdateAgentsWithReport(report, kCacheRow, failed, missing, job, false, SYNC_UPDATES,
                                     false, {}, nullptr, nullptr, nullptr, SyncUpCaller_Own, "",
                                     nullptr, nullptr);
        const bool ownJob = SyncupRunHasJob(job);
        EXPECT_EQ(m_log.Contains(skipped), ownJob);
        EXPECT_EQ(m_log.Contains(added), !ownJob);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].clientName, "cache6");
        if (ownJob) {
            EXPECT_EQ(report[0].skipped, "already in sync in this job");
        } else {
            // Nothing answers on port 1: the item fails, and the report says why.
            EXPECT_TRUE(report[0].failed);
            ASSERT_FALSE(report[0].reasons.empty());
            EXPECT_NE(report[0].reasons[0].find("no answer: "), std::string::npos)
                << report[0].reasons[0];
        }
        m_log.Clear();
    }
}

// A stored content entry may name an OS id outside the OS table: it is passed over with a line,
// the other entries are decided as usual, and the run ends normally.
TEST_P(SyncupDriverTest, AContentEntryOfAnUnknownOSIsPassedOver) {
    Store({{16, 99, 3, "6,"}, {16, 3, 3, "6,"}});
    CacheHolds(3);
    const Outcome o = Run(0, true);
    EXPECT_TRUE(
        m_log.Contains("Content entry of OSId [99] for client [6] names no known OS, skipping it"));
    EXPECT_TRUE(m_log.Contains("Side [SP24_100_R7:3] Client [6] is valid, skipping syncup."));
    EXPECT_TRUE(o.result);
    // The upgrade entry of the cache's release-15 client is reported as before.
    EXPECT_EQ(o.missing, "cache6 [SP24: " + std::string(GetOSNameFromId(22)) + "]");
    EXPECT_EQ(InSyncWithHV(kCache), 1);
}

// A row whose client name cannot be read is logged and still takes part: its item is made and
// run (it asks nothing: without its client record the cache's release is unknown).
TEST_P(SyncupDriverTest, ARowWithoutAReadableClientNameTakesPart) {
    Exec("DELETE FROM APP_Client WHERE id = 6");
    Run(kCacheRow, false);
    EXPECT_TRUE(m_log.Contains("Unable to get clientName for clientId [6]"));
    EXPECT_TRUE(m_log.Contains("Setting Auto-Sync to disable because the SyncUp Flag is false"));
    EXPECT_TRUE(m_log.Contains("Added RC for finding baseline on software cache []"));
    EXPECT_TRUE(m_log.Contains("] for software cache [6]"));
}

// With no service pack known to sync or compare (the central server's installed version names
// none, the central cache records none and none is configured for the cache), a cache holding
// media of the side-by-side releases is not said to be in step: a sync run and a baseline run
// both fail it, with what is missing, and no request goes out.
TEST_P(SyncupDriverTest, NoServicePackKnownFailsTheCacheWithWhatIsMissing) {
    Store({{16, 3, 1, ""}});
    Exec("UPDATE SimInstalledPackages SET HighestSP = 0, SPText = '' WHERE ClientId = 2");
    Exec("DELETE FROM PatchMultiCache WHERE ClientId = 2");
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE clientId = 6");
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "sync" : "baseline");
        ++m_job;
        SyncupReport report;
        std::string failed, missing;
        std::list<uint64_t> failedClients;
        const bool result = SyncupUpdateAgentsWithReport(
            report, kCacheRow, failed, missing, m_job, sync, SYNC_UPDATES, false, {},
            &failedClients, nullptr, nullptr, SyncUpCaller_Own, "", nullptr, nullptr);
        EXPECT_FALSE(result);
        EXPECT_EQ(failed, "cache6");
        EXPECT_TRUE(
            m_log.Contains("No service pack to sync or compare for software cache [cache6]"));
        EXPECT_FALSE(m_log.Contains("Added side ["));
        EXPECT_FALSE(m_log.Contains("Added RC for finding baseline"));
        ASSERT_EQ(report.size(), 1u);
        EXPECT_TRUE(report[0].failed);
        ASSERT_EQ(report[0].reasons.size(), 1u);
        EXPECT_EQ(report[0].reasons[0].rfind("no service pack to sync or compare", 0), 0u)
            << report[0].reasons[0];
        if (sync) {
            EXPECT_EQ(InSyncWithHV(kCache), 2) << "not in step";
            EXPECT_TRUE(failedClients.empty());
        } else {
            EXPECT_EQ(failedClients, std::list<uint64_t>{kCache});
        }
        m_log.Clear();
    }
}

// The results pass writes a cache's in-sync state on its row; when the row went while the items
// ran (the cache was removed), nothing is said to be set.
TEST_P(SyncupDriverTest, AnInSyncUpdateThatMatchesNoRowIsNotReportedSet) {
    Store({{16, 3, 1, ""}});
    const std::filesystem::path run = platform::base::InstanceHome() / "run";
    std::filesystem::create_directories(run);
    const std::filesystem::path pause = run / "PerformSyncup.sleep";
    std::ofstream(pause).put('\n');
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupPauseFile", 1u));
    auto running = std::async(std::launch::async, [&] { return Run(kCacheRow, true); });
    // The item waits for the pause file to go; meanwhile the cache's row goes.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return m_log.Contains("Successfully launched thread with Id"); }));
    Exec("DELETE FROM PatchUpdateAgentInfo WHERE clientId = 6");
    std::filesystem::remove(pause);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(running.get().result);
    EXPECT_TRUE(m_log.Contains(
        "No updateAgent row with clientId [6]: [inSyncWithHV] flag not set to [BELOW_BASELINE]"));
    EXPECT_FALSE(
        m_log.Contains("Successfully set [inSyncWithHV] flag for updateAgent with clientId [6]"));
}

// A watcher sees the run's requests while they wait and each one once it is over; what the
// answers counted is what the report sums (nothing answers here, so no file).
TEST_P(SyncupDriverTest, LiveCountsFollowTheRequests) {
    Store({{16, 3, 1, ""}});
    const std::filesystem::path run = platform::base::InstanceHome() / "run";
    std::filesystem::create_directories(run);
    const std::filesystem::path pause = run / "PerformSyncup.sleep";
    std::ofstream(pause).put('\n');
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupPauseFile", 1u));
    SyncupReport report;
    SyncupLiveCounts live;
    auto running = std::async(std::launch::async, [&] {
        std::string failed, missing;
        return SyncupUpdateAgentsWithReport(report, kCacheRow, failed, missing, ++m_job, true,
                                            SYNC_UPDATES, false, {}, nullptr, nullptr, nullptr,
                                            SyncUpCaller_Own, "", nullptr, nullptr, &live);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return live.requests.load() == 1; }));
    EXPECT_EQ(live.finished.load(), 0) << "the item waits for the pause file";
    std::filesystem::remove(pause);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(running.get()) << "nothing answers";
    EXPECT_EQ(live.requests.load(), 1);
    EXPECT_EQ(live.finished.load(), 1);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(live.filesSent.load(), report[0].filesSent);
    EXPECT_EQ(live.filesDeleted.load(), report[0].filesDeleted);
}
