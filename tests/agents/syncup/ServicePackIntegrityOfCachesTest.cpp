// The service-pack integrity rows of an older-release remote cache, on each database engine, read
// back with the engine's own command-line client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/agents/syncup/ServicePackIntegrityOfCaches.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/agents/AgentTestSupport.h"

namespace {

constexpr int kCache = 6;  // the fixture's remote cache client

// Which OS ids fall on which side of the Unix split; ids outside 1..34 on neither, and the
// outputs are appended to, not cleared.
TEST(OSTypeSplitTest, UnixAndOtherIdsInInputOrder) {
    struct Case {
        std::vector<int32_t> input;
        std::vector<int32_t> unix;
        std::vector<int32_t> other;
    };
    const Case cases[] = {
        {{0, 1, 5, 35, 3, 16}, {99, 5, 16}, {99, 1, 3}},
        {{}, {99}, {99}},
        {{-1, 34, 4, 13, 4}, {99, 34, 13}, {99, 4, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> unix{99};
        std::vector<int32_t> other{99};
        EXPECT_TRUE(getUnixOSTypesFromList(c.input, unix));
        EXPECT_TRUE(getNonUnixOSTypesFromList(c.input, other));
        EXPECT_EQ(unix, c.unix);
        EXPECT_EQ(other, c.other);
    }
}

class ServicePackIntegrityTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        // The cache is an older-release machine for these cases.
        CliQuery("UPDATE APP_Client SET releaseId = 14 WHERE id = 6");
    }
    // The integrity report of release 14 needing OS ids 1, 3 and 9: OS 1 at service pack 2
    // (complete unless `os1Valid` is false), OS 3 without, OS 9 at `os9Major`, the shared Unix
    // folder at `os5Major`.
    static UpdatesAtCache Report(int os5Major, int os9Major, bool os1Valid = true) {
        UpdatesAtCache listing;
        QDUpdateCache(0, false).InitCacheInfo(&listing);
        const int row = GetIndexForRelId(14);
        EXPECT_GE(row, 0);
        UpdatesForVersion& release = listing.m_updatesForVersion[row];
        release.m_releaseId = 14;
        release.m_needOSIds = {1, 3, 9};
        auto side = [&](int osId, int major, bool valid) {
            UpdatesForOS& entry = release.m_updatesForOS[osId];
            entry.m_osId = osId;
            entry.m_spVersion = _SPVersion(major);
            entry.m_spValid = valid;
        };
        side(1, 2, os1Valid);
        side(3, 0, false);
        side(5, os5Major, os5Major > 0);
        side(9, os9Major, os9Major > 0);
        return listing;
    }
    std::string Rows() {
        return CliQuery(
            "SELECT ReleaseId, OSId, IsSPValid, COALESCE(HighestSP, '') FROM PatchMultiCache "
            "WHERE ClientId = 6 OR OSId = 5 ORDER BY ReleaseId, OSId");
    }
    platform::log::LogCapture m_log{10};
};

TEST_P(ServicePackIntegrityTest, ReportsBecomeRowsWithBlankSidesWhereAServicePackIsMissing) {
    struct Case {
        const char* name;
        UpdatesAtCache report;
        std::string rows;  // after a stale row (16, 3, invalid) was reset to valid
    };
    const Case cases[] = {
        // The shared Unix folder's service pack covers OS 9; OS 3 gets a blank row.
        {"shared Unix SP", Report(2, 0), "14|1|1|2\n14|3|2|\n16|3|1|SP9\n"},
        // Without it, OS 9 is blank too.
        {"no shared Unix SP", Report(0, 0), "14|1|1|2\n14|3|2|\n14|9|2|\n16|3|1|SP9\n"},
        // No complete service pack anywhere in the release: nothing counts as missing.
        {"no valid SP", Report(0, 0, false), "14|1|0|2\n16|3|1|SP9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM PatchMultiCache WHERE ClientId = 6");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (6, 16, 3, 'SP9', 0, 0)");
        EXPECT_TRUE(UpdateSPIntegrityFlag(kCache, c.report));
        // The shared Unix folder (OS 5) is never a side of its own: no row of it appears.
        EXPECT_EQ(Rows(), c.rows);
    }
}

TEST_P(ServicePackIntegrityTest, ReleasesAboveFourteenOnlyResetTheRows) {
    CliQuery(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
        "SPVersionId) VALUES (6, 16, 3, 'SP9', 0, 0)");
    UpdatesAtCache listing;
    QDUpdateCache(0, false).InitCacheInfo(&listing);
    for (int row = 0; row < kReleaseCount; ++row) {
        const int releaseId = GetRelIdFromIndex(row);
        if (releaseId <= 14)
            continue;
        listing.m_updatesForVersion[row].m_releaseId = releaseId;
        listing.m_updatesForVersion[row].m_updatesForOS[3].m_osId = 3;
        listing.m_updatesForVersion[row].m_updatesForOS[3].m_spVersion = _SPVersion(9);
        listing.m_updatesForVersion[row].m_updatesForOS[3].m_spValid = false;
    }
    EXPECT_TRUE(UpdateSPIntegrityFlag(kCache, listing));
    EXPECT_EQ(Rows(), "16|3|1|SP9\n");
}

TEST_P(ServicePackIntegrityTest, ABlankSideIsInsertedOnceThenUpdated) {
    EXPECT_TRUE(SetBlankSPInPatchMultiCache(kCache, 14, 3));
    EXPECT_TRUE(
        m_log.Contains("Successfully added entry in PatchMultiCacheTable for clientId = 6 "
                       "Release =14 OSID = 3"));
    CliQuery("UPDATE PatchMultiCache SET HighestSP = 'SP4', IsSPValid = 1 WHERE ClientId = 6");
    EXPECT_TRUE(SetBlankSPInPatchMultiCache(kCache, 14, 3));
    EXPECT_TRUE(m_log.Contains("Successfully updated entry in PatchMultiCacheTable"));
    EXPECT_EQ(Rows(), "14|3|2|\n");
}

TEST_P(ServicePackIntegrityTest, AFailedSideStopsTheReport) {
    // Without the service-pack version table no side with a service pack can be stored: the
    // first one (OS 1) fails, the blank row written before stays, nothing after it is tried.
    CliQuery("ALTER TABLE PatchSPVersion RENAME TO PatchSPVersionGone");
    UpdatesAtCache listing = Report(2, 0);
    const int row = GetIndexForRelId(14);
    // A service pack with a transaction id is looked up in (or added to) that table.
    listing.m_updatesForVersion[row].m_updatesForOS[1].m_spVersion = _SPVersion(2, 0, 50, 1);
    listing.m_updatesForVersion[row].m_updatesForOS[4].m_osId = 4;
    listing.m_updatesForVersion[row].m_updatesForOS[4].m_spVersion = _SPVersion(3);
    EXPECT_FALSE(UpdateSPIntegrityFlag(kCache, listing));
    EXPECT_TRUE(
        m_log.Contains("Failed to set feature release integrity flag in PatchMultiCache "
                       "for ReleaseId [14] ClientId [6] OSId [1] with Error:"));
    EXPECT_FALSE(m_log.Contains("OSId [4]"));
    EXPECT_EQ(Rows(), "14|3|2|\n");
}

UPD_DB_ENGINES(ServicePackIntegrityTest);

}  // namespace
