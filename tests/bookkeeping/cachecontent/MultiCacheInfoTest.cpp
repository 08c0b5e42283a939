// The content rows of caches (PatchMultiCache): a generated cache's listing written for a remote
// cache and deleted again, the rules of what counts as held, a remote cache's listing of sides,
// and a refused write, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/version/SPVersion.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tools/samplecache/SampleCache.h"

namespace {

// Passed as the client id in these tests, so it is the value in the ClientId column that Rows()
// filters on. Client 2 stands beside it as the central server.
constexpr int kRemoteCache = 6;

// Tests compare the complete set of a client's rows, not just the presence of some, so each one
// has to begin with an empty PatchMultiCache and with the real write procedure registered.
class MultiCacheInfoTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // The order fixes the positions in m_updatesForVersion that the tests index directly: 16
        // is at [0], 15 at [1] and 14 at [2]. Changing this list means changing those indexes too.
        cachetest::SetReleases({16, 15, 14});
        // Has to come after SeedFixture(), so that no content row of the seed is left to mix with
        // the rows a test expects.
        Exec("DELETE FROM PatchMultiCache");
    }
    void TearDown() override {
        // Puts the real procedure back for the next test. RefusedWriteStopsAndKeepsEarlierRows
        // registers a lambda that holds a reference to a local counter, which is gone once that
        // test body ends. Doing it here also covers a test that an ASSERT ends early.
        platform::db::RegisterDBProcedure("SetPatchMultiCacheInfo",
                                          platform::db::DBProcedureAccess::Writes,
                                          platform::db::procedures::SetPatchMultiCacheInfo);
        DbEngineTest::TearDown();
    }

    // Writes a cache of the oldest layout (release id 14) and lists it.
    samplecache::SampleManifest GenerateAndList(UpdatesAtCache& listing) {
        samplecache::SampleOptions o;
        o.root = home().str() + "/cache";
        o.kinds = {"14"};
        o.osIds = {1, 3};
        // Two service packs per OS, so that the row has to pick one: the expected HighestSP is 10,
        // not 9.
        o.spVersions = {9, 10};
        o.updatesPerOS = 2;
        samplecache::SampleManifest manifest;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns the manifest. After a failure the run therefore goes on with whatever was
        // generated.
        EXPECT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
        QDUpdateCache cache(1, false);
        EXPECT_TRUE(cache.GetAllUpadtesFromCache(CacheProp{o.root, "", "", false, "", ""}, &listing,
                                                 false));
        return manifest;
    }

    // "release|OS|HighestSP|AddUpdates" of the client's rows, ordered.
    std::vector<std::string> Rows(int clientId) {
        std::vector<std::string> out;
        // COALESCE makes a NULL AddUpdates read like an empty one, so a row without additional
        // updates ends in a bare "|", as in "14|3|10|". The ORDER BY lets tests compare against a
        // fixed list.
        for (const auto& row :
             Query("SELECT ReleaseId, OSId, HighestSP, COALESCE(AddUpdates, '') FROM "
                   "PatchMultiCache WHERE ClientId = ? ORDER BY ReleaseId, OSId",
                   {platform::db::DBValue::Int(clientId)})) {
            out.push_back(row[0].toText() + "|" + row[1].toText() + "|" + row[2].toText() + "|" +
                          row[3].toText());
        }
        return out;
    }

    // Joins what follows the last "_" of each name and keeps the given order: {"A_12345", "B_678"}
    // gives "12345,678". A name without "_" is taken whole, since npos + 1 wraps to 0.
    static std::string Numbers(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ",") + name.substr(name.rfind('_') + 1);
        return text;
    }

    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(MultiCacheInfoTest);

TEST_P(MultiCacheInfoTest, GeneratedListingWrittenAndDeleted) {
    UpdatesAtCache listing;
    const samplecache::SampleManifest m = GenerateAndList(listing);
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    // The listing names the additional updates in its own order; the row keeps that order.
    std::vector<std::string> expected;
    // Visits the OS ids in ascending order, the order in which Rows() returns them, so the two
    // lists can be compared directly.
    for (const int os : {1, 3}) {
        const UpdatesForOS& entry = listing.m_updatesForVersion[2].m_updatesForOS[os];
        // Sorted copies compare the listing with the manifest regardless of order. The entry
        // itself must stay unsorted, because the expected row below is built from its own order.
        std::vector<std::string> listed = entry.m_additionalUpdates;
        std::vector<std::string> written = m.Names("update", 14, os);
        std::sort(listed.begin(), listed.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(listed, written);
        expected.push_back("14|" + std::to_string(os) + "|10|" +
                           Numbers(entry.m_additionalUpdates));
    }
    EXPECT_EQ(Rows(kRemoteCache), expected);
    // Both rows, OS 1 and OS 3, must also carry the valid mark, which Rows() does not select.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = ? AND IsSPValid = 1",
                       {platform::db::DBValue::Int(kRemoteCache)}),
              2);

    // The central server's rows stay when a remote cache's go.
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, 2, true));
    // With a default service pack and 0 as the last argument the delete is not narrowed to a
    // release: both rows of the client go.
    EXPECT_TRUE(server.DeleteMultiCacheInfo(kRemoteCache, _SPVersion(), 0));
    EXPECT_TRUE(Rows(kRemoteCache).empty());
    EXPECT_EQ(Rows(2).size(), 2u);
    EXPECT_TRUE(
        m_log.Contains("successfully deleted update info in PatchMulticacheInfo table for "
                       "UpdateAgent [cache6] with clientid[6]"));

    // Client 0: every remote cache, named "All RCs"; the central server keeps its rows.
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    // The remote rows were written again just above. Without that the table would already be empty
    // for this client and the check after the delete would prove nothing.
    EXPECT_TRUE(server.DeleteMultiCacheInfo(0, _SPVersion(), 0));
    EXPECT_TRUE(Rows(kRemoteCache).empty());
    EXPECT_EQ(Rows(2).size(), 2u);
    EXPECT_TRUE(m_log.Contains("UpdateAgent [All RCs] with clientid[0]"));
}

TEST_P(MultiCacheInfoTest, WhatCountsAsHeld) {
    QDUpdateCache cache(1, false);
    UpdatesAtCache listing;
    // Prepares the listing before the test fills its entries by index; the cache object serves no
    // other purpose here.
    cache.InitCacheInfo(&listing);
    UpdatesForVersion& r16 = listing.m_updatesForVersion[0];
    r16.m_releaseId = 16;
    // Gives each entry an id equal to its index, so m_updatesForOS[16] shows up as OSId 16 in the
    // row.
    for (int os = 0; os < kOSTypeCount; ++os) r16.m_updatesForOS[os].m_osId = os;
    r16.m_updatesForOS[3].m_spVersion = _SPVersion(0);  // service pack 0: held from 16 on
    r16.m_updatesForOS[16].m_spVersion = _SPVersion(24);
    // The names are reduced to their numbers in the row: "12345,678".
    r16.m_updatesForOS[16].m_additionalUpdates = {"A_12345", "B_678"};
    UpdatesForVersion& r14 = listing.m_updatesForVersion[2];
    r14.m_releaseId = 14;
    for (int os = 0; os < kOSTypeCount; ++os) r14.m_updatesForOS[os].m_osId = os;
    r14.m_updatesForOS[1].m_spVersion = _SPVersion(10);  // a service pack but no updates
    r14.m_updatesForOS[3].m_spVersion = _SPVersion(10);
    // An update of the service pack is enough for release 14 to count as held, but it does not
    // appear among the additional updates: the row is "14|3|10|" with nothing after the last "|".
    r14.m_updatesForOS[3].m_spUpdates = {"win_9.0.0B84-SP10_1"};

    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    // Four entries were filled and three rows come out. OS 1 of release 14 is missing, because
    // there a service pack alone does not count, while OS 3 of release 16 is written even with
    // service pack 0.
    EXPECT_EQ(Rows(kRemoteCache),
              (std::vector<std::string>{"14|3|10|", "16|3|0|", "16|16|24|12345,678"}));
}

TEST_P(MultiCacheInfoTest, ServicePackWithoutTransactionDeletesEveryRelease) {
    QDUpdateCache cache(1, false);
    UpdatesAtCache listing;
    cache.InitCacheInfo(&listing);
    // Fills the slots of 16 and 14 and leaves the one for 15 as initialised, so exactly two
    // releases have something to write.
    for (const auto& [index, releaseId] : {std::pair{0, 16}, std::pair{2, 14}}) {
        UpdatesForVersion& release = listing.m_updatesForVersion[index];
        release.m_releaseId = releaseId;
        for (int os = 0; os < kOSTypeCount; ++os) release.m_updatesForOS[os].m_osId = os;
        release.m_updatesForOS[1].m_spVersion = _SPVersion(10);
        // Release 14 needs an update besides the service pack to be held; without this line only
        // the row of 16 would be written and the size check below would fail.
        release.m_updatesForOS[1].m_additionalUpdates = {"win_1"};
    }
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    ASSERT_EQ(Rows(kRemoteCache).size(), 2u);
    _SPVersion sp(10, 0, 0, 7);  // no transaction id: not a complete service pack
    // The version names a single release, yet the delete is expected to take the rows of both 14
    // and 16, since the service pack is not complete.
    sp.setReleaseVersion(9);
    EXPECT_TRUE(server.DeleteMultiCacheInfo(kRemoteCache, sp, 0));
    EXPECT_TRUE(Rows(kRemoteCache).empty());
}

TEST_P(MultiCacheInfoTest, EmptyListingWritesNothing) {
    QDUpdateCache cache(1, false);
    UpdatesAtCache listing;
    cache.InitCacheInfo(&listing);
    // A release id alone holds nothing: no OS entry has a service pack, so the call succeeds
    // without a row.
    listing.m_updatesForVersion[2].m_releaseId = 14;
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    EXPECT_TRUE(Rows(kRemoteCache).empty());
}

TEST_P(MultiCacheInfoTest, RefusedWriteStopsAndKeepsEarlierRows) {
    QDUpdateCache cache(1, false);
    UpdatesAtCache listing;
    cache.InitCacheInfo(&listing);
    UpdatesForVersion& r16 = listing.m_updatesForVersion[0];
    r16.m_releaseId = 16;
    for (int os = 0; os < kOSTypeCount; ++os) r16.m_updatesForOS[os].m_osId = os;
    // Two entries that count as held make two procedure calls, OS 1 first and OS 3 second. The
    // counter below relies on that order.
    r16.m_updatesForOS[1].m_spVersion = _SPVersion(24);
    r16.m_updatesForOS[3].m_spVersion = _SPVersion(24);
    // The database refuses the second row.
    int calls = 0;
    // Registers under the name the server calls, so the lambda takes the place of the real
    // procedure until TearDown().
    platform::db::RegisterDBProcedure(
        "SetPatchMultiCacheInfo", platform::db::DBProcedureAccess::Writes,
        [&calls](platform::db::DBProcedureCall& call) -> int {
            // The first call goes through to the real procedure and leaves a genuine row; the
            // second reports an error without writing.
            if (++calls == 2) {
                call.error = "refused";
                return platform::db::DB_ERROR;
            }
            return platform::db::procedures::SetPatchMultiCacheInfo(call);
        });
    CQDPatchesUpdateDBServer server;
    EXPECT_FALSE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    // The row of OS 1 survives the failure: the rows are not undone as a group.
    EXPECT_EQ(Rows(kRemoteCache), (std::vector<std::string>{"16|1|24|"}));
    CZuString error;
    // The message names the row that was refused, OS 3, and not the one already written.
    server.GetErrorMsg(error);
    EXPECT_EQ(std::string(error.c_str()),
              "Unable to set update info in PatchMulticacheInfo table, for UpdateAgent with "
              "clientid[6],REl[16],OS[3]");
}

// A remote cache's listing of one side replaces that side's row and keeps the others: the
// sides of one sync-up record themselves one at a time.
TEST_P(MultiCacheInfoTest, RemoteCacheListingReplacesTheSidesItNames) {
    UpdatesAtCache listing;
    GenerateAndList(listing);
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SetMultiCacheInfo(&listing, kRemoteCache, false));
    const std::vector<std::string> before = Rows(kRemoteCache);
    ASSERT_EQ(before.size(), 2u);
    // An empty list names no side, so the call succeeds and the rows stay as they were.
    std::list<UpdatePatches::FilesForRel> none;
    EXPECT_TRUE(server.SetMultiCacheInfoForUANew(kRemoteCache, &none));
    EXPECT_EQ(Rows(kRemoteCache), before);

    UpdatePatches::FilesForRel side;
    side.SetInt(UpdatePatches::FilesForRel::kRelId, 16);
    // The row's HighestSP comes from this folder name: "SP24_100_R7" gives 24.
    side.SetString(UpdatePatches::FilesForRel::kSPFolderName, "SP24_100_R7");
    UpdatePatches::FilesForOS os;
    os.SetInt(UpdatePatches::FilesForOS::kOsId, 3);
    side.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, os);
    std::list<UpdatePatches::FilesForRel> one{side};
    EXPECT_TRUE(server.SetMultiCacheInfoForUANew(kRemoteCache, &one));
    std::vector<std::string> expected = before;
    // Release 16 sorts after 14, so the new row belongs at the end. No additional updates were
    // given for the side, hence the empty last field.
    expected.push_back("16|3|24|");
    EXPECT_EQ(Rows(kRemoteCache), expected);
    EXPECT_TRUE(
        m_log.Contains("Sucessfully set cache details info in PatchMulticacheInfo table: "
                       "ClientId[6]"));
    // The procedure refuses a request without a cache.
    EXPECT_FALSE(server.SetMultiCacheInfoForUANew(0, &none));
    EXPECT_TRUE(
        m_log.Contains("Unable to set update info in PatchMulticacheInfo table with error"));
}

}  // namespace
