// The package status of a remote cache on both engines: the row's PackageStatus flag and the
// packages each content configuration entry records as synced, over install media written by the
// sample generator (with the Windows install payloads) into the central server's media folders of
// either download model. Stored values are read back with the engine's own command-line client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/support/db/DownloadModelSetting.h"
#include "tools/samplecache/media/SampleMedia.h"

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"

namespace {

namespace fs = std::filesystem;
using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;

constexpr int kCache = 6;  // the remote cache of the fixture (agent row 2), release 16
// The platform for which the generator writes Unix media; WriteMedia checks that the names agree.
constexpr int kUnixOS = 16;
// The generator writes no folder for this one, so it stands for an OS whose payload is missing in
// every run.
constexpr int kUnixOSWithoutMedia = 22;

// Prepares media, stored rows and an agent for SetPackageCacheStatus. That call writes the agent's
// status flag, works out the media root, decides for each working entry what counts as synced, and
// stores the result. Stored rows (Store) and working entries (Agent) are set separately, so a test
// can make them differ and see which side a failure leaves unchanged.
class PackageCacheStatusTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        QDPackageCache::clearCachedXML(true, true);
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 9, "
            "16)");
        Exec(
            "INSERT INTO simPackage (id, Name, DisplayName, Rank) VALUES (3, 'MediaAgent', "
            "'Media Agent', 4), (4, 'Console', 'Console', 5), (5, 'Docs', 'Docs', 6)");
        m_patchDir = home().str() + "/SoftwareCache";
    }
    void TearDown() override {
        QDPackageCache::clearCachedXML(true, true);
        // The chosen download model is remembered outside the fixture; without this the next test
        // could run with the model of this one.
        upd::db::ForgetDownloadModelDecision();
        CatalogueTest::TearDown();
    }

    // Each test calls this before anything else, because the model decides under which folder the
    // media are looked for.
    void UseNewDownload(bool use) { testsupport::ChooseDownloadModel(direct(), use); }
    // The central cache holds SP24 (transaction 100, revision 7): its media folder under the
    // new download model.
    std::string ServicePackRoot() {
        // Besides giving the path, the function inserts the rows that make it valid. Tests
        // therefore call it once and keep the result. A test that skips it has a central cache
        // without a known service pack.
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40)");
        // Built from the values inserted above: 24, 100 and 7 give SP24_100_R7.
        return m_patchDir + "/QDMedia/11.0.0/SP24_100_R7";
    }
    void WriteMedia(const std::string& root) {
        samplemedia::SampleMediaOptions options;
        // The payload folders are what the synced check looks for, so the Windows ones have to be
        // written too.
        options.binaryPayloads = true;
        samplemedia::SampleMediaManifest manifest;
        std::string error;
        ASSERT_TRUE(samplemedia::WriteSampleMedia(root, options, manifest, error)) << error;
        ASSERT_EQ(manifest.unixPlatform, GetOSNameFromId(kUnixOS));
    }

    static PatchUAContentConfig Entry(int os, const std::string& pkgs) {
        PatchUAContentConfig e;
        e.SetInt(PatchUAContentConfig::kUAClientId, kCache);
        e.SetInt(PatchUAContentConfig::kRelId, 16);
        e.SetInt(PatchUAContentConfig::kOsId, os);
        // The list decides the kind: "" gives 1, all packages, and anything else gives 3, a chosen
        // list.
        e.SetInt(PatchUAContentConfig::kSyncPackages, pkgs.empty() ? 1 : 3);
        if (!pkgs.empty())
            e.SetString(PatchUAContentConfig::kPkgList, pkgs);
        return e;
    }
    // Stores the cache's configuration, one entry per OS with its package list ("" for all).
    void Store(const std::vector<std::pair<int, std::string>>& entries) {
        PatchUAContentConfigs configs;
        for (const auto& [os, pkgs] : entries)
            configs.AppendObject(PatchUAContentConfigs::kConfigs, Entry(os, pkgs));
        ASSERT_TRUE(setPatchUAContent(configs, 1));
    }

    // The agent of the fixture's remote cache (its row as stored now), completed from its client
    // record, with `entries` as its working configuration.
    std::unique_ptr<QDUpdateAgent> Agent(const std::vector<std::pair<int, std::string>>& entries) {
        // The agent keeps the status it reads here. Tests use this by changing the row afterwards:
        // what SetPackageCacheStatus then writes can only be the earlier value.
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(2, 0);
        int counter = 0;
        if (getNextRow(&cursor, &counter, -1, 0) != platform::db::DB_SUCCESS)
            return nullptr;
        auto agent = std::make_unique<QDUpdateAgent>(2, 77, "hv.example.com", cursor.getDataPtr(),
                                                     m_patchDir);
        agent->SetProp();
        // Entries are added in the order given, which is the order WorkingSynced returns.
        for (const auto& [os, pkgs] : entries) agent->setUAContent(Entry(os, pkgs));
        return agent;
    }

    // "osId|syncedPkgList" lines of the cache's stored rows, by OS id.
    std::string Synced() {
        // The client prints NULL and an empty text alike, so "3|" covers both. WorkingSynced tells
        // them apart for the working entries.
        return CliQuery(
            "SELECT osId, syncedPkgList FROM PatchUAContentConfig WHERE uaClientId = 6 ORDER BY "
            "osId");
    }
    std::string StoredStatus() {
        return CliQuery("SELECT packageStatus FROM PatchUpdateAgentInfo WHERE id = 2");
    }
    // Field 12 of the agent's working entries, by position.
    static std::vector<std::string> WorkingSynced(const QDUpdateAgent& agent) {
        // Marks an unset field as "<unset>": an empty value means that the OS was examined and
        // nothing was found, an unset one that the run never got that far.
        std::vector<std::string> out;
        if (const auto* list =
                agent.GetContentConfigs().GetObjectList(PatchUAContentConfigs::kConfigs))
            for (const CNMessageBase& e : *list)
                out.push_back(e.isSet(PatchUAContentConfig::kSyncedPkgList)
                                  ? e.GetStringOr(PatchUAContentConfig::kSyncedPkgList)
                                  : "<unset>");
        return out;
    }

    std::string m_patchDir;
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(PackageCacheStatusTest);

TEST_P(PackageCacheStatusTest, TheStatusIsWrittenAndNamed) {
    UseNewDownload(true);
    WriteMedia(ServicePackRoot());
    Store({{3, ""}});
    const struct {
        int status;
        const char* name;
    } cases[] = {{0, "Invalid"}, {1, "Valid"}, {5, "Unknown"}};
    for (const auto& c : cases) {
        Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = " + std::to_string(c.status) +
             " WHERE id = 2");
        auto agent = Agent({{3, ""}});
        ASSERT_NE(agent, nullptr);
        // Overwrites the row with a value no case uses, so the check below passes only if the call
        // really writes the agent's own status back.
        Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 9 WHERE id = 2");
        EXPECT_TRUE(agent->SetPackageCacheStatus()) << c.status;
        EXPECT_EQ(StoredStatus(), std::to_string(c.status) + "\n");
        EXPECT_EQ(agent->GetUAProp().packageStatus, c.status);
        EXPECT_TRUE(
            m_log.Contains("Successfully set [PackageStatus] flag for updateAgent [cache6] "
                           "with ID [2] to [" +
                           std::string(c.name) + "][" + std::to_string(c.status) + "]"))
            << c.status;
    }
    // Only the cache's own row changed.
    EXPECT_EQ(CliQuery("SELECT id, packageStatus FROM PatchUpdateAgentInfo ORDER BY id"),
              "1|1\n2|5\n3|0\n");
}

TEST_P(PackageCacheStatusTest, EachOSLooksAtItsOwnPayloadFolder) {
    UseNewDownload(true);
    const std::string root = ServicePackRoot();
    WriteMedia(root);
    const std::vector<std::pair<int, std::string>> entries = {
        {1, ""}, {3, ""}, {kUnixOS, ""}, {kUnixOSWithoutMedia, ""}};
    // Stored once for all cases. An OS that got "All" in one case must lose it in the next when
    // its folder is gone, so the call has to overwrite older results with an empty value.
    Store(entries);
    const std::string unixName = GetOSNameFromId(kUnixOS);
    const std::string missingUnix = root + "/Unix/" + GetOSNameFromId(kUnixOSWithoutMedia);
    // With one folder moved away, only the OS whose payload it is gets nothing.
    const struct {
        std::string folder;  // moved away for the case; empty: none
        int os;              // the OS that loses "All"
    } cases[] = {{"", 0},
                 {"Windows/BinaryPayload32", 1},
                 {"Windows/BinaryPayload", 3},
                 {"Unix/" + unixName, kUnixOS}};
    // OS 1 depends on BinaryPayload32 and OS 3 on BinaryPayload. With the first one moved, the
    // rows read "1|", "3|All", "16|All", "22|": OS 1 loses its value, and 22 has none in any case.
    for (const auto& c : cases) {
        if (!c.folder.empty())
            fs::rename(root + "/" + c.folder, root + "/moved");
        m_log.Clear();
        auto agent = Agent(entries);
        ASSERT_NE(agent, nullptr);
        EXPECT_TRUE(agent->SetPackageCacheStatus());
        // The entries are listed by ascending OS id, so this text matches the sorted query line by
        // line.
        std::string want;
        for (const auto& [os, pkgs] : entries)
            want += std::to_string(os) + "|" +
                    (os == c.os || os == kUnixOSWithoutMedia ? "" : "All") + "\n";
        EXPECT_EQ(Synced(), want) << c.folder;
        EXPECT_EQ(WorkingSynced(*agent).size(), entries.size());
        EXPECT_TRUE(
            m_log.Contains("DVD root path for service pack at Havrel level is [" + root + "]"));
        EXPECT_TRUE(m_log.Contains("Directory " + missingUnix + " is not found. Skipping OS " +
                                   std::to_string(kUnixOSWithoutMedia) +
                                   " for the syncAllPackages"));
        if (!c.folder.empty()) {
            EXPECT_TRUE(m_log.Contains("Directory " + root + "/" + c.folder +
                                       " is not found. Skipping OS " + std::to_string(c.os) +
                                       " for the syncAllPackages"));
            // Put back before the next case, which expects only its own folder to be missing.
            fs::rename(root + "/moved", root + "/" + c.folder);
        }
    }
}

TEST_P(PackageCacheStatusTest, APayloadOfEmptyFilesCountsAsMissing) {
    UseNewDownload(true);
    const std::string root = ServicePackRoot();
    WriteMedia(root);
    // The folder and its files stay, only their content goes. A check for existence alone would
    // still accept the payload; OS 1, with its own folder, keeps "All".
    for (const auto& file : fs::directory_iterator(root + "/Windows/BinaryPayload"))
        fs::resize_file(file.path(), 0);
    Store({{1, ""}, {3, ""}});
    auto agent = Agent({{1, ""}, {3, ""}});
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->SetPackageCacheStatus());
    EXPECT_EQ(Synced(), "1|All\n3|\n");
    EXPECT_EQ(WorkingSynced(*agent), (std::vector<std::string>{"All", ""}));
}

// A Unix OS that the OS table does not name has no payload folder: the Unix folder itself,
// which holds the other Unix payloads, must not count as its payload.
TEST_P(PackageCacheStatusTest, AnUnnamedUnixOSHasNoPayload) {
    UseNewDownload(true);
    const std::string root = ServicePackRoot();
    WriteMedia(root);
    constexpr int kUnnamedUnixOS = 99;
    // Both conditions are needed: without a name the path ends at root/Unix/, and only an OS
    // treated as Unix is looked up there at all.
    ASSERT_EQ(GetOSNameFromId(kUnnamedUnixOS), nullptr);
    ASSERT_TRUE(IsUnix(kUnnamedUnixOS));
    Store({{3, ""}});
    auto agent = Agent({{3, ""}, {kUnnamedUnixOS, ""}});
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->SetPackageCacheStatus());
    EXPECT_EQ(WorkingSynced(*agent), (std::vector<std::string>{"All", ""}));
    EXPECT_TRUE(m_log.Contains("Directory " + root + "/Unix/ is not found. Skipping OS " +
                               std::to_string(kUnnamedUnixOS) + " for the syncAllPackages"));
    // The unnamed OS is in the working entries only; its result creates no row, and the call still
    // gives true.
    EXPECT_EQ(Synced(), "3|All\n");
}

TEST_P(PackageCacheStatusTest, TheOldModelLooksInTheReleaseMediaFolder) {
    UseNewDownload(false);
    // Written directly below the release folder, without a service pack folder, and no service
    // pack row is inserted: this model does not need one.
    WriteMedia(m_patchDir + "/QDMedia/11.0.0");
    Store({{3, ""}, {kUnixOS, ""}});
    auto agent = Agent({{3, ""}, {kUnixOS, ""}});
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->SetPackageCacheStatus());
    EXPECT_EQ(Synced(), "3|All\n16|All\n");
    EXPECT_FALSE(m_log.Contains("DVD root path"));

    // An unknown central release leaves the media root unknown: nothing is recorded.
    Exec("UPDATE PatchUAContentConfig SET syncedPkgList = NULL");
    // The folder name depends on the central release, so 0 leaves no place to look. The stored
    // lists were reset just before, as the "All" of the first half would otherwise hide whether
    // anything was written.
    Exec("UPDATE APP_Client SET releaseId = 0 WHERE id = 2");
    auto blind = Agent({{3, ""}});
    ASSERT_NE(blind, nullptr);
    EXPECT_FALSE(blind->SetPackageCacheStatus());
    EXPECT_TRUE(m_log.Contains("Failed to get the release of the central server"));
    EXPECT_EQ(Synced(), "3|\n16|\n");
    EXPECT_EQ(WorkingSynced(*blind), (std::vector<std::string>{"<unset>"}));
}

TEST_P(PackageCacheStatusTest, ChosenPackagesAreRecordedAsConfigured) {
    UseNewDownload(true);
    const std::string root = ServicePackRoot();
    WriteMedia(root);
    // The agent learns from its working configuration that it does not sync all packages.
    const std::vector<std::pair<int, std::string>> entries = {{3, "6,"}, {kUnixOS, "6,"}};
    Store(entries);
    Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 0 WHERE id = 2");
    // Starts without working entries: the run below computes them, and with them the flag that not
    // all packages are synced. Entries passed in directly would leave that flag unset by any run.
    auto agent = Agent({});
    ASSERT_NE(agent, nullptr);
    PatchUAContentConfigs configs;
    UpdatePatches::QDApplianceOSInfoList appliances;
    ASSERT_TRUE(agent->getPatchUAContentConfig(configs, appliances));
    ASSERT_FALSE(agent->IsSyncAllPackages());
    // The run returns its entries to the caller; they are handed to the agent here so that
    // SetPackageCacheStatus has them to work on. Assign turns the generic list element into the
    // typed entry that setUAContent takes.
    for (const CNMessageBase& e : *configs.GetObjectList(PatchUAContentConfigs::kConfigs)) {
        PatchUAContentConfig entry;
        ASSERT_TRUE(entry.Assign(e));
        agent->setUAContent(entry);
    }
    // No payload folder is looked at: their absence changes nothing.
    fs::remove_all(root + "/Windows/BinaryPayload");
    m_log.Clear();
    EXPECT_TRUE(agent->SetPackageCacheStatus());
    // Reads both lists side by side: the configured "6," stays as the user chose it, while the
    // synced list holds the closed one, "5,6,1," for OS 3.
    const std::string rows = CliQuery(
        "SELECT osId, PkgList, syncedPkgList FROM PatchUAContentConfig WHERE uaClientId "
        "= 6 AND RelId = 16 ORDER BY osId");
    // The working lists (closed over their dependencies, with the base packages) are recorded.
    EXPECT_EQ(rows, "3|6,|5,6,1,\n16|6,|5,6,1002,1003,\n");
    for (const CNMessageBase& e :
         *agent->GetContentConfigs().GetObjectList(PatchUAContentConfigs::kConfigs))
        EXPECT_EQ(e.GetStringOr(PatchUAContentConfig::kSyncedPkgList, "<unset>"),
                  e.GetStringOr(PatchUAContentConfig::kPkgList, "<unset>"));
    EXPECT_FALSE(m_log.Contains("is not found"));
    EXPECT_EQ(StoredStatus(), "0\n");
}

TEST_P(PackageCacheStatusTest, AnUnknownServicePackRootEndsAfterTheStatus) {
    UseNewDownload(true);  // no service pack of the central cache is recorded
    Store({{3, ""}});
    Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 0 WHERE id = 2");
    auto agent = Agent({{3, ""}});
    ASSERT_NE(agent, nullptr);
    // The agent was read with 0 and the row now says 1. Finding 0 afterwards shows that the flag
    // is written before the media root is looked up, so it stays written although the call returns
    // false.
    Exec("UPDATE PatchUpdateAgentInfo SET packageStatus = 1 WHERE id = 2");
    EXPECT_FALSE(agent->SetPackageCacheStatus());
    EXPECT_TRUE(m_log.Contains("Failed to get DVD root path for service pack at Havrel level."));
    EXPECT_EQ(StoredStatus(), "0\n");
    EXPECT_EQ(Synced(), "3|\n");
    EXPECT_EQ(WorkingSynced(*agent), (std::vector<std::string>{"<unset>"}));
}

TEST_P(PackageCacheStatusTest, AStatusNotWrittenLeavesTheConfiguration) {
    UseNewDownload(true);
    WriteMedia(ServicePackRoot());
    Store({{3, ""}});
    auto agent = Agent({{3, ""}});
    ASSERT_NE(agent, nullptr);
    // Deleted after the agent has read it, so the update matches no row. That counts as a failure
    // and ends the call before any package list is touched.
    Exec("DELETE FROM PatchUpdateAgentInfo WHERE id = 2");
    EXPECT_FALSE(agent->SetPackageCacheStatus());
    EXPECT_TRUE(
        m_log.Contains("Failed to set [PackageStatus] flag for updateAgent [cache6] with ID [2] "
                       "to [Valid][1]"));
    EXPECT_EQ(Synced(), "3|\n");
    EXPECT_EQ(WorkingSynced(*agent), (std::vector<std::string>{"<unset>"}));
}

TEST_P(PackageCacheStatusTest, AListNotStoredStillGivesTrue) {
    UseNewDownload(true);
    WriteMedia(ServicePackRoot());
    Store({{3, ""}});
    // Starts empty because the helper would give its entries a client id; the entry below has to
    // go in without one.
    auto agent = Agent({});
    ASSERT_NE(agent, nullptr);
    // An entry that names no remote cache is refused by the store.
    PatchUAContentConfig orphan = Entry(3, "");
    orphan.unset(PatchUAContentConfig::kUAClientId);
    agent->setUAContent(orphan);
    // A list that cannot be stored is only logged. The working entry already has "All" while the
    // row stays empty, so true does not mean that the database holds the lists.
    EXPECT_TRUE(agent->SetPackageCacheStatus());
    EXPECT_TRUE(m_log.Contains("Failed to set the list of packages syncedup in the DB."));
    EXPECT_EQ(WorkingSynced(*agent), (std::vector<std::string>{"All"}));
    EXPECT_EQ(Synced(), "3|\n");
}

}  // namespace
