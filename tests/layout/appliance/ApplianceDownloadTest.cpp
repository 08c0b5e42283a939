// A download job of feature release 23 and above asks the Unix remote caches for their Unix
// appliance files, on each engine: upd-peer serve plays a Unix appliance remote cache over real
// TLS and a generated download site is served over HTTPS. The cache is pushed the platform
// description, names its repository data, which the job fetches and pushes to it, and names the
// OS patch files of its appliance OS, which the job then fetches and verifies; its answer is kept
// as its mini configuration. A cache that cannot be reached is named, the rest goes on; without
// the conversation installed such a job fails rather than fetch no Unix file. A patch changed on
// the site since the cache named it is refused by the checksum the cache gave.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/download/retrieval/appliance/UnixApplianceCaches.h"
#include "src/layout/appliance/UnixApplianceCaches.h"
#include "tests/download/retrieval/ApplianceFixture.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nPatchDownload;
using downloadjobtest::Source;
using testsupport::ReadFile;

constexpr int kCacheClient = 6;

class ApplianceDownloadTest : public appliancetest::ApplianceFixture {
  protected:
    void SetUp() override {
        ApplianceFixture::SetUp();
        if (HasFatalFailure())
            return;
        fs::copy(remotetest::CertificateStore() / "certs", home().path() / "certs",
                 fs::copy_options::recursive);
        fs::create_directories(home().path() / "Log Files");
        QDPI_Focus::setFocus("hv");
        // The remote cache holds the patches of the site's Unix appliance OS; the central cache
        // tells it its platform description.
        fs::create_directories(Remote() / "QDAppliance" / "Unix");
        fs::copy(Published("Unix/" + m_unixOS), Remote() / "QDAppliance" / "Unix" / m_unixOS,
                 fs::copy_options::recursive);
        // Client 6 is a Unix remote cache of feature release 23 whose own appliance runs a Unix
        // appliance OS.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', "
            "'7')");
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (6, 1, 16, 23, 0, "
            "'Base', 1, 1, 'SP23_2300_R1')");
        Exec(
            "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
            "'rhel-7.3', 0)");
        Exec("UPDATE PatchUpdateAgentInfo SET cachePath = '" + Remote().string() +
             "' WHERE clientId = 6");
        FullVersion candidate = m_request.begin()->first;
        candidate.Set(FullVersion::eSPMajor, 23);
        m_candidate = candidate;
        SetUnixApplianceCachesFactory(&upd::layout::appliance::MakeUnixApplianceCaches);
    }
    void TearDown() override {
        SetUnixApplianceCachesFactory(nullptr);
        if (m_cachePeer)
            m_cachePeer->Stop(SIGKILL);
        QDPI_Focus::setFocus(nullptr);
        ApplianceFixture::TearDown();
    }

    fs::path Remote() const { return home().path() / "remote"; }
    std::string Archive() const { return "Unix/" + m_unixOS + "_repodata.tar"; }

    // The peer as the remote cache of Remote(), reached as client 6.
    void StartCachePeer() {
        const fs::path portFile = home().path() / "cache-peer.port";
        m_cachePeer = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs",
            (remotetest::CertificateStore() / "certs" / "clients" / "peer-01").string(), "--root",
            Remote().string(), "--cache-root", Remote().string(), "--cache-home",
            (home().path() / "remote-home").string(), "--port-file", portFile.string()});
        ASSERT_TRUE(testsupport::WaitFor([&] { return !ReadFile(portFile).empty(); }))
            << m_cachePeer->Output();
        std::string port = ReadFile(portFile);
        port.erase(port.find_last_not_of(" \n") + 1);
        Exec("UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = " +
             port + " WHERE id = 6");
    }

    // A job of the candidate feature release, checked.
    std::unique_ptr<Run> CheckedJob(const Source& source, tApplianceFilesMap& appliance,
                                    uint32_t& status) {
        auto run = ApplianceJob(source);
        m_policy.SetCandidateVersion(m_candidate);
        status = CheckAll(*run->job, appliance);
        return run;
    }
    std::set<std::string> UnixPending(const tApplianceFilesMap& appliance) const {
        std::set<std::string> paths;
        for (const auto& [list, files] : Pending(appliance))
            if (list.first == 16)
                paths.insert(files.begin(), files.end());
        return paths;
    }

    FullVersion m_candidate;
    std::unique_ptr<testsupport::ChildProcess> m_cachePeer;
};
UPD_DB_ENGINES(ApplianceDownloadTest);

TEST_P(ApplianceDownloadTest, TheRemoteCachesNameTheUnixFilesThatAreFetched) {
    ASSERT_NO_FATAL_FAILURE(StartCachePeer());
    const Source source = Serve("https");
    tApplianceFilesMap appliance;
    uint32_t status = 1;
    auto run = CheckedJob(source, appliance, status);
    ASSERT_EQ(status, 0u) << LogText() << m_cachePeer->Output();
    EXPECT_TRUE(run->job->CachesNotServed().empty());

    // The cache read the platform description and was handed the repository data it named.
    EXPECT_EQ(ReadFile(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml"),
              ReadFile(Published("PlatformInfo_Unix.xml")));
    EXPECT_EQ(ReadFile(Cached(Archive())), ReadFile(Published(Archive())));
    EXPECT_EQ(ReadFile(Remote() / "QDAppliance" / Archive()), ReadFile(Published(Archive())));
    EXPECT_TRUE(
        fs::exists(Cached("QDApplianceMiniConfig_peer-01_-_" + m_unixOS + "_repodata.xml")));
    // The patch files it named are pending, and arrive whole.
    std::set<std::string> expected;
    for (const auto& entry : fs::directory_iterator(Published("Unix/" + m_unixOS)))
        expected.insert("QDAppliance/Unix/" + m_unixOS + "/" + entry.path().filename().string());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(UnixPending(appliance), expected);

    // One of them changed on the site since the cache named it: refused by the checksum the
    // cache gave, the others arrive whole.
    const std::string changed = expected.begin()->substr(sizeof "QDAppliance");
    Corrupt(Published(changed));
    tRetrievalEntries fourth;
    EXPECT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance),
              PATCH_STATUS_FILE_ERROR)
        << LogText();
    EXPECT_FALSE(fs::exists(Cached(changed)));
    for (const std::string& path : expected) {
        const std::string relative = path.substr(sizeof "QDAppliance");
        if (relative != changed) {
            EXPECT_EQ(ReadFile(Cached(relative)), ReadFile(Published(relative))) << relative;
        }
    }

    // The day after: only that file is pending.
    tApplianceFilesMap second;
    auto again = CheckedJob(source, second, status);
    ASSERT_EQ(status, 0u) << LogText();
    EXPECT_EQ(UnixPending(second), std::set<std::string>{*expected.begin()});
}

TEST_P(ApplianceDownloadTest, ACacheThatCannotBeReachedIsNamedAndTheRestGoesOn) {
    ASSERT_NO_FATAL_FAILURE(StartCachePeer());
    m_cachePeer->Stop(SIGKILL);
    m_cachePeer.reset();
    const Source source = Serve("https");
    tApplianceFilesMap appliance;
    uint32_t status = 1;
    auto run = CheckedJob(source, appliance, status);
    EXPECT_EQ(status, 0u) << LogText();
    EXPECT_EQ(run->job->CachesNotServed(), std::vector<std::string>{"peer-01"});
    EXPECT_TRUE(UnixPending(appliance).empty());
    // The Windows half goes on.
    EXPECT_EQ(Pending(appliance).count({3, "Windows Server 2019"}), 1u);
}

// The central server's own cache folder unknown: no cache can be asked, and the job fails
// rather than take "no cache named a file" for "no file is needed".
TEST_P(ApplianceDownloadTest, WhenNoCacheCanBeAskedTheJobFails) {
    Exec("DELETE FROM VtGlobalParam WHERE name = 'Patch Directory'");
    const Source source = Serve("https");
    tApplianceFilesMap appliance;
    uint32_t status = 0;
    auto run = CheckedJob(source, appliance, status);
    EXPECT_EQ(status, PATCH_STATUS_FAILED);
    EXPECT_TRUE(m_log.Contains("getHavrelPatchDirectory failed !!!")) << LogText();
    EXPECT_TRUE(
        m_log.Contains("The Unix remote caches could not be asked for their repository data"));
    EXPECT_TRUE(run->job->CachesNotServed().empty());
}

TEST_P(ApplianceDownloadTest, WithoutTheConversationTheJobFailsRatherThanFetchNoUnixFile) {
    SetUnixApplianceCachesFactory(nullptr);
    const Source source = Serve("https");
    tApplianceFilesMap appliance;
    uint32_t status = 0;
    auto run = CheckedJob(source, appliance, status);
    EXPECT_EQ(status, PATCH_STATUS_UNSUPPORTED);
    EXPECT_TRUE(m_log.Contains("are named by the remote caches, which this process cannot ask"));
}

}  // namespace
