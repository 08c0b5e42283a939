// The work of one sync-up work item on both engines: null and incomplete items, an item that only
// takes and releases the cache lock, a cache locked by another holder, releases that need no
// cache request, the pause file and the removal of stale multi-cache rows (checked with the
// engine's own command-line client).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/agents/syncup/SyncupWorkItem.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "tests/agents/syncup/SyncupTestSupport.h"

namespace {

class SyncupWorkItemTest : public agenttest::SyncupTest {
  protected:
    // The caller's status record of cache 6: one side entry and two appliance entries, the second
    // already valid.
    void AttachStatuses(SyncupUA& item) {
        m_status.clientId = 6;
        m_status.applianceStatuses.resize(2);
        m_status.applianceStatuses[0].status = 0;
        m_status.applianceStatuses[1].status = UASyncStatus_Done;
        m_side.status = 0;
        item.uaStatus = &m_status;
        item.sideStatus = &m_side;
    }
    void ExpectStatuses(int32_t side, int32_t firstAppliance) {
        EXPECT_EQ(m_side.status, side);
        EXPECT_EQ(m_status.applianceStatuses[0].status, firstAppliance);
        EXPECT_EQ(m_status.applianceStatuses[1].status, UASyncStatus_Done);
    }

    UAStatus m_status;
    UASideStatus m_side;
};
UPD_DB_ENGINES(SyncupWorkItemTest);

TEST_P(SyncupWorkItemTest, NullOrIncompleteItemFails) {
    EXPECT_EQ(HandleSyncupReq(nullptr), 1);
    EXPECT_TRUE(m_log.Contains("Null arguement passed to the thread"));

    auto item = Item(2, SYNC_UPDATES, SideServicePackOS);
    item->hvCacheProp.reset();
    item->succeeded = true;
    AttachStatuses(*item);
    EXPECT_EQ(HandleSyncupReq(item.get()), 1);
    EXPECT_FALSE(item->succeeded);
    EXPECT_TRUE(m_log.Contains(
        "Thread structure SyncupUA is not filled correctly.few/all of them are null."));
    ExpectStatuses(0, 0);  // untouched: the item never started
}

// Hotfixes only: the lock is taken and released, statuses go to running and then done, and no
// request is made.
TEST_P(SyncupWorkItemTest, HotfixItemOnlyTakesTheLock) {
    auto item = Item(2, SYNC_HOTFIXES_ONLY, SideServicePackOS);
    AttachStatuses(*item);
    EXPECT_EQ(HandleSyncupReq(item.get()), 0);
    EXPECT_TRUE(item->succeeded);
    ExpectStatuses(UASyncStatus_Done, UASyncStatus_Done);
    EXPECT_TRUE(m_log.Contains("successfully deleted the lock file"));
    EXPECT_FALSE(m_log.Contains("Performing syncup on"));
    // Nothing is left on disk: a write lock can be taken again.
    std::string lockFile;
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cache6", lockFile, 1, false, false, false),
              kSwCacheLockGranted)
        << LogText();
}

// Under the new download model the item takes no software-cache lock.
TEST_P(SyncupWorkItemTest, NewDownloadModelTakesNoLock) {
    UseNewDownload(true);
    std::string held;
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cache6", held, 0, true, false, false),
              kSwCacheLockGranted)
        << LogText();
    auto item = Item(2, SYNC_HOTFIXES_ONLY, SideServicePackOS);
    AttachStatuses(*item);
    EXPECT_EQ(HandleSyncupReq(item.get()), 0);
    EXPECT_TRUE(
        m_log.Contains("Locks will be acquired if HV level package files needs to be synced."));
    EXPECT_FALSE(m_log.Contains("is locked"));
    ExpectStatuses(UASyncStatus_Done, UASyncStatus_Done);
    EXPECT_TRUE(std::filesystem::exists(held));
    std::filesystem::remove(held);
}

TEST_P(SyncupWorkItemTest, LockedCacheFailsTheItemUntilTheNextRun) {
    // A lock of job 0 stands while its process lives.
    std::string held;
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_READ, "cache6", held, 0, true, false, false),
              kSwCacheLockGranted)
        << LogText();
    auto item = Item(2, SYNC_UPDATES, SideServicePackOS);  // auto-sync: a write lock
    AttachStatuses(*item);
    EXPECT_EQ(HandleSyncupReq(item.get()), 1);
    EXPECT_FALSE(item->succeeded);
    EXPECT_TRUE(
        m_log.Contains("UpdateAgent cache6 cache is locked. May be install job is running using "
                       "this UA, it will be attempted in the next attempt."));
    ExpectStatuses(UASyncStatus_Failed, UASyncStatus_Failed);
    EXPECT_TRUE(std::filesystem::exists(held)) << "the other holder's lock stays";
    std::filesystem::remove(held);
}

// A cache of release 14 needs no cache request; with older-release updates enabled, only the
// older-release sync-up runs.
TEST_P(SyncupWorkItemTest, Release14NeedsNoCacheRequest) {
    Exec("UPDATE APP_Client SET releaseId = 14 WHERE id = 6");
    auto item = Item(2, SYNC_UPDATES, SideApplianceMedia);
    EXPECT_EQ(HandleSyncupReq(item.get()), 0);
    EXPECT_TRUE(item->succeeded);
    EXPECT_TRUE(m_log.Contains("Performing syncup on cache6"));
    EXPECT_FALSE(m_log.Contains("Release ID for remote cache is"));
    EXPECT_FALSE(m_log.Contains("Sending request to sync older release updates"));
    EXPECT_FALSE(item->agent->IsSyncupOfOlderRelUpdatesEnabled());

    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupOfOlderReleaseUpdates", 1u));
    m_log.Clear();
    auto older = Item(2, SYNC_UPDATES, SideApplianceMedia);
    HandleSyncupReq(older.get());
    EXPECT_TRUE(m_log.Contains(
        "Registry [UpdateFlags\\nEnableSyncupOfOlderReleaseUpdates] is set (value=1) to enable "
        "sync of older release updates."));
    EXPECT_TRUE(older->agent->IsSyncupOfOlderRelUpdatesEnabled());
    EXPECT_TRUE(
        m_log.Contains("Sending request to sync older release updates (10.0-) if applicable."));
    EXPECT_FALSE(m_log.Contains("Sending cache sync request"));
    EXPECT_FALSE(m_log.Contains("Sending get cache baseline request"));
}

// The pause file is looked for only in the home's run/ folder and only with its debug switch.
TEST_P(SyncupWorkItemTest, PauseFileHoldsItemsOnlyWithItsSwitch) {
    const std::filesystem::path run = platform::base::InstanceHome() / "run";
    std::filesystem::create_directories(run);
    const std::filesystem::path pause = run / "PerformSyncup.sleep";
    std::ofstream(pause).put('\n');
    auto item = Item(2, SYNC_HOTFIXES_ONLY, SideServicePackOS);
    AttachStatuses(*item);
    const auto start = [&] {
        return std::async(std::launch::async, [&] { return HandleSyncupReq(item.get()); });
    };
    // Switch off: the file is not looked at.
    auto unpaused = start();
    ASSERT_EQ(unpaused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(unpaused.get(), 0);
    // Switch on: the item waits, before it marks anything running, until the file goes.
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupPauseFile", 1u));
    m_side.status = 0;
    auto paused = start();
    EXPECT_EQ(paused.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(m_side.status, 0);
    std::filesystem::remove(pause);
    ASSERT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(paused.get(), 0);
    EXPECT_EQ(m_side.status, UASyncStatus_Done);
}

TEST_P(SyncupWorkItemTest, StaleMultiCacheRowsOfTheSideAreCleared) {
    Exec(
        "INSERT INTO PatchMultiCache (id, ClientId, ReleaseId, OSId, HighestSP, IsSPValid) VALUES "
        "(1, 6, 16, 16, 'SP24a', 1), (2, 2, 16, 16, 'SP24a', 1)");
    auto agent = agenttest::AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    agent->SetProp();
    agent->setOSId(16);
    EXPECT_EQ(agent->ClearMultiCacheForUA(), 1);
    EXPECT_EQ(agent->GetServer(), nullptr);
    EXPECT_TRUE(m_log.Contains(
        "Cleared all entries for cache [Client_Name=cache6, Client_ID=6] from PatchMultiCache"));
    EXPECT_EQ(CliQuery("SELECT ClientId FROM PatchMultiCache ORDER BY ClientId"), "2\n");
}

// The remote cache refuses the sync request: the item fails, the older-release sync-up is not
// tried and the baseline becomes unknown in memory only.
TEST_P(SyncupWorkItemTest, RefusedSyncRequestFailsTheItem) {
    UpdatePatches::CacheSyncRsp reply;
    reply.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, 1);
    reply.SetString(UpdatePatches::CacheSyncRsp::kErrorStr, "cache folder is read-only");
    std::string xml;
    ASSERT_EQ(reply.serialize(xml), 0);
    StartPeer("on xml * reply xml 0x178C83F2 " + Payload("refused.xml", xml) + "\n");
    Exec("UPDATE APP_Client SET net_hostname = '" + PeerHost() + "' WHERE id IN (2, 6)");
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE clientId = 6");
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupOfOlderReleaseUpdates", 1u));
    auto item = Item(2, SYNC_UPDATES, SideAdditionalMedia);
    AttachStatuses(*item);
    EXPECT_EQ(HandleSyncupReq(item.get()), 1);
    EXPECT_FALSE(item->succeeded);
    EXPECT_TRUE(m_log.Contains("Sending cache sync request"));
    EXPECT_TRUE(
        m_log.Contains("Error : Sync up failed 10.0 or later release updates [UA name: cache6]"));
    EXPECT_TRUE(m_log.Contains("Cache status will be BASELINE_UNKNOWN"));
    EXPECT_FALSE(m_log.Contains("Sending request to sync older release updates"));
    EXPECT_EQ(item->agent->GetUACurrentBaseline(), 0);
    EXPECT_EQ(CliQuery("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 6"), "1\n");
    ExpectStatuses(UASyncStatus_Failed, UASyncStatus_Failed);
    EXPECT_TRUE(m_log.Contains("successfully deleted the lock file"));
}

}  // namespace
