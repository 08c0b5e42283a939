// The working content configuration of a remote cache on both engines, over install media written
// by the sample generator into the central cache's service-pack folder: the default
// configuration, chosen package lists (dependencies, platform check, base packages), the upgrade
// entries of older-release clients, the appliance OSes, the per-release OS lists, and reads that
// fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/packages/QDPackageCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tools/samplecache/media/SampleMedia.h"

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::QDApplianceOSInfoList;

constexpr int kCache = 6;  // the remote cache of the fixture (agent row 2), release 16

// What a test reads back of one entry.
struct Entry {
    // The four ints stand in the order in which the tests brace them, so {kCache, 16, 3, 3,
    // "5,6,1,", {3}} reads as client 6, release 16, OS 3, kind 3. A swapped pair would still
    // compile, so keep the order when adding a field.
    int client, rel, os, kind;
    std::string pkgs;
    std::vector<int> bsIds;
    // Compares every field, the package list as plain text: "2" and "2," differ, which the tests
    // use to tell a merged client list from a rebuilt one.
    bool operator==(const Entry&) const = default;
};

// Lets gtest print both sides of a failed comparison as text; without it a mismatch would show
// only the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    out << "{" << e.client << "," << e.rel << "," << e.os << "," << e.kind << ",'" << e.pkgs
        << "',[";
    for (int b : e.bsIds) out << b << " ";
    return out << "]}";
}

// Flattens the message list into plain values in list order; a configuration without a list gives
// an empty vector. An unset number becomes -1, because 0 is a kind the tests store. An unset
// package list becomes "", so a test that must tell unset from empty asks the message itself.
std::vector<Entry> EntriesOf(const PatchUAContentConfigs& configs) {
    std::vector<Entry> out;
    if (const auto* list = configs.GetObjectList(PatchUAContentConfigs::kConfigs)) {
        for (const CNMessageBase& e : *list) {
            Entry x{static_cast<int>(e.GetIntOr(PatchUAContentConfig::kUAClientId, -1)),
                    static_cast<int>(e.GetIntOr(PatchUAContentConfig::kRelId, -1)),
                    static_cast<int>(e.GetIntOr(PatchUAContentConfig::kOsId, -1)),
                    static_cast<int>(e.GetIntOr(PatchUAContentConfig::kSyncPackages, -1)),
                    e.GetStringOr(PatchUAContentConfig::kPkgList),
                    {}};
            e.GetIntList(PatchUAContentConfig::kBinarySetIds, x.bsIds);
            out.push_back(x);
        }
    }
    return out;
}

// Returns the first entry of the release and OS, or null; the client is not compared. The pointer
// goes into the vector passed in, which therefore has to be a named variable that outlives it.
const Entry* Find(const std::vector<Entry>& entries, int rel, int os) {
    for (const Entry& e : entries) {
        if (e.rel == rel && e.os == os)
            return &e;
    }
    return nullptr;
}

// Falls back to the number for an OS without a name, as building a std::string from a null pointer
// is undefined.
std::string Name(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : std::to_string(osId);
}

// A message without the list counts as zero appliances, so a run that added nothing and one that
// left an empty list look the same here.
size_t ApplianceCount(const QDApplianceOSInfoList& list) {
    const auto* items = list.GetObjectList(QDApplianceOSInfoList::kOSInfoList);
    return items != nullptr ? items->size() : 0;
}

// Prepares rows and media for one run of the agent. A test stores a configuration, adds served
// clients if it needs them, builds the agent and calls getPatchUAContentConfig; it then compares
// the returned entries, the agent's flags, the stored rows and the log. The stored configuration
// and the returned one are separate, and several tests depend on the run changing only the second.
class ContentConfigTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // inserts below would run against a half-built environment.
        if (HasFatalFailure())
            return;
        // The description cache belongs to the class and not to an agent, so whatever an earlier
        // test read has to go before this test's media are used.
        QDPackageCache::clearCachedXML(true, true);
        // The media's Unix binary set 16 is update OS 16 (linux-x8664); binary set 30 is an OS
        // outside the default list.
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 9, "
            "16), (30, 30, 30)");
        // The central cache holds SP24 (transaction 100, revision 7) for WinX64.
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        // Links client 2, the central server, to version row 40 inserted above. Without this row
        // the service pack level is unknown and the descriptions cannot be found, which one test
        // brings about by deleting it.
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40)");
        // The display names matter as well as the ids: the message about an unsupported package 4
        // names it as Console.
        Exec(
            "INSERT INTO simPackage (id, Name, DisplayName, Rank) VALUES (3, 'MediaAgent', "
            "'Media Agent', 4), (4, 'Console', 'Console', 5), (5, 'Docs', 'Docs', 6)");
        m_patchDir = home().str() + "/SoftwareCache";
        samplemedia::SampleMediaManifest manifest;
        std::string error;
        // The folder name has to agree with the version row: service pack 24, transaction 100 and
        // revision 7 give SP24_100_R7, below the folder 11.0.0 for release 16. Changing only one
        // side hides the media from the agent.
        ASSERT_TRUE(samplemedia::WriteSampleMedia(m_patchDir + "/QDMedia/11.0.0/SP24_100_R7", {},
                                                  manifest, error))
            << error;
        // The expectations for OS 16 hold only if the generator's Unix platform carries the name
        // the OS table gives that id.
        ASSERT_EQ(manifest.unixPlatform, GetOSNameFromId(16));
    }

    void TearDown() override {
        // Drops the descriptions read from this test's media, so that a later test in the same
        // process does not get them.
        QDPackageCache::clearCachedXML(true, true);
        CatalogueTest::TearDown();
    }

    // The agent of the fixture's remote cache, completed from its client record.
    std::unique_ptr<QDUpdateAgent> Agent() {
        // Looks up agent row 2. That is the row id of the agent, while the cache's own client id
        // is 6.
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(2, 0);
        int counter = 0;
        // A missing row and a failed read both give null, which a caller can assert on before
        // using the agent.
        if (getNextRow(&cursor, &counter, -1, 0) != platform::db::DB_SUCCESS)
            return nullptr;
        // Receives the same folder under which SetUp wrote QDMedia, so the agent finds the
        // descriptions there.
        auto agent = std::make_unique<QDUpdateAgent>(2, 77, "hv.example.com", cursor.getDataPtr(),
                                                     m_patchDir);
        agent->SetProp();
        return agent;
    }

    // Stores the cache's configuration: (release, OS, kind, package list) per entry.
    void Store(const std::vector<std::tuple<int, int, int, std::string>>& entries) {
        PatchUAContentConfigs configs;
        for (const auto& [rel, os, kind, pkgs] : entries) {
            PatchUAContentConfig e;
            e.SetInt(PatchUAContentConfig::kUAClientId, kCache);
            e.SetInt(PatchUAContentConfig::kRelId, rel);
            e.SetInt(PatchUAContentConfig::kOsId, os);
            e.SetInt(PatchUAContentConfig::kSyncPackages, kind);
            // An empty string leaves the field unset, so the stored entry has no list at all
            // instead of an empty one.
            if (!pkgs.empty())
                e.SetString(PatchUAContentConfig::kPkgList, pkgs);
            configs.AppendObject(PatchUAContentConfigs::kConfigs, e);
        }
        // A failed assertion here leaves only Store; the calling test goes on and may then report
        // follow-up failures. Storing a release and OS again replaces the earlier entry, which
        // lets one test store several configurations in turn.
        ASSERT_TRUE(setPatchUAContent(configs, 1));
    }

    std::vector<Entry> Stored() {
        PatchUAContentConfigs configs;
        // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in
        // a function that returns a vector.
        EXPECT_TRUE(getPatchUAContent(kCache, configs));
        return EntriesOf(configs);
    }

    // A client served by the cache's agent (row 2) with its release, binary set and packages.
    void ServedClient(int id, int releaseId, int bsId, const std::vector<int>& packages) {
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId, "
            "qddPort) VALUES (" +
            std::to_string(id) + ", 'c" + std::to_string(id) + "', 'c.example.com', 1, " +
            std::to_string(releaseId) + ", 8400)");
        // The binary set decides on which OS the client counts, and UpdateCacheAgentId ties it to
        // the cache. The value is the agent row 2, not the client id 6; without it the client
        // would not be among those the agent serves. Both are stored as text.
        Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (" +
             std::to_string(id) + ", 'BinarySetID', '" + std::to_string(bsId) + "'), (" +
             std::to_string(id) + ", 'UpdateCacheAgentId', '2')");
        // Writes one installed row per package, all of them with the client's own release. The
        // order of the vector is kept only by the inserts; the package lists the tests expect come
        // out ascending.
        for (int p : packages) {
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, InstallState) VALUES (" +
                std::to_string(id) + ", " + std::to_string(p) + ", " + std::to_string(releaseId) +
                ", 10, 0, 1)");
        }
    }

    std::string m_patchDir;
    // Collects messages over the whole test. A test that runs the agent several times clears it
    // before each run, as otherwise a message of an earlier run could satisfy a later check or
    // spoil a check that expects none.
    platform::log::LogCapture m_log{10};
};
// TEST_P bodies run only for an instantiated fixture; this supplies the engines, and onPostgres()
// tells them apart inside a test.
UPD_DB_ENGINES(ContentConfigTest);

TEST_P(ContentConfigTest, NothingForTheCentralReleaseStoresTheDefault) {
    Store({{15, 3, 3, "6,"}});  // only an older release is configured
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));

    // The default has one entry per OS in this fixed order, which is not ascending: 20 follows 26,
    // and 15 comes after that. The loop below compares by position, so a changed order fails as
    // well as a changed set.
    const std::vector<int> order = {1, 3, 14, 24, 25, 26, 20, 15, 16, 17, 18, 22, 23};
    const std::vector<Entry> got = EntriesOf(configs);
    ASSERT_EQ(got.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(got[i].client, kCache);
        EXPECT_EQ(got[i].rel, 16);
        EXPECT_EQ(got[i].os, order[i]);
        EXPECT_EQ(got[i].kind, 1);
        EXPECT_EQ(got[i].pkgs, "");
    }
    // Reads the message directly, because EntriesOf does not carry the sync-updates field and
    // shows an unset package list as an empty one.
    const auto* first = configs.GetObjectList(PatchUAContentConfigs::kConfigs);
    EXPECT_EQ((*first)[0].GetIntOr(PatchUAContentConfig::kSyncUpdates, 0), 1);
    EXPECT_FALSE((*first)[0].isSet(PatchUAContentConfig::kPkgList));
    EXPECT_TRUE(
        m_log.Contains("Configured package selection for the remote cache cache6 is "
                       "empty. It will be treated as syncAllPackages"));
    EXPECT_TRUE(
        m_log.Contains("Setting default configuration(SyncAllPackages) for remote cache "
                       "cache6 in PatchUAContentConfig table."));
    // Saved: the database now holds the default for release 16 next to the older entry.
    std::vector<Entry> stored = Stored();
    int central = 0;
    // The comparison is evaluated as a whole before the ?:, so only entries of release 16 with
    // kind 1 add one. The older entry for release 15 stays out, which leaves the 13 of the order
    // list.
    for (const Entry& e : stored) central += e.rel == 16 && e.kind == 1 ? 1 : 0;
    EXPECT_EQ(central, 13);
    EXPECT_NE(Find(stored, 15, 3), nullptr);
    // All packages: syncs packages, all of them, and no upgrade entries are computed.
    EXPECT_TRUE(agent->IsPackageSync());
    // Both flags are set by the run from the entries it ends with; here each of those has kind 1.
    EXPECT_TRUE(agent->IsSyncAllPackages());
    EXPECT_FALSE(m_log.Contains("SyncAllPackages is not selected"));
    ASSERT_NE(agent->GetServer(), nullptr) << "the central server's update server stays";
}

// The cache is on release 15 and the central server on 16. The run drops the stored release-15
// entry but, unlike for a cache of the central release, puts no default in its place. It still
// returns true: an empty configuration is a valid outcome, and nothing is to be synced.
TEST_P(ContentConfigTest, ACacheOfAnotherReleaseGetsAnEmptyConfiguration) {
    Exec("UPDATE APP_Client SET releaseId = 15 WHERE id = 6");
    Store({{15, 3, 3, "6,"}});
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_TRUE(EntriesOf(configs).empty());
    // The one row is the entry stored above, unchanged.
    EXPECT_EQ(Stored().size(), 1u) << "nothing saved";
    EXPECT_FALSE(m_log.Contains("Setting default configuration"));
    EXPECT_FALSE(agent->IsPackageSync());
}

TEST_P(ContentConfigTest, ChosenListsAreClosedCheckedAndGivenBasePackages) {
    // 6 needs 5; on the 32-bit Windows set (OS 1) only 1 and 2 exist, without dependencies.
    // Binary set 2 (OS 2) has no package of the media at all.
    Store({{16, 3, 3, "6,"}, {16, 16, 3, "6,"}, {16, 1, 3, "4,2,"}, {16, 2, 2, "5,"}});
    // OS 2 gets its binary set here, as the expected entry carries binary set 2 although its
    // package list ends up empty.
    Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (2, 2, 2)");
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    const std::vector<Entry> got = EntriesOf(configs);

    // Each list goes through the same steps: drop what the platform lacks, add the dependencies,
    // sort, then append the base packages. For OS 3, "6," becomes 5,6 because 6 needs 5, and base
    // package 1 follows to give "5,6,1,". For OS 16 the base packages are 1002 and 1003. They are
    // appended after the sort, so 1 stands last and not first.
    struct {
        int os;
        Entry want;
    } cases[] = {
        {3, {kCache, 16, 3, 3, "5,6,1,", {3}}},
        {16, {kCache, 16, 16, 3, "5,6,1002,1003,", {16}}},
        {1, {kCache, 16, 1, 3, "2,1,", {1}}},  // sorted, 4 is not offered, then base 1
        {2, {kCache, 16, 2, 2, "", {2}}},      // nothing offered: no packages, no base package
    };
    for (const auto& c : cases) {
        const Entry* e = Find(got, 16, c.os);
        ASSERT_NE(e, nullptr) << c.os;
        EXPECT_EQ(*e, c.want) << c.os;
    }
    const std::string win = Name(3);
    // The messages follow OS 3 through the steps: [6,] as stored, [5,6] with dependencies,
    // [5,6,1,] with the base package. The comma at the end tells the stored form of a list from
    // the closed set.
    EXPECT_TRUE(m_log.Contains("Package id list selected to sync for OS [" + win + "] is [6,]"));
    EXPECT_TRUE(m_log.Contains("Package id list after adding dependent packages is [5,6]"));
    EXPECT_TRUE(m_log.Contains("Adjusted selected package list to [5,6,1,]"));
    EXPECT_TRUE(m_log.Contains("Package list has been modified. Package list to use for OS [" +
                               win + "] is [5,6,1,]"));
    const std::string win32 = Name(1);
    EXPECT_TRUE(
        m_log.Contains("User has selected the packages Console which is not "
                       "supported on OS " +
                       win32 + ", Please remove it from the Package configuration"));
    EXPECT_TRUE(m_log.Contains("Supported packages 2, will be synced."));
    EXPECT_TRUE(m_log.Contains("There are no supported packages are selected. Skipping " + Name(2) +
                               " OS"));
    // This message shows the entry as it was configured, so its list is still [6,] and not the
    // adjusted one.
    EXPECT_TRUE(m_log.Contains("RelId:[16], osId:[3], OSName:[" + win +
                               "], syncPackages:[3], syncUpdates:[1], PkgList:[6,]"));
    EXPECT_TRUE(m_log.Contains("There are no packages configured for the OS [" + Name(2) +
                               "].It will be skipped for the syncup."));
    // The entries have kind 3 or 2, so packages are synced but not all of them, even though the
    // entry for OS 2 has nothing left to sync.
    EXPECT_TRUE(agent->IsPackageSync());
    EXPECT_FALSE(agent->IsSyncAllPackages());
}

// Kind 1 takes every package, so its list is passed on untouched: "6," stays "6,", where kind 3
// would have made it "5,6,1,". The release-12 client would lead to an upgrade entry under a chosen
// list; here the result keeps its two stored entries.
TEST_P(ContentConfigTest, AllPackagesKeepTheListAndComputeNoUpgrade) {
    Store({{16, 3, 1, "6,"}, {16, 16, 0, ""}});
    ServedClient(10, 12, 3, {1, 713});
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    const std::vector<Entry> got = EntriesOf(configs);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Entry{kCache, 16, 3, 1, "6,", {3}}));
    EXPECT_EQ(got[1].kind, 0);
    // One entry of kind 1 is enough for both flags, although the other entry has kind 0.
    EXPECT_TRUE(agent->IsSyncAllPackages());
    EXPECT_TRUE(agent->IsPackageSync());
    EXPECT_FALSE(m_log.Contains("SyncAllPackages is not selected"));
}

TEST_P(ContentConfigTest, OlderReleaseClientsGetUpgradeEntries) {
    Store({{16, 1, 3, "2,"}});
    ServedClient(10, 12, 3, {1, 4, 713});  // release 12, WinX64
    ServedClient(11, 15, 30, {1});         // OS 30 is not in the default list: skipped
    ServedClient(12, 16, 16, {2});         // the central release: merged as it is
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    const std::vector<Entry> got = EntriesOf(configs);
    // Release 12 on WinX64: 1 is added although held, then the dependencies of 4 (1, 2, 3)
    // that are missing, then 453 for 713.
    const Entry* upgrade = Find(got, 16, 3);
    // The entry is filed under the central release 16, not under the client's release 12, because
    // it says what the cache must hold for the upgrade.
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(*upgrade, (Entry{kCache, 16, 3, 3, "1,4,713,1,2,3,453,", {3}}));
    const Entry* central = Find(got, 16, 16);
    ASSERT_NE(central, nullptr);
    // A client already on the central release needs no upgrade packages: its installed list is
    // taken over without dependencies, base packages or a closing comma.
    EXPECT_EQ(*central, (Entry{kCache, 16, 16, 3, "2", {16}}));
    // The skipped client must show up neither under the central release nor under its own, so both
    // are looked up.
    EXPECT_EQ(Find(got, 16, 30), nullptr);
    EXPECT_EQ(Find(got, 15, 30), nullptr);
    EXPECT_FALSE(m_log.Contains("OSId 30"));
    EXPECT_TRUE(
        m_log.Contains("Successfully inserted the ReleaseId 16, OSId 3, PackageList "
                       "1,4,713,1,2,3,453, in the associated list of Rel,OS and packages "
                       "for the remote cache"));
    // Shows the list as read from the client, before the upgrade packages were added to it.
    EXPECT_TRUE(
        m_log.Contains("ReleaseId:[12], OSId:[3], BinarySetId:[3], Package List:[1,4,713]"));
    EXPECT_TRUE(m_log.Contains("Adjusted client package list to [1,4,713]"));
    // The stored configuration is not changed by the run.
    EXPECT_EQ(Stored().size(), 1u);
}

// ComputePkgsToUpgrade appends to the list it is given and keeps what is there in place. The
// result may hold duplicates, so it is a list in order of addition and not a set: {713, 453} from
// release 15 gains a second 453.
TEST_P(ContentConfigTest, UpgradePackagesOfOneBinarySet) {
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));  // loads the descriptions
    // The source release matters too. From release 12, Windows package 1 is appended first, so {1}
    // becomes {1, 1}. From release 15 it is not: {51} becomes {51, 453} without a 1, and the 1 in
    // {4, 1, 2, 3} is a dependency of 4. An unlisted binary set leaves the list alone and still
    // gives true.
    struct {
        uint64_t rel;
        int bsId;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {12, 3, {1}, {1, 1}},               // Windows base package, even when held
        {12, 16, {6}, {6, 1002, 1003, 5}},  // Unix base packages once, then 6 needs 5
        {12, 16, {1002}, {1002, 1003}},
        {15, 3, {4}, {4, 1, 2, 3}},  // dependencies ascending, each once
        {15, 3, {51}, {51, 453}},
        {15, 3, {713, 453}, {713, 453, 453}},
        {12, 2, {713}, {713}},  // a binary set the media do not list
    };
    for (auto& c : cases) {
        // Works on a copy, since the call changes its argument and the failure message needs the
        // case as written.
        std::vector<uint32_t> ids = c.in;
        EXPECT_TRUE(agent->ComputePkgsToUpgrade(c.rel, c.bsId, ids)) << c.bsId;
        EXPECT_EQ(ids, c.out) << c.rel << "/" << c.bsId;
    }
    EXPECT_TRUE(m_log.Contains("BinarySetId 2 has been deprecated in the current release."));
}

TEST_P(ContentConfigTest, ApplianceOSesByBinarySetAndInstalledVersion) {
    Store({{16, 3, 1, ""}});
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'rhel-8.6', 0), (6, 'Windows Server 2019', 2)");
    // Inserted once here, so that each case below only has to update the value.
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', '3')");
    // On Windows the installed version is not needed. On Unix it is: service pack 15 gets both
    // appliance OSes, 14 gets none, and an unknown version gets none with another message. None of
    // these ends the run, which returns true in all four cases.
    struct {
        std::string bsId;
        int installedSP;  // 0: no installed version
        size_t count;
        const char* message;
    } cases[] = {
        {"3", 0, 2, nullptr},  // Windows: the whole list
        {"16", 15, 2, nullptr},
        {"16", 14, 0, "not applicable for remote cache installed with service pack less than"},
        {"16", 0, 0, "Cannot to get client version installed on remote cache [cache6]"},
    };
    for (const auto& c : cases) {
        Exec("UPDATE APP_ClientProp SET attrVal = '" + c.bsId +
             "' WHERE clientId = 6 AND attrName = 'BinarySetID'");
        // Removes the version row of the previous case, so that the case with 0 really has no
        // installed version.
        Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 6");
        if (c.installedSP > 0) {
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, InstallState) VALUES (6, 0, 16, " +
                std::to_string(c.installedSP) + ", 0, 1)");
        }
        m_log.Clear();
        auto agent = Agent();
        ASSERT_NE(agent, nullptr);
        PatchUAContentConfigs configs;
        QDApplianceOSInfoList appliances;
        ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances)) << c.bsId;
        EXPECT_EQ(ApplianceCount(appliances), c.count) << c.bsId << "/" << c.installedSP;
        EXPECT_TRUE(m_log.Contains("Remote software cache [cache6] has Appliance client"));
        // A case without a message checks that no refusal was logged, so a count of 2 cannot hide
        // a warning.
        if (c.message != nullptr)
            EXPECT_TRUE(m_log.Contains(c.message)) << c.message;
        else
            EXPECT_FALSE(m_log.Contains("UNIX appliance OS patches")) << c.bsId;
    }
    // Without appliance rows the list is empty for another reason, which the log tells apart from
    // the refusals above.
    Exec("DELETE FROM simClientApplianceOS");
    m_log.Clear();
    auto agent = Agent();
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_EQ(ApplianceCount(appliances), 0u);
    EXPECT_TRUE(m_log.Contains("Remote software cache [cache6] does not have appliance client"));
}

TEST_P(ContentConfigTest, ReadsThatFailEndTheRunWithFalse) {
    // The damage is not repaired between cases but adds up, so the cases run against the order of
    // the reads: configuration, central release, associated clients, appliance list. The last case
    // still has all earlier damage, yet reports the configuration, because that read comes first.
    // A new case has to be placed by this order.
    struct {
        const char* name;
        std::string setup;
        const char* message;
    } cases[] = {
        // Each case breaks the run earlier than the one before it.
        {"appliance list", "DROP TABLE simClientApplianceOS",
         "Failed to check if software cache [cache6] has appliance client"},
        {"associated clients", "DROP TABLE SimInstalledPackages",
         "Failed to get the associated list of Rel,OS and package list of the remote cache."},
        // Without the central release every entry would look foreign to it.
        {"central release", "UPDATE APP_Client SET releaseId = 0 WHERE id = 2",
         "Failed to get the release of the central server"},
        {"configuration", "DROP TABLE PatchUAContentConfig",
         "Failed to get the configured update agent content info"},
    };
    // Kind 3 is needed here: with all packages selected the upgrade entries are not computed. It
    // is stored before the loop because the last case drops the table.
    Store({{16, 3, 3, "6,"}});
    ServedClient(10, 12, 3, {1});
    for (const auto& c : cases) {
        Exec(c.setup);
        // Cleared after the setup and before the run, so the expected message can only come from
        // this case.
        m_log.Clear();
        auto agent = Agent();
        ASSERT_NE(agent, nullptr);
        PatchUAContentConfigs configs;
        QDApplianceOSInfoList appliances;
        EXPECT_FALSE(agent->getPatchUAContentConfig(configs, appliances)) << c.name;
        EXPECT_TRUE(m_log.Contains(c.message)) << c.name;
    }
}

TEST_P(ContentConfigTest, ADependencyLoopEndsTheRun) {
    // Media whose descriptions close a loop (2 -> 4 -> 2): no closure of 2 or 4 exists, so
    // neither a chosen list nor an upgrade list holding them can be completed.
    samplemedia::SampleMediaOptions options;
    options.dependencyLoop = true;
    samplemedia::SampleMediaManifest manifest;
    std::string error;
    ASSERT_TRUE(samplemedia::WriteSampleMedia(m_patchDir + "/QDMedia/11.0.0/SP24_100_R7", options,
                                              manifest, error))
        << error;
    // The new media lie in the same folder as those from SetUp, so descriptions read from there
    // before must not be reused.
    QDPackageCache::clearCachedXML(true, true);
    // A release-15 client with package 4 makes the run compute an upgrade list that meets the
    // loop, even if the stored entry itself names no package.
    ServedClient(10, 15, 3, {4});
    // The first case stores no list, so the run gets past the chosen packages and fails on the
    // client's upgrade. In the second, "4," already fails while the chosen list is being
    // completed. Both name release 16 and OS 3, so the second replaces the first.
    struct {
        const char* name;
        std::vector<std::tuple<int, int, int, std::string>> stored;
        const char* message;
    } cases[] = {
        // Stored first: the chosen list below then replaces its entry.
        {"upgrade list",
         {{16, 3, 2, ""}},
         "Failed to compute the list of packages needs to be configured for the upgrade of relId "
         "15, bsId 3"},
        {"chosen list", {{16, 3, 3, "4,"}}, "Failed to get the dependent packages of package 4"},
    };
    for (const auto& c : cases) {
        Store(c.stored);
        m_log.Clear();
        auto agent = Agent();
        ASSERT_NE(agent, nullptr);
        PatchUAContentConfigs configs;
        QDApplianceOSInfoList appliances;
        EXPECT_FALSE(agent->getPatchUAContentConfig(configs, appliances)) << c.name;
        EXPECT_TRUE(m_log.Contains("There is a dependency loop detected")) << c.name;
        EXPECT_TRUE(m_log.Contains(c.message)) << c.name;
        // Called directly after the failed run, which has already loaded the descriptions. Package
        // 2 is the other end of the loop and fails in the same way.
        std::vector<uint32_t> ids = {2};
        EXPECT_FALSE(agent->ComputePkgsToUpgrade(15, 3, ids)) << c.name;
    }
}

TEST_P(ContentConfigTest, ADefaultThatCannotBeSavedEndsTheRun) {
    // Every new row of the configuration table is refused.
    if (onPostgres()) {
        // PostgreSQL triggers call a function, so one has to exist first. Its body is itself a
        // quoted string, hence the doubled quotes around the message.
        Exec(
            "CREATE FUNCTION refuse_insert() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RAISE "
            "EXCEPTION ''no inserts''; END'");
        Exec(
            "CREATE TRIGGER refuse_insert BEFORE INSERT ON PatchUAContentConfig FOR EACH ROW "
            "EXECUTE FUNCTION refuse_insert()");
    } else {
        // SQLite takes the trigger's body inline; RAISE(ABORT) undoes the statement and reports an
        // error to the caller.
        Exec(
            "CREATE TRIGGER refuse_insert BEFORE INSERT ON PatchUAContentConfig BEGIN SELECT "
            "RAISE(ABORT, 'no inserts'); END");
    }
    // No configuration is stored in this test: that is what makes the run save a default, and with
    // the trigger in place an insert by Store would be refused too.
    auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    EXPECT_FALSE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_TRUE(m_log.Contains(
        "Failed to set the default configuration to the remote cache. Skipping the syncup.."));
    // The failed save leaves no part of the default behind.
    EXPECT_TRUE(Stored().empty());
}

// One entry that is no number makes the whole run fail; the valid 6 before it is not used on its
// own, since that would silently sync less than was chosen.
TEST_P(ContentConfigTest, AGarbledPackageListIsRefused) {
    Store({{16, 3, 3, "6,x7,"}});
    auto agent = Agent();
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    EXPECT_FALSE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_TRUE(m_log.Contains("holds [x7], which is no package id"));
}

TEST_P(ContentConfigTest, ChosenPackagesNeedTheirDescription) {
    // No media in the central cache: the descriptions cannot be read; the run goes on for
    // entries without a chosen list and refuses to judge a chosen one.
    Exec("DELETE FROM PatchMultiCache");
    Store({{16, 3, 1, ""}});
    auto agent = Agent();
    PatchUAContentConfigs configs;
    QDApplianceOSInfoList appliances;
    EXPECT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_TRUE(m_log.Contains("Unable to find the SP level of HV software cache."));
    // Replaces the entry and reuses the same agent: the configuration is read again on each call,
    // so the second run sees the chosen list. Its packages need checking against the descriptions,
    // and this time the run fails.
    Store({{16, 3, 3, "6,"}});
    EXPECT_FALSE(agent->getPatchUAContentConfig(configs, appliances));
    EXPECT_TRUE(m_log.Contains("the selected packages cannot be checked"));
}

TEST_P(ContentConfigTest, FileListsOfTheAssociatedClients) {
    ServedClient(10, 12, 3, {1, 4});
    ServedClient(12, 16, 16, {2, 3});
    ServedClient(13, 16, 16, {5});
    CQDPatchesUpdateDBServer server;
    // Clients are grouped by release and then by OS. Client 10 on release 12 falls below the limit
    // and must not appear.
    std::vector<FilesForRel> lists;
    ASSERT_TRUE(server.GetUpdateOsTypesForUANew(2, lists, kCache, false));
    // Only releases above 14: release 16 with OS 16 (clients 12 and 13) and the fixture's
    // release-15 client 5 on OS 22.
    ASSERT_EQ(lists.size(), 2u);
    std::vector<std::pair<int, int>> relOs;
    for (const FilesForRel& r : lists) {
        std::vector<FilesForOS> oses;
        r.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& o : oses)
            relOs.emplace_back(r.GetIntOr(FilesForRel::kRelId, 0),
                               o.GetIntOr(FilesForOS::kOsId, 0));
    }
    // Releases come out ascending, which is why index 1 below is release 16.
    EXPECT_EQ(relOs, (std::vector<std::pair<int, int>>{{15, 22}, {16, 16}}));
    std::vector<FilesForOS> oses;
    lists[1].GetObjectList(FilesForRel::kFilesForOS, oses);
    std::vector<int64_t> pkgs;
    oses[0].GetIntList(FilesForOS::kPackageIds, pkgs);
    // The packages of both clients on OS 16 are merged into one ascending list: {2, 3} from client
    // 12 and {5} from client 13.
    EXPECT_EQ(pkgs, (std::vector<int64_t>{2, 3, 5}));

    Exec("DROP TABLE SimInstalledPackages");
    EXPECT_FALSE(server.GetUpdateOsTypesForUANew(2, lists, kCache, false));
    EXPECT_TRUE(
        m_log.Contains("Failed to get release,os types and packages associated with UA Id "
                       "[2]"));
}

// The call replaces the entry of the named release with one that lists every OS, and the new entry
// goes to the end. Asking for 14 leaves the list as 16, 14; asking for 16 then turns it into 14,
// 16. Entries of other releases keep their content.
TEST_P(ContentConfigTest, EveryOSOfARelease) {
    CQDPatchesUpdateDBServer server;
    FilesForRel old;
    old.SetInt(FilesForRel::kRelId, 16);
    FilesForOS one;
    one.SetInt(FilesForOS::kOsId, 3);
    one.SetIntList(FilesForOS::kPackageIds, std::vector<int>{1});
    old.AppendObject(FilesForRel::kFilesForOS, one);
    FilesForRel other;
    other.SetInt(FilesForRel::kRelId, 14);
    std::vector<FilesForRel> lists = {old, other};

    EXPECT_TRUE(server.GetUpdateOsTypesForAllOS(14, lists));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0] == old);

    EXPECT_TRUE(server.GetUpdateOsTypesForAllOS(16, lists));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].GetIntOr(FilesForRel::kRelId, 0), 14);
    EXPECT_EQ(lists[1].GetIntOr(FilesForRel::kRelId, 0), 16);
    std::vector<FilesForOS> oses;
    lists[1].GetObjectList(FilesForRel::kFilesForOS, oses);
    // The ids run from 1 to 34 with 5 left out, which makes 33; the checks below pin both ends and
    // the gap.
    ASSERT_EQ(oses.size(), 33u);
    std::vector<int> ids;
    for (const FilesForOS& o : oses) {
        ids.push_back(static_cast<int>(o.GetIntOr(FilesForOS::kOsId, 0)));
        // The old entry had package 1 for OS 3. That must be gone, as an entry for every OS
        // carries no package list.
        EXPECT_FALSE(o.isSet(FilesForOS::kPackageIds));
    }
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids[3], 4);
    EXPECT_EQ(ids[4], 6);
    EXPECT_EQ(ids.back(), 34);
}

}  // namespace
