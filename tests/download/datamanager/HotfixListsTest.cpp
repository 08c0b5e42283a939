// Hotfix lists read from lists the sample generator publishes, sorted by the binary-set rows the
// engine's own client wrote: the transaction threshold, unknown operating systems, visibility,
// duplicates and names leading out of the updates folder; a reload replaces what was loaded; the
// download records of one operating system; whether the database knows an update; on both
// engines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/base/PatchStatus.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"
#include "tools/samplecache/SampleCache.h"

namespace {

using nPatchDownload::CPatchInstallCommon;
using UpdatePatches::BinaryV11;

// The version hotfixes are compared with: media transaction `media`, CU transaction `cu`.
FullVersion Installed(int media, int cu, int release = 11) {
    FullVersion v;
    v.Set(FullVersion::eRelease, release);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, 9);
    v.Set(FullVersion::eSPTransactionId, media);
    v.Set(FullVersion::eUPTransactionId, cu);
    return v;
}

class HotfixListsTest : public pdmtest::PatchDataManagerTest {
  protected:
    void SetUp() override {
        pdmtest::PatchDataManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Binary set 16 maps to update OS 16; sets 1 and 3 are in the fixture.
        Cli("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 16, "
            "16)");
    }

    // Generates a hotfix list below home()/<folder>; returns its path.
    std::string Generate(const std::string& folder, std::vector<int> osIds,
                         std::vector<std::string> faults = {}) {
        samplecache::SampleOptions o;
        o.root = (home().path() / folder).string();
        o.kinds = {"downloadlists"};
        o.osIds = std::move(osIds);
        o.cuPacks = 0;
        o.updatesPerOS = 3;
        o.listFaults = std::move(faults);
        std::string error;
        EXPECT_TRUE(samplecache::GenerateSampleCache(o, m_written, error)) << error;
        return o.root + "/DownloadLists/HotfixList.xml";
    }

    // The generated hotfixes of an OS whose index (0, 1, 2: transaction 500 + 10 i, visibility
    // i % 3) `keep` accepts, by name, with their checksums.
    template <typename Keep>
    std::map<std::string, std::string> Hotfixes(int osId, Keep keep) {
        std::map<std::string, std::string> checksums;
        for (const auto& f : m_written.files) checksums[f.path] = f.checksum;
        std::map<std::string, std::string> names;
        int index = 0;
        for (const auto& unit : m_written.units) {
            if (unit.kind == "hotfix" && unit.osId == osId && keep(index++))
                names[unit.name] = checksums[unit.path];
        }
        return names;
    }

    // The download records of an OS, by name, with their checksums; each record's path and OS
    // text checked on the way.
    std::map<std::string, std::string> Records(int osId, const std::string& folder) {
        std::vector<BinaryV11> files;
        EXPECT_EQ(m_manager->GetUpdatesList(osId, files, {}), 0u);
        std::map<std::string, std::string> records;
        for (const BinaryV11& f : files) {
            const std::string name = f.GetStringOr(BinaryV11::kName);
            EXPECT_EQ(f.GetStringOr(BinaryV11::kPath), folder + name);
            EXPECT_EQ(f.GetStringOr(BinaryV11::kOSText), std::to_string(osId));
            records[name] = f.GetStringOr(BinaryV11::kChecksum);
        }
        return records;
    }

    static std::string Folder(int osId, const char* release) {
        return std::string(CPatchInstallCommon::GetUpdateOSNameFromID(osId, false)) + release +
               "/Updates/";
    }

    samplecache::SampleManifest m_written;
};
UPD_DB_ENGINES(HotfixListsTest);

TEST_P(HotfixListsTest, HotfixesNewerThanTheServicePackAreKeptPerOperatingSystem) {
    const std::string list = Generate("lists", {1, 3, 16}, {"unknown-os", "escape"});
    struct Case {
        int media, cu;
        int from;  // the first index kept
    };
    // The CU's transaction id counts when set; the media's otherwise. Equal is not newer.
    const Case cases[] = {{505, 0, 1}, {500, 0, 1}, {400, 515, 2}, {499, 0, 0}};
    uint64_t checksum = 10;
    for (const Case& c : cases) {
        uint64_t count = 99;
        ASSERT_EQ(
            m_manager->GetAllUpdatesList(list, ++checksum, count, Installed(c.media, c.cu), false),
            0u);
        EXPECT_EQ(count, 3u * (3 - c.from)) << c.media << "/" << c.cu;
        for (int os : {3, 16})
            EXPECT_EQ(Records(os, Folder(os, "/V11B80")),
                      Hotfixes(os, [&](int i) { return i >= c.from; }))
                << os;
        // The list names a hotfix of OS 1 outside its updates folder: the updates of OS 1 are
        // not listed at all, so that nothing takes the rest for all of them.
        std::vector<BinaryV11> refused(1);
        EXPECT_EQ(m_manager->GetUpdatesList(1, refused, {}),
                  nPatchDownload::PATCH_STATUS_FILE_ERROR);
        EXPECT_EQ(refused.size(), 1u) << "appended to, never cleared";
    }
    EXPECT_TRUE(m_log.Contains("Current OS Id [0] is not supported, continuing."));
    EXPECT_TRUE(m_log.Contains("Refusing update [../../Escaped.bin]"));
    EXPECT_TRUE(
        m_log.Contains("Updates of OSId [1] cannot be listed: the hotfix list names "
                       "[../../Escaped.bin], which leads out of the updates folder"));
    // A list without the name lists OS 1 again.
    uint64_t count = 0;
    ASSERT_EQ(m_manager->GetAllUpdatesList(Generate("clean", {1}), ++checksum, count,
                                           Installed(499, 0), false),
              0u);
    EXPECT_EQ(Records(1, Folder(1, "/V11B80")).size(), 3u);
    std::vector<BinaryV11> none;
    EXPECT_EQ(m_manager->GetUpdatesList(22, none, {}), 0u);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(m_log.Contains("Not updates with OSId [22] found."));
}

// A list without a hotfix section, or with an empty one, empties what was loaded and records
// its checksum and version: the same checksum then loads nothing.
TEST_P(HotfixListsTest, AListWithoutHotfixesEmptiesTheLoadedLists) {
    const std::string full = Generate("full", {1, 3});
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"no section", "<HotfixList/>"},
                 {"empty section", "<HotfixList><Hotfix></Hotfix></HotfixList>"}};
    uint64_t checksum = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t count = 0;
        ASSERT_EQ(m_manager->GetAllUpdatesList(full, ++checksum, count, Installed(0, 0), false),
                  0u);
        ASSERT_EQ(Records(1, Folder(1, "/V11B80")).size(), 3u) << "loaded before";
        const std::string empty = (home().path() / "empty.xml").string();
        std::ofstream(empty) << c.text;
        ASSERT_EQ(
            m_manager->GetAllUpdatesList(empty, ++checksum, count, Installed(400, 0, 12), false),
            0u);
        EXPECT_TRUE(m_manager->UpdatesConfig().hotfixes.empty());
        EXPECT_TRUE(Records(1, "").empty());
        EXPECT_TRUE(Records(3, "").empty());
        EXPECT_EQ(m_manager->UpdatesConfig().checksum, checksum);
        EXPECT_EQ(m_manager->UpdatesConfig().version, Installed(400, 0, 12));
        EXPECT_TRUE(
            m_log.Contains("There is no hotfix section in the hotfix list or hotfix section is "
                           "emtpy."));
    }
}

TEST_P(HotfixListsTest, AReloadReplacesTheListsAndTheSameChecksumLoadsNothing) {
    const std::string first = Generate("first", {1, 3, 16}, {"duplicates"});
    uint64_t count = 0;
    ASSERT_EQ(m_manager->GetAllUpdatesList(first, 1, count, Installed(0, 0), false), 0u);
    EXPECT_EQ(count, 9u) << "the duplicate is kept once";
    EXPECT_TRUE(m_log.Contains("is listed twice for OS Id [1], keeping the first"));

    // The same checksum: nothing read, the count as the caller left it.
    count = 77;
    ASSERT_EQ(m_manager->GetAllUpdatesList("/no/such/file", 1, count, Installed(0, 0), false), 0u);
    EXPECT_EQ(count, 77u);

    // Another list: only what it holds, under its version (release 0: no release folder).
    const std::string second = Generate("second", {3});
    ASSERT_EQ(m_manager->GetAllUpdatesList(second, 2, count, Installed(0, 0, 0), false), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(Records(1, Folder(1, "")).empty());
    EXPECT_EQ(Records(3, Folder(3, "")), Hotfixes(3, [](int) { return true; }));
    EXPECT_EQ(m_manager->UpdatesConfig().checksum, 2u);

    // Lists that cannot be read change nothing.
    EXPECT_EQ(m_manager->GetAllUpdatesList("/no/such/file", 3, count, Installed(0, 0), false),
              0x80000010u);
    EXPECT_EQ(m_manager->GetAllUpdatesList(second + "x", 3, count, Installed(0, 0), false),
              0x80000010u);
    const std::string other =
        (home().path() / "second/DownloadLists/MaintenanceReleases.xml").string();
    EXPECT_EQ(m_manager->GetAllUpdatesList(other, 3, count, Installed(0, 0), false), 0x8000000Fu);
    EXPECT_EQ(m_manager->UpdatesConfig().checksum, 2u);
    EXPECT_EQ(Records(3, Folder(3, "")).size(), 3u);
}

TEST_P(HotfixListsTest, VisibilityKeepsTheLocalLevelAndUnflaggedHotfixes) {
    const std::string list = Generate("lists", {1, 3, 16});
    Cli("INSERT INTO VtGlobalParam (name, value) VALUES ('Patch Visibility Level', '2')");
    uint64_t count = 0;
    ASSERT_EQ(m_manager->GetAllUpdatesList(list, 1, count, Installed(0, 0), true), 0u);
    EXPECT_EQ(count, 6u);
    EXPECT_TRUE(m_log.Contains("Local visibility flag is set to [0x2]"));
    for (int os : {1, 3, 16})
        EXPECT_EQ(Records(os, Folder(os, "/V11B80")), Hotfixes(os, [](int i) { return i != 1; }));

    // The parameter gone: the level read last stays for the process.
    Cli("DELETE FROM VtGlobalParam WHERE name = 'Patch Visibility Level'");
    ASSERT_EQ(m_manager->GetAllUpdatesList(list, 2, count, Installed(0, 0), true), 0u);
    EXPECT_EQ(count, 6u);
    // Without visibility every level is kept.
    ASSERT_EQ(m_manager->GetAllUpdatesList(list, 3, count, Installed(0, 0), false), 0u);
    EXPECT_EQ(count, 9u);
}

TEST_P(HotfixListsTest, TheBinarySetMapIsReadOnceAndItsFailureClearsTheLists) {
    const std::string list = Generate("lists", {1, 3, 16});
    uint64_t count = 0;
    // A map that cannot be read: nothing loaded.
    Cli("ALTER TABLE PatchUpdateOS RENAME TO PatchUpdateOSAway");
    EXPECT_EQ(m_manager->GetAllUpdatesList(list, 1, count, Installed(0, 0), false), 0x80000018u);
    EXPECT_TRUE(m_log.Contains("Failed to populate update os Id map."));
    EXPECT_EQ(m_manager->UpdatesConfig().checksum, 0u);
    Cli("ALTER TABLE PatchUpdateOSAway RENAME TO PatchUpdateOS");
    ASSERT_EQ(m_manager->GetAllUpdatesList(list, 1, count, Installed(0, 0), false), 0u);
    EXPECT_EQ(count, 9u);
    // Read once: a later change of the rows is not seen by this manager.
    Cli("DELETE FROM PatchUpdateOS WHERE BinarySetID = 16");
    ASSERT_EQ(m_manager->GetAllUpdatesList(list, 2, count, Installed(0, 0), false), 0u);
    EXPECT_EQ(count, 9u);
    EXPECT_TRUE(m_log.Contains("Update OS Id map is already generated."));
}

TEST_P(HotfixListsTest, TheDatabaseSaysWhetherItKnowsAnUpdate) {
    Cli("INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, Flags) VALUES (16, 1, "
        "'win_11.0.0B80_1000', 1000, 0)");
    bool exists = false;
    EXPECT_EQ(m_manager->IsUpdateExistingInDB("win_11.0.0B80_1000", Installed(100, 0), exists, 0),
              0u);
    EXPECT_TRUE(exists);
    exists = true;
    EXPECT_EQ(m_manager->IsUpdateExistingInDB("win_11.0.0B80_1001", Installed(100, 0), exists, 0),
              0u);
    EXPECT_FALSE(exists);
    Cli("DROP TABLE PatchINI");
    exists = true;
    EXPECT_EQ(m_manager->IsUpdateExistingInDB("win_11.0.0B80_1000", Installed(100, 0), exists, 0),
              0x80000018u);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(
        m_log.Contains("Failed to get update status using SP version [SP9_100_R0] and "
                       "name [win_11.0.0B80_1000] with DB error [1000:"));

    EXPECT_EQ(m_manager->StoreUpdatesInfo(-1, "x", 1), 0x80000008u);
    EXPECT_EQ(m_manager->StoreUpdatesInfo(3, "x", 1), 0u);
}

}  // namespace
