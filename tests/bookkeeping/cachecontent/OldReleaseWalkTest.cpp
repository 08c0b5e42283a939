// The walk over the oldest cache layout: the content rows it writes for the central server from
// a generated cache, and the folders it passes over, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/log/LogCapture.h"
#include "src/bookkeeping/cachecontent/OldReleaseCacheWalk.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tools/samplecache/SampleCache.h"

namespace {

namespace fs = std::filesystem;

// Each test lays out a folder tree below m_root, runs populateDBInfoForOldReleaseCache over it and
// compares the whole content table with the rows expected.
class OldReleaseWalkTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // Loads the OS names through which folder names such as "WinX64" are turned into OS ids.
        // The callback tests below do not use this fixture, so the one that needs the names calls
        // it itself.
        SetOSTypesInfo();
        Exec("DELETE FROM PatchMultiCache");
        // Only names the folder and creates nothing; MissingTreeIsNoError depends on that.
        m_root = home().str() + "/cache";
    }
    void TearDown() override {
        // Restores the real procedure after RefusedRowEndsTheWalkWithFalse, whose replacement
        // refers to a counter local to that test.
        platform::db::RegisterDBProcedure("SetPatchMultiCacheInfo",
                                          platform::db::DBProcedureAccess::Writes,
                                          platform::db::procedures::SetPatchMultiCacheInfo);
        DbEngineTest::TearDown();
    }

    samplecache::SampleManifest Generate() {
        samplecache::SampleOptions o;
        o.root = m_root;
        o.kinds = {"14"};
        o.oldReleaseId = 14;
        o.osIds = {1, 3, 9};  // linux lies in the "Unix" group folder
        o.spVersions = {9, 10};
        o.updatesPerOS = 3;
        o.strayFiles = true;
        samplecache::SampleManifest manifest;
        std::string error;
        EXPECT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
        return manifest;
    }
    // Creates missing parents and accepts existing ones, so paths that share a prefix can be given
    // in any order.
    void Folder(const std::string& relative) { fs::create_directories(m_root + "/" + relative); }

    // Reads the rows of every client and puts the ClientId first, so a row written for a client
    // other than 2 would make the comparison fail.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (const auto& row :
             Query("SELECT ClientId, ReleaseId, OSId, HighestSP, COALESCE(AddUpdates, '') FROM "
                   "PatchMultiCache ORDER BY ReleaseId, OSId")) {
            out.push_back(row[0].toText() + "|" + row[1].toText() + "|" + row[2].toText() + "|" +
                          row[3].toText() + "|" + row[4].toText());
        }
        return out;
    }

    // The update numbers of the names, in text order, joined by ",".
    static std::string Numbers(std::vector<std::string> names) {
        std::vector<std::string> numbers;
        for (const std::string& name : names) numbers.push_back(name.substr(name.rfind('_') + 1));
        // Sorts as text, not by value: 55 and 101 come out as "101,55".
        std::sort(numbers.begin(), numbers.end());
        std::string text;
        for (const std::string& n : numbers) text += (text.empty() ? "" : ",") + n;
        return text;
    }

    std::string m_root;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(OldReleaseWalkTest);

TEST_P(OldReleaseWalkTest, GeneratedCacheGivesARowPerOSWithAServicePack) {
    const samplecache::SampleManifest m = Generate();
    EvDebug log;
    // Starts as the opposite of what is expected, so the check shows that the walk sets it.
    bool found = false;
    ASSERT_TRUE(populateDBInfoForOldReleaseCache(m_root, log, found));
    EXPECT_TRUE(found);
    // The walker reports entries in byte order, so SP10 comes before SP9 and is the one taken.
    // The Unix group folder is an OS of its own; its updates lie one level deeper and are not
    // additional updates of it.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "2|14|1|10|" + Numbers(m.Names("update", 14, 1)),
                          "2|14|3|10|" + Numbers(m.Names("update", 14, 3)),
                          "2|14|5|10|",
                      }));
    EXPECT_TRUE(m_log.Contains("Found release number [9] at ["));
}

TEST_P(OldReleaseWalkTest, FoldersThatDoNotFitArePassedOver) {
    // Release folders: 10.0.0 fits; 010.0.0 and 10.1.0 do not.
    Folder("QDUpdates/10.0.0/Windows/ServicePacks/SP12b");
    // Two service pack folders for one OS: the row holds 12, and the walk logs that it already has
    // one and skips the other.
    Folder("QDUpdates/10.0.0/Windows/ServicePacks/SP12");
    Folder("QDUpdates/10.0.0/Windows/Updates/win_10.0.0B80_55");
    Folder("QDUpdates/10.0.0/Windows/Updates/win_10.0.0B80_101");
    Folder("QDUpdates/10.0.0/Windows/Updates/win_9.0.0B80_77");    // another release's
    Folder("QDUpdates/10.0.0/Windows/Updates/win_10.0.0B0_78");    // build 0
    Folder("QDUpdates/10.0.0/Windows/Updates/win_10x0y0B80_56");   // the dots are any character
    Folder("QDUpdates/10.0.0/Windows/Updates/a_b_10.0.0B8_58");    // the second "_" begins it
    Folder("QDUpdates/10.0.0/Windows/Updates/win_10.0.0B8");       // nothing after the build
    Folder("QDUpdates/10.0.0/Windows/Updates/_10.0.0B80_57");      // no name before the "_"
    Folder("QDUpdates/10.0.0/Windows/Updates/win_100.0.0B80_59");  // release 100
    Folder("QDUpdates/10.0.0/WinX64/ServicePacks/SP0");            // no fitting service pack
    Folder("QDUpdates/10.0.0/WinX64/ServicePacks/SP");
    Folder("QDUpdates/10.0.0/WinX64/ServicePacks/SP12B");
    // Fits by name, but its OS has no usable service pack and so gets no row; the 5 must appear
    // nowhere.
    Folder("QDUpdates/10.0.0/WinX64/Updates/winx64_10.0.0B80_5");
    Folder("QDUpdates/10.0.0/linux");  // no ServicePacks at all
    // The service pack would fit, but the folder name belongs to no known OS, so nothing is
    // written.
    Folder("QDUpdates/10.0.0/NotAnOS/ServicePacks/SP3");
    Folder("QDUpdates/010.0.0/Windows/ServicePacks/SP1");
    Folder("QDUpdates/10.1.0/Windows/ServicePacks/SP1");
    // Has no Updates folder at all, which still gives a row, "2|14|1|3|", with an empty list of
    // updates.
    Folder("QDUpdates/9.0.0/Windows/ServicePacks/SP3");
    // The name fits but it is a file, not a folder, so 9 is missing from the expected list. The
    // stream creates no folders, so this has to follow the Folder() calls that make Updates.
    std::ofstream(m_root + "/QDUpdates/10.0.0/Windows/Updates/win_10.0.0B80_9") << "a file";

    EvDebug log;
    bool found = false;
    ASSERT_TRUE(populateDBInfoForOldReleaseCache(m_root, log, found));
    EXPECT_TRUE(found);
    // Folder 10.0.0 is release id 15 and 9.0.0 is 14. The numbers stand in text order, not in the
    // order of the folder names, where "a_b_10.0.0B8_58" would have put 58 first.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "2|14|1|3|",
                          "2|15|1|12|101,55,56,58",
                      }));
    // OS 3 has only folders that do not fit and OS 9 has no ServicePacks folder; both end in the
    // same message and without a row.
    EXPECT_TRUE(m_log.Contains("Empty SP name found for Release [10], OS Id [3], skipping it"));
    EXPECT_TRUE(m_log.Contains("Empty SP name found for Release [10], OS Id [9], skipping it"));
    EXPECT_TRUE(m_log.Contains("SP folder already found, skipping"));
}

TEST_P(OldReleaseWalkTest, MissingTreeIsNoError) {
    EvDebug log;
    // Starts as true to show that the walk clears it.
    bool found = true;
    // A missing tree returns true, so the caller can tell it from an empty result only by the
    // found flag.
    EXPECT_TRUE(populateDBInfoForOldReleaseCache(m_root, log, found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(
        m_log.Contains("Old release updates folder [" + m_root + "/QDUpdates] does not exist."));
}

TEST_P(OldReleaseWalkTest, RefusedRowEndsTheWalkWithFalse) {
    Folder("QDUpdates/9.0.0/Windows/ServicePacks/SP3");
    Folder("QDUpdates/9.0.0/WinX64/ServicePacks/SP4");
    int calls = 0;
    platform::db::RegisterDBProcedure(
        "SetPatchMultiCacheInfo", platform::db::DBProcedureAccess::Writes,
        [&calls](platform::db::DBProcedureCall& call) -> int {
            // Refuses the second row only; the first reaches the real procedure and stays in the
            // table.
            if (++calls == 2) {
                call.error = "refused";
                return platform::db::DB_ERROR;
            }
            return platform::db::procedures::SetPatchMultiCacheInfo(call);
        });
    EvDebug log;
    bool found = false;
    EXPECT_FALSE(populateDBInfoForOldReleaseCache(m_root, log, found));
    // The flag reports that the tree was there, independently of the failed write.
    EXPECT_TRUE(found);
    // In byte order 'X' comes before 'd', so "WinX64" precedes "Windows" and its SP4 is the row
    // that was kept.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2|14|3|4|"}));  // WinX64 is walked first
    EXPECT_TRUE(m_log.Contains("Unable to update cache information in DB, error [1000:"));
}

TEST(OldReleaseWalkCallbacks, MissingInputsGiveInvalidParameter) {
    // Plain tests without a database: the callbacks are called directly. Here the first argument
    // is missing, in the findSP call below the second, and both must give the same code.
    const CZuError status = findReleases(nullptr, "10.0.0", true, nullptr);
    EXPECT_EQ(status.GetErrorCode(), static_cast<long>(0x80000008u));
    EXPECT_EQ(status.GetErrorText(), "Invalid input param detected.");
    EXPECT_EQ(findSP("/tmp", nullptr, true, nullptr).GetErrorCode(),
              static_cast<long>(0x80000008u));
}

TEST(OldReleaseWalkCallbacks, OSNamesAndPattern) {
    SetOSTypesInfo();
    EXPECT_EQ(getOSIdFromString("WinX64"), 3);
    EXPECT_EQ(getOSIdFromString("linux"), 9);
    // An unknown name gives -1, which is no OS id.
    EXPECT_EQ(getOSIdFromString("nothing"), -1);
    const std::string pattern = buildAllOSPattern();
    // The pattern is anchored at both ends, so a folder name has to match as a whole. Without the
    // closing "$" a name such as "Windows64x" would pass on its beginning alone.
    EXPECT_EQ(pattern.rfind("^(Unknown|Windows|Windows64|WinX64|", 0), 0u);
    EXPECT_EQ(pattern.substr(pattern.size() - 2), ")$");
}

}  // namespace
