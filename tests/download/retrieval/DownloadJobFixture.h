// The download job tests' fixture: a download site the sample generator writes (with or without
// the complete cache a download from it leaves), served from a folder or by a real server on
// loopback (HTTPS, HTTP, FTP) with a test authority, and a job over it with pools of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/suite/media/CLocalMediaAccess.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"
#include "tests/download/support/SiteServer.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleWriter.h"

namespace downloadjobtest {

using namespace nPatchDownload;
namespace fs = std::filesystem;

// The certificates of the suite: the authority the tests trust, and another one.
struct Authorities {
    // Holds the files of both authorities, so it has to live as long as anything that uses their
    // paths.
    testsupport::TempDir dir;
    downloadtest::TestCertificates trusted;
    downloadtest::TestCertificates other;
    // The outcome is kept here so that SetUp can fail each test with the reason, instead of the
    // tests running without certificates.
    std::string error;
    bool ok = false;
};
// Set only between SetUpTestSuite and TearDownTestSuite. Transfers and Serve dereference it
// without a check, so they can be called only from within a running test.
inline Authorities* g_authorities = nullptr;

// The deadline bounds the whole transfer, while the connect and stall limits stay at 5000 ms. With
// a deadline of 1500 a silent server is cut off by the deadline, as it is reached before the stall
// limit.
inline tNetworkTransferSettings Transfers(uint32_t deadlineMs = 20000) {
    tNetworkTransferSettings settings;
    settings.caFile = g_authorities->trusted.caFile;
    settings.connectTimeoutMs = 5000;
    settings.transferTimeoutMs = deadlineMs;
    settings.stallTimeoutMs = 5000;
    return settings;
}

// Where a job fetches from: a folder (a copy job) or a server with the media access to reach it.
struct Source {
    // Declared before the access, and so destroyed after it: the server is still there while the
    // access that talks to it goes away. It stays null for a folder.
    std::unique_ptr<downloadtest::SiteServer> server;
    std::unique_ptr<IMediaAccess> access;
    bool copy = false;
};

// A test calls Generate first, which fills the site, the request and the versions, then Damage if
// the cache is to lack something, then Serve and Job. After the job's Initialize, Check leaves its
// results in the three entry maps, which the Expect methods compare with what Damage returned.
class DownloadJobTest : public retrievaltest::RetrievalTest {
  protected:
    static void SetUpTestSuite() {
        g_authorities = new Authorities;
        // The second authority is not attempted when the first one fails, so error keeps the
        // message of the step that failed.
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
        // A failed ASSERT in the base class returns only from that function, so it has to be
        // looked for here before the database is used.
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
        // Three systems times two service packs make the six sides that ExpectPending counts.
        // Changing either list changes that number and the sides Damage may name.
        o.osIds = {1, 3, 16};
        o.spVersions = {9, 10};
        // Damage takes the update at index 1 of OS 16, so Hotfix has to find at least two there.
        o.updatesPerOS = 2;
        o.spUpdatesPerOS = 1;
        o.filesPerUpdate = 1;
        o.fileSize = fileSize;
        o.cuPacks = 1;
        o.siteCache = withCache;
        o.siteAppliance = m_siteAppliance;
        o.listFaults = std::move(faults);
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, m_written, error)) << error;
        m_site = root + "/DownloadSite";
        m_request.clear();
        m_folders.clear();
        for (const auto& unit : m_written.units) {
            // rfind with position 0 tests for a prefix. Only service pack units below the site
            // form the request, not those of a cache written in the same run.
            if (unit.kind != "sp" || unit.path.rfind("DownloadSite/", 0) != 0)
                continue;
            int sp = 0, transaction = 0, revision = 0;
            // A name such as SP9_1234_R2 gives 9, 1234 and 2.
            std::sscanf(unit.name.c_str(), "SP%d_%d_R%d", &sp, &transaction, &revision);
            FullVersion v;
            v.Set(FullVersion::eRelease, 11);
            v.Set(FullVersion::eBuild, samplecache::BuildNumber(16));
            v.Set(FullVersion::eSPMajor, sp);
            v.Set(FullVersion::eSPTransactionId, transaction);
            v.Set(FullVersion::eRevision, revision);
            // Units of different systems with the same service pack yield the same version and so
            // share one key. The build number is taken for 16 whatever the unit's system, which
            // keeps the keys equal; two service packs therefore leave two entries.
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
        // A test that brings its own certificates keeps them; the others get those of the
        // authority that Transfers trusts.
        if (options.certificates.certFile.empty())
            options.certificates = g_authorities->trusted;
        source.server = std::make_unique<downloadtest::SiteServer>(options);
        // An EXPECT, because ASSERT needs a function that returns void. The server's output tells
        // why it did not start.
        EXPECT_TRUE(source.server->Running()) << source.server->Output();
        const std::string address = source.server->Address();
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        if (protocol == "ftp") {
            download.Reset(m_cache, address, options.user, options.password, true);
        } else {
            const eProtocolType type = protocol == "https" ? ePROTOCOL_HTTPS : ePROTOCOL_HTTP;
            download.Reset(type, m_cache, address, false, ignoreCertificates);
            // The download configuration takes the bare address together with the protocol type,
            // while the one for the hotfix lists takes a full URL with the scheme and the list
            // folder.
            hotfix.Reset(type, m_cache, protocol + "://" + address + "/DownloadLists", false,
                         ignoreCertificates);
        }
        source.access = std::make_unique<CNetworkMediaAccess>(download, hotfix, transfers);
        return source;
    }

    // A job over the source with pools of its own.
    struct Run {
        // The pools are declared before the job, so the job is destroyed first, while the pools it
        // was given still exist.
        CPatchThreadPool checkPool;
        CPatchThreadPool getPool;
        std::unique_ptr<CSoftwareDownloadJob> job;
        explicit Run(IPatchEvent* sink) : checkPool(sink), getPool(sink) {}
    };
    // Needs a Generate before it, since it takes the first version of the request. The tests
    // declare the Source before the Run, so the job is gone before its media access.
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
        // Cleared so that a second check in the same test does not see the sides of the first. The
        // fourth type and the appliance files are computed but not kept.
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
            // The lookup creates the side even when it has no pending file, so complete sides are
            // compared too. The key keeps only the service pack of the version and the system.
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
            // The size is compared first because the subtraction below is unsigned: a path shorter
            // than the suffix would wrap to a huge position, and compare would throw.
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
            // The counter moves only for units that passed the two tests before it, so the index
            // is zero-based among the hotfixes of this system: Hotfix(16, 1) skips one and returns
            // the next.
            if (unit.kind == "hotfix" && unit.osId == os && seen++ == index)
                return unit.name;
        }
        ADD_FAILURE() << "no hotfix " << index << " of OS " << os;
        return {};
    }
    static void Corrupt(const std::string& path) {
        // The file stays in place but grows by seven bytes, which is how a changed file is told
        // from a missing one. The temporary stream closes at the end of the statement, so the
        // change is on disk before a check reads it.
        std::ofstream(path, std::ios::app) << "changed";
    }

    // Empties and changes the complete cache; returns what each side of each type then lacks.
    struct Expected {
        std::map<std::pair<int, int>, std::set<std::string>> packages, cuPacks, updates;
        std::string sharedVersionFile;  // pending in exactly one of the two Windows sides of SP9
    };
    // Has to run after a Generate that wrote the cache, and before Check. The folder decides the
    // side: BinaryPayload32 belongs to OS 1, BinaryPayload to OS 3 and Unix to OS 16.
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
        // Lies above the payload folders, so OS 1 and OS 3 both list it. Which of them gets to
        // fetch it is not fixed, so it is kept out of the packages map.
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
        // Changed and not removed, unlike the Unix hotfix above: ExpectDamageFound wants
        // redownload 1 for this side and 0 for the other.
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
            // Each erase returns 0 or 1, so a sum of 1 means that exactly one side had the file.
            // Erasing it also lets the comparison below work with the sets that Damage recorded.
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
            // Without this, a side whose lists were never read would pass as complete, having
            // nothing pending.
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
    bool m_siteAppliance = false;  // the site publishes the appliance folder too
    std::string m_site;
    tSoftwareJobRequest m_request;
    std::map<int, std::string> m_folders;  // SP major -> its folder below the root
    std::map<int, FullVersion> m_versions;
    // The results of the latest Check, one entry per side; a type that the check did not reach
    // stays empty.
    tRetrievalEntries m_packages, m_cuPacks, m_updates;
};

}  // namespace downloadjobtest
