// The sync-up driver and the poller of the content-delivery downloads on one map, as the host
// runs them: the poller on a thread of its own from the start of the job, the driver handing a
// remote cache to the content delivery network and entering it into the same map while the poller
// walks it. upd-peer serve plays the central server that passes the download request on and keeps
// the caches' reports, on both engines; the ThreadSanitizer run checks every access to the map.
#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/agents/contentdelivery/PollAkamaiDownloadStatus.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/packages/QDPackageCache.h"
#include "tests/agents/contentdelivery/ContentDeliveryTestSupport.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace cdntest {
namespace {

constexpr int kCacheRow = 2;  // the fixture's remote cache: agent row 2, client 6, release 16
constexpr int kCache = 6;
constexpr int64_t kJob = 77;

class DriverAndPollerTest : public ContentDeliveryTest {
  protected:
    void SetUp() override {
        ContentDeliveryTest::SetUp();
        if (HasFatalFailure())
            return;
        QDPackageCache::clearCachedXML(true, true);
        // The central server runs 11.0 SP24 and its cache holds it for WinX64; the remote cache's
        // client runs feature release 24 and downloads by itself; the download source is HTTPS.
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (2, 1, 16, 24, 0, "
            "'Base', 1, 1, 'SP24_100_R7'), (6, 1, 16, 24, 0, 'Base', 1, 1, 'SP24_100_R7')");
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40)");
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, "
            "'ForceClientSideDownload', '1')");
        Exec(
            "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
            "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
            "DownloadDelayDays, TrelloxID, modified) VALUES (1, 'HTTPS', '/srv/hvcache', "
            "'ftp.example.com', 'ftpuser', '', 1, 'downloads.example.com', 1, "
            "'https://config.example.com/patches', 0, ?, 0)",
            {DBValue::Int(kTrelloxId)});
        samplemedia::SampleMediaManifest manifest;
        std::string error;
        ASSERT_TRUE(samplemedia::WriteSampleMedia(
            home().str() + "/SoftwareCache/QDMedia/11.0.0/SP24_100_R7", {}, manifest, error))
            << error;
        EVGui::PatchUAContentConfigs configs;
        EVGui::PatchUAContentConfig entry;
        entry.SetInt(EVGui::PatchUAContentConfig::kUAClientId, kCache);
        entry.SetInt(EVGui::PatchUAContentConfig::kRelId, 16);
        entry.SetInt(EVGui::PatchUAContentConfig::kOsId, 3);
        entry.SetInt(EVGui::PatchUAContentConfig::kSyncPackages, 1);
        configs.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, entry);
        ASSERT_TRUE(setPatchUAContent(configs, 1));
    }
    void TearDown() override {
        QDPackageCache::clearCachedXML(true, true);
        ContentDeliveryTest::TearDown();
    }
    // The peer plays the central server for the driver (its address) and for the poller (its
    // mangled host name).
    void StartCentral(const std::string& script) {
        StartPeer(script);
        const std::string mangled = m_peer->Host();
        Exec(
            "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
            "WHERE id = 2",
            {DBValue::Int(std::stoi(mangled.substr(mangled.rfind('*') + 1)))});
    }
};

// The poller runs from the start; the driver's baseline run hands cache6 over and enters it into
// the map while the poller reads the map; the poller records the cache's result once it is
// reported, and ends after the host says that no more caches come.
TEST_P(DriverAndPollerTest, TheDriverEntersWhileThePollerWalksTheMap) {
    StartCentral(
        "download accept\n"
        "status 6:10/4\n"
        "status 6:10/10=0\n");
    // The poll's 5-second pause becomes 50 ms; the test waits for the poller itself.
    platform::clock::ScopedTimeScale fast(0.01);
    AkamaiDownloadMap downloads;
    bool unused = false;
    bool done = false;
    std::thread poller(
        [&] { PollAkamaiDownloadStatus(&downloads, nullptr, &unused, &done, kJob); });

    std::string failed, missing;
    std::list<uint64_t> failedClients;
    const bool ran = SyncupUpdateAgents(kCacheRow, failed, missing, kJob, false, SYNC_UPDATES,
                                        false, false, {}, &failedClients, &downloads, true, nullptr,
                                        SyncUpCaller_Own, "", nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        done = true;
    }
    poller.join();

    EXPECT_TRUE(ran) << failed << m_peer->Output();
    EXPECT_TRUE(failedClients.empty());
    EXPECT_TRUE(m_log.Contains("Successfully sent akamai download request to RC [cache6]"));
    EXPECT_FALSE(m_log.Contains("Added RC for finding baseline on software cache [cache6]"));
    {
        std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[kCache], kAkamaiDownloadSynced);
    }
    EXPECT_TRUE(m_log.Contains("UA with client Id[6] is Successfully synced."));
    // The cache's row and its sync status in the job, as sqlite3 or psql read them.
    EXPECT_EQ(Cli("SELECT PackageStatus, InSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = "
                  "6"),
              "1|1");
    EXPECT_EQ(Cli("SELECT status, flag FROM PatchUASyncStatus WHERE jobId = 77 AND clientId = 6"),
              std::to_string(static_cast<int32_t>(kAkamaiDownloadSynced)) + "|2");

    // A second run of the same job passes the cache over: it is in sync in this job.
    m_log.Clear();
    SyncupUpdateAgents(kCacheRow, failed, missing, kJob, false, SYNC_UPDATES, false, false, {},
                       &failedClients, &downloads, true, nullptr, SyncUpCaller_Own, "", nullptr,
                       nullptr);
    EXPECT_TRUE(
        m_log.Contains("Remote cache clientName [cache6] with clientid [6] is already in sync."));
}

UPD_DB_ENGINES(DriverAndPollerTest);

}  // namespace
}  // namespace cdntest
