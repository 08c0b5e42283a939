// The reduced install media of a remote cache configured for chosen packages, over sample media
// written by the generator into the central cache's release media folder, on both engines: the
// files and folders listed against an independent computation (media_file_set.py over the same
// descriptions, plus the platform folder's loose files as find lists them), the configuration
// rewritten with the dependencies, and an entry whose binary-set media are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/cache/requests/MediaFileSource.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/packages/QDPackageCache.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/support/Process.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace agenttest {
namespace {

namespace fs = std::filesystem;
using EVGui::PatchUAContentConfig;

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "==")
            lines.insert(line);
    return lines;
}

class ReducedSyncupFilesTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        // The update cache lists the install media through the package cache, as the shared
        // library hands it over when it loads.
        upd::cache::SetMediaFileLister(&ComputeQDMedia);
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', ?)",
            {platform::db::DBValue::Text((home().path() / "hv").string())});
        // The central release's media at their fixed place (version files, payloads, loose
        // updates), with the install media's descriptions and packages beside them.
        samplecache::SampleOptions cache;
        cache.root = PatchDir();
        cache.kinds = {"16fixed"};
        cache.newReleaseId = 16;
        cache.osIds = {3, 16};
        cache.spVersions = {10};
        cache.updatesPerOS = 0;
        cache.cuPacks = 0;
        samplecache::SampleManifest written;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(cache, written, error)) << error;
        samplemedia::SampleMediaOptions options;
        options.windowsBinarySetFolders = {"WinX64"};
        samplemedia::SampleMediaManifest manifest;
        ASSERT_TRUE(samplemedia::WriteSampleMedia(Media(), options, manifest, error)) << error;
    }
    void TearDown() override {
        upd::cache::SetMediaFileLister(nullptr);
        CatalogueTest::TearDown();
    }
    std::string PatchDir() const { return home().str() + "/SoftwareCache"; }
    std::string Media() const { return PatchDir() + "/QDMedia/11.0.0"; }
    std::unique_ptr<QDUpdateAgent> Agent() {
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(2, 0);
        int counter = 0;
        EXPECT_EQ(getNextRow(&cursor, &counter, -1, 0), platform::db::DB_SUCCESS);
        auto agent = std::make_unique<QDUpdateAgent>(2, 77, "hv.example.com", cursor.getDataPtr(),
                                                     PatchDir());
        agent->SetProp();
        return agent;
    }
    static PatchUAContentConfig Entry(int releaseId, int osId, std::vector<int> bsIds, int kind,
                                      const std::string& packages) {
        PatchUAContentConfig entry;
        entry.SetInt(PatchUAContentConfig::kUAClientId, 6);
        entry.SetInt(PatchUAContentConfig::kRelId, releaseId);
        entry.SetInt(PatchUAContentConfig::kOsId, osId);
        entry.SetIntList(PatchUAContentConfig::kBinarySetIds, bsIds);
        entry.SetInt(PatchUAContentConfig::kSyncPackages, kind);
        entry.SetString(PatchUAContentConfig::kPkgList, packages);
        return entry;
    }
    // What an install of `selection` takes from the Windows media, as Python computes it from the
    // descriptions, and the loose files of the Windows folder as find lists them; each with the
    // platform's prefix.
    std::set<std::string> Independent(const std::string& selection) {
        std::set<std::string> expected;
        auto script = testsupport::RunCommand(
            {"python3", UPD_MEDIA_FILE_SET_SCRIPT, Media() + "/Windows", "3", "-", selection});
        EXPECT_EQ(script.exitCode, 0) << script.output;
        for (const std::string& path : Lines(script.output)) expected.insert("Windows/" + path);
        auto loose = testsupport::RunCommand({"find", Media() + "/Windows", "-maxdepth", "1",
                                              "-type", "f", "-printf", "Windows/%f\n"});
        EXPECT_EQ(loose.exitCode, 0) << loose.output;
        for (const std::string& path : Lines(loose.output)) expected.insert(path);
        return expected;
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ReducedSyncupFilesTest);

TEST_P(ReducedSyncupFilesTest, ListedPackagesGiveTheFilesAnInstallOfThemTakes) {
    auto agent = Agent();
    agent->setUAContent(Entry(16, 3, {3}, 3, "4"));
    agent->setUAContent(Entry(15, 3, {3}, 3, "7"));  // another release: passed over
    std::list<std::string> files, folders;
    ASSERT_TRUE(agent->computeReducedPkgFilesForSyncup(files, folders)) << [&] {
        std::string text;
        for (const auto& line : m_log.Lines()) text += line + "\n";
        return text;
    }();
    std::set<std::string> listed(files.begin(), files.end());
    for (const std::string& folder : folders) {
        // A folder stands for its files (an MSI package is copied whole).
        for (const auto& entry : fs::recursive_directory_iterator(Media() + "/" + folder))
            if (entry.is_regular_file())
                listed.insert(folder + "/" +
                              entry.path().lexically_relative(Media() + "/" + folder).string());
    }
    EXPECT_EQ(listed, Independent("4")) << [&] {
        std::string text;
        for (const auto& line : m_log.Lines()) text += line + "\n";
        return text;
    }();
    // The list now names the dependencies too (Console needs Agent and MediaAgent, both Core).
    std::vector<PatchUAContentConfig> entries;
    agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].GetStringOr(PatchUAContentConfig::kPkgList), "4,1,2,3,");
    EXPECT_EQ(entries[1].GetStringOr(PatchUAContentConfig::kPkgList), "7");
    EXPECT_TRUE(m_log.Contains("Dependent packages found for the selected packages."));
    EXPECT_TRUE(fs::is_directory(home().path() / "hv" / "Deployment" / "RCSyncup"));

    // The second run starts from the rewritten list and rewrites nothing.
    std::list<std::string> again, againFolders;
    ASSERT_TRUE(agent->computeReducedPkgFilesForSyncup(again, againFolders));
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(files.begin(), files.end()));
    agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    EXPECT_EQ(entries[0].GetStringOr(PatchUAContentConfig::kPkgList), "4,1,2,3,");
}

// Without the central server's install folder there are no package descriptions and no output
// folder: the computation is refused with the reason, lists nothing and makes no folder (it would
// have been "/Deployment/RCSyncup" of the root).
TEST_P(ReducedSyncupFilesTest, AnUnknownInstallFolderIsRefused) {
    Exec("DELETE FROM APP_ClientProp WHERE clientId = 2 AND attrName = 'Install Directory'");
    auto agent = Agent();
    ASSERT_EQ(agent->GetHVInstallDir(), "");
    agent->setUAContent(Entry(16, 3, {3}, 3, "4"));
    std::list<std::string> files, folders;
    EXPECT_FALSE(agent->computeReducedPkgFilesForSyncup(files, folders));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(m_log.Contains("The central server's install folder is unknown"));
    EXPECT_FALSE(m_log.Contains("Computing reduced packages"));
    std::vector<PatchUAContentConfig> entries;
    agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].GetStringOr(PatchUAContentConfig::kPkgList), "4");
}

// A missing media folder empties the entry's list for good: the list as read is not written back
// (as the joined ids "4," would be for a list without its trailing comma), and no dependent
// packages are reported for it.
TEST_P(ReducedSyncupFilesTest, MissingBinarySetMediaTurnTheEntryIntoOneWithoutPackages) {
    auto agent = Agent();
    // Binary set 1 (Win32) has no media folder; the later set 3 of the entry is not treated.
    agent->setUAContent(Entry(16, 1, {1, 3}, 3, "4"));
    std::list<std::string> files, folders;
    ASSERT_TRUE(agent->computeReducedPkgFilesForSyncup(files, folders));
    EXPECT_TRUE(folders.empty());
    // Only the loose files of the Windows folder are listed.
    auto loose = testsupport::RunCommand(
        {"find", Media() + "/Windows", "-maxdepth", "1", "-type", "f", "-printf", "Windows/%f\n"});
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), Lines(loose.output));
    std::vector<PatchUAContentConfig> entries;
    agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].GetIntOr(PatchUAContentConfig::kSyncPackages, -1), 2);
    EXPECT_EQ(entries[0].GetStringOr(PatchUAContentConfig::kPkgList), "");
    EXPECT_TRUE(m_log.Contains("There are packages which are configured but not in the hv cache."));
    EXPECT_FALSE(m_log.Contains("Dependent packages found"));
    EXPECT_FALSE(m_log.Contains("with including the dependent packages"));
}

}  // namespace
}  // namespace agenttest
