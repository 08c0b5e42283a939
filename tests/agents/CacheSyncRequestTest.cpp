// The cache sync request of a remote cache against upd-peer serve as the remote cache, on both
// engines: the request's fields (decoded from the XML the peer received), the remote cache folder
// brought in step (checked with diff -r), the PatchMultiCache rows written (checked with the
// engine's own client), refused and failed exchanges, and the releases a request carries.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/clients/QDClient.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/agents/CacheRequestFixture.h"

namespace agenttest {
namespace {

using testsupport::RunCommand;
using UpdatePatches::CacheSyncRsp;

class CacheSyncRequestTest : public CacheRequestTest {
  protected:
    // diff -rq's lines between the two caches below `scope`: what a sync must send and delete.
    std::pair<int, int> Differences(const std::string& scope) {
        auto r =
            RunShell("diff -rq '" + Central() + "/" + scope + "' '" + Remote() + "/" + scope + "'");
        int send = 0, remove = 0;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Only in " + Remote(), 0) == 0)
                ++remove;
            else if (!line.empty())
                ++send;
        }
        return {send, remove};
    }
    static testsupport::CommandResult RunShell(const std::string& command) {
        return RunCommand({"sh", "-c", command});
    }
    std::string MultiCacheRows() {
        return CliQuery(
            "SELECT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = 6 ORDER BY ReleaseId, "
            "OSId");
    }
};
UPD_DB_ENGINES(CacheSyncRequestTest);

TEST_P(CacheSyncRequestTest, SyncBringsTheRemoteCacheInStepAndRecordsWhatItHolds) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    const auto [toSend, toDelete] = Differences(kMediaScope);
    ASSERT_GT(toSend + toDelete, 0) << "the mutated remote cache should differ";
    auto agent = Agent();
    agent->setUAContent(Content(16, 3, 1));
    agent->setUAContent(Content(16, 16, 1));
    auto item = Item(SideServicePackOS);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    CacheProp prop = *item->hvCacheProp;
    ASSERT_TRUE(agent->SendCacheRequest(CacheOp_SyncCacheNew, &prop, agent.get(), &remote, &reply,
                                        item.get()))
        << LogText();

    // What the peer received.
    EXPECT_EQ(AskRequest("root.get('opCode'), root.get('jobId'), root.get('newDownload'), "
                         "root.get('callerType'), root.get('requestText'), "
                         "root.get('additionalMedia')"),
              "6 77 1 1 sync-up of cache6 0");
    EXPECT_EQ(AskRequest("' '.join(root.find('remClientInfo')[0].get(k) or '-' for k in "
                         "('clientId', 'releaseId', 'cachePath'))"),
              "6 16 " + Remote());
    EXPECT_EQ(AskRequest("' '.join(root.find('remoteCacheInfo')[0].get(k) or '-' for k in "
                         "('hvClientName', 'hvHostName', 'hvCachePath', 'rcClientName', "
                         "'rcHostName', 'rcCachePath'))"),
              "peer-01 127.0.0.1 " + Central() + " cache6 cache6.example.com " + Remote());
    EXPECT_EQ(AskRequest("[(e.get('relId'), e.get('spFolderName'), e.get('hvSPLevel'), "
                         "sorted(o.get('osId') for o in e.iter('FilesForOS'))) "
                         "for e in root.iter('FilesForRel')]"),
              "[('16', 'SP9_9465_R1', '1', ['16', '3'])]");

    // The remote cache now holds what the central one does, and said how much it changed.
    EXPECT_EQ(
        RunCommand({"diff", "-r", Central() + "/" + kMediaScope, Remote() + "/" + kMediaScope})
            .exitCode,
        0);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kErrorCode, -1), 0);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesSent, -1), toSend);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesDeleted, -1), toDelete);
    EXPECT_TRUE(m_log.Contains("Cache operation successful for client [cache6] File Type [1]"));
    EXPECT_EQ(agent->GetUAProp().packageStatus, 1);
    EXPECT_EQ(agent->GetServer(), nullptr);
    EXPECT_EQ(MultiCacheRows(), "16|3\n16|16\n");
}

}  // namespace
}  // namespace agenttest
