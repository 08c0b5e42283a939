// The appliance OS patches of a download job against a generated site served over HTTPS, on both
// engines: the Windows, SQL server and Unix families checked, fetched (compared with cmp) and
// committed, nothing pending on the second run; local appliance files no longer listed deleted
// only when the database named the domain's appliance clients, links removed as links and never
// followed, partial copies of listed files kept and resumed; a Windows configuration not
// published, not transferred or refused told apart and replacing nothing; hostile
// configurations and repository names refused; a patch changed on the site refused by its
// checksum with its appliance OS recorded once; no Unix appliance file fetched without an
// appliance root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "tests/download/retrieval/ApplianceFixture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
namespace fs = std::filesystem;
using testsupport::RunCommand;

class ApplianceRetrievalTest : public appliancetest::ApplianceFixture {};
UPD_DB_ENGINES(ApplianceRetrievalTest);

TEST_P(ApplianceRetrievalTest, ThreeFamiliesAreFetchedCommittedAndStayFetched) {
    const Source source = Serve("https");
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    EXPECT_EQ(Pending(appliance), Expected());
    // The Unix configuration and repository data arrived in the check.
    for (const char* name : {"QDApplianceConfig_Unix.xml", "Unix/repodata.tar"})
        EXPECT_EQ(RunCommand({"cmp", Published(name), Cached(name)}).exitCode, 0) << name;

    tRetrievalEntries fourth;
    ASSERT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance), 0u)
        << LogText();
    for (const auto& [list, files] : Expected())
        for (const std::string& path : files) {
            const std::string relative = appliance::Slashed(path.substr(sizeof "QDAppliance"));
            EXPECT_EQ(RunCommand({"cmp", Published(relative), Cached(relative)}).exitCode, 0)
                << relative;
        }
    // Fetched files follow the ones a Unix entry lists.
    for (const auto& [side, info] : appliance)
        for (const auto& [list, entry] : info.files)
            EXPECT_EQ(entry.retrievedFiles.size(),
                      (side.osId == 16 ? 4u : 0u) + entry.pendingFiles.size())
                << list;
    EXPECT_GE(run->job->GetNumFilesDownloaded(), 9u);
    // The edition no appliance client runs is not fetched; no partial copy stays.
    EXPECT_FALSE(fs::exists(Cached("Windows/2022/KB5030216.msu")));
    for (const auto& entry : fs::recursive_directory_iterator(m_cache + "/QDAppliance"))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();

    // The commit records the Windows configuration for the domain's editions.
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchApplianceConfig"), "0");
    EXPECT_EQ(run->job->CommitAppliancePatches(), 0u) << LogText();
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchApplianceConfig"), "1");
    EXPECT_NE(Cli("SELECT Versions FROM PatchApplianceConfig").find("Windows Server 2019"),
              std::string::npos);

    // The day after: nothing is pending, nothing was deleted.
    auto again = ApplianceJob(source);
    tApplianceFilesMap second;
    ASSERT_EQ(CheckAll(*again->job, second), 0u) << LogText();
    EXPECT_EQ(Pending(second), tByList{});
    EXPECT_TRUE(fs::exists(Cached("Windows/Base.msi")));
    EXPECT_TRUE(m_log.Contains("has the same checksum"));
}

TEST_P(ApplianceRetrievalTest, StaleFilesGoOnlyWhenTheDatabaseAnswered) {
    const std::string outside = home().path().string() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/precious.msi") << "not the cache's";
    fs::create_directories(Cached("Windows/2022"));
    fs::create_directories(Cached("Unix/old-os"));
    std::ofstream(Cached("Windows/Retired.msi")) << "retired";
    fs::copy_file(Published("Windows/2022/KB5030216.msu"), Cached("Windows/2022/KB5030216.msu"));
    std::ofstream(Cached("QDApplianceMiniConfig_cache6_-_repo1.xml")) << "<kept/>";
    std::ofstream(Cached("Unix/old-os/old.rpm")) << "kept below Unix";
    fs::create_symlink(outside + "/precious.msi", Cached("Windows/link.msi"));
    fs::create_directory_symlink(outside, Cached("Windows/linked-folder"));
    const std::vector<std::string> stale = {"Windows/Retired.msi", "Windows/2022/KB5030216.msu",
                                            "Windows/link.msi", "Windows/linked-folder"};
    const Source source = Serve("https");

    // The appliance clients cannot be read: every local file stays.
    Exec("ALTER TABLE simClientApplianceOS RENAME TO simClientApplianceOS_away");
    {
        auto run = ApplianceJob(source);
        tApplianceFilesMap appliance;
        ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
        EXPECT_TRUE(
            m_log.Contains("Cannot get appliance clients, skipping appliance patch download"));
        for (const std::string& name : stale)
            EXPECT_TRUE(fs::exists(fs::symlink_status(Cached(name)))) << name;
        // Without names nothing of the Windows side applies.
        EXPECT_EQ(Pending(appliance).count({3, "Windows Server 2019"}), 0u);
    }

    // They can: what the configuration no longer lists for them goes, links as links.
    Exec("ALTER TABLE simClientApplianceOS_away RENAME TO simClientApplianceOS");
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(fs::symlink_status(Cached(name)))) << name;
    EXPECT_TRUE(fs::exists(outside + "/precious.msi"));
    EXPECT_TRUE(fs::exists(Cached("QDApplianceMiniConfig_cache6_-_repo1.xml")));
    EXPECT_TRUE(fs::exists(Cached("Unix/old-os/old.rpm")));
    EXPECT_TRUE(fs::exists(Cached("QDApplianceConfig_Windows.xml")));
    EXPECT_TRUE(fs::exists(Cached("QDApplianceConfig_Unix.xml")));
    EXPECT_EQ(Pending(appliance), Expected());
}

// A transfer of a listed patch that an earlier run left cut off keeps its partial copy through
// the check's clean-up, and the fetch asks the site only for the rest; the partial copy of a
// patch no longer listed goes with it.
TEST_P(ApplianceRetrievalTest, PartialCopiesOfListedPatchesAreKeptAndResumed) {
    const std::string whole = testsupport::ReadFile(Published("Windows/Base.msi"));
    ASSERT_EQ(whole.size(), 256u);
    fs::create_directories(Cached("Windows/2022"));
    std::ofstream(Cached("Windows/Base.msi.partial")) << whole.substr(0, 100);
    std::ofstream(Cached("Windows/2022/KB5030216.msu.partial")) << "no client runs 2022";
    const Source source = Serve("https");
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    EXPECT_EQ(testsupport::ReadFile(Cached("Windows/Base.msi.partial")), whole.substr(0, 100));
    EXPECT_FALSE(fs::exists(Cached("Windows/2022/KB5030216.msu.partial")));

    tRetrievalEntries fourth;
    ASSERT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance), 0u)
        << LogText();
    EXPECT_EQ(testsupport::ReadFile(Cached("Windows/Base.msi")), whole);
    EXPECT_FALSE(fs::exists(Cached("Windows/Base.msi.partial")));
    EXPECT_TRUE(m_log.Contains("Windows/Base.msi], resumed after [100] of [256] bytes"))
        << LogText();
}

// A Windows configuration the site does not publish, one whose transfer fails and one that is
// refused (a path that climbs out, a patch without a path) are told apart; none replaces the
// configuration in place, and the commit records nothing. The check's status stays 0 unless the
// configuration was refused.
TEST_P(ApplianceRetrievalTest, AConfigurationNotFetchedOrRefusedIsToldAndReplacesNothing) {
    const std::string published = Published("QDApplianceConfig_Windows.xml");
    const std::string good = testsupport::ReadFile(published);
    {
        const Source source = Serve("https");
        auto run = ApplianceJob(source);
        tApplianceFilesMap appliance;
        ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
        EXPECT_EQ(run->job->GetApplianceConfigOutcome().state, eApplianceConfigState::kFetched);
    }
    ASSERT_EQ(testsupport::ReadFile(Cached("QDApplianceConfig_Windows.xml")), good);
    const std::string hostile = [&] {
        std::string text = good;
        const std::string from = "path=\"Windows/Base.msi\"";
        text.replace(text.find(from), from.size(), "path=\"../escaped.msu\"");
        return text;
    }();
    // A patch without a path, which would name the appliance folder itself.
    const std::string pathless = [&] {
        std::string text = good;
        const std::string from = " path=\"Windows/Base.msi\"";
        text.erase(text.find(from), from.size());
        return text;
    }();

    const struct {
        const char* name;
        std::vector<std::string> statuses;  // the site's faults
        std::string published;              // "" : not published
        uint32_t check;
        eApplianceConfigState state;
        uint32_t status;
        const char* line;
    } cases[] = {
        {"a failed transfer",
         {"500:QDApplianceConfig_Windows.xml"},
         good,
         0,
         eApplianceConfigState::kNotFetched,
         PATCH_STATUS_FAILED,
         "The transfer of [QDAppliance/QDApplianceConfig_Windows.xml] failed with error "
         "[0x8000000f]"},
        {"not published",
         {},
         "",
         0,
         eApplianceConfigState::kNotPublished,
         PATCH_STATUS_FILE_ERROR,
         "The download source does not publish [QDAppliance/QDApplianceConfig_Windows.xml]"},
        {"refused",
         {},
         hostile,
         PATCH_STATUS_FILE_ERROR,
         eApplianceConfigState::kRefused,
         PATCH_STATUS_FILE_ERROR,
         "patch file path [../escaped.msu] does not lie below"},
        {"refused: a patch without a path",
         {},
         pathless,
         PATCH_STATUS_FILE_ERROR,
         eApplianceConfigState::kRefused,
         PATCH_STATUS_FILE_ERROR,
         "has no path, which would name the appliance folder itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        fs::remove(published);
        if (!c.published.empty())
            testsupport::WriteFile(published, c.published);
        downloadtest::SiteServer::Options options;
        options.statuses = c.statuses;
        const Source source = Serve("https", options);
        auto run = ApplianceJob(source);
        tApplianceFilesMap appliance;
        EXPECT_EQ(CheckAll(*run->job, appliance), c.check) << LogText();
        EXPECT_TRUE(m_log.Contains(c.line)) << LogText();
        EXPECT_EQ(run->job->GetApplianceConfigOutcome().state, c.state);
        EXPECT_EQ(run->job->GetApplianceConfigOutcome().status, c.status);
        EXPECT_EQ(testsupport::ReadFile(Cached("QDApplianceConfig_Windows.xml")), good);
        EXPECT_FALSE(fs::exists(Cached("QDApplianceConfig_Windows.xml.new")));
        EXPECT_EQ(Pending(appliance).count({3, "Windows Server 2019"}), 0u);
        EXPECT_EQ(run->job->CommitAppliancePatches(), 0u);
        EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchApplianceConfig"), "0");
    }
}

TEST_P(ApplianceRetrievalTest, HostileConfigurationsAndNamesAreRefused) {
    const Source source = Serve("https");
    fs::create_directories(Cached("Windows"));
    std::ofstream(Cached("Windows/Retired.msi")) << "retired";
    const std::string escape = home().path().string() + "/escaped.msu";

    // A Windows patch path that climbs out of the appliance folder: the configuration is refused
    // whole, nothing is fetched or deleted.
    Replace(Published("QDApplianceConfig_Windows.xml"), "path=\"Windows/Base.msi\"",
            "path=\"../../../escaped.msu\"");
    {
        auto run = ApplianceJob(source);
        tApplianceFilesMap appliance;
        EXPECT_EQ(CheckAll(*run->job, appliance), PATCH_STATUS_FILE_ERROR);
        EXPECT_TRUE(m_log.Contains("patch file path [../../../escaped.msu] does not lie below"));
        EXPECT_TRUE(m_log.Contains("Error happens during checking for patch files"));
        EXPECT_TRUE(fs::exists(Cached("Windows/Retired.msi")));
        EXPECT_FALSE(fs::exists(escape));
        EXPECT_EQ(run->job->CommitAppliancePatches(), 0u);
        EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchApplianceConfig"), "0");
    }

    // A Unix patch path that does: the check fails before the Windows side.
    Replace(Published("QDApplianceConfig_Unix.xml"), "path=\"Unix/", "path=\"/tmp/../Unix/");
    {
        auto run = ApplianceJob(source);
        tApplianceFilesMap appliance;
        EXPECT_EQ(CheckAll(*run->job, appliance), PATCH_STATUS_FILE_ERROR);
        EXPECT_TRUE(m_log.Contains("Refusing appliance config file"));
        EXPECT_TRUE(appliance.empty());
    }

    // Repository data names from a caller: refused before any fetch, as the job's error.
    auto run = Job(source);
    run->job->EnableAppliancePatches();
    ASSERT_EQ(run->job->Initialize(), 0u);
    for (const char* name : {"QDAppliance/../../escaped.tar", "/etc/passwd",
                             "QDAppliance\\..\\..\\escaped.tar", "QDAppliance//x.tar"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run->job->downloadAllRepodataFiles({name}), PATCH_STATUS_INVALID_INPUT);
        EXPECT_EQ(JobError(), 0x44000046);
    }
    EXPECT_FALSE(fs::exists(home().path().string() + "/escaped.tar"));
}

TEST_P(ApplianceRetrievalTest, APatchChangedOnTheSiteIsRefusedAndItsOSRecordedOnce) {
    std::ofstream(Published("MSSQL/SQLServerPatch.msp"), std::ios::app) << "changed";
    const Source source = Serve("https");
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    tRetrievalEntries fourth;
    EXPECT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance),
              PATCH_STATUS_FILE_ERROR);
    EXPECT_FALSE(fs::exists(Cached("MSSQL/SQLServerPatch.msp")));
    EXPECT_FALSE(fs::exists(Cached("MSSQL/SQLServerPatch.msp.partial")));
    // The other families arrived; the failure is the phase's even though later files succeeded.
    EXPECT_EQ(
        RunCommand({"cmp", Published("Windows/Base.msi"), Cached("Windows/Base.msi")}).exitCode, 0);
    EXPECT_EQ(JobError(), 0x44000046);
    tSideFolderStructs a, b, c, d, e, f;
    std::map<std::string, tRetrievalEntry> named;
    run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, a, b, c, d, e, f, named);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named.begin()->first, "SQL Server 2019");
    EXPECT_TRUE(
        m_log.Contains("Failed to download appliance patch file [QDAppliance/MSSQL/"
                       "SQLServerPatch.msp]"));
}

// The caller that installs updates lists only what this machine still needs, which only the
// install-client library can tell: without it the check fails rather than list anything.
TEST_P(ApplianceRetrievalTest, TheInstallFormFailsWithoutTheInstallClientLibrary) {
    const Source source = Serve("https");
    m_policy.SetCallerType(2);
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    EXPECT_NE(CheckAll(*run->job, appliance), 0u);
    EXPECT_TRUE(m_log.Contains("Unable to load qdinstallclient with error: "));
    EXPECT_TRUE(fs::exists(m_cache + "/QDMedia/11.0.0/QDAppliance/QDApplianceConfig_Windows.xml"));
    EXPECT_EQ(Pending(appliance).count({3, "Windows Server 2019"}), 0u);
    // The configuration loaded and is in place; what applies of it could not be listed.
    EXPECT_EQ(run->job->GetApplianceConfigOutcome().state, eApplianceConfigState::kNotListed);
}

// The Unix configuration that fits the candidate's feature release, and repository data named
// with either separator, arrive whole below the appliance folder.
TEST_P(ApplianceRetrievalTest, TheUnixConfigurationFollowsTheFeatureRelease) {
    const Source source = Serve("https");
    auto run = ApplianceJob(source);
    FullVersion candidate = m_request.begin()->first;
    for (const auto& [release, name, form] : {std::tuple{22, "QDApplianceConfig_Unix.xml", false},
                                              std::tuple{23, "PlatformInfo_Unix.xml", true}}) {
        SCOPED_TRACE(release);
        candidate.Set(FullVersion::eSPMajor, release);
        m_policy.SetCandidateVersion(candidate);
        bool newForm = !form;
        ASSERT_EQ(run->job->DownloadUnixApplianceConfigFiles(newForm), 0u);
        EXPECT_EQ(newForm, form);
        EXPECT_EQ(RunCommand({"cmp", Published(name), Cached(name)}).exitCode, 0);
    }
    const std::string archive = "Unix/" + m_unixOS + "_repodata.tar";
    EXPECT_EQ(
        run->job->downloadAllRepodataFiles({"QDAppliance\\Unix\\" + m_unixOS + "_repodata.tar"}),
        0u);
    EXPECT_EQ(RunCommand({"cmp", Published(archive), Cached(archive)}).exitCode, 0);
    m_log.Clear();
    EXPECT_EQ(run->job->downloadAllRepodataFiles({}), 0u);
    EXPECT_TRUE(m_log.Contains("Successfully downloaded all repodata files"));
    // A file the site does not publish is the job's error.
    EXPECT_NE(run->job->downloadAllRepodataFiles({"QDAppliance/Unix/none.tar"}), 0u);
    EXPECT_EQ(JobError(), 0x44000046);
}

// A job without an appliance root (the appliance patches are not part of it) fetches no Unix
// appliance file when asked to: the paths would lie below the root folder.
TEST_P(ApplianceRetrievalTest, AJobWithoutAnApplianceRootFetchesNoApplianceFile) {
    const bool rootHadOne = fs::exists("/QDAppliance");
    const Source source = Serve("https");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    FullVersion candidate = m_request.begin()->first;
    for (const int release : {22, 23}) {
        candidate.Set(FullVersion::eSPMajor, release);
        m_policy.SetCandidateVersion(candidate);
        bool newForm = false;
        EXPECT_EQ(run->job->DownloadUnixApplianceConfigFiles(newForm), PATCH_STATUS_MISSING_SETTING)
            << release;
    }
    EXPECT_EQ(
        run->job->downloadAllRepodataFiles({"QDAppliance/Unix/" + m_unixOS + "_repodata.tar"}),
        PATCH_STATUS_MISSING_SETTING);
    EXPECT_EQ(m_log.Count("The job has no appliance root, appliance files are not fetched"), 3u);
    EXPECT_FALSE(fs::exists(m_cache + "/QDAppliance"));
    EXPECT_EQ(fs::exists("/QDAppliance"), rootHadOne);
}

}  // namespace
