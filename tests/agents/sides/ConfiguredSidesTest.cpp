// The configured service packs and sides of a remote cache, read from stored rows on both
// engines: the supported list and its OS map, the central cache's service pack, the media folder
// of a service pack, a client's installed OS, and side and appliance validity.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using UpdatePatches::SPVersion;
using OsMap = std::map<_SPVersion, std::set<int>>;

// Keeps the order of the vector, so comparing the result with a list checks the sequence as well
// as the content. In these tests major 24, minor 0, transaction 100, revision 7 reads SP24_100_R7;
// a minor of 0 does not show in the name.
std::vector<std::string> Names(const std::vector<_SPVersion>& sps) {
    std::vector<std::string> names;
    for (const auto& sp : sps) names.push_back(sp.getSPFolderNameStr());
    return names;
}

// Gives each test, on each engine, the same starting rows: SP24 at the central cache for OS 3 and
// 22, and at cache 6 for 22 only. That gap at cache 6 is what the negative side checks rely on, so
// a row added here can change the outcome of several tests.
class ConfiguredSidesTest : public agenttest::CatalogueTest {
  protected:
    // A fatal assertion in the base SetUp only leaves that function, hence the check before the
    // inserts: without it they would run against a catalogue that was not fully set up.
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        // Binary set 5 has no update OS.
        Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (5, 0, 0)");
        // The central cache (client 2) holds SP24 (transaction 100, revision 7) for WinX64 at
        // cache level 1 and for linux-x8664 (22); cache 6 holds it valid for 22.
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        // SPVersionId 40 ties these rows to the PatchSPVersion row above, which supplies
        // transaction 100 and revision 7. HighestSP holds only the text '24', so both ids must be
        // changed together.
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40), (2, 16, 22, '24', 1, 40), "
            "(6, 16, 22, '24', 1, 40)");
    }

    void TearDown() override { CatalogueTest::TearDown(); }

    // Takes one or more parenthesised rows in the column order below, separated by commas. The
    // text goes into the statement as it is, so strings need their own SQL quotes.
    void Configure(const std::string& values) {
        Exec(
            "INSERT INTO PatchRCConfiguredSP (uaClientId, ReleaseId, OSId, SPMajor, SPMinor, "
            "TransactionId, RevisionId, Build, FriendlyName, UPNumber, UPTransactionId, UPName) "
            "VALUES " +
            values);
    }
};
UPD_DB_ENGINES(ConfiguredSidesTest);

// The row for client 7 (SP27) must not reach client 6's list. SP24 comes up three times, as the
// one to sync, as the central one and as configured, yet is listed once; SP25 has two rows, one
// per OS, and also gives one entry.
TEST_P(ConfiguredSidesTest, SupportedServicePacksAndTheirSides) {
    // SP24 again on 3 and 22; SP25 on 3 and 22; SP26 only on OS ids without a side.
    Configure(
        "(6, 16, 3, 24, 0, 100, 7, 80, 'SP24', 0, 0, ''), (6, 16, 22, 24, 0, 100, 7, 80, 'SP24', "
        "0, 0, ''), (6, 16, 3, 25, 0, 200, 1, 80, 'SP25', 0, 0, ''), (6, 16, 22, 25, 0, 200, 1, "
        "80, 'SP25', 0, 0, ''), (6, 16, 99, 26, 0, 300, 1, 80, 'SP26', 0, 0, ''), (6, 16, 0, 26, "
        "0, 300, 1, 80, 'SP26', 0, 0, ''), (7, 16, 3, 27, 0, 1, 1, 80, '', 0, 0, '')");
    platform::log::LogCapture cap(10);
    std::vector<_SPVersion> sps;
    OsMap osMap;
    QDUpdateAgent::GetSupportedSPs(sps, 6, osMap, _SPVersion(24, 0, 100, 7));
    // The service pack to sync, then the configured ones; the central SP24 is the one to sync.
    EXPECT_EQ(Names(sps), (std::vector<std::string>{"SP24_100_R7", "SP25_200_R1"}));
    EXPECT_TRUE(cap.Contains("Added SP [SP24_100_R7] to supported list for client [6]"));
    EXPECT_TRUE(cap.Contains(
        "No need to add same SP [SP24_100_R7] only with HPK difference for remote cache sync"));
    EXPECT_TRUE(cap.Contains("Side [SP25_200_R1:sol-sparc] supported for RC [6]"));
    EXPECT_TRUE(cap.Contains("Added SP [SP25_200_R1] to supported list for RC [6]"));
    // Fatal, because the checks below assume exactly the SP24 and SP25 keys. Both SP26 rows, for
    // OS 99 and OS 0, are dropped, so SP26 gets neither a key nor a place in the list.
    ASSERT_EQ(osMap.size(), 2u) << "SP26 has no usable OS id";
    for (const _SPVersion& sp : sps)
        EXPECT_EQ(osMap.count(sp), 1u) << "keyed as listed: " << sp.getSPFolderNameStr();
    // Keyed by folder name so that the sets can be looked up by plain text. A missing name would
    // yield an empty set through operator[] and fail the comparison rather than crash.
    std::map<std::string, std::set<int>> byName;
    for (const auto& [sp, oses] : osMap) byName[sp.getSPFolderNameStr()] = oses;
    EXPECT_EQ(byName["SP24_100_R7"], (std::set<int>{3, 22})) << "mapped though listed already";
    EXPECT_EQ(byName["SP25_200_R1"], (std::set<int>{3, 22}));
}

TEST_P(ConfiguredSidesTest, TheCentralServicePackIsListedUnlessItIsTheOneToSync) {
    platform::log::LogCapture cap(10);
    // A service pack to sync without transaction id is not listed; the central one is.
    std::vector<_SPVersion> sps;
    OsMap osMap;
    // Differs from the central SP24 only in its transaction id, 0 instead of 100. The single entry
    // SP24_100_R7 therefore comes from the central cache's record, not from this argument.
    QDUpdateAgent::GetSupportedSPs(sps, 6, osMap, _SPVersion(24, 0, 0, 7));
    EXPECT_EQ(Names(sps), (std::vector<std::string>{"SP24_100_R7"}));
    EXPECT_TRUE(osMap.empty());
    EXPECT_TRUE(cap.Contains("There are no Available SPVersions configured for RC [6]"));
    // Another service pack to sync: both are listed.
    sps.clear();
    // Transaction 90 is not 0, so SP23 is listed, and it comes ahead of the central SP24. The map
    // needs no clearing: nothing is configured for client 6, so it stayed empty.
    QDUpdateAgent::GetSupportedSPs(sps, 6, osMap, _SPVersion(23, 0, 90, 2));
    EXPECT_EQ(Names(sps), (std::vector<std::string>{"SP23_90_R2", "SP24_100_R7"}));
}

// The service pack to sync and the central one are still listed when the configured rows cannot be
// read. The caller is left with a shorter list and an empty map, and the log is where this test
// sees the failure.
TEST_P(ConfiguredSidesTest, AFailedQueryKeepsOnlyTheFirstSteps) {
    Configure("(6, 16, 3, 25, 0, 200, 1, 80, 'SP25', 0, 0, '')");
    Exec("DROP TABLE PatchRCConfiguredSP");
    platform::log::LogCapture cap(10);
    std::vector<_SPVersion> sps;
    OsMap osMap;
    QDUpdateAgent::GetSupportedSPs(sps, 6, osMap, _SPVersion(23, 0, 90, 2));
    EXPECT_EQ(Names(sps), (std::vector<std::string>{"SP23_90_R2", "SP24_100_R7"}));
    EXPECT_TRUE(osMap.empty());
    EXPECT_TRUE(cap.Contains("Failed to query RC configured servicepack information with error"));
}

// The result tells the cases apart: 0 for a record found, -2 when the OS of a given family has
// none, -1 for a refused level or family and for any-OS without a record, 1000 when the query
// itself fails.
TEST_P(ConfiguredSidesTest, ServicePackOfACacheByOsFamily) {
    platform::log::LogCapture cap(10);
    SPVersion sp;
    // Family 1 at cache level 1 picks the row of client 2 for OS 3, whose SPVersionId 40 leads to
    // the values checked below.
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(2, 1, 1, sp, 0), 0) << "Windows: OS id 3";
    EXPECT_EQ(sp.GetIntOr(SPVersion::kSPNumber, -1), 24);
    EXPECT_EQ(sp.GetIntOr(SPVersion::kSPMinor, -1), 0);
    EXPECT_EQ(sp.GetIntOr(SPVersion::kTransactionId, -1), 100);
    EXPECT_EQ(sp.GetIntOr(SPVersion::kRevisionId, -1), 7);
    EXPECT_EQ(sp.GetIntOr(SPVersion::kRelId, -1), 16);
    EXPECT_TRUE(cap.Contains("SPName = [SP24_100_R7]"));

    // A separate object, because sp is already filled: only an untouched one can show that a
    // failed lookup sets no service pack number.
    SPVersion none;
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(2, 2, 1, none, 0), -2) << "Unix: OS id 16";
    EXPECT_TRUE(cap.Contains("Empty data pointer retrieved using OS Id [16] and cache level [1]"));
    EXPECT_FALSE(none.isSet(SPVersion::kSPNumber));
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(2, 0, 2, none, 0), -1);
    EXPECT_TRUE(cap.Contains("Invalid input cache level [2]."));
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(2, 7, 1, none, 0), -1) << "unknown family";
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(6, 0, 0, sp, 0), 0) << "any OS: 22 has one";
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(5, 0, 0, none, 0), -1);

    // Has to come last, since every lookup above reads this table.
    Exec("DROP TABLE PatchMultiCache");
    EXPECT_EQ(QDUpdateAgent::GetSPVersionInfo(2, 1, 1, none, 0), 1000);
}

// The path is both input and output: it goes in as the cache root and comes back extended by
// release, service pack and, unless any OS was asked for, a platform folder. When the call fails
// it must come back as it went in.
TEST_P(ConfiguredSidesTest, MediaFolderOfTheCentralServicePack) {
    const std::string root = "/srv/cache";
    const std::string sp = root + "/QDMedia/11.0.0/SP24_100_R7";
    platform::log::LogCapture cap(10);
    struct {
        int selector;
        int result;
        std::string path;
    } cases[] = {{0, 0, sp},                // any OS: no platform folder
                 {-2, 0, sp + "/Windows"},  // Windows only: OS 3
                 {-3, 0, sp + "/Unix"},     // Unix only: OS 22
                 {22, 0, sp + "/Unix"},
                 {3, 0, sp + "/Windows"},
                 {1, -1, root}};  // no record for OS 1: unchanged
    // Each case starts from a new copy of the root, because a successful call extends the string
    // it is given.
    for (const auto& c : cases) {
        std::string path = root;
        EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(path, c.selector, 1, 0), c.result)
            << c.selector;
        EXPECT_EQ(path, c.path) << c.selector;
    }
    EXPECT_TRUE(cap.Contains("Input OS Type is unknown, using SP folder instead."));
    // With selector -3 the Windows record is passed over and the search goes on to OS 22, rather
    // than ending at the first record that does not fit.
    EXPECT_TRUE(cap.Contains("Skipping OS Id [3] since OS type is [-3]"));

    // Only Unix records: Windows-only finds nothing after skipping.
    Exec("DELETE FROM PatchMultiCache WHERE ClientId = 2 AND OSId = 3");
    std::string path = root;
    EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(path, -2, 1, 0), -1);
    EXPECT_EQ(path, root);
    EXPECT_TRUE(cap.Contains("Skipping OS Id [22] since OS type is [-2]"));

    // The central server's own OS: unknown until its binary set is recorded.
    EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(path, -4, 1, 0), -1);
    EXPECT_TRUE(cap.Contains("Failed to find OS id of Havrel."));
    // Binary set 7 resolves to OS 22, so selector -4 now ends in the Unix folder. The path still
    // holds the bare root because the failed calls before this left it alone.
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', '7')");
    EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(path, -4, 1, 0), 0);
    EXPECT_EQ(path, sp + "/Unix");

    // Refused before the database is asked.
    cap.Clear();
    std::string empty;
    EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(empty, 0, 1, 0), -1);
    EXPECT_TRUE(cap.Contains("Input DVD root is empty"));
    path = root;
    EXPECT_EQ(QDUpdateAgent::GetServicePackDVDRootPath(path, 0, 2, 0), -1);
    EXPECT_TRUE(cap.Contains("Invalid input cache level [2]."));
    // Depends on the log having been cleared above; otherwise a message from an earlier lookup
    // could match here.
    EXPECT_FALSE(cap.Contains("Found OS Id"));
}

// Only HighestSP changes, while SPVersionId still points at row 40. The stored text alone is
// enough to make the lookup for OS 22 return false, with the path left as it was.
TEST_P(ConfiguredSidesTest, AStoredServicePackThatIsNoFolderNameIsRefused) {
    Exec("UPDATE PatchMultiCache SET HighestSP = '../../etc' WHERE ClientId = 2");
    std::string path = "/srv/cache";
    EXPECT_FALSE(QDUpdateAgent::GetServicePackDVDRootPathForOSId(path, 22, 1, 22, 0));
    EXPECT_EQ(path, "/srv/cache");
}

// The OS is found through the client's BinarySetID property and the PatchUpdateOS row of that set:
// 7 gives 22, while set 5, stored with OS 0 in SetUp, gives 0, the result for an unknown OS.
TEST_P(ConfiguredSidesTest, InstalledOsOfAClient) {
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', "
        "'7'), (7, 'BinarySetID', '5')");
    platform::log::LogCapture cap(10);
    EXPECT_EQ(QDUpdateAgent::GetOSIdOfClient(5), 22);
    EXPECT_EQ(QDUpdateAgent::GetOSIdOfClient(6), 22);
    EXPECT_TRUE(cap.Contains("Found OS Id [22] for Client [6]"));
    EXPECT_EQ(QDUpdateAgent::GetOSIdOfClient(7), 0);
    EXPECT_TRUE(cap.Contains("Invalid OS id is [0] retrieved for Client [7]"));
}

// A side counts as valid only when client, service pack and OS match a record whose IsSPValid is
// set. SP25 has no record and cache 6 has none for OS 3, so both are refused.
TEST_P(ConfiguredSidesTest, SideValidity) {
    EXPECT_TRUE(QDUpdateAgent::IsSideValidInMultiCache(6, 16, _SPVersion(24, 0, 100, 7), 22));
    EXPECT_TRUE(QDUpdateAgent::IsSideValidInMultiCache(2, 16, _SPVersion(24, 0, 100, 7), 3));
    EXPECT_FALSE(QDUpdateAgent::IsSideValidInMultiCache(6, 16, _SPVersion(25, 0, 200, 1), 22));
    EXPECT_FALSE(QDUpdateAgent::IsSideValidInMultiCache(6, 16, _SPVersion(24, 0, 100, 7), 3));
    Exec("UPDATE PatchMultiCache SET IsSPValid = 0 WHERE ClientId = 6");
    EXPECT_FALSE(QDUpdateAgent::IsSideValidInMultiCache(6, 16, _SPVersion(24, 0, 100, 7), 22));
    Exec("DROP TABLE PatchMultiCache");
    platform::log::LogCapture cap(10);
    // A failed query gives the same false as an invalid side; the log entry is what separates the
    // two.
    EXPECT_FALSE(QDUpdateAgent::IsSideValidInMultiCache(6, 16, _SPVersion(24, 0, 100, 7), 22));
    EXPECT_TRUE(cap.Contains("Unable to get the validity of the side [SP24_100_R7:22] client [6]"));
}

// The second argument of the setter selects the action: 1 marks the listed systems valid, 4
// invalid, 3 clears the client's records and takes an empty list, and 9 is refused with false and
// a log entry.
TEST_P(ConfiguredSidesTest, ApplianceOsValidityOfARemoteCache) {
    using UpdatePatches::QDApplianceOSInfo;
    UpdatePatches::QDApplianceOSInfoList list;
    QDApplianceOSInfo rhel;
    rhel.SetString(QDApplianceOSInfo::kName, "rhel-8.6");
    rhel.SetInt(QDApplianceOSInfo::kType, 0);
    list.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, rhel);

    EXPECT_FALSE(QDUpdateAgent::IsApplianceOSValidForRC(6, 0, "rhel-8.6"));
    EXPECT_TRUE(QDUpdateAgent::SetPatchApplianceOSValidity(6, 1, list));
    EXPECT_TRUE(QDUpdateAgent::IsApplianceOSValidForRC(6, 0, "rhel-8.6"));
    EXPECT_FALSE(QDUpdateAgent::IsApplianceOSValidForRC(6, 2, "rhel-8.6")) << "type counts";
    EXPECT_FALSE(QDUpdateAgent::IsApplianceOSValidForRC(5, 0, "rhel-8.6"));
    EXPECT_TRUE(QDUpdateAgent::SetPatchApplianceOSValidity(6, 4, list));
    EXPECT_FALSE(QDUpdateAgent::IsApplianceOSValidForRC(6, 0, "rhel-8.6")) << "invalidated";
    // Made valid again first, so that the false after the clearing cannot be left over from the
    // invalidation above.
    EXPECT_TRUE(QDUpdateAgent::SetPatchApplianceOSValidity(6, 1, list));
    EXPECT_TRUE(
        QDUpdateAgent::SetPatchApplianceOSValidity(6, 3, UpdatePatches::QDApplianceOSInfoList()));
    EXPECT_FALSE(QDUpdateAgent::IsApplianceOSValidForRC(6, 0, "rhel-8.6")) << "cleared";

    platform::log::LogCapture cap(10);
    EXPECT_FALSE(QDUpdateAgent::SetPatchApplianceOSValidity(6, 9, list));
    EXPECT_TRUE(cap.Contains("Unable to set Valid appliance list info in PatchApplianeOS table."));
}

}  // namespace
