// The appliance transfers against a hostile or broken download source (the tests' site server
// over HTTPS and FTP), on both engines: an appliance patch, the Windows and Unix configurations
// and the repository data sent without end are each cut off at their bound (the size the list
// gives, else the size the source tells, else the limit of the source's lists), fail with their
// reason and leave no file past that bound; a file whose size nobody tells is not fetched at all;
// and what an appliance fetch puts in place is on the disk before its name is.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "tests/download/retrieval/ApplianceFixture.h"
#include "tests/support/TempDir.h"

namespace {

// The paths this process flushed (fsync) while recording, each as its descriptor named it at that
// moment: a copy flushed before its rename still carries its partial name.
struct FlushRecord {
    std::mutex mutex;
    bool on = false;
    std::vector<std::string> paths;
};
FlushRecord g_flushes;

}  // namespace

// Every fsync of this test program passes through here on its way to the C library's.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        if (g_flushes.on) {
            char path[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
            g_flushes.paths.emplace_back(path, n > 0 ? static_cast<size_t>(n) : 0);
        }
    }
    return next(fd);
}

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
using UpdatePatches::BinaryV11;
namespace fs = std::filesystem;

class HostileApplianceTest : public appliancetest::ApplianceFixture {
  protected:
    tRetrievalSide Side(int osId) const { return {osId, m_request.begin()->first, {}}; }

    // The files below the cache's appliance folder with their sizes.
    std::map<std::string, uintmax_t> ApplianceFiles() const {
        std::map<std::string, uintmax_t> files;
        const fs::path folder = m_cache + "/QDAppliance";
        if (!fs::exists(folder))
            return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).string()] = entry.file_size();
        return files;
    }
    // What a fetch may leave beside a file's place: partial copies, staged configurations and
    // the media access's temporary files.
    std::set<std::string> Leftovers() const {
        std::set<std::string> left;
        for (const auto& [name, size] : ApplianceFiles())
            if (name.find(".partial") != std::string::npos ||
                name.find(".new") != std::string::npos || name.find(".part") != std::string::npos)
                left.insert(name);
        return left;
    }
    // The appliance OSes the job recorded as failed.
    std::set<std::string> FailedOSes(CSoftwareDownloadJob& job) {
        CSoftwareDownloadJob::tResultMaps r;
        std::map<std::string, tRetrievalEntry> named;
        job.GetRetrievalResult(m_packages, m_cuPacks, m_updates, r.succeededPackages,
                               r.failedPackages, r.succeededCUPacks, r.failedCUPacks,
                               r.succeededUpdates, r.failedUpdates, named);
        std::set<std::string> failed;
        for (const auto& [name, entry] : named) failed.insert(name);
        return failed;
    }
};
UPD_DB_ENGINES(HostileApplianceTest);

// A Windows appliance patch sent without end: its transfer stops at the size the source told
// before it (HTTPS: the copy is refused as too large and removed; FTP, whose server told the size,
// ends the transfer there and the copy, whole, stays for the next run), its appliance OS fails
// with the job's not-fetched error, and the other patches arrive. No file grows past its size.
TEST_P(HostileApplianceTest, AnAppliancePatchWithoutEndFailsItsOSAndGrowsNoFile) {
    const std::string published = testsupport::ReadFile(Published("Windows/Base.msi"));
    ASSERT_EQ(published.size(), 256u);
    const struct {
        const char* protocol;
        uint32_t status;
        bool keepsCopy;
    } cases[] = {{"https", PATCH_STATUS_FILE_ERROR, false}, {"ftp", PATCH_STATUS_FAILED, true}};
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        if (const std::string why = downloadtest::SiteServer::Unavailable(c.protocol);
            !why.empty()) {
            skipped += std::string(c.protocol) + ": " + why + "; ";
            continue;
        }
        fs::remove_all(m_cache + "/QDAppliance");
        m_log.Clear();
        downloadtest::SiteServer::Options options;
        options.endless = {"Windows/Base.msi"};
        // Short: without a bound only the deadline would end the transfer.
        const Source source = Serve(c.protocol, options, Transfers(3000));
        auto run = ApplianceFetchRun(source);
        tApplianceFilesMap appliance = Listed({"Windows Server 2019"}, {"SQL Server 2019"});

        EXPECT_EQ(FetchJob(*run).getOSAppliancePatches(appliance), c.status) << LogText();
        EXPECT_TRUE(m_log.Contains(
            "Failed to download appliance patch file [QDAppliance/Windows/Base.msi]"))
            << LogText();
        if (std::string(c.protocol) == "https") {
            EXPECT_TRUE(m_log.Contains("is larger than [256] bytes, refused")) << LogText();
        }
        EXPECT_EQ(FailedOSes(*run->job), std::set<std::string>{"Windows Server 2019"});
        EXPECT_EQ(JobError(), retrieval::kFileNotFetchedJobError);

        const std::map<std::string, uintmax_t> files = ApplianceFiles();
        EXPECT_EQ(files.count("Windows/Base.msi"), 0u);
        EXPECT_EQ(files.count("Windows/Base.msi.partial"), c.keepsCopy ? 1u : 0u);
        for (const auto& [name, size] : files) EXPECT_LE(size, 256u) << name;
        if (c.keepsCopy) {
            EXPECT_EQ(testsupport::ReadFile(Cached("Windows/Base.msi.partial")), published);
        }
        for (const char* arrived :
             {"Windows/FileSystemCore.msi", "Windows/MediaAgent.msi", "MSSQL/SQLServerPatch.msp"})
            EXPECT_EQ(testsupport::ReadFile(Cached(arrived)),
                      testsupport::ReadFile(Published(arrived)))
                << arrived;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The Windows configuration, the Unix configuration and the repository data sent without end:
// each transfer stops at its bound (the configurations at the limit of the source's lists, the
// repository data at the size the source told), nothing is left beside the files' places, and
// nothing past the bound stays. A Windows configuration cut off is told as not fetched and keeps
// the one in place; a Unix file cut off fails the check with the job's not-fetched error.
TEST_P(HostileApplianceTest, ConfigurationsAndRepositoryDataWithoutEndStopAtTheirBound) {
    constexpr uint64_t kListLimit = 1 << 20;
    const std::string windowsConfig =
        testsupport::ReadFile(Published("QDApplianceConfig_Windows.xml"));
    const uint64_t repodataSize = fs::file_size(Published("Unix/repodata.tar"));
    const struct {
        const char* endless;
        uint32_t check;
        uint64_t bound;
        const char* line;
    } cases[] = {
        // First: the only case that sets no job error.
        {"QDApplianceConfig_Windows.xml", 0, kListLimit,
         "The transfer of [QDAppliance/QDApplianceConfig_Windows.xml] failed with error "
         "[0x80000010]"},
        {"QDApplianceConfig_Unix.xml", PATCH_STATUS_FILE_ERROR, kListLimit,
         "Failed to download Appliance configuration file from download center."},
        {"Unix/repodata.tar", PATCH_STATUS_FILE_ERROR, repodataSize,
         "Failed to download repodata file [QDAppliance/Unix/repodata.tar] from download "
         "center."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endless);
        fs::remove_all(m_cache + "/QDAppliance");
        testsupport::WriteFile(Cached("QDApplianceConfig_Windows.xml"), windowsConfig);
        m_log.Clear();
        downloadtest::SiteServer::Options options;
        options.endless = {c.endless};
        const Source source = Serve("https", options, Transfers(3000));
        auto run = Job(source);
        run->job->EnableAppliancePatches();
        run->job->SetMaxListBytes(kListLimit);
        ASSERT_EQ(run->job->Initialize(), 0u);
        tApplianceFilesMap appliance;

        EXPECT_EQ(CheckAll(*run->job, appliance), c.check) << LogText();
        EXPECT_TRUE(
            m_log.Contains("is larger than [" + std::to_string(c.bound) + "] bytes, refused"))
            << LogText();
        EXPECT_TRUE(m_log.Contains(c.line)) << LogText();
        EXPECT_EQ(Leftovers(), std::set<std::string>{});
        for (const auto& [name, size] : ApplianceFiles())
            if (name.rfind(c.endless, 0) == 0) {
                EXPECT_LE(size, c.bound) << name;
            }
        // The configuration in place is the one that was there.
        EXPECT_EQ(testsupport::ReadFile(Cached("QDApplianceConfig_Windows.xml")), windowsConfig);
        if (c.check == 0) {
            EXPECT_EQ(run->job->GetApplianceConfigOutcome().state,
                      eApplianceConfigState::kNotFetched);
            EXPECT_EQ(run->job->GetApplianceConfigOutcome().status, PATCH_STATUS_FILE_ERROR);
            EXPECT_EQ(JobError(), 0);
        } else {
            EXPECT_EQ(JobError(), retrieval::kFileNotFetchedJobError);
        }
    }
}

// The bound of an appliance patch: the size its list gives wherever it gives one (a file longer
// than that is refused, whatever the source tells), else the size the source tells. A source that
// tells none (an FTP server without SIZE) has no patch nor repository data file whose list gives
// no size fetched: each is refused with the reason, before any transfer, and fails as a file not
// fetched. The configurations, bounded by the limit of the lists, still arrive.
TEST_P(HostileApplianceTest, APatchIsBoundedByItsListedSizeElseByTheSourcesElseNotFetched) {
    std::string skipped;
    const tApplianceFilesMap listed = Listed({"Windows Server 2019"}, {"SQL Server 2019"});
    auto first = [&](const std::string& edition) {
        return listed.at(Side(3)).files.at(edition).pendingFiles.front();
    };
    const std::string requests = (home().path() / "requests.log").string();
    const struct {
        const char* protocol;
        bool toldSizes;
    } cases[] = {{"https", true}, {"ftp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        if (const std::string why = downloadtest::SiteServer::Unavailable(c.protocol);
            !why.empty()) {
            skipped += std::string(c.protocol) + ": " + why + "; ";
            continue;
        }
        fs::remove_all(m_cache + "/QDAppliance");
        fs::remove(requests);
        m_log.Clear();
        downloadtest::SiteServer::Options options;
        options.ftpNoSize = !c.toldSizes;
        options.requestLog = requests;
        const Source source = Serve(c.protocol, options);
        auto run = ApplianceFetchRun(source);

        // Base.msi listed shorter than it is; the SQL server patch listed with its own size;
        // the other Windows patches listed without one.
        BinaryV11 shorter = first("Windows Server 2019");
        shorter.SetInt(BinaryV11::kSize, 100);
        BinaryV11 sized = first("SQL Server 2019");
        sized.SetInt(BinaryV11::kSize,
                     static_cast<int64_t>(fs::file_size(Published("MSSQL/SQLServerPatch.msp"))));
        tApplianceFilesMap appliance = listed;
        auto& windows = appliance[Side(3)].files["Windows Server 2019"].pendingFiles;
        windows.front() = shorter;
        appliance[Side(3)].files["SQL Server 2019"].pendingFiles = {sized};

        EXPECT_NE(FetchJob(*run).getOSAppliancePatches(appliance), 0u);
        EXPECT_TRUE(m_log.Contains("is larger than [100] bytes, refused")) << LogText();
        EXPECT_FALSE(fs::exists(Cached("Windows/Base.msi")));
        EXPECT_EQ(testsupport::ReadFile(Cached("MSSQL/SQLServerPatch.msp")),
                  testsupport::ReadFile(Published("MSSQL/SQLServerPatch.msp")));
        EXPECT_EQ(fs::exists(Cached("Windows/MediaAgent.msi")), c.toldSizes);
        EXPECT_EQ(
            m_log.Contains("The source tells no size for [QDAppliance/Windows/MediaAgent.msi]"),
            !c.toldSizes)
            << LogText();
        if (!c.toldSizes) {
            // Nothing of a file whose size nobody told was asked for.
            EXPECT_EQ(testsupport::ReadFile(requests).find("MediaAgent"), std::string::npos);
        }
        EXPECT_EQ(FailedOSes(*run->job), std::set<std::string>{"Windows Server 2019"});
        for (const auto& [name, size] : ApplianceFiles()) EXPECT_LE(size, 256u) << name;

        // The repository data, whose size no list gives, follows the source alone.
        m_log.Clear();
        auto check = ApplianceJob(source);
        tApplianceFilesMap checked;
        const uint32_t status = CheckAll(*check->job, checked);
        EXPECT_TRUE(fs::exists(Cached("QDApplianceConfig_Unix.xml"))) << LogText();
        EXPECT_EQ(fs::exists(Cached("Unix/repodata.tar")), c.toldSizes) << LogText();
        if (c.toldSizes) {
            EXPECT_EQ(status, 0u) << LogText();
        } else {
            EXPECT_EQ(status, PATCH_STATUS_FILE_ERROR);
            EXPECT_TRUE(
                m_log.Contains("The source tells no size for [QDAppliance/Unix/repodata.tar]"))
                << LogText();
            EXPECT_EQ(testsupport::ReadFile(requests).find("repodata"), std::string::npos);
            EXPECT_EQ(JobError(), retrieval::kFileNotFetchedJobError);
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// What the appliance fetches put in place (a patch, the Unix configuration, the repository data,
// the Windows configuration) is flushed under its partial or staged name, before its rename, and
// the folder that receives the name is flushed after it.
TEST_P(HostileApplianceTest, AnApplianceFileIsOnTheDiskBeforeItsName) {
    const Source source = Serve("https");
    auto run = ApplianceFetchRun(source);
    {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        g_flushes.on = true;
        g_flushes.paths.clear();
    }
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    ASSERT_EQ(FetchJob(*run).getOSAppliancePatches(appliance), 0u) << LogText();
    std::set<std::string> flushed;
    {
        std::lock_guard<std::mutex> lock(g_flushes.mutex);
        g_flushes.on = false;
        flushed.insert(g_flushes.paths.begin(), g_flushes.paths.end());
    }
    const std::string folder = fs::canonical(m_cache + "/QDAppliance").string();
    for (const char* staged : {"Windows/Base.msi.partial", "QDApplianceConfig_Unix.xml.partial",
                               "Unix/repodata.tar.partial", "QDApplianceConfig_Windows.xml.new"})
        EXPECT_EQ(flushed.count(folder + "/" + staged), 1u) << staged;
    for (const std::string& place : {folder, folder + "/Windows", folder + "/Unix"})
        EXPECT_EQ(flushed.count(place), 1u) << place;
    EXPECT_TRUE(fs::exists(Cached("Windows/Base.msi")));
}

}  // namespace
