// The synchronisation of the central cache into the database: a generated cache synchronised and
// its content and INI rows compared with what the generator wrote, a second run after the cache
// changed, every sync-up mode, refused modes, the validity flags and the transaction of the INI
// records, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/CacheSyncProgress.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/records/CacheListing.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/DownloadModelSetting.h"
#include "tools/samplecache/SampleCache.h"

namespace {

namespace fs = std::filesystem;

std::string Number(const std::string& name) {
    return name.substr(name.rfind('_') + 1);
}

// The numbers of a comma-separated list, sorted, joined by ",".
std::string SortedList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

class CacheSyncTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
        // The cache layouts up to release 15 are recorded by the old download model.
        testsupport::ChooseDownloadModel(direct(), false);
        m_root = home().str() + "/SoftwareCache";
    }
    void TearDown() override {
        upd::db::ForgetDownloadModelDecision();
        DbEngineTest::TearDown();
    }

    samplecache::SampleManifest Generate(const std::string& root, std::vector<int> sps,
                                         int updates) {
        samplecache::SampleOptions o;
        o.root = root;
        o.kinds = {"14", "15"};
        o.oldReleaseId = 14;
        o.osIds = {1, 3};
        o.spVersions = std::move(sps);
        o.updatesPerOS = updates;
        o.spUpdatesPerOS = 2;
        o.filesPerUpdate = 1;
        o.fileSize = 16;
        samplecache::SampleManifest manifest;
        std::string error;
        EXPECT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
        return manifest;
    }
    void UseCache(const std::string& root) {
        Exec("UPDATE VtGlobalParam SET value = ? WHERE name = 'Patch Directory'",
             {platform::db::DBValue::Text(root)});
    }

    // What the database should hold for the central server after a sync of the cache: the
    // content row of each release and OS ("release|OS|SP|sorted additional updates") and the INI
    // record of each update of the highest service pack and each additional update
    // ("release|OS|number|alias").
    static std::set<std::string> ExpectedContent(const samplecache::SampleManifest& m,
                                                 const std::string& sp,
                                                 const std::set<std::string>& removed = {}) {
        std::set<std::string> rows;
        for (int release : {14, 15})
            for (int os : {1, 3}) {
                std::string numbers;
                for (const std::string& name : m.Names("update", release, os))
                    if (!removed.count(name))
                        numbers += (numbers.empty() ? "" : ",") + Number(name);
                rows.insert(std::to_string(release) + "|" + std::to_string(os) + "|" + sp + "|" +
                            SortedList(numbers));
            }
        return rows;
    }
    static std::set<std::string> ExpectedINI(const samplecache::SampleManifest& m,
                                             const std::string& sp,
                                             const std::set<std::string>& removed = {}) {
        std::set<std::string> rows;
        for (const samplecache::ManifestUnit& u : m.units) {
            const bool counted = u.kind == "update" || (u.kind == "spupdate" && u.sp == sp);
            if (!counted || removed.count(u.name))
                continue;
            rows.insert(std::to_string(u.releaseId) + "|" + std::to_string(u.osId) + "|" +
                        Number(u.name) + "|HF" + Number(u.name));
        }
        return rows;
    }

    std::set<std::string> ContentRows(int clientId = 2) {
        std::set<std::string> rows;
        for (const auto& r : Query("SELECT ReleaseId, OSId, HighestSP, COALESCE(AddUpdates, '') "
                                   "FROM PatchMultiCache WHERE ClientId = ?",
                                   {platform::db::DBValue::Int(clientId)}))
            rows.insert(r[0].toText() + "|" + r[1].toText() + "|" + r[2].toText() + "|" +
                        SortedList(r[3].toText()));
        return rows;
    }
    // The INI records as the engine's own client reads them.
    std::set<std::string> INIRows() {
        std::set<std::string> rows;
        std::stringstream in(
            CliQuery("SELECT ReleaseId, OSId, PatchId, AliasName FROM PatchINI ORDER BY id"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                rows.insert(line);
        return rows;
    }
    std::string Flags(int clientId) {
        const auto rows =
            Query("SELECT inSyncWithHV, packageStatus FROM PatchUpdateAgentInfo WHERE clientId = ?",
                  {platform::db::DBValue::Int(clientId)});
        return rows.empty() ? "none" : rows[0][0].toText() + "," + rows[0][1].toText();
    }
    // A content row of a remote cache (client 6), to see whether the remote caches' rows go.
    void SeedRemoteContent() {
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (6, 15, 1, '10', '7,8', 1, 0)");
    }
    int64_t RemoteContentRows() {
        return QueryInt("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId <> 2");
    }

    std::string m_root;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(CacheSyncTest);

TEST_P(CacheSyncTest, GeneratedCacheIsRecordedAsTheGeneratorWroteIt) {
    const samplecache::SampleManifest m = Generate(m_root, {9, 10}, 3);
    SeedRemoteContent();
    CQDPatchesUpdateDBServer server;
    CacheSyncProgress progress;
    server.SetCacheSyncProgress(&progress);
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));

    EXPECT_EQ(ContentRows(), ExpectedContent(m, "10"));
    EXPECT_EQ(INIRows(), ExpectedINI(m, "10"));
    EXPECT_EQ(Flags(2), "1,1") << "the update flag holds the caller's value";
    EXPECT_EQ(Flags(6), "0,1") << "remote caches are out of step for updates";
    EXPECT_EQ(RemoteContentRows(), 0);
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(progress.releasesDone.load(), 4u);
    EXPECT_EQ(progress.releasesTotal.load(), 4u);
    EXPECT_EQ(progress.files.load(), ExpectedINI(m, "10").size());
    EXPECT_TRUE(m_log.Contains("SyncCacheAndDB successful"));
}

// The side-by-side layout of release 16 under the old download model, which has no
// folder-structure reader: the listing reads each family at its fixed place, its content rows
// record it and nothing else is asked for, so the run succeeds and the cache is valid; the day
// after, a newer service pack replaces those rows.
TEST_P(CacheSyncTest, SideBySideReleasesUnderTheOldModelAreRecordedFromTheListing) {
    samplecache::SampleOptions o;
    o.root = m_root;
    o.kinds = {"16fixed"};
    o.osIds = {1, 3, 22};
    o.updatesPerOS = 2;
    o.spUpdatesPerOS = 1;
    o.filesPerUpdate = 1;
    o.fileSize = 16;
    for (int sp : {9, 10}) {
        SCOPED_TRACE("SP" + std::to_string(sp));
        std::filesystem::remove_all(m_root);
        o.spVersions = {sp};
        samplecache::SampleManifest m;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m, error)) << error;
        UseCache(m_root);
        CQDPatchesUpdateDBServer server;
        ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
        std::set<std::string> expected;
        for (int os : {1, 3, 22}) {
            std::string numbers;
            for (const std::string& name : m.Names("update", 16, os))
                numbers += (numbers.empty() ? "" : ",") + Number(name);
            expected.insert("16|" + std::to_string(os) + "|" + std::to_string(sp) + "|" +
                            SortedList(numbers));
        }
        EXPECT_EQ(ContentRows(), expected);
        EXPECT_EQ(Flags(2).substr(0, 2), "1,") << "the update cache is valid";
        EXPECT_FALSE(m_log.Contains("Folder struct object cannot be null"));
    }
}

// The side-by-side layout (releases from 16) under the new download model: every version of
// every OS is handed to the cache update, which records the sides and their updates.
TEST_P(CacheSyncTest, SideBySideReleasesAreRecordedThroughTheCacheUpdate) {
    testsupport::ChooseDownloadModel(direct(), true);
    samplecache::SampleOptions o;
    o.root = m_root;
    o.kinds = {"16"};
    o.osIds = {1, 3, 22};
    o.spVersions = {24};
    o.updatesPerOS = 2;
    o.spUpdatesPerOS = 1;
    o.filesPerUpdate = 1;
    o.fileSize = 16;
    o.cuPacks = 1;
    o.packUpdateIni = true;
    o.packDescriptions = samplecache::SampleOptions::kPackDescribed;
    samplecache::SampleManifest m;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(o, m, error)) << error;

    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
    std::set<std::string> expected;
    std::set<std::string> sides;
    for (const samplecache::ManifestUnit& u : m.units) {
        if (u.kind == "update" || u.kind == "cuupdate")
            expected.insert("16|" + std::to_string(u.osId) + "|" + Number(u.name) + "|HF" +
                            Number(u.name));
        if (u.kind == "sp")
            sides.insert(std::to_string(u.osId));
    }
    EXPECT_EQ(INIRows(), expected);
    std::set<std::string> recorded;
    for (const auto& r : Query("SELECT DISTINCT OSId FROM PatchCacheContent WHERE ReleaseId = 16"))
        recorded.insert(r[0].toText());
    EXPECT_EQ(recorded, sides);
    EXPECT_EQ(Flags(2), "1,1");
}

// One synchronisation lists the version files of the side-by-side cache once, however many OSes
// and steps ask which versions the cache holds; the next run of the same server lists them again
// and follows a version file spoilt in between: its service pack is left out with one logged
// error, every other version file is still read.
TEST_P(CacheSyncTest, ARunListsTheVersionFilesOnceAndTheNextRunAgain) {
    testsupport::ChooseDownloadModel(direct(), true);
    samplecache::SampleOptions o;
    o.root = m_root;
    o.kinds = {"16"};
    o.osIds = {1, 3, 22};
    o.spVersions = {9, 10};
    o.updatesPerOS = 1;
    o.spUpdatesPerOS = 1;
    o.filesPerUpdate = 1;
    o.fileSize = 16;
    samplecache::SampleManifest m;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(o, m, error)) << error;
    // The version file of every service pack and family, and how often a run read each.
    auto listings = [&] {
        std::map<std::string, int> seen;
        const std::string text = "Searching for matching OS for version file at path [";
        for (const std::string& line : m_log.Lines())
            if (const size_t at = line.find(text); at != std::string::npos)
                ++seen[line.substr(at + text.size(), line.rfind(']') - at - text.size())];
        return seen;
    };
    // The service pack each OS's content row names: the newest one the cache holds for it.
    auto newest = [&] {
        return CliQuery(
            "SELECT OSId, HighestSP FROM PatchMultiCache WHERE ClientId = 2 AND ReleaseId = 16 "
            "ORDER BY OSId");
    };
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
    const std::map<std::string, int> first = listings();
    ASSERT_EQ(first.size(), 4u) << "two service packs of two families";
    for (const auto& [file, reads] : first) EXPECT_EQ(reads, 1) << file;
    EXPECT_EQ(newest(), "1|10\n3|10\n22|10\n");

    std::string spoilt;
    for (const auto& entry : first)
        if (entry.first.find("/SP10_") != std::string::npos &&
            entry.first.find("version.txt") != std::string::npos)
            spoilt = entry.first;
    ASSERT_FALSE(spoilt.empty());
    std::ofstream(spoilt) << "ServicePack=SP10x\n";
    m_log.Clear();
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
    EXPECT_EQ(listings(), first) << "the day after, the cache is listed again, once";
    int errors = 0;
    for (const std::string& line : m_log.Lines())
        errors += line.find("Failed to read the Feature Release and SPTranID from " + spoilt) !=
                  std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(newest(), "1|9\n3|9\n22|10\n");
}

TEST_P(CacheSyncTest, SecondSyncFollowsAddedRemovedAndReplacedContent) {
    const samplecache::SampleManifest first = Generate(m_root, {9, 10}, 3);
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
    ASSERT_EQ(ContentRows(), ExpectedContent(first, "10"));

    // The cache changes: one more additional update per OS, the service pack 10 replaced by 11,
    // and one update taken away.
    const std::string second = home().str() + "/SoftwareCache2";
    const samplecache::SampleManifest m = Generate(second, {9, 11}, 4);
    const std::vector<std::string> names = m.Names("update", 15, 3);
    ASSERT_FALSE(names.empty());
    const std::string gone = names.front();
    for (const samplecache::ManifestUnit& u : m.units)
        if (u.name == gone)
            fs::remove_all(second + "/" + u.path);
    UseCache(second);
    ASSERT_TRUE(server.SyncCacheAndDB(false, SYNC_UPDATES, true, true));

    EXPECT_EQ(ContentRows(), ExpectedContent(m, "11", {gone}));
    const std::set<std::string> ini = INIRows();
    for (const std::string& row : ExpectedINI(m, "11", {gone})) EXPECT_TRUE(ini.count(row)) << row;
    // The records of the first cache stay (records are never taken away by a sync), and the new
    // service pack's updates carry it.
    int spUpdates = 0;
    for (const samplecache::ManifestUnit& u : m.units) {
        if (u.kind != "spupdate" || u.sp != "11")
            continue;
        ++spUpdates;
        const auto rows = Query(
            "SELECT Servicepacks FROM PatchINI WHERE ReleaseId = ? AND OSId = "
            "? AND PatchId = ?",
            {platform::db::DBValue::Int(u.releaseId), platform::db::DBValue::Int(u.osId),
             platform::db::DBValue::Int(std::stoll(Number(u.name)))});
        ASSERT_EQ(rows.size(), 1u) << u.name;
        EXPECT_NE(("," + rows[0][0].toText() + ",").find(",11,"), std::string::npos) << u.name;
    }
    EXPECT_EQ(spUpdates, 2 * 2 * 2);
    EXPECT_EQ(Flags(2), "0,1") << "the caller's value false is stored";
}

struct ModeCase {
    int mode;
    const char* hvFlags;      // inSyncWithHV,packageStatus of client 2 afterwards
    const char* remoteFlags;  // of client 6 afterwards (before: 0,1 -> set to 1,1 first)
    bool hvRowsReplaced;      // the stale content row of client 2 is gone
    bool remoteRowsDeleted;
};

TEST_P(CacheSyncTest, EveryModeTouchesWhatItSyncs) {
    const samplecache::SampleManifest m = Generate(m_root, {9, 10}, 2);
    const ModeCase cases[] = {
        {SYNC_UPDATES, "1,0", "0,1", true, true},
        {SYNC_PACKAGES, "0,1", "1,0", false, true},
        {SYNC_UPDATES_AND_PACKAGES, "1,1", "0,0", true, true},
        {SYNC_HOTFIXES_ONLY, "1,0", "0,1", false, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Exec("DELETE FROM PatchMultiCache");
        Exec("DELETE FROM PatchINI");
        Exec(
            "UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 0, packageStatus = 0 WHERE "
            "clientId = 2");
        Exec(
            "UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1, packageStatus = 1 WHERE "
            "clientId = 6");
        SeedRemoteContent();
        // A row of client 2 that the cache does not hold (release 16).
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (2, 16, 1, '3', '99', 1, 0)");

        CQDPatchesUpdateDBServer server;
        ASSERT_TRUE(server.SyncCacheAndDB(true, c.mode, false, false));
        EXPECT_EQ(Flags(2), c.hvFlags);
        EXPECT_EQ(Flags(6), c.remoteFlags);
        EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2 AND "
                           "ReleaseId = 16") == 0,
                  c.hvRowsReplaced);
        EXPECT_EQ(RemoteContentRows() == 0, c.remoteRowsDeleted);
        if (c.mode == SYNC_PACKAGES) {
            EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0) << "no update records";
        } else {
            EXPECT_EQ(INIRows(), ExpectedINI(m, "10"));
        }
    }
}

// With "nPerformOptimalSyncup" 0 the remote caches keep their flags and content rows; any other
// value marks them, as a missing one does.
TEST_P(CacheSyncTest, OptimalSyncupZeroLeavesTheRemoteCachesAlone) {
    const samplecache::SampleManifest m = Generate(m_root, {10}, 1);
    struct Case {
        unsigned value;
        const char* remoteFlags;
        int64_t remoteRows;
    };
    for (const Case& c : {Case{0, "1,1", 1}, Case{2, "0,1", 0}}) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nPerformOptimalSyncup", c.value));
        Exec(
            "UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1, packageStatus = 1 WHERE "
            "clientId = 6");
        Exec("DELETE FROM PatchMultiCache WHERE ClientId <> 2");
        SeedRemoteContent();
        CQDPatchesUpdateDBServer server;
        ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES, true, true));
        EXPECT_EQ(ContentRows(), ExpectedContent(m, "10"));
        EXPECT_EQ(Flags(2), "1,1");
        EXPECT_EQ(Flags(6), c.remoteFlags);
        EXPECT_EQ(RemoteContentRows(), c.remoteRows);
    }
}

// A step that fails after the listing was read leaves the flags of the mode invalid (and the
// remote caches unmarked); the next sync after the fault is gone makes them valid again.
TEST_P(CacheSyncTest, FailedStepLeavesTheFlagsInvalidUntilTheNextSync) {
    const samplecache::SampleManifest m = Generate(m_root, {10}, 1);
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1, packageStatus = 1");
    SeedRemoteContent();
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_insert() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
            "'refused'; END $$ LANGUAGE plpgsql");
        Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON PatchINI FOR EACH ROW EXECUTE FUNCTION "
            "refuse_insert()");
    } else {
        Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON PatchINI BEGIN SELECT RAISE(ABORT, "
            "'refused'); END");
    }
    {
        CQDPatchesUpdateDBServer server;
        EXPECT_FALSE(server.SyncCacheAndDB(true, SYNC_UPDATES_AND_PACKAGES, true, true));
    }
    EXPECT_TRUE(m_log.Contains("Failed to update database using cache folder"));
    EXPECT_EQ(Flags(2), "0,0");
    EXPECT_EQ(Flags(6), "1,1") << "remote caches are not marked after a failure";
    EXPECT_EQ(RemoteContentRows(), 1);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0);

    Exec("DROP TRIGGER refuse" + std::string(onPostgres() ? " ON PatchINI" : ""));
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES_AND_PACKAGES, true, true));
    EXPECT_EQ(Flags(2), "1,1");
    EXPECT_EQ(Flags(6), "0,0");
    EXPECT_EQ(INIRows(), ExpectedINI(m, "10"));
}

TEST_P(CacheSyncTest, ModeOutsideOneToFourIsRefusedBeforeAnythingIsWritten) {
    Generate(m_root, {10}, 1);
    SeedRemoteContent();
    const auto before = Query("SELECT * FROM PatchUpdateAgentInfo ORDER BY id");
    for (int mode : {0, 5, -1}) {
        CQDPatchesUpdateDBServer server;
        EXPECT_FALSE(server.SyncCacheAndDB(true, mode, true, true)) << mode;
    }
    EXPECT_EQ(Query("SELECT * FROM PatchUpdateAgentInfo ORDER BY id"), before);
    EXPECT_EQ(RemoteContentRows(), 1);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0);
    EXPECT_TRUE(m_log.Contains("Invalid sync-up mode [5]"));
}

TEST_P(CacheSyncTest, SetCacheValidityWritesTheFlagsOfTheModeAndReportsAFailedUpdate) {
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.SetCacheValidity(SYNC_UPDATES, false));
    EXPECT_EQ(Flags(2), "0,1");
    EXPECT_TRUE(server.SetCacheValidity(SYNC_PACKAGES, false));
    EXPECT_EQ(Flags(2), "0,0");
    EXPECT_TRUE(server.SetCacheValidity(SYNC_UPDATES_AND_PACKAGES, true));
    EXPECT_EQ(Flags(2), "1,1");

    // No row yet: one is inserted with the flags of the mode.
    Exec("DELETE FROM PatchUpdateAgentInfo WHERE clientId = 2");
    EXPECT_TRUE(server.SetCacheValidity(SYNC_PACKAGES, true));
    EXPECT_EQ(Flags(2), "0,1");

    // The row cannot be updated: the failure is reported, not passed over.
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
            "'refused'; END $$ LANGUAGE plpgsql");
        Exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON PatchUpdateAgentInfo FOR EACH ROW EXECUTE "
            "FUNCTION refuse_update()");
    } else {
        Exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON PatchUpdateAgentInfo BEGIN SELECT "
            "RAISE(ABORT, 'refused'); END");
    }
    EXPECT_FALSE(server.SetCacheValidity(SYNC_UPDATES, true));
    EXPECT_EQ(Flags(2), "0,1");
    EXPECT_TRUE(m_log.Contains("Failed to update PatchUpdateAgentInfo for ClientId [2]"));
}

// Every stored set of INI documents is one transaction: a failure in the second release and OS
// takes the first one back too.
TEST_P(CacheSyncTest, INIRecordsAreStoredAllOrNothing) {
    auto listing = std::make_unique<UpdatesAtCache>();
    UpdatesForVersion& release = listing->m_updatesForVersion[0];
    release.m_releaseId = 15;
    for (int os : {1, 3}) {
        UpdatesForOS& entry = release.m_updatesForOS[os];
        entry.m_osId = os;
        entry.m_spVersion = _SPVersion(0);
        for (int n : {100 + os, 200 + os}) {
            INIInfoForPatch record;
            record.PatchName = "win_10.0.0B80_" + std::to_string(n);
            record.AliasName = "HF" + std::to_string(n);
            entry.m_iniInfo.push_back(record);
        }
    }
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_insert() RETURNS trigger AS $$ BEGIN IF NEW.PatchId = 203 "
            "THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON PatchINI FOR EACH ROW EXECUTE FUNCTION "
            "refuse_insert()");
    } else {
        Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON PatchINI WHEN NEW.PatchId = 203 BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END");
    }
    CQDPatchesUpdateDBServer server;
    EXPECT_FALSE(server.SetUpdateINIInfo(listing.get(), true));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0);
    CZuString error;
    server.GetErrorMsg(error);
    EXPECT_EQ(std::string(error.c_str()),
              "Unable to set update info in PatchINIInfo table, for REl[15],OS[3]");

    // A name without "_" ends the call without a commit as well.
    Exec("DROP TRIGGER refuse" + std::string(onPostgres() ? " ON PatchINI" : ""));
    release.m_updatesForOS[3].m_iniInfo[1].PatchName = "nonumber";
    EXPECT_FALSE(server.SetUpdateINIInfo(listing.get(), true));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 0);
    EXPECT_TRUE(m_log.Contains("Failed get patch information for [nonumber]."));

    release.m_updatesForOS[3].m_iniInfo[1].PatchName = "win_10.0.0B80_203";
    EXPECT_TRUE(server.SetUpdateINIInfo(listing.get(), true));
    EXPECT_EQ(INIRows(), (std::set<std::string>{"15|1|101|HF101", "15|1|201|HF201",
                                                "15|3|103|HF103", "15|3|203|HF203"}));
}

// With delete-first set, the records of an entry's service pack go before its documents are
// stored, even when the entry has no records of its own; service pack 0 deletes nothing.
TEST_P(CacheSyncTest, DeleteFirstTakesTheServicePackOutOfTheStoredRecords) {
    for (const auto& [os, number] : {std::pair{1, 500}, std::pair{3, 600}})
        Exec(
            "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, AliasName, "
            "Servicepacks, AppTypeList, RebootPkgList, Obsoletes, SpaceRequired, HasJar, Flags) "
            "VALUES (15, ?, ?, ?, 'a', '10', '', '', '', 0, 0, 0)",
            {platform::db::DBValue::Int(os),
             platform::db::DBValue::Text("X_" + std::to_string(number)),
             platform::db::DBValue::Int(number)});
    auto listing = std::make_unique<UpdatesAtCache>();
    UpdatesForVersion& release = listing->m_updatesForVersion[0];
    release.m_releaseId = 15;
    release.m_updatesForOS[1].m_osId = 1;
    release.m_updatesForOS[1].m_spVersion = _SPVersion(10);
    UpdatesForOS& withRecord = release.m_updatesForOS[3];
    withRecord.m_osId = 3;
    withRecord.m_spVersion = _SPVersion(0);
    INIInfoForPatch record;
    record.PatchName = "win_10.0.0B80_601";
    record.AliasName = "HF601";
    withRecord.m_iniInfo.push_back(record);

    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.SetUpdateINIInfo(listing.get(), false));
    EXPECT_EQ(INIRows(), (std::set<std::string>{"15|1|500|a", "15|3|600|a", "15|3|601|HF601"}))
        << "without delete-first nothing goes";

    ASSERT_TRUE(server.SetUpdateINIInfo(listing.get(), true));
    EXPECT_EQ(INIRows(), (std::set<std::string>{"15|3|600|a", "15|3|601|HF601"}));
    EXPECT_TRUE(
        m_log.Contains("Updating release Id [15], OS Id [1], SP number [10] of patch information"));
    EXPECT_TRUE(m_log.Contains("Not updates found for Rel Id [15], OS Id [1], skipping it"));
    EXPECT_FALSE(m_log.Contains("OS Id [3], SP number"));
}

TEST_P(CacheSyncTest, InsertAliasAddsARecordOnlyWhenNoneExists) {
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.InsertAliasInDb(15, 77, "HF77", 3));
    EXPECT_TRUE(server.InsertAliasInDb(15, 77, "other", 3));
    EXPECT_EQ(INIRows(), (std::set<std::string>{"15|3|77|HF77"}));
    EXPECT_FALSE(server.InsertAliasInDb(15, 78, std::string(600, 'a'), 3)) << "no room for it";
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM PatchINI"), 1);
}

// The records read back and the updates that other updates obsolete.
TEST_P(CacheSyncTest, ObsoletedAdditionalUpdatesAreRemoved) {
    auto row = [&](int number, const char* sps, const char* obsoletes) {
        Exec(
            "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, AliasName, "
            "Servicepacks, AppTypeList, RebootPkgList, Obsoletes, SpaceRequired, HasJar, Flags) "
            "VALUES (15, 1, ?, ?, 'a', ?, '', '', ?, 0, 0, 0)",
            {platform::db::DBValue::Text("X_" + std::to_string(number)),
             platform::db::DBValue::Int(number), platform::db::DBValue::Text(sps),
             platform::db::DBValue::Text(obsoletes)});
    };
    row(300, "", "100, 150");  // an additional update obsoleting 100
    row(200, "10", "");        // a service-pack update of number 200, no Obsoletes text
    row(201, "10", "999");     // a service-pack update of number 201 with one

    auto listingWith = [](std::vector<std::string> additional, std::vector<std::string> spUpdates,
                          int sp) {
        auto listing = std::make_unique<UpdatesAtCache>();
        listing->m_updatesForVersion[0].m_releaseId = 15;
        UpdatesForOS& entry = listing->m_updatesForVersion[0].m_updatesForOS[1];
        entry.m_osId = 1;
        entry.m_spVersion = _SPVersion(sp);
        entry.m_additionalUpdates = std::move(additional);
        entry.m_spUpdates = std::move(spUpdates);
        return listing;
    };
    auto reference = listingWith({"X_300"}, {"X_200", "X_201"}, 10);
    auto target = listingWith({"X_100", "X_200", "X_201", "X_400"}, {"X_9"}, 9);
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.RemoveObsoletedFromCache(target.get(), reference.get()));
    const UpdatesForOS& t = target->m_updatesForVersion[0].m_updatesForOS[1];
    // 100 is obsoleted by 300; 201 is the reference's own service-pack update; 200 is one too but
    // its record has no Obsoletes text, so it is not looked at.
    EXPECT_EQ(t.m_additionalUpdates, (std::vector<std::string>{"X_200", "X_400"}));
    EXPECT_TRUE(t.m_spUpdates.empty()) << "the older service pack is dropped";
    EXPECT_EQ(t.m_spVersion, _SPVersion(0));
    const auto& ini = reference->m_updatesForVersion[0].m_updatesForOS[1].m_iniInfo;
    ASSERT_EQ(ini.size(), 3u);
    EXPECT_EQ(ini[0].PatchName, "X_200");
    EXPECT_TRUE(ini[0].IsSPUpdate);
    EXPECT_EQ(ini[2].Obsoletes, "100, 150");
    EXPECT_FALSE(ini[2].IsSPUpdate);

    // An empty reference changes nothing, not even the target.
    auto empty = std::make_unique<UpdatesAtCache>();
    auto untouched = listingWith({"X_100"}, {}, 9);
    EXPECT_TRUE(server.RemoveObsoletedFromCache(untouched.get(), empty.get()));
    EXPECT_EQ(untouched->m_updatesForVersion[0].m_updatesForOS[1].m_additionalUpdates.size(), 1u);
    EXPECT_TRUE(m_log.Contains("No updates to obsolete"));
}

}  // namespace

namespace {

TEST_P(CacheSyncTest, PackageFlagOfThisMachineIsReadBack) {
    ASSERT_EQ(QDPlatformInfo::setString("Base", "sPhysicalMachine", "hv"), 1);
    bool valid = false;
    EXPECT_TRUE(CQDPatchesUpdateDBServer::getRegularCacheStatus(valid));
    EXPECT_TRUE(valid);
    Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 2 WHERE clientId = 2");
    EXPECT_TRUE(CQDPatchesUpdateDBServer::getRegularCacheStatus(valid));
    EXPECT_FALSE(valid);
    Exec("DELETE FROM PatchUpdateAgentInfo WHERE clientId = 2");
    valid = true;
    EXPECT_FALSE(CQDPatchesUpdateDBServer::getRegularCacheStatus(valid));
    EXPECT_FALSE(valid);
}

// The remote caches' status: never the central server. All remote caches marked out of step
// lose their content rows whichever status was cleared (a kind without a column of its own
// changes no flag but still drops them); one cache marked, or all marked in step, keep them.
TEST_P(CacheSyncTest, RemoteCacheStatusSparesTheCentralServerAndDropsContentOfAllOutOfStep) {
    CQDPatchesUpdateDBServer server;
    struct Case {
        int id;
        int status;
        int kind;
        const char* flags6;  // the cache's flags afterwards, from "1,1"
        int contentRows;     // of the one seeded
    } const cases[] = {
        {0, 0, SYNC_PACKAGES, "1,0", 0},
        {0, 0, SYNC_UPDATES, "0,1", 0},
        {0, 0, SYNC_UPDATES_AND_PACKAGES, "0,0", 0},
        {0, 0, 7, "1,1", 0},
        {6, 0, SYNC_UPDATES_AND_PACKAGES, "0,0", 1},
        {0, 1, SYNC_UPDATES, "1,1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.status) + "/" +
                     std::to_string(c.kind));
        Exec("DELETE FROM PatchMultiCache WHERE ClientId <> 2");
        SeedRemoteContent();
        ASSERT_TRUE(server.SetUpdateAgentCacheStatus(6, 1, SYNC_UPDATES_AND_PACKAGES, true, false));
        ASSERT_EQ(Flags(6), "1,1");
        EXPECT_TRUE(server.SetUpdateAgentCacheStatus(c.id, c.status, c.kind, c.id != 0, false));
        EXPECT_EQ(Flags(6), c.flags6);
        EXPECT_EQ(RemoteContentRows(), c.contentRows);
    }
    EXPECT_FALSE(server.SetUpdateAgentCacheStatus(2, 0, SYNC_UPDATES, true, false));
    EXPECT_FALSE(server.SetUpdateAgentCacheStatus(1, 0, SYNC_UPDATES, false, false));
    EXPECT_EQ(Flags(2), "1,1");
}

}  // namespace
