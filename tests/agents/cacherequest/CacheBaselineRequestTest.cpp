// The cache baseline request of a remote cache against upd-peer serve as the remote cache, on both
// engines: the request the peer received, the run's total of files to send, the PatchMultiCache
// rows rebuilt from the reply (checked with the engine's own client), and a refused reply that
// records nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/clients/QDClient.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/agents/CacheRequestFixture.h"

namespace agenttest {
namespace {

using UpdatePatches::CacheSyncRsp;

class CacheBaselineRequestTest : public CacheRequestTest {
  protected:
    std::string MultiCacheRows() {
        return CliQuery(
            "SELECT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = 6 ORDER BY ReleaseId, "
            "OSId");
    }
    void SeedOldRow() {
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (6, 16, 22, 'SP8', '', 1, 0)");
    }
};
UPD_DB_ENGINES(CacheBaselineRequestTest);

TEST_P(CacheBaselineRequestTest, AnswerJoinsTheRunsTotalAndRebuildsTheRows) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    ASSERT_NO_FATAL_FAILURE(RecordCentralCache());
    SeedOldRow();
    const auto [toSend, toDelete] = Differences(kMediaScope);
    ASSERT_GT(toSend, 0);
    QdCriticalSection lock;
    int64_t total = 10;
    auto agent = Agent();
    auto item = Item(SideNone);
    item->fileCountLock = &lock;
    item->filesToSyncCount = &total;
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    ASSERT_TRUE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, nullptr, agent.get(),
                                                &remote, &reply, item.get()))
        << LogText();
    // The remote cache counted what diff -rq sees between the two caches; only the files to
    // send join the total.
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesSent, -1), toSend);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesDeleted, -1), toDelete);
    EXPECT_EQ(total, 10 + toSend);
    EXPECT_TRUE(m_log.Contains("Client [cache6] has [" + std::to_string(toSend) +
                               "] files to send, total files count is [" +
                               std::to_string(10 + toSend) + "]"));
    EXPECT_EQ(agent->GetServer(), nullptr);

    // The rows are what the remote cache reported, the old one gone.
    std::string expected;
    std::vector<std::pair<int64_t, int64_t>> reported;
    if (const auto* sides = reply.GetObjectList(CacheSyncRsp::kValidSides))
        for (const CNMessageBase& side : *sides) {
            UpdatePatches::FilesForRel release(side);
            std::vector<UpdatePatches::FilesForOS> oses;
            release.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS, oses);
            for (const auto& os : oses)
                reported.emplace_back(release.GetIntOr(UpdatePatches::FilesForRel::kRelId, 0),
                                      os.GetIntOr(UpdatePatches::FilesForOS::kOsId, 0));
        }
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    for (const auto& [releaseId, osId] : reported)
        expected += std::to_string(releaseId) + "|" + std::to_string(osId) + "\n";
    EXPECT_EQ(MultiCacheRows(), expected);
}

// Without the run's lock nothing is added; field 10 follows the central switch whatever the side,
// and the appliance OS list is always sent.
TEST_P(CacheBaselineRequestTest, WithoutTheRunsLockNothingIsAdded) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    int64_t total = 10;
    auto agent = Agent();
    auto item = Item(SideNone, true);
    item->filesToSyncCount = &total;
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_TRUE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew,
                                                const_cast<CacheProp*>(item->hvCacheProp.get()),
                                                agent.get(), &remote, &reply, item.get()))
        << LogText();
    EXPECT_EQ(total, 10);
    EXPECT_FALSE(m_log.Contains("files to send, total files count is"));
    const auto asked =
        AskRequest({"root.get('opCode'), root.get('additionalMedia'), "
                    "root.find('applianceOSList') is not None"});
    EXPECT_EQ(asked[0], "8 1 True");
}

// A central server already past the fixture's service pack: the newer one is compared with all
// its OSes the central cache holds, an older one that the remote cache has no OS configured for is
// left out, with the per-side tag. While the central cache holds neither the newer service pack
// nor the configured older one, nothing is compared: the request is not sent and the item says
// why. Once the central cache holds them (as sync-cache records a cache that holds their media),
// each is compared for the OSes it holds there.
TEST_P(CacheBaselineRequestTest, OlderServicePackWithoutConfiguredOSesIsLeftOut) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    // The central cache holds SP6 (not configured for the remote cache); the remote cache is
    // configured for SP7 on IA64 only (not in its content) and SP8 on WinX64.
    Exec(
        "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 6, 0, 600, 1, 0, 0, "
        "'SP6', 0)");
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
        "SPVersionId) VALUES (2, 16, 3, '6', 1, 40)");
    Exec(
        "INSERT INTO PatchRCConfiguredSP (uaClientId, ReleaseId, OSId, SPMajor, SPMinor, "
        "TransactionId, RevisionId, Build, FriendlyName, UPNumber, UPTransactionId, UPName) "
        "VALUES (6, 16, 2, 7, 0, 700, 1, 0, 'SP7', 0, 0, ''), (6, 16, 3, 8, 0, 800, 1, 0, "
        "'SP8', 0, 0, '')");
    _SPVersion newer(10, 0, 9999, 1);
    newer.setReleaseVersion(11);
    QDClient remote(kCacheClient);
    {
        SCOPED_TRACE("the central cache holds neither SP10 nor SP8");
        auto agent = Agent();
        auto item = Item(SideNone);
        item->hvVersion = FullVersion(newer);
        CacheSyncRsp reply;
        EXPECT_FALSE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, nullptr,
                                                     agent.get(), &remote, &reply, item.get()));
        EXPECT_EQ(item->failureReason,
                  "nothing compared: the central cache does not hold SP10_9999_R1; SP6_600_R1 is "
                  "older than the central server's version and not configured for the cache; "
                  "SP7_700_R1 has none of the cache's OSes configured; the central cache does not "
                  "hold SP8_800_R1")
            << LogText();
        // The per-side lines carry the bare tag.
        EXPECT_TRUE(m_log.Contains(
            " SendCacheChecksumRequest [SP6_600_R1] for Client [cache6] is not supported, skipping "
            "syncup."))
            << LogText();
        EXPECT_TRUE(m_log.Contains(
            " SendCacheChecksumRequest [SP7_700_R1] for Client [cache6] has no OS configured, "
            "skipping syncup."));
        EXPECT_TRUE(
            m_log.Contains(" SendCacheChecksumRequest Side [SP8_800_R1:3] for Client [cache6] is "
                           "supported, adding "
                           "for syncup."));
        EXPECT_TRUE(m_log.Contains(
            " SendCacheChecksumRequest Side [SP8_800_R1:1] Client [cache6] is not supported, "
            "skipping syncup."));
        EXPECT_TRUE(m_log.Contains(" [SendCacheChecksumRequest] Added SP [SP8_800_R1] to list"));
        EXPECT_TRUE(m_log.Contains(
            " SendCacheChecksumRequest Side [SP10_9999_R1:3] is invalid on HV, not comparing it "
            "for Client [cache6]."))
            << LogText();
        EXPECT_EQ(MessagesReceived(), 0);
        EXPECT_EQ(CliQuery("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), "0\n");
    }

    // The central cache holds SP10 on WinX64 and Linux x86-64, and SP8 on WinX64.
    m_log.Clear();
    Exec(
        "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, Revision, "
        "UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (41, 16, 8, 0, 800, 1, 0, 0, "
        "'SP8', 0), (42, 16, 10, 0, 9999, 1, 0, 0, 'SP10', 0)");
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
        "SPVersionId) VALUES (2, 16, 3, '8', 1, 41), (2, 16, 3, '10', 1, 42), (2, 16, 16, '10', "
        "1, 42)");
    auto agent = Agent();
    auto item = Item(SideNone);
    item->hvVersion = FullVersion(newer);
    CacheSyncRsp reply;
    ASSERT_TRUE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, nullptr, agent.get(),
                                                &remote, &reply, item.get()))
        << LogText();
    const auto asked = AskRequest(
        {"[(e.get('spFolderName'), e.get('hvSPLevel')) for e in root.iter('FilesForRel')]",
         "[sorted(int(o.get('osId')) for o in e.iter('FilesForOS')) for e in "
         "root.iter('FilesForRel')]"});
    EXPECT_EQ(asked[0], "[('SP10_9999_R1', '1'), ('SP8_800_R1', '1')]");
    EXPECT_EQ(asked[1], "[[3, 16], [3]]");
}

// A central server whose version names no service pack to compare (its own report gives no
// transaction) while the central cache records none: the request would compare nothing. It is
// not sent (an answer of nothing to send would read as a cache in step); the cache's state is
// written as unknown, and the item says why.
TEST_P(CacheBaselineRequestTest, NothingToCompareIsNotAskedAndRecordsTheStateUnknown) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE id = 2");
    QdCriticalSection lock;
    int64_t total = 10;
    auto agent = Agent();
    auto item = Item(SideNone);
    item->fileCountLock = &lock;
    item->filesToSyncCount = &total;
    // The central server runs service pack 25 as its own report gives it (no transaction).
    _SPVersion reported(25, 0, 0, 0);
    reported.setReleaseVersion(11);
    item->hvVersion = FullVersion(reported);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_FALSE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, nullptr, agent.get(),
                                                 &remote, &reply, item.get()));
    EXPECT_EQ(item->failureReason, "nothing compared: no service pack of release 16 is known")
        << LogText();
    EXPECT_TRUE(m_log.Contains("Nothing to compare for remote cache [cache6]: nothing compared: "))
        << LogText();
    EXPECT_EQ(MessagesReceived(), 0);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(CliQuery("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), "0\n");
    EXPECT_EQ(agent->GetServer(), nullptr);
}

TEST_P(CacheBaselineRequestTest, RefusedAnswerRecordsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    ASSERT_NO_FATAL_FAILURE(RecordCentralCache());
    SeedOldRow();
    // The request names a cache path that is not the one the remote cache serves.
    Exec("UPDATE PatchUpdateAgentInfo SET cachePath = '/elsewhere' WHERE id = 2");
    QdCriticalSection lock;
    int64_t total = 10;
    auto agent = Agent();
    auto item = Item(SideNone);
    item->fileCountLock = &lock;
    item->filesToSyncCount = &total;
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_FALSE(agent->SendCacheChecksumRequest(CacheOp_GetCacheBaselineNew, nullptr, agent.get(),
                                                 &remote, &reply, item.get()));
    EXPECT_TRUE(m_log.Contains(
        "Error occurred during cache operation getBaseline for client [cache6]. Error code: [1]"))
        << LogText();
    EXPECT_EQ(total, 10);
    EXPECT_EQ(MultiCacheRows(), "16|22\n");
    EXPECT_EQ(agent->GetServer(), nullptr);
}

}  // namespace
}  // namespace agenttest
