// The cache update request of the new download model over a generated cache: the media sets of
// its sides, the request's XML (checked with xmllint and read back through the message library),
// the commit, and a commit that the database refuses half-way, on both engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheHierarchy.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/bookkeeping/cachecontent/CacheSideHelper.h"
#include "src/bookkeeping/cachecontent/CacheUpdateParts.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"
#include "tools/samplecache/SampleCache.h"

namespace {

namespace fs = std::filesystem;
using Sides = CQDPatchesUpdateDBServer::SideReaderMap;
using Reader = std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                               void (*)(QDInstallCommonUtils::IFolderStruct*)>;

// As a signed int this is 2147483672 - 4294967296 = -2147483624, the number the refused-request
// test looks for in the log.
constexpr int kDatabaseFailure = static_cast<int>(0x80000018u);

// Holds one generated cache, the reader on it and the sides that point to that reader. Tests call
// Generate first; without it m_sides stays empty and m_reader null.
class CacheUpdateRequestTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
    }
    void TearDown() override {
        // Two tests register their own function under this name, and the registration outlasts the
        // test object. Putting the real procedure back here, even after a failed assertion, keeps
        // later tests in the process from running the replacement.
        platform::db::RegisterDBProcedure("PatchInputXmlConfigIni",
                                          platform::db::DBProcedureAccess::Writes,
                                          platform::db::procedures::PatchInputXmlConfigIni);
        DbEngineTest::TearDown();
    }

    // Writes a cache of the media layout with three sides (Windows, WinX64, linux-x8664) of one
    // service pack and a reader on it; the sides' version names that service pack.
    void Generate(bool packUpdateIni = false, int cuNumber = 0) {
        samplecache::SampleOptions o;
        o.root = home().str() + "/cache";
        o.kinds = {"16"};
        o.osIds = {1, 3, 16};
        o.spVersions = {24};
        // Two updates per OS is the number the tests count on: 2 in each media set, and 3 sides x
        // 2 = 6 over the whole request.
        o.updatesPerOS = 2;
        o.cuPacks = 1;
        o.filesPerUpdate = 1;
        o.fileSize = 32;
        o.packUpdateIni = packUpdateIni;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m_manifest, error)) << error;
        std::string spFolder;
        for (const auto& unit : m_manifest.units) {
            if (unit.kind == "sp")
                spFolder = unit.name;
        }
        // The generator picks the folder's name, so the transaction and revision ids are parsed
        // from it instead of being fixed here. The same two values go to the reader and into the
        // sides' version, which keeps both on one service pack folder.
        const _SPVersion folderVersion(spFolder);
        UpdatePatches::CacheHierarchy hierarchy;
        ASSERT_EQ(
            XMLDecoder::unSerialize(
                QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true), hierarchy),
            0);
        // The factory fills this raw pointer. It passes to m_reader below, whose deleter is
        // DestroyFolderStructReader, so it must not be deleted by hand.
        QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        EvDebug log;
        ASSERT_EQ(CreateFolderStructReader(
                      reader, &log, &hierarchy,
                      {{"MEDIAROOT", o.root},
                       {"VERSION", "11"},
                       {"SPMAJOR", "24"},
                       {"TRANSACTIONID", std::to_string(folderVersion.getTransactionId())},
                       {"REVISIONID", std::to_string(folderVersion.getRevisionId())},
                       {"CUNUMBER", "1"}},
                      FullVersion(), "/"),
                  0);
        m_reader.reset(reader);
        _SPVersion sp(24, 0, folderVersion.getTransactionId(), folderVersion.getRevisionId());
        sp.setReleaseVersion(11);
        // The XPath check on the logged request asks for build 80 and service pack 24, so this
        // value and that expression have to change together.
        sp.setBuildNumber(80);
        m_version = FullVersion(sp, _UPVersion());
        // Set last, on top of a version built from an empty _UPVersion. With 0 the sides name no
        // update pack; with 1 they name the pack the reader was given as CUNUMBER.
        m_version.Set(FullVersion::eUPNumber, cuNumber);
        for (const int os : {1, 3, 16}) {
            // The sides differ only in their OS, and all three borrow the one reader owned by
            // m_reader. The two ids give 3 x 2 = 6 packages in the request.
            nPatchDownload::tRetrievalSide side;
            side.osId = os;
            side.version = m_version;
            side.ids = {1, 702};
            m_sides[side] = m_reader.get();
        }
    }

    // The tests expect the server's request logs here, below the test's own home, so files counted
    // in this folder belong to the running test.
    fs::path LogFolder() const { return home().path() / "Temp" / "DownloadSoftware"; }
    // The one request log file, read whole.
    std::string LoggedRequest() {
        // Besides returning the text, this sets m_loggedPath, which XPath reads, so it has to run
        // before any XPath call. A missing folder counts as 0 files: the expectation fails, but an
        // empty string is still returned and the test goes on.
        std::string text;
        int files = 0;
        if (fs::is_directory(LogFolder())) {
            for (const auto& entry : fs::directory_iterator(LogFolder())) {
                ++files;
                std::ifstream in(entry.path());
                text.assign(std::istreambuf_iterator<char>(in), {});
                m_loggedPath = entry.path();
            }
        }
        EXPECT_EQ(files, 1);
        return text;
    }
    // xmllint's answer to an XPath expression over the logged request.
    std::string XPath(const std::string& expression) {
        // The expression is an argument of its own and needs no shell quoting. Trailing newlines
        // of the output are cut below so that callers can compare with exact strings such as
        // "3,0".
        const auto r =
            testsupport::RunCommand({"xmllint", "--xpath", expression, m_loggedPath.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::string out = r.output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // The table name is pasted into the statement as it is, so pass only fixed names.
    int64_t Count(const std::string& table) { return QueryInt("SELECT COUNT(*) FROM " + table); }

    samplecache::SampleManifest m_manifest;
    // The sides hold plain pointers to this reader. Members are destroyed in reverse order, so
    // m_sides, declared later, goes before the reader does.
    Reader m_reader{nullptr, DestroyFolderStructReader};
    FullVersion m_version;
    Sides m_sides;
    fs::path m_loggedPath;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(CacheUpdateRequestTest);

// The first expected string reads: 2 blocks; operation 0 (delete), then 1 (add); 0 media sets in
// the delete block and 3 in the add block; 3 service packs; 3 x 2 = 6 packages; 3 x 2 = 6 loose
// updates.
TEST_P(CacheUpdateRequestTest, AddAndDeleteOfThreeSides) {
    Generate();
    CQDPatchesUpdateDBServer server;
    Sides none;
    // The first map holds the sides to add, the second those to delete. The delete call further
    // down swaps them.
    ASSERT_EQ(server.NewSyncCacheInDB(m_sides, none), 0);
    const std::string added = LoggedRequest();
    ASSERT_FALSE(added.empty());

    // xmllint reads it, and it has the shape of a request: a delete block without media sets,
    // then an add block with one media set per side, each with its service pack, its two
    // packages and its loose updates as top-level updates.
    EXPECT_EQ(XPath("concat(count(/CacheUpdateRequest/cacheUpdateInfo/CacheUpdateInfo), ',', "
                    "/CacheUpdateRequest/cacheUpdateInfo/CacheUpdateInfo[1]/@operation, ',', "
                    "/CacheUpdateRequest/cacheUpdateInfo/CacheUpdateInfo[2]/@operation, ',', "
                    "count(//CacheUpdateInfo[1]/CacheSetup/MediaSet), ',', "
                    "count(//CacheUpdateInfo[2]/CacheSetup/MediaSet), ',', "
                    "count(//MediaSet/spVersion/SPVersion[@RelId='16' and @build='80' and "
                    "@spNumber='24']), ',', "
                    "count(//MediaSet/packages/BSInfoV11/packages/PackageV11), ',', "
                    "count(//MediaSet/topLevelUpdates/SetUpdateINI/patchInformation/"
                    "PatchInformation))"),
              "2,0,1,0,3,3,6,6");

    // The message library reads it back to the request that was built.
    UpdatePatches::CacheUpdateRequest request;
    ASSERT_EQ(request.unserialize(added), 0);
    std::vector<UpdatePatches::CacheUpdateInfo> blocks;
    ASSERT_TRUE(request.GetObjectList(UpdatePatches::CacheUpdateRequest::kCacheUpdateInfo, blocks));
    ASSERT_EQ(blocks.size(), 2u);
    // The expected add block is built here from the same sides without going through the server,
    // so the comparison covers both what the server put in and what survived the trip through XML.
    QDUpdateCache cache(1, true);
    Sides noPacks;
    // The three maps stand for packages, update packs and updates, in that order. The pack map is
    // empty because these sides were generated with pack number 0.
    CacheSideHelper helper(m_sides, noPacks, m_sides);
    UpdatePatches::CacheUpdateInfo expected;
    EvDebug log;
    ASSERT_TRUE(helper.PopulateCacheUpdateInfo(&expected, CacheSideHelper::eAdd, cache, log, 1));
    // Index 1 is the add block; the delete block comes first in the request.
    EXPECT_TRUE(blocks[1] == expected);
    std::string again;
    ASSERT_EQ(request.serialize(again, true), 0);
    // Serializing what was read must give the logged text character for character, which also
    // catches a change in attribute order or layout that the object comparison would not see.
    EXPECT_EQ(again, added);
    // Kept as the mark for the delete below, which must bring the count under it.
    const int64_t contentRows = Count("PatchCacheContent");
    EXPECT_GT(contentRows, 0);

    // Deleting the three sides: the delete block carries them, the add block is empty.
    fs::remove(m_loggedPath);
    // The earlier log was removed just before this call because LoggedRequest accepts exactly one
    // file in the folder.
    ASSERT_EQ(server.NewSyncCacheInDB(none, m_sides), 0);
    // Called for its side effect: it points m_loggedPath at the new file, without which XPath
    // would read the path just removed.
    LoggedRequest();
    EXPECT_EQ(XPath("concat(count(//CacheUpdateInfo[1]/CacheSetup/MediaSet), ',', "
                    "count(//CacheUpdateInfo[2]/CacheSetup/MediaSet))"),
              "3,0");
    // Only a drop is required, not an empty table, so rows that do not belong to these sides would
    // not upset the check.
    EXPECT_LT(Count("PatchCacheContent"), contentRows);
}

TEST_P(CacheUpdateRequestTest, RefusedRequestLeavesTheTablesAsTheyWere) {
    Generate();
    CQDPatchesUpdateDBServer server;
    Sides none;
    // A request log file of long ago, which only a successful request prunes.
    fs::create_directories(LogFolder());
    const fs::path old = LogFolder() / "cacheUpdateRequest_1000.xml";
    // The temporary stream is closed at the end of this statement. The time stamp has to be set
    // after that, since a later write would make the file new again.
    std::ofstream(old) << "old";
    // The first entry is the access time, the second the modification time, both 1000 seconds
    // after the epoch.
    const struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);

    const char* const tables[] = {"PatchCacheContent", "PatchINI", "PatchMultiCache"};
    // The counts are taken after Generate and before the request, so rows the fixture already put
    // there are part of the comparison.
    std::vector<int64_t> before;
    for (const char* table : tables) before.push_back(Count(table));
    // The procedure writes all it would and then fails; nothing but the update server's own
    // rollback undoes what it wrote.
    platform::db::RegisterDBProcedure(
        "PatchInputXmlConfigIni", platform::db::DBProcedureAccess::ReadOnly,
        [](platform::db::DBProcedureCall& call) -> int {
            // The real procedure runs first and must succeed. Had it failed by itself, there would
            // be nothing to roll back and the unchanged counts would prove nothing.
            const int rc = platform::db::procedures::PatchInputXmlConfigIni(call);
            EXPECT_EQ(rc, platform::db::DB_SUCCESS) << call.error;
            call.rows.clear();
            call.error = "injected failure";
            return platform::db::DB_ERROR;
        });
    EXPECT_EQ(server.NewSyncCacheInDB(m_sides, none), kDatabaseFailure);
    // Equal counts in all three tables show that the rows written by the real procedure were taken
    // back.
    for (std::size_t i = 0; i < std::size(tables); ++i)
        EXPECT_EQ(Count(tables[i]), before[i]) << tables[i];
    EXPECT_TRUE(m_log.Contains("Failed to set cache and mapping tables"));
    EXPECT_TRUE(m_log.Contains("Error code [-2147483624] detected"));
    // The request stays logged and nothing was pruned.
    EXPECT_TRUE(fs::exists(old));
    // The two files are the old one and the log of the refused request.
    EXPECT_EQ(std::distance(fs::directory_iterator(LogFolder()), fs::directory_iterator()), 2);
}

TEST_P(CacheUpdateRequestTest, NoRowsAnsweredCountsAsSuccessAndPrunes) {
    Generate();
    CQDPatchesUpdateDBServer server;
    Sides none;
    fs::create_directories(LogFolder());
    const fs::path old = LogFolder() / "cacheUpdateRequest_1000.xml";
    std::ofstream(old) << "old";
    const struct timespec times[2] = {{1000, 0}, {1000, 0}};
    // This age is what makes the file due for pruning; the check at the end of the test expects it
    // gone.
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    // The procedure does its work and answers with no row at all (status 100 to the caller).
    platform::db::RegisterDBProcedure(
        "PatchInputXmlConfigIni", platform::db::DBProcedureAccess::Writes,
        [](platform::db::DBProcedureCall& call) -> int {
            // The work is really done and the status stays a success; only the answer rows are
            // dropped. That separates "no rows" from the failure in the test before.
            const int rc = platform::db::procedures::PatchInputXmlConfigIni(call);
            EXPECT_EQ(rc, platform::db::DB_SUCCESS) << call.error;
            call.rows.clear();
            return platform::db::DB_SUCCESS;
        });
    EXPECT_EQ(server.NewSyncCacheInDB(m_sides, none), 0);
    EXPECT_GT(Count("PatchCacheContent"), 0);
    // The counterpart of the refused request, where the same old file had to stay.
    EXPECT_FALSE(fs::exists(old));
    // LoggedRequest also expects exactly one file, so this shows that pruning removed the old log
    // and kept the new one.
    EXPECT_FALSE(LoggedRequest().empty());
}

// The media sets of the sides with an update pack, through one map for all three kinds.
std::vector<UpdatePatches::MediaSet> PackSides(CacheSideHelper::SideMap& sides) {
    CacheSideHelper helper(sides, sides, sides);
    QDUpdateCache cache(1, true);
    EvDebug log;
    UpdatePatches::CacheUpdateInfo info;
    std::vector<UpdatePatches::MediaSet> sets;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. Callers therefore check the number of sets themselves.
    EXPECT_TRUE(helper.PopulateCacheUpdateInfo(&info, CacheSideHelper::eAdd, cache, log, 1));
    EXPECT_TRUE(info.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets));
    return sets;
}

// Looks up the update list stored at the position and counts its entries. A null parent, an absent
// list object and an empty list all give 0, so a test that must tell these apart checks isSet or
// the pointer as well.
std::size_t PatchCount(const CNMessageBase* parent, int position) {
    const CNMessageBase* list = parent != nullptr ? parent->GetObject(position) : nullptr;
    if (list == nullptr)
        return 0;
    const auto* items = list->GetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation);
    return items != nullptr ? items->size() : 0;
}

TEST_P(CacheUpdateRequestTest, SideWithUpdatePackListsItsUpdates) {
    // The first argument writes the pack's own update list into the cache, the second makes the
    // sides name pack 1.
    Generate(true, 1);
    const std::vector<UpdatePatches::MediaSet> sets = PackSides(m_sides);
    ASSERT_EQ(sets.size(), 3u);
    for (const UpdatePatches::MediaSet& set : sets) {
        EXPECT_EQ(PatchCount(&set, UpdatePatches::MediaSet::kTopLevelUpdates), 2u);
        const CNMessageBase* pack = set.GetObject(UpdatePatches::MediaSet::kUpdatePack);
        ASSERT_NE(pack, nullptr);
        // The fallback of -1 is no pack number used here, so a missing field cannot pass as a
        // match.
        EXPECT_EQ(pack->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, -1), 1);
        EXPECT_EQ(PatchCount(pack, UpdatePatches::UpdatePack::kListedUpdates), 2u);
        EXPECT_EQ(PatchCount(pack, UpdatePatches::UpdatePack::kPackUpdates), 2u);
    }
    EXPECT_TRUE(m_log.Contains("Received matching update side for CU"));
}

TEST_P(CacheUpdateRequestTest, UpdatePackWithoutListedUpdatesCarriesNone) {
    // Same pack number as in the test before, but the cache has no update list for the pack. The
    // pack must still appear with its number.
    Generate(false, 1);
    const std::vector<UpdatePatches::MediaSet> sets = PackSides(m_sides);
    ASSERT_EQ(sets.size(), 3u);
    for (const UpdatePatches::MediaSet& set : sets) {
        const CNMessageBase* pack = set.GetObject(UpdatePatches::MediaSet::kUpdatePack);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(pack->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, -1), 1);
        // isSet is asked instead of PatchCount, which would answer 0 for an empty list too. The
        // block must leave both lists out altogether.
        EXPECT_FALSE(pack->isSet(UpdatePatches::UpdatePack::kListedUpdates));
        EXPECT_FALSE(pack->isSet(UpdatePatches::UpdatePack::kPackUpdates));
        EXPECT_EQ(PatchCount(&set, UpdatePatches::MediaSet::kTopLevelUpdates), 2u);
    }
}

TEST_P(CacheUpdateRequestTest, ReadablePackDescriptionNamesThePackOrEndsThePopulation) {
    Generate(false, 1);
    // The pack's description as the update pack's installer reads it, with the pack number it
    // claims.
    const auto describe = [this](int packNumber) {
        // Opening a stream truncates, so each call replaces the text of an earlier one. If no file
        // of that name were found, nothing would be written and the check for 4711 below would
        // fail.
        for (const auto& entry : fs::recursive_directory_iterator(home().path() / "cache")) {
            if (entry.path().filename() == "MaintenanceReleasesInfo.xml") {
                std::ofstream(entry.path()) << "[NAME]=win_11.0.0B80_SP24_CU\n"
                                            << "[CUVersion]=" << packNumber << "\n"
                                            << "[CUTransactionID]=4711\n"
                                            << "[CUFriendlyName]=Pack one\n";
            }
        }
    };
    // The number agrees with the pack number 1 in the sides' version, so the description is
    // accepted and supplies the transaction id and the name.
    describe(1);
    const std::vector<UpdatePatches::MediaSet> sets = PackSides(m_sides);
    ASSERT_EQ(sets.size(), 3u);
    for (const UpdatePatches::MediaSet& set : sets) {
        const CNMessageBase* pack = set.GetObject(UpdatePatches::MediaSet::kUpdatePack);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(pack->GetIntOr(UpdatePatches::UpdatePack::kTransactionId, -1), 4711);
        EXPECT_EQ(pack->GetStringOr(UpdatePatches::UpdatePack::kName), "Pack one");
    }

    // The sides still ask for pack 1 while the description now claims 2. This mismatch must stop
    // the population instead of recording the wrong pack.
    describe(2);
    CacheSideHelper helper(m_sides, m_sides, m_sides);
    QDUpdateCache cache(1, true);
    EvDebug log;
    UpdatePatches::CacheUpdateInfo info;
    EXPECT_FALSE(helper.PopulateCacheUpdateInfo(&info, CacheSideHelper::eAdd, cache, log, 1));
    EXPECT_TRUE(m_log.Contains("Input CU number [1] does not match the one [2] in CU config file"));
}

TEST_P(CacheUpdateRequestTest, UpdateWithoutItsIniFileEndsThePopulation) {
    Generate(false, 0);
    // Only the updates of OS 3 lose their file. The sides are visited with OS 1 first, so one good
    // side comes before the broken one.
    for (const auto& unit : m_manifest.units) {
        if (unit.kind == "update" && unit.osId == 3)
            fs::remove(home().path() / "cache" / unit.path / "Config" / "update.ini");
    }
    CacheSideHelper::SideMap none;
    CacheSideHelper helper(none, none, m_sides);
    QDUpdateCache cache(1, true);
    EvDebug log;
    UpdatePatches::CacheUpdateInfo info;
    EXPECT_FALSE(helper.PopulateCacheUpdateInfo(&info, CacheSideHelper::eAdd, cache, log, 1));
    EXPECT_TRUE(m_log.Contains("Failed to get top level updates"));
    // The side before it (OS 1) stays in the block.
    std::vector<UpdatePatches::MediaSet> sets;
    ASSERT_TRUE(info.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets));
    // OS 1 was added, OS 3 failed, and OS 16 was never added. A false result can therefore leave a
    // partly filled block behind, which a caller must not take for a complete one.
    EXPECT_EQ(sets.size(), 1u);
}

TEST_P(CacheUpdateRequestTest, SideWithoutUpdateFoldersContributesNoUpdates) {
    Generate(false, 0);
    // A side of an OS the cache holds nothing of: its updates folder cannot be listed.
    nPatchDownload::tRetrievalSide side;
    // The generated cache holds only OS 1, 3 and 16.
    side.osId = 5;
    side.version = m_version;
    CacheSideHelper::SideMap updates{{side, m_reader.get()}};
    CacheSideHelper::SideMap none;
    CacheSideHelper helper(none, none, updates);
    QDUpdateCache cache(1, true);
    EvDebug log;
    UpdatePatches::CacheUpdateInfo info;
    // A folder that cannot be listed counts as "no updates" and the population succeeds, unlike an
    // update folder found without its update.ini, which ends it. The side still gets its media
    // set.
    ASSERT_TRUE(helper.PopulateCacheUpdateInfo(&info, CacheSideHelper::eAdd, cache, log, 1));
    std::vector<UpdatePatches::MediaSet> sets;
    ASSERT_TRUE(info.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(PatchCount(&sets[0], UpdatePatches::MediaSet::kTopLevelUpdates), 0u);
}

TEST_P(CacheUpdateRequestTest, NoSidesNoRequest) {
    CQDPatchesUpdateDBServer server;
    // Six empty maps call the longer form of the function. With nothing to add or delete it
    // returns 0 before any request is logged, so not even the log folder appears.
    Sides a, b, c, d, e, f;
    EXPECT_EQ(server.NewSyncCacheInDB(a, b, c, d, e, f), 0);
    EXPECT_FALSE(fs::exists(LogFolder()));
    EXPECT_TRUE(m_log.Contains("Skipping cache update for this release and OS."));
}

// Needs no database or cache: the reader is null, so the package ids, pack number 2 and
// transaction id 77 can only come from the side itself.
TEST(CacheSideHelperTest, SideWithOnlyPackages) {
    SetOSTypesInfo();
    nPatchDownload::tRetrievalSide side;
    side.osId = 3;
    side.version.Set(FullVersion::eRelease, 11);
    side.version.Set(FullVersion::eSPMajor, 24);
    side.version.Set(FullVersion::eUPNumber, 2);
    side.version.Set(FullVersion::eUPTransactionId, 77);
    // Given out of order on purpose for the checks below, which expect 1 before 702.
    side.ids = {702, 1};
    CacheSideHelper::SideMap packages{{side, nullptr}};
    CacheSideHelper::SideMap none;
    CacheSideHelper helper(packages, none, none);
    QDUpdateCache cache(1, true);
    EvDebug log;
    UpdatePatches::CacheUpdateInfo info;
    ASSERT_TRUE(helper.PopulateCacheUpdateInfo(&info, CacheSideHelper::eDelete, cache, log, 1));
    EXPECT_EQ(info.GetIntOr(UpdatePatches::CacheUpdateInfo::kOperation, -1), 0);
    std::vector<UpdatePatches::MediaSet> sets;
    ASSERT_TRUE(info.GetObjectList(UpdatePatches::CacheUpdateInfo::kCacheSetup, sets));
    ASSERT_EQ(sets.size(), 1u);
    const UpdatePatches::MediaSet& set = sets[0];
    const CNMessageBase* packs = set.GetObject(UpdatePatches::MediaSet::kPackages);
    ASSERT_NE(packs, nullptr);
    std::vector<UpdatePatches::PackageV11> ids;
    ASSERT_TRUE(packs->GetObjectList(UpdatePatches::BSInfoV11::kPackages, ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].GetIntOr(UpdatePatches::PackageV11::kPackageId, 0), 1);
    EXPECT_EQ(ids[1].GetIntOr(UpdatePatches::PackageV11::kPackageId, 0), 702);
    const CNMessageBase* top = set.GetObject(UpdatePatches::MediaSet::kTopLevelUpdates);
    ASSERT_NE(top, nullptr);
    const auto* topList = top->GetObjectList(UpdatePatches::SetUpdateINI::kPatchInformation);
    // Either no list or an empty one is accepted, because the side was passed only in the packages
    // map.
    EXPECT_TRUE(topList == nullptr || topList->empty());
    const CNMessageBase* pack = set.GetObject(UpdatePatches::MediaSet::kUpdatePack);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->GetIntOr(UpdatePatches::UpdatePack::kPackNumber, -1), 2);
    EXPECT_EQ(pack->GetIntOr(UpdatePatches::UpdatePack::kTransactionId, -1), 77);
    // The fallback "x" tells a name that is set but empty from one that is missing.
    EXPECT_EQ(pack->GetStringOr(UpdatePatches::UpdatePack::kName, "x"), "");
    EXPECT_FALSE(pack->isSet(UpdatePatches::UpdatePack::kListedUpdates));
    const CNMessageBase* sp = set.GetObject(UpdatePatches::MediaSet::kSPVersion);
    ASSERT_NE(sp, nullptr);
    // The version carries release 11, while the message writes it as release id 16.
    EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kRelId, 0), 16);
    EXPECT_EQ(sp->GetIntOr(UpdatePatches::SPVersion::kBuild, 0), 80);  // build 0 stands for 80
    const CNMessageBase* os = set.GetObject(UpdatePatches::MediaSet::kOS);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->GetIntOr(UpdatePatches::MediaOSInfo::kOsId, -1), 3);
}

TEST(CacheSideHelperTest, NamesAndSides) {
    EXPECT_EQ(CacheSideHelper::getMediaType(0), "packages");
    EXPECT_EQ(CacheSideHelper::getMediaType(1), "update packs");
    EXPECT_EQ(CacheSideHelper::getMediaType(2), "updates");
    // A number outside the known kinds gives a fallback text instead of failing; the operation
    // names below do the same.
    EXPECT_EQ(CacheSideHelper::getMediaType(7), "unknown type");
    EXPECT_EQ(CacheSideHelper::getOPType(1), "add");
    EXPECT_EQ(CacheSideHelper::getOPType(0), "delete");
    EXPECT_EQ(CacheSideHelper::getOPType(2), "unknown operation");

    nPatchDownload::tRetrievalSide a;
    a.osId = 3;
    a.version.Set(FullVersion::eSPMajor, 24);
    nPatchDownload::tRetrievalSide b = a;
    // Different package ids do not make a different side; the OS and the version decide. The
    // transaction id set below is part of the version and does separate them.
    b.ids = {1};
    EXPECT_TRUE(SameSide(&a, &b));
    b.version.Set(FullVersion::eUPTransactionId, 5);
    EXPECT_FALSE(SameSide(&a, &b));
    // A null side equals no real one and must not be dereferenced.
    EXPECT_FALSE(SameSide(&a, nullptr));

    a.version.Set(FullVersion::eRelease, 11);
    a.version.Set(FullVersion::eUPNumber, 3);
    // The cast matters: the overload for a const side keeps the update pack's number 3.
    EXPECT_EQ(
        GetFullVersionFromTRetrievalSide(static_cast<const nPatchDownload::tRetrievalSide&>(a))
            .Get(FullVersion::eUPNumber),
        3);
    // Without the cast the non-const overload is chosen, which keeps release and service pack but
    // leaves the update pack number at 0. Making the variable const would silently switch the
    // result.
    const FullVersion spOnly = GetFullVersionFromTRetrievalSide(a);
    EXPECT_EQ(spOnly.Get(FullVersion::eUPNumber), 0);
    EXPECT_EQ(spOnly.Get(FullVersion::eRelease), 11);
    EXPECT_EQ(spOnly.Get(FullVersion::eSPMajor), 24);
}

}  // namespace
