// Work items against upd-peer serve as a real remote cache over TLS, on both engines: a sync run
// whose one side brings the remote cache in step (checked with diff -r) and whose results pass
// writes the cache in sync, and a baseline item that records how far the cache is behind (checked
// with the engine's own client). Caches come from the sample generator.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/agents/syncup/SyncupDispatch.h"
#include "src/agents/syncup/SyncupWorkItem.h"
#include "tests/agents/CacheRequestFixture.h"

namespace agenttest {
namespace {

using testsupport::RunCommand;

class SyncupWorkItemPeerTest : public CacheRequestTest {
  protected:
    // A complete work item of the remote cache for the sync-up of the generated feature release.
    std::unique_ptr<SyncupUA> FullItem(SyncupSideType side) {
        auto item = Item(side);
        item->agent = Agent();
        item->agent->setUAContent(Content(16, 3, 1));
        item->agent->setUAContent(Content(16, 16, 1));
        item->agent->setOSId(16);
        item->syncMode = SYNC_UPDATES;
        item->hvCacheUpdates = std::make_shared<UpdatesAtCache>();
        item->hvCachePackages = std::make_shared<UpdatePatches::PackagesAtCache>();
        item->sideStatus = &m_side;
        return item;
    }
    UASideStatus m_side;
};
UPD_DB_ENGINES(SyncupWorkItemPeerTest);

TEST_P(SyncupWorkItemPeerTest, SyncRunBringsTheCacheInStepAndWritesItInSync) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 2 WHERE id = 2");
    EvDebug log;
    std::string failed;
    std::list<uint64_t> failedClients;
    SyncupRun run;
    run.jobId = 77;
    run.sync = true;
    run.log = &log;
    run.failedItems = &failed;
    run.failedClients = &failedClients;
    run.items[kCacheClient].push_back(FullItem(SideServicePackOS));
    run.inSync[kCacheClient] = true;
    ASSERT_TRUE(EnsureSyncupThreadPool(log, 77));
    EXPECT_TRUE(DispatchSyncupRun(run)) << LogText();

    EXPECT_EQ(failed, "");
    EXPECT_EQ(m_side.status, UASyncStatus_Done);
    EXPECT_TRUE(m_log.Contains("Sending cache sync request"));
    EXPECT_TRUE(m_log.Contains("Cleared all entries for cache [Client_Name=cache6, Client_ID=6]"));
    EXPECT_EQ(
        RunCommand({"diff", "-r", Central() + "/" + kMediaScope, Remote() + "/" + kMediaScope})
            .exitCode,
        0);
    EXPECT_EQ(CliQuery("SELECT InSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), "1\n");
    EXPECT_EQ(CliQuery("SELECT status, flag FROM PatchUASyncStatus WHERE jobId = 77 AND "
                       "clientId = 6"),
              "1140850752|1\n");
}

TEST_P(SyncupWorkItemPeerTest, BaselineItemRecordsTheCacheBelowBaseline) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    ASSERT_NO_FATAL_FAILURE(RecordCentralCache());
    Exec("UPDATE PatchUpdateAgentInfo SET autoSyncWithHV = 0, inSyncWithHV = 1 WHERE id = 2");
    // Below baseline, older-release updates are not looked at even when their sync is enabled.
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSyncupOfOlderReleaseUpdates", 1u));
    auto item = FullItem(SideNone);
    item->sideStatus = nullptr;
    EXPECT_EQ(HandleSyncupReq(item.get()), 0) << LogText();
    EXPECT_TRUE(item->succeeded);
    EXPECT_TRUE(m_log.Contains("Sending get cache baseline request"));
    EXPECT_TRUE(m_log.Contains(
        "UA status is set to [BELOW_BASELINE]. Not checking older release [16] baseline"));
    EXPECT_FALSE(m_log.Contains("Sending request to sync older release updates"));
    EXPECT_EQ(CliQuery("SELECT InSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), "2\n");
    // A baseline leaves the remote cache as it was.
    EXPECT_NE(
        RunCommand({"diff", "-r", Central() + "/" + kMediaScope, Remote() + "/" + kMediaScope})
            .exitCode,
        0);
}

}  // namespace
}  // namespace agenttest
