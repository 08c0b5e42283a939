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
#include "tests/download/retrieval/DownloadJobFixture.h"
#include "tests/download/retrieval/RetrievalTestSupport.h"
#include "tests/download/support/SiteServer.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
namespace fs = std::filesystem;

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

// Names that lead out of their folders are not checked, let alone fetched, and the side whose
// list names one fails (the rest of its files are not a complete side); the other sides and
// types are checked as usual. Lists above the job's bound are not taken (the transfer stops at
// the bound).
TEST_P(DownloadJobTest, ListsAreBoundedAndTheirNamesConfined) {
    Generate(m_cache, true, 512, {"escape"});
    {
        Source source = Serve("folder");
        auto run = Job(source);
        ASSERT_EQ(run->job->Initialize(), 0u);
        // Every OS's media list names "../../../escaped.bin"; the hotfix list names
        // "../../Escaped.bin" for OS 1.
        EXPECT_EQ(Check(*run->job), PATCH_STATUS_FILE_ERROR);
        EXPECT_TRUE(run->job->CheckPhaseComplete());
        ASSERT_EQ(m_packages.size(), 6u);
        for (const auto& [side, entry] : m_packages)
            EXPECT_EQ(entry.status, static_cast<int>(PATCH_STATUS_FILE_ERROR)) << side.osId;
        ASSERT_EQ(m_updates.size(), 6u);
        for (const auto& [side, entry] : m_updates)
            EXPECT_EQ(entry.status, side.osId == 1 ? static_cast<int>(PATCH_STATUS_FILE_ERROR) : 0)
                << side.osId;
        ExpectPending({}, m_cuPacks, "maintenance releases");
        EXPECT_TRUE(
            m_log.Contains("Updates of OSId [1] cannot be listed: the hotfix list names "
                           "[../../Escaped.bin]"));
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
