// The dispatch and results pass of a sync-up run on both engines: the pool's size and its one
// initialisation, the order in which items are queued, a run without items, the failed items of
// a sync run and of a baseline run, and what is written for each cache (checked with the engine's
// own command-line client). The central server's drop of cached baseline replies is answered by
// upd-peer serve.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "platform/sync/QdThreadPool.h"
#include "platform/version/SPVersion.h"
#include "src/agents/syncup/SyncupDispatch.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/agents/syncup/SyncupTestSupport.h"

namespace {

class SyncupDispatchTest : public agenttest::SyncupTest {
  protected:
    // A peer that answers every XML request with a cache reply of this error code and text.
    void CentralServerAnswers(int errorCode, const std::string& text = "") {
        UpdatePatches::CacheSyncRsp reply;
        reply.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, errorCode);
        if (!text.empty())
            reply.SetString(UpdatePatches::CacheSyncRsp::kErrorStr, text);
        std::string xml;
        ASSERT_EQ(reply.serialize(xml), 0);
        StartPeer("on xml * reply xml 0x178C83F2 " + Payload("reply.xml", xml) + "\n");
        CentralServerAt(*m_peer);
    }
    // The XML requests the peer received, whole.
    std::vector<std::string> ReceivedXml() const {
        std::vector<std::string> texts;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_peer->Record(), ec))
            if (entry.path().filename().string().find("-XML-") != std::string::npos) {
                std::ifstream in(entry.path(), std::ios::binary);
                texts.emplace_back(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
            }
        return texts;
    }
    void Fill(SyncupRun& run, bool sync) {
        run.jobId = 77;
        run.sync = sync;
        run.log = &m_runLog;
        run.failedItems = &m_failedItems;
        run.failedClients = &m_failedClients;
    }

    EvDebug m_runLog;
    std::string m_failedItems;
    std::list<uint64_t> m_failedClients;
};
UPD_DB_ENGINES(SyncupDispatchTest);

TEST_P(SyncupDispatchTest, PoolSizeIsTheSettingOrFive) {
    struct Case {
        const char* setting;  // null: not set
        int64_t size;
        const char* line;
    } cases[] = {
        {nullptr, 5, "Initializing thread pool size : 5"},
        {"0", 5, "Initializing thread pool size : 5"},
        {"8", 8, "Overriding thread pool size with value from registry : 8"},
        // Above what the pool's size holds: the default, with what was set logged (not the
        // low 32 bits: none here, 8 in the next).
        {"4294967296", 5,
         "Setting [UpdateFlags\\nThreadPoolSize] value [4294967296] is not a number"},
        {"4294967304", 5, "Initializing thread pool size : 5"},
        {"-3", 5, "Initializing thread pool size : 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        if (c.setting != nullptr) {
            ASSERT_TRUE(QDPlatformInfo::setString("UpdateFlags", "nThreadPoolSize", c.setting));
        }
        m_log.Clear();
        CQDPatchesUpdateDBServer server;
        EXPECT_EQ(server.getThreadPoolCount(), c.size);
        EXPECT_TRUE(m_log.Contains(c.line));
    }
}

TEST_P(SyncupDispatchTest, PoolIsInitialisedOnceAsPatchSyncUp) {
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    EXPECT_TRUE(SyncupThreadPool().isInitialized());
    EXPECT_EQ(SyncupThreadPool().getName(), "PatchSyncUp");
    m_log.Clear();
    EXPECT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    EXPECT_FALSE(m_log.Contains("thread pool size")) << "asked only for the first initialisation";
}

// Caches 6, 7 and 9 with 2, 0 and 3 items: the first items of 6 and 9, then their second items,
// then the third of 9.
TEST_P(SyncupDispatchTest, FirstItemOfEveryCacheIsQueuedBeforeAnySecond) {
    SyncupRun run;
    Fill(run, true);
    std::vector<SyncupUA*> made;
    for (auto [clientId, count] : {std::pair{6, 2}, {7, 0}, {9, 3}}) {
        auto& items = run.items[clientId];
        for (int i = 0; i < count; ++i) {
            items.push_back(std::make_unique<SyncupUA>());  // no agent: fails at once
            made.push_back(items.back().get());
        }
    }
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 1, 1, 1));
    const std::vector<SyncupUA*> queued = QueueSyncupItems(run, pool);
    EXPECT_EQ(queued, (std::vector<SyncupUA*>{made[0], made[2], made[1], made[3], made[4]}));
    ASSERT_TRUE(pool.waitForAllThreads(true, false, false, -1));
    for (SyncupUA* item : made) EXPECT_FALSE(item->succeeded);

    // A pool that refuses work: nothing is queued and each refusal is logged.
    QdThreadPool refusing;
    m_log.Clear();
    EXPECT_TRUE(QueueSyncupItems(run, refusing).empty());
    EXPECT_EQ(m_log.Count("Failed to start syncup thread for the UpdateAgent 9"), 3u);
}

TEST_P(SyncupDispatchTest, SyncRunWithoutItemsSucceedsAndDropsCachedBaselines) {
    CentralServerAnswers(0);
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    SyncupRun run;
    Fill(run, true);
    run.hvCacheProp = m_hvCacheProp;
    EXPECT_TRUE(DispatchSyncupRun(run));
    EXPECT_TRUE(std::atomic_ref<bool>(isSyncupThreadSpanCompl).load());
    EXPECT_EQ(run.hvCacheProp, nullptr) << "the central cache's properties are released";
    EXPECT_TRUE(m_log.Contains("Successfully joined all threads"));
    EXPECT_TRUE(m_log.Contains("Successfully cleared cached baseline responses."));
    const auto xml = ReceivedXml();
    ASSERT_EQ(xml.size(), 1u);
    UpdatePatches::CacheOpReq request;
    ASSERT_EQ(request.unserialize(xml[0]), 0) << xml[0];
    EXPECT_EQ(request.GetIntOr(UpdatePatches::CacheOpReq::kOpCode, -1), 11);
    uint64_t job = 0;
    EXPECT_TRUE(request.GetUInt64(UpdatePatches::CacheOpReq::kJobId, job));
    EXPECT_EQ(job, 77u);
    EXPECT_EQ(m_failedItems, "");
}

// A sync run with a progress client runs the progress thread beside the pool and stops it after
// the wait; its last pass still reports.
TEST_P(SyncupDispatchTest, SyncRunStopsItsProgressThreadAfterTheWait) {
    UpdatePatches::RCTransferInfoReq count;
    count.SetInt(UpdatePatches::RCTransferInfoReq::kFilesCount, 4);
    UpdatePatches::CacheSyncRsp cleared;
    cleared.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, 0);
    std::string countXml, clearedXml;
    ASSERT_EQ(count.serialize(countXml), 0);
    ASSERT_EQ(cleared.serialize(clearedXml), 0);
    StartPeer("on xml 0x17C58C34 reply xml 0x17C58C34 " + Payload("count.xml", countXml) +
              "\non xml * reply xml 0x178C83F2 " + Payload("cleared.xml", clearedXml) + "\n");
    CentralServerAt(*m_peer);
    QDPatchUpdateClnt progress(77);
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    SyncupRun run;
    Fill(run, true);
    run.progressClient = &progress;
    EXPECT_TRUE(DispatchSyncupRun(run));
    EXPECT_TRUE(m_log.Contains("Stop signal received, stop file count update"));
    EXPECT_EQ(progress.getFilesDownloaded(), 4);
    EXPECT_TRUE(m_log.Contains("Successfully cleared cached baseline responses."));
}

// A baseline run hands the files to sync to the progress client; it drops no cached baselines.
TEST_P(SyncupDispatchTest, BaselineRunHandsTheFileCountToTheProgressClient) {
    QDPatchUpdateClnt progress(77);
    int64_t files = 12;
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    SyncupRun run;
    Fill(run, false);
    run.progressClient = &progress;
    run.filesToSyncCount = &files;
    EXPECT_TRUE(DispatchSyncupRun(run));
    EXPECT_EQ(progress.getTotalFilesToDownload(), 12);
    EXPECT_TRUE(m_log.Contains("Set total files to sync [12]"));
    EXPECT_FALSE(m_log.Contains("Stop signal received"));
    EXPECT_FALSE(m_log.Contains("cached baseline responses"));
}

TEST_P(SyncupDispatchTest, RefusedDropOfCachedBaselinesIsLogged) {
    CentralServerAnswers(5, "busy");
    EXPECT_FALSE(QDUpdateAgent::sendClearCachedBaseline(77));
    EXPECT_TRUE(m_log.Contains("sendClearCachedBaseline Failed Error code: [5]. Error: [busy]"));
}

// Cache 6: a service-pack side that fails and an item that succeeds; cache 7: in sync.
TEST_P(SyncupDispatchTest, FailedSideMarksItsCacheNotInSync) {
    CentralServerAnswers(0);
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1, isEnabled = 1, isDeleted = 0");
    SyncupRun run;
    Fill(run, true);
    auto failing = Item(2, SYNC_UPDATES, SideServicePackOS);
    ASSERT_NE(failing->agent, nullptr);
    const _SPVersion sp("SP24a_100_R7");
    failing->agent->setSPToBeSynced(sp);
    failing->agent->setOSId(16);
    failing->hvCacheUpdates.reset();  // not filled correctly: fails without any request
    run.items[6].push_back(std::move(failing));
    run.items[6].push_back(Item(2, SYNC_HOTFIXES_ONLY, SideAdditionalMedia));
    run.items[7].push_back(Item(3, SYNC_HOTFIXES_ONLY, SideAdditionalMedia));
    run.inSync = {{6, true}, {7, true}};
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    EXPECT_FALSE(DispatchSyncupRun(run));

    EXPECT_EQ(m_failedItems, "cache6[" + sp.ToFullStr(true) + ":linux-x8664]");
    EXPECT_TRUE(m_failedClients.empty());
    EXPECT_TRUE(run.items.empty());
    EXPECT_EQ(CliQuery("SELECT clientId, inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId IN "
                       "(6, 7) ORDER BY clientId"),
              "6|2\n7|1\n");
    EXPECT_TRUE(
        m_log.Contains("Successfully set [inSyncWithHV] flag for updateAgent with clientId [6]  to "
                       "[BELOW_BASELINE]"));
    EXPECT_TRUE(
        m_log.Contains("Successfully set [inSyncWithHV] flag for updateAgent with clientId [7]  to "
                       "[MATCH_BASELINE]"));
    // The job's sync statuses: 0x4400004A and 0x44000040, classic flag.
    EXPECT_EQ(CliQuery("SELECT clientId, status, flag FROM PatchUASyncStatus WHERE jobId = 77 "
                       "ORDER BY clientId"),
              "6|1140850762|1\n7|1140850752|1\n");
}

// A failed baseline item: its cache is reported failed, and what an earlier baseline recorded
// for it no longer stands, so its row says not compared (BASELINE_UNKNOWN); no job sync status is
// written, and a cache the run did not come to keeps its row.
TEST_P(SyncupDispatchTest, FailedBaselineItemReportsItsClientIdAndLeavesItNotCompared) {
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 4 WHERE clientId IN (6, 7)");
    SyncupRun run;
    Fill(run, false);
    auto failing = Item(2, SYNC_UPDATES, SideNone, false);
    failing->hvCachePackages.reset();
    run.items[6].push_back(std::move(failing));
    ASSERT_TRUE(EnsureSyncupThreadPool(m_runLog, 77));
    EXPECT_FALSE(DispatchSyncupRun(run));
    EXPECT_EQ(m_failedItems, "cache6");
    EXPECT_EQ(m_failedClients, (std::list<uint64_t>{6}));
    EXPECT_EQ(CliQuery("SELECT clientId, inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId IN "
                       "(6, 7) ORDER BY clientId"),
              "6|0\n7|4\n");
    EXPECT_TRUE(
        m_log.Contains("Successfully set [inSyncWithHV] flag for updateAgent with clientId [6]  to "
                       "[BASELINE_UNKNOWN]"));
    EXPECT_FALSE(m_log.Contains("cached baseline responses"));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchUASyncStatus"), 0);
}

}  // namespace
