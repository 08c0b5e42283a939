// The download and copy job's check phase against a download site the sample generator wrote and
// the cache a complete download from it leaves, partly emptied and partly changed: what each side
// of each type still needs, from a folder (copy job) and from real servers on loopback over
// HTTPS, HTTP and FTP. Then the source's faults (a missing file, a server error, a stalled
// transfer, a certificate of another authority), lists above their bound and names leading out of
// their folders, a full disk, and an interruption. On both engines.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>

#include "platform/suite/media/CLocalMediaAccess.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"
#include "tests/download/support/SiteServer.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

using namespace nPatchDownload;
namespace fs = std::filesystem;

// The certificates of the suite: the authority the tests trust, and another one.
struct Authorities {
    testsupport::TempDir dir;
    downloadtest::TestCertificates trusted;
    downloadtest::TestCertificates other;
    std::string error;
    bool ok = false;
};
Authorities* g_authorities = nullptr;

tNetworkTransferSettings Transfers(uint32_t deadlineMs = 20000) {
    tNetworkTransferSettings settings;
    settings.caFile = g_authorities->trusted.caFile;
    settings.connectTimeoutMs = 5000;
    settings.transferTimeoutMs = deadlineMs;
    settings.stallTimeoutMs = 5000;
    return settings;
}

// Where a job fetches from: a folder (a copy job) or a server with the media access to reach it.
struct Source {
    std::unique_ptr<downloadtest::SiteServer> server;
    std::unique_ptr<IMediaAccess> access;
    bool copy = false;
};

class DownloadJobTest : public retrievaltest::RetrievalTest {
  protected:
    static void SetUpTestSuite() {
        g_authorities = new Authorities;
        g_authorities->ok = downloadtest::MakeTestCertificates(
                                (g_authorities->dir / "trusted").string(), "Download Test CA",
                                g_authorities->trusted, g_authorities->error) &&
                            downloadtest::MakeTestCertificates(
                                (g_authorities->dir / "other").string(), "Another CA",
                                g_authorities->other, g_authorities->error);
    }
    static void TearDownTestSuite() {
        delete g_authorities;
        g_authorities = nullptr;
    }

    void SetUp() override {
        retrievaltest::RetrievalTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(g_authorities->ok) << g_authorities->error;
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 16, "
            "16)");
    }

    // The site below root/DownloadSite, and with `withCache` the complete cache at root.
    void Generate(const std::string& root, bool withCache, int fileSize = 512,
                  std::vector<std::string> faults = {}) {
        samplecache::SampleOptions o;
        o.root = root;
        o.kinds = {"downloadsite"};
        o.osIds = {1, 3, 16};
        o.spVersions = {9, 10};
        o.updatesPerOS = 2;
        o.spUpdatesPerOS = 1;
        o.filesPerUpdate = 1;
        o.fileSize = fileSize;
        o.cuPacks = 1;
        o.siteCache = withCache;
        o.listFaults = std::move(faults);
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m_written, error)) << error;
        m_site = root + "/DownloadSite";
        m_request.clear();
        m_folders.clear();
        for (const auto& unit : m_written.units) {
            if (unit.kind != "sp" || unit.path.rfind("DownloadSite/", 0) != 0)
                continue;
            int sp = 0, transaction = 0, revision = 0;
            std::sscanf(unit.name.c_str(), "SP%d_%d_R%d", &sp, &transaction, &revision);
            FullVersion v;
            v.Set(FullVersion::eRelease, 11);
            v.Set(FullVersion::eBuild, samplecache::BuildNumber(16));
            v.Set(FullVersion::eSPMajor, sp);
            v.Set(FullVersion::eSPTransactionId, transaction);
            v.Set(FullVersion::eRevision, revision);
            m_request[v].insert(unit.osId);
            m_folders[sp] = "QDMedia/11.0.0/" + unit.name;
            m_versions[sp] = v;
        }
        ASSERT_EQ(m_request.size(), 2u);
    }

    Source Serve(const std::string& protocol, downloadtest::SiteServer::Options options = {},
                 tNetworkTransferSettings transfers = Transfers(),
                 bool ignoreCertificates = false) {
        Source source;
        if (protocol == "folder") {
            CMediaConfiguration download;
            download.Reset(m_cache, m_site, "", "", true);
            source.access =
                std::make_unique<CLocalMediaAccess>(m_site, download, CMediaConfiguration());
            source.copy = true;
            return source;
        }
        options.protocol = protocol;
        options.root = m_site;
        if (options.certificates.certFile.empty())
            options.certificates = g_authorities->trusted;
        source.server = std::make_unique<downloadtest::SiteServer>(options);
        EXPECT_TRUE(source.server->Running()) << source.server->Output();
        const std::string address = source.server->Address();
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        if (protocol == "ftp") {
            download.Reset(m_cache, address, options.user, options.password, true);
        } else {
            const eProtocolType type = protocol == "https" ? ePROTOCOL_HTTPS : ePROTOCOL_HTTP;
            download.Reset(type, m_cache, address, false, ignoreCertificates);
            hotfix.Reset(type, m_cache, protocol + "://" + address + "/DownloadLists", false,
                         ignoreCertificates);
        }
        source.access = std::make_unique<CNetworkMediaAccess>(download, hotfix, transfers);
        return source;
    }

    // A job over the source with pools of its own.
    struct Run {
        CPatchThreadPool checkPool;
        CPatchThreadPool getPool;
        std::unique_ptr<CSoftwareDownloadJob> job;
        explicit Run(IPatchEvent* sink) : checkPool(sink), getPool(sink) {}
    };
    std::unique_ptr<Run> Job(const Source& source) {
        m_policy.SetJobKind(source.copy ? CPolicyProvider::kCopyJob : 1);
        m_policy.SetCandidateVersion(m_request.begin()->first);
        auto run = std::make_unique<Run>(&m_sink);
        int status = 0;
        run->job = std::make_unique<CSoftwareDownloadJob>(
            m_job, m_sink, *m_manager, m_policy, m_dependencies, run->checkPool, run->getPool,
            *source.access, m_request, status);
        return run;
    }

    uint32_t Check(CSoftwareDownloadJob& job) {
        for (auto* entries : {&m_packages, &m_cuPacks, &m_updates}) entries->clear();
        tRetrievalEntries fourth;
        tApplianceFilesMap appliance;
        return job.CalculatePendingIncrementalFiles(m_packages, m_cuPacks, m_updates, fourth,
                                                    appliance);
    }

    // The pending files of every side of a type, by their place in the cache.
    static std::map<std::pair<int, int>, std::set<std::string>> Pending(
        const tRetrievalEntries& entries) {
        std::map<std::pair<int, int>, std::set<std::string>> pending;
        for (const auto& [side, entry] : entries) {
            auto& files =
                pending[{static_cast<int>(side.version.Get(FullVersion::eSPMajor)), side.osId}];
            for (const auto& file : entry.pendingFiles)
                files.insert(file.GetStringOr(UpdatePatches::BinaryV11::kName));
        }
        return pending;
    }

    tRetrievalSide Side(int sp, int os) const { return tRetrievalSide{os, m_versions.at(sp), {}}; }
    std::string Cached(const std::string& relative) const { return m_cache + "/" + relative; }
    // The first file the generator wrote below `folder` (relative to the root) whose name ends
    // in `suffix`.
    std::string FirstFile(const std::string& folder, const std::string& suffix) const {
        for (const auto& f : m_written.files) {
            if (f.path.rfind(folder, 0) == 0 && f.path.size() >= suffix.size() &&
                f.path.compare(f.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                return f.path;
        }
        ADD_FAILURE() << "no file below " << folder;
        return {};
    }
    std::string Hotfix(int os, int index) const {
        int seen = 0;
        for (const auto& unit : m_written.units) {
            if (unit.kind == "hotfix" && unit.osId == os && seen++ == index)
                return unit.name;
        }
        ADD_FAILURE() << "no hotfix " << index << " of OS " << os;
        return {};
    }
    static void Corrupt(const std::string& path) {
        std::ofstream(path, std::ios::app) << "changed";
    }

    // Empties and changes the complete cache; returns what each side of each type then lacks.
    struct Expected {
        std::map<std::pair<int, int>, std::set<std::string>> packages, cuPacks, updates;
        std::string sharedVersionFile;  // pending in exactly one of the two Windows sides of SP9
    };
    Expected Damage() {
        Expected e;
        const std::string sp9 = m_folders.at(9);
        const std::string sp10 = m_folders.at(10);
        const std::string payload = Cached(sp10 + "/Windows/BinaryPayload32/Base/payload0.dll");
        fs::remove(payload);
        e.packages[{10, 1}] = {payload};
        const std::string unixVersion = Cached(sp9 + "/Unix/version");
        fs::remove(unixVersion);
        e.packages[{9, 16}] = {unixVersion};
        e.sharedVersionFile = Cached(sp9 + "/Windows/version.txt");
        Corrupt(e.sharedVersionFile);
        const std::string packBinary =
            Cached(FirstFile(sp10 + "/Windows/BinaryPayload/LooseUpdates/CU1/Updates/", ".dll"));
        fs::remove(packBinary);
        e.cuPacks[{10, 3}] = {packBinary};
        const std::string packMap = Cached(
            sp9 +
            "/Windows/BinaryPayload32/LooseUpdates/CU1/Config/CumulativeUpdatePackInstallMap.xml");
        fs::remove(packMap);
        e.cuPacks[{9, 1}] = {packMap};
        const std::string unixHotfix =
            Cached(sp9 + "/Unix/linux-x8664/LooseUpdates/Updates/" + Hotfix(16, 1));
        fs::remove(unixHotfix);
        e.updates[{9, 16}] = {unixHotfix};
        const std::string changedHotfix =
            Cached(sp10 + "/Windows/BinaryPayload32/LooseUpdates/Updates/" + Hotfix(1, 0));
        Corrupt(changedHotfix);
        e.updates[{10, 1}] = {changedHotfix};
        return e;
    }

    // Every side not named by `expected` needs nothing.
    static void ExpectPending(const std::map<std::pair<int, int>, std::set<std::string>>& expected,
                              const tRetrievalEntries& entries, const char* type,
                              const std::string& shared = {}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(entries.size(), 6u);
        auto pending = Pending(entries);
        if (!shared.empty()) {
            const size_t found = pending[{9, 1}].erase(shared) + pending[{9, 3}].erase(shared);
            EXPECT_EQ(found, 1u) << "a file two sides share is fetched by one of them";
        }
        for (auto& [side, files] : pending) {
            const auto it = expected.find(side);
            EXPECT_EQ(files, it == expected.end() ? std::set<std::string>{} : it->second)
                << "SP" << side.first << " OS " << side.second;
        }
        for (const auto& [side, entry] : entries) {
            EXPECT_EQ(entry.status, 0) << side.osId;
            EXPECT_FALSE(entry.computedFiles.empty()) << side.osId;
        }
    }

    void ExpectDamageFound(const Expected& e) {
        ExpectPending(e.packages, m_packages, "packages", e.sharedVersionFile);
        ExpectPending(e.cuPacks, m_cuPacks, "maintenance releases");
        ExpectPending(e.updates, m_updates, "updates");
        EXPECT_EQ(m_updates.at(Side(10, 1)).redownload, 1);
        EXPECT_EQ(m_updates.at(Side(9, 16)).redownload, 0);
    }

    samplecache::SampleManifest m_written;
    std::string m_site;
    tSoftwareJobRequest m_request;
    std::map<int, std::string> m_folders;  // SP major -> its folder below the root
    std::map<int, FullVersion> m_versions;
    tRetrievalEntries m_packages, m_cuPacks, m_updates;
};

// A complete cache needs nothing; after files were removed and changed, exactly those are
// pending, on the sides they belong to.
TEST_P(DownloadJobTest, FindsWhatTheCacheLacksPerSide) {
    Generate(m_cache, true);
    Source source = Serve("folder");
    {
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        ASSERT_EQ(Check(*run->job), 0u);
        ExpectPending({}, m_packages, "packages");
        ExpectPending({}, m_cuPacks, "maintenance releases");
        ExpectPending({}, m_updates, "updates");
    }
    const Expected expected = Damage();
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    ASSERT_EQ(Check(*run->job), 0u);
    ExpectDamageFound(expected);
}

// The same from servers on loopback.
TEST_P(DownloadJobTest, FindsTheSameOverHttps) {
    Generate(m_cache, true);
    const Expected expected = Damage();
    Source source = Serve("https");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u) << source.server->Output();
    ASSERT_EQ(Check(*run->job), 0u) << source.server->Output();
    ExpectDamageFound(expected);
}

TEST_P(DownloadJobTest, FindsTheSameOverFtp) {
    if (const std::string why = downloadtest::SiteServer::Unavailable("ftp"); !why.empty())
        GTEST_SKIP() << why;
    Generate(m_cache, true);
    const Expected expected = Damage();
    Source source = Serve("ftp");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u) << source.server->Output();
    ASSERT_EQ(Check(*run->job), 0u) << source.server->Output();
    ExpectDamageFound(expected);
}

// The source answers 404 for a file the cache lacks: that side cannot be fetched and is marked,
// the others are checked as usual.
TEST_P(DownloadJobTest, AFileTheSourceLacks) {
    Generate(m_cache, true);
    const Expected expected = Damage();
    downloadtest::SiteServer::Options options;
    options.statuses = {"404:payload0.dll"};
    Source source = Serve("https", options);
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    ASSERT_EQ(Check(*run->job), 0u);
    EXPECT_EQ(m_packages.at(Side(10, 1)).status, static_cast<int>(PATCH_STATUS_FILE_ERROR));
    EXPECT_TRUE(m_packages.at(Side(10, 1)).pendingFiles.empty());
    EXPECT_EQ(m_packages.at(Side(9, 16)).status, 0);
    EXPECT_EQ(Pending(m_packages)[std::make_pair(9, 16)], expected.packages.at({9, 16}));
    EXPECT_TRUE(m_log.Contains("Ignore status code [-2147483632] on Side"));
    EXPECT_EQ(m_updates.at(Side(10, 1)).redownload, 1);
}

// A server error on the pack list fails the check of that type, after the packages were checked;
// the updates are not checked.
TEST_P(DownloadJobTest, AServerError) {
    Generate(m_cache, true);
    downloadtest::SiteServer::Options options;
    options.statuses = {"500:MaintenanceReleases.xml"};
    Source source = Serve("https", options);
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    EXPECT_EQ(Check(*run->job), PATCH_STATUS_FAILED);
    EXPECT_EQ(m_packages.size(), 6u);
    EXPECT_TRUE(m_updates.empty());
    EXPECT_TRUE(m_log.Contains("status [500]"));
}

// A source that sends headers and then nothing: the transfer ends at its deadline, and the check
// with it.
TEST_P(DownloadJobTest, AStalledTransferEndsAtItsDeadline) {
    Generate(m_cache, true);
    downloadtest::SiteServer::Options options;
    options.stalls = {"HotfixList.xml"};
    Source source = Serve("https", options, Transfers(1500));
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check(*run->job), PATCH_STATUS_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(m_log.Contains("stalled or passed its deadline"));
    EXPECT_TRUE(m_updates.empty());
}

// A server whose certificate another authority signed is refused, and the job fails with the
// download source's error; unless the configuration says to ignore certificate errors, which is
// logged at level 0.
TEST_P(DownloadJobTest, ACertificateOfAnotherAuthority) {
    Generate(m_cache, false);
    downloadtest::SiteServer::Options options;
    options.certificates = g_authorities->other;
    {
        Source source = Serve("https", options);
        auto run = Job(source);
        EXPECT_EQ(run->job->Initialize(), PATCH_STATUS_FAILED);
        EXPECT_EQ(JobError(), retrieval::kDownloadSourceUnreachableJobError);
        EXPECT_FALSE(run->checkPool.IsInitialized());
    }
    {
        Source source = Serve("https", options, Transfers(), true);
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        EXPECT_TRUE(m_log.Contains("Certificate errors are ignored for [https://" +
                                   source.server->Address() + "]"));
    }
}

// Names that lead out of their folders are not checked, let alone fetched; lists above the job's
// bound are not taken (the transfer stops at the bound).
TEST_P(DownloadJobTest, ListsAreBoundedAndTheirNamesConfined) {
    Generate(m_cache, true, 512, {"escape"});
    {
        Source source = Serve("folder");
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        ASSERT_EQ(Check(*run->job), 0u);
        ExpectPending({}, m_packages, "packages");
        ExpectPending({}, m_updates, "updates");
        for (const auto* entries : {&m_packages, &m_cuPacks, &m_updates}) {
            for (const auto& [side, entry] : *entries) {
                for (const auto& file : entry.computedFiles) {
                    EXPECT_EQ(file.GetStringOr(UpdatePatches::BinaryV11::kName).find(".."),
                              std::string::npos);
                    EXPECT_EQ(file.GetStringOr(UpdatePatches::BinaryV11::kPath).find(".."),
                              std::string::npos);
                }
            }
        }
        EXPECT_TRUE(m_log.Contains("Refusing file [../../../escaped.bin]"));
    }
    Source source = Serve("https");
    auto run = Job(source);
    run->job->SetMaxListBytes(64);
    ASSERT_EQ(run->job->Initialize(), 0u);
    EXPECT_EQ(Check(*run->job), PATCH_STATUS_FILE_ERROR);
    EXPECT_TRUE(m_log.Contains("larger than [64] bytes"));
    EXPECT_TRUE(m_cuPacks.empty());
}

// A software cache on a file system too small for what is to be fetched: the check fails the job
// before anything is fetched.
TEST_P(DownloadJobTest, AFullDisk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string small = (home().path() / "small").string();
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    Generate((home().path() / "generated").string(), false, 16384);
    SetCacheRoot(small);
    m_cache = small;
    Source source = Serve("folder");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    EXPECT_EQ(Check(*run->job), PATCH_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(JobError(), retrieval::kNoSpaceJobError);
    EXPECT_TRUE(m_log.Contains("Not enough space left, the job will fail"));
    EXPECT_TRUE(fs::is_empty(small)) << "nothing was fetched";
}

// The job manager stops the job while its sides are checked: the check ends with the
// interruption and says so as the job's error.
TEST_P(DownloadJobTest, AnInterruptionMidway) {
    Generate(m_cache, true);
    Source source = Serve("folder");
    auto run = Job(source);
    ASSERT_EQ(run->job->Initialize(), 0u);
    m_job.InterruptAfter(40);
    EXPECT_EQ(Check(*run->job), PATCH_STATUS_INTERRUPTED);
    EXPECT_EQ(JobError(), retrieval::kInterruptedJobError);
    EXPECT_FALSE(m_packages.empty()) << "the packages were being checked";
    EXPECT_TRUE(m_cuPacks.empty());
}

UPD_DB_ENGINES(DownloadJobTest);

}  // namespace
