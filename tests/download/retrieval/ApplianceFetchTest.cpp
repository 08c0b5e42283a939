// The appliance half of the fetch phase at its edges, on both engines: the free space a fetched
// file must leave (four times its size, on a small file system of its own), an interruption
// before the first file, a copy that takes each family from its own source folder and skips what
// it cannot map, a file listed without a checksum refused, and the failed appliance sides in the
// three failed maps of the result.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "src/download/retrieval/RetrievalJobErrors.h"
#include "tests/download/retrieval/ApplianceFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace nPatchDownload;
using namespace downloadjobtest;
using UpdatePatches::BinaryV11;
namespace fs = std::filesystem;

class ApplianceFetchTest : public appliancetest::ApplianceFixture {
  protected:
    static BinaryV11 File(const std::string& path) {
        BinaryV11 file;
        file.SetString(BinaryV11::kPath, path);
        return file;
    }
    // The first listed file of an edition.
    static BinaryV11 FirstListed(const tApplianceFilesMap& listed, const std::string& edition) {
        for (const auto& [side, info] : listed) {
            const auto it = info.files.find(edition);
            if (it != info.files.end() && !it->second.pendingFiles.empty())
                return it->second.pendingFiles.front();
        }
        ADD_FAILURE() << "nothing listed for " << edition;
        return BinaryV11();
    }
    tRetrievalSide Side(int osId) const { return {osId, m_request.begin()->first, {}}; }
};
UPD_DB_ENGINES(ApplianceFetchTest);

// After each fetched file the file system must keep four times the file's size free: with
// exactly that much the file stays; with one page less it is deleted again, its appliance OS
// fails and the phase ends with 0x8000001D and the job's no-space error.
TEST_P(ApplianceFetchTest, AFetchedFileNeedsFourTimesItsSizeFree) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string small = (home().path() / "small").string();
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // Patches of 16 KiB, four pages of the file system.
    constexpr uint64_t kFileKB = 16;
    ASSERT_NO_FATAL_FAILURE(Generate((home().path() / "big").string(), false, kFileKB * 1024));
    m_request = {{m_request.begin()->first, {3}}};
    SetCacheRoot(small);
    m_cache = small;
    const Source source = Serve("https");
    auto run = ApplianceFetchRun(source);
    const BinaryV11 patch = FirstListed(Listed({"Windows Server 2019"}, {}), "Windows Server 2019");
    const std::string local = Cached("Windows/Base.msi");
    ASSERT_EQ(patch.GetStringOr(BinaryV11::kPath), "QDAppliance/Windows/Base.msi");
    fs::create_directories(Cached("Windows"));
    const auto freeKB = [&] {
        struct statvfs st {};
        EXPECT_EQ(::statvfs(small.c_str(), &st), 0);
        return static_cast<uint64_t>(st.f_bavail) * st.f_frsize / 1024;
    };

    for (const auto& [shortKB, kept] :
         {std::pair{uint64_t{0}, true}, std::pair{uint64_t{4}, false}}) {
        SCOPED_TRACE(shortKB);
        m_log.Clear();
        fs::remove(local);
        fs::remove(small + "/filler");
        // What the file takes, four times that, less `shortKB`, stays free before the fetch.
        const uint64_t filler = freeKB() - (kFileKB + 4 * kFileKB) + shortKB;
        testsupport::WriteFile(small + "/filler", std::string(filler * 1024, 'f'));
        ASSERT_EQ(freeKB(), 5 * kFileKB - shortKB);

        tApplianceFilesMap appliance;
        appliance[Side(3)].files["Windows Server 2019"].pendingFiles = {patch};
        const uint32_t status = FetchJob(*run).getOSAppliancePatches(appliance);
        EXPECT_EQ(fs::exists(local), kept);
        EXPECT_FALSE(fs::exists(local + ".partial"));
        if (kept) {
            EXPECT_EQ(status, 0u) << LogText();
            EXPECT_EQ(testsupport::ReadFile(local),
                      testsupport::ReadFile(Published("Windows/Base.msi")));
            EXPECT_EQ(appliance[Side(3)].files["Windows Server 2019"].retrievedFiles.size(), 1u);
            continue;
        }
        EXPECT_EQ(status, PATCH_STATUS_NOT_ENOUGH_SPACE) << LogText();
        EXPECT_TRUE(
            m_log.Contains("Not enough space left: required [64]KB but only [60]KB left. "
                           "Delete the file [" +
                           local + "]"))
            << LogText();
        EXPECT_EQ(JobError(), retrieval::kNoSpaceJobError);
        EXPECT_TRUE(m_log.Contains("Add appliance OS [Windows Server 2019] to failed list"));
        EXPECT_TRUE(appliance[Side(3)].files["Windows Server 2019"].retrievedFiles.empty());
    }
    EXPECT_EQ(run->job->GetNumFilesDownloaded(), 1u);
}

// An interruption asked for before the first appliance file: nothing is fetched, not even the
// start of a file, and the job's error says it was interrupted.
TEST_P(ApplianceFetchTest, AnInterruptionBeforeTheFirstFileFetchesNothing) {
    const std::string requests = (home().path() / "requests.log").string();
    downloadtest::SiteServer::Options options;
    options.requestLog = requests;
    const Source source = Serve("https", options);
    auto run = ApplianceFetchRun(source);
    tApplianceFilesMap appliance = Listed({"Windows Server 2019"}, {"SQL Server 2019"});
    ASSERT_EQ(appliance.size(), 1u);
    m_job.InterruptAfter(0);
    EXPECT_EQ(FetchJob(*run).getOSAppliancePatches(appliance), PATCH_STATUS_INTERRUPTED);
    EXPECT_EQ(JobError(), retrieval::kInterruptedJobError);
    EXPECT_TRUE(m_log.Contains("Job interrupted by Job Manager."));
    EXPECT_FALSE(fs::exists(m_cache + "/QDAppliance"));
    EXPECT_EQ(testsupport::ReadFile(requests).find("QDAppliance"), std::string::npos);
    EXPECT_EQ(run->job->GetNumFilesDownloaded(), 0u);
    for (const auto& [list, entry] : appliance.begin()->second.files)
        EXPECT_TRUE(entry.retrievedFiles.empty()) << list;
}

// A copy takes a listed "QDAppliance/x" from the source folder of the list's family (told by the
// list name's beginning) as "<folder>/x". A path that names no file of the appliance folder, and
// a file of a family without a source folder, are no part of the copy: skipped, no failure.
TEST_P(ApplianceFetchTest, ACopyTakesEachFamilyFromItsOwnFolder) {
    const Source source = Serve("folder");
    // The SQL server family's folder holds the patch its list names; the one the Windows
    // family's folder holds is another file, which would fail its checksum.
    const std::string sqlFolder = m_site + "/SqlSource";
    fs::create_directories(sqlFolder + "/MSSQL");
    fs::copy_file(Published("MSSQL/SQLServerPatch.msp"), sqlFolder + "/MSSQL/SQLServerPatch.msp");
    Corrupt(Published("MSSQL/SQLServerPatch.msp"));
    auto& sources = m_policy.RetrieveApplianceOSes();
    sources[UpdatePatches::QDAPPLIANCE_WINDOWS] = m_site + "/QDAppliance";
    sources[UpdatePatches::QDAPPLIANCE_MSSQL] = sqlFolder;
    auto run = ApplianceFetchRun(source);

    const tApplianceFilesMap listed = Listed({"Windows Server 2019"}, {"SQL Server 2019"});
    tApplianceFilesMap appliance;
    appliance[Side(3)].files["Windows Server 2019"].pendingFiles = {
        FirstListed(listed, "Windows Server 2019"), File("QDAppliance/"), File("Other/Base.msi"),
        File("QDApplianceX/Base.msi")};
    appliance[Side(3)].files["MSSQL Server 2019"].pendingFiles = {
        FirstListed(listed, "SQL Server 2019")};
    appliance[Side(16)].files[m_unixOS].pendingFiles = {
        File("QDAppliance/Unix/" + m_unixOS + "/Base.rpm")};

    EXPECT_EQ(FetchJob(*run).getOSAppliancePatches(appliance), 0u) << LogText();
    EXPECT_EQ(testsupport::ReadFile(Cached("Windows/Base.msi")),
              testsupport::ReadFile(Published("Windows/Base.msi")));
    EXPECT_EQ(testsupport::ReadFile(Cached("MSSQL/SQLServerPatch.msp")),
              testsupport::ReadFile(sqlFolder + "/MSSQL/SQLServerPatch.msp"));
    EXPECT_FALSE(fs::exists(Cached("Unix")));
    for (const char* skipped : {"QDAppliance/", "Other/Base.msi", "QDApplianceX/Base.msi"})
        EXPECT_TRUE(m_log.Contains(std::string("Skipping unknown appliance file [") + skipped +
                                   "], continuing"))
            << skipped;
    EXPECT_TRUE(m_log.Contains("File [Unix/" + m_unixOS +
                               "/Base.rpm] exists but source folder of [" + m_unixOS +
                               "] is empty, continuing"));
    EXPECT_FALSE(m_log.Contains("to failed list")) << LogText();
    EXPECT_EQ(appliance[Side(3)].files["Windows Server 2019"].retrievedFiles.size(), 1u);
    EXPECT_EQ(appliance[Side(3)].files["MSSQL Server 2019"].retrievedFiles.size(), 1u);
    EXPECT_TRUE(appliance[Side(16)].files[m_unixOS].retrievedFiles.empty());
    EXPECT_EQ(run->job->GetNumFilesDownloaded(), 2u);
}

// A file listed without a checksum that can be read cannot be checked: it is refused before any
// transfer, naming the file, and its appliance OS fails; the files of the other OSes arrive.
TEST_P(ApplianceFetchTest, AFileListedWithoutAChecksumIsRefused) {
    const std::string requests = (home().path() / "requests.log").string();
    downloadtest::SiteServer::Options options;
    options.requestLog = requests;
    const Source source = Serve("https", options);
    auto run = ApplianceFetchRun(source);
    const tApplianceFilesMap listed = Listed({"Windows Server 2019"}, {"SQL Server 2019"});
    BinaryV11 blank = FirstListed(listed, "Windows Server 2019");
    blank.SetString(BinaryV11::kChecksum, "");
    BinaryV11 word = File("QDAppliance/Windows/2022/KB5030216.msu");
    word.SetString(BinaryV11::kChecksum, "crc");
    tApplianceFilesMap appliance;
    appliance[Side(3)].files["Windows Server 2019"].pendingFiles = {blank};
    appliance[Side(3)].files["Windows Server 2022"].pendingFiles = {word};
    appliance[Side(3)].files["SQL Server 2019"].pendingFiles = {
        FirstListed(listed, "SQL Server 2019")};

    EXPECT_EQ(FetchJob(*run).getOSAppliancePatches(appliance), PATCH_STATUS_FILE_ERROR);
    EXPECT_TRUE(
        m_log.Contains("Refusing appliance file [QDAppliance/Windows/Base.msi] of "
                       "[Windows Server 2019]: its checksum [] is no number"))
        << LogText();
    EXPECT_TRUE(m_log.Contains("its checksum [crc] is no number"));
    EXPECT_FALSE(fs::exists(Cached("Windows")));
    EXPECT_EQ(testsupport::ReadFile(requests).find("/Windows/"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(Cached("MSSQL/SQLServerPatch.msp")),
              testsupport::ReadFile(Published("MSSQL/SQLServerPatch.msp")));
    CSoftwareDownloadJob::tResultMaps r;
    std::map<std::string, tRetrievalEntry> named;
    run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, r.succeededPackages,
                                 r.failedPackages, r.succeededCUPacks, r.failedCUPacks,
                                 r.succeededUpdates, r.failedUpdates, named);
    std::set<std::string> failed;
    for (const auto& [name, entry] : named) failed.insert(name);
    EXPECT_EQ(failed, (std::set<std::string>{"Windows Server 2019", "Windows Server 2022"}));
}

// A failed appliance side, recorded once however often it is reported, is failed in all three
// types of the result, even where the component types of that side succeeded.
TEST_P(ApplianceFetchTest, FailedApplianceSidesReachTheThreeFailedMaps) {
    const Source source = Serve("https");
    auto run = ApplianceJob(source);
    tApplianceFilesMap appliance;
    ASSERT_EQ(CheckAll(*run->job, appliance), 0u) << LogText();
    tRetrievalEntries fourth;
    ASSERT_EQ(run->job->GetIncrementalFile(m_packages, m_cuPacks, m_updates, fourth, appliance), 0u)
        << LogText();
    const tRetrievalSide windows = Side(3);
    const tRetrievalSide unixSide = Side(CSoftwareRetrieval::getApplianceOSIdByName("RHEL-7.3"));
    run->job->addToFailedAppliance(windows);
    run->job->addToFailedAppliance(windows);
    run->job->addToFailedAppliance(unixSide);
    EXPECT_EQ(m_log.Count("to appliance failed list"), 2u);
    EXPECT_TRUE(m_log.Contains("Appliance OS Id [3] already in failed list, skipping it"));

    CSoftwareDownloadJob::tResultMaps r;
    std::map<std::string, tRetrievalEntry> named;
    ASSERT_EQ(run->job->GetRetrievalResult(m_packages, m_cuPacks, m_updates, r.succeededPackages,
                                           r.failedPackages, r.succeededCUPacks, r.failedCUPacks,
                                           r.succeededUpdates, r.failedUpdates, named),
              0u);
    for (const tSideFolderStructs* failed : {&r.failedPackages, &r.failedCUPacks, &r.failedUpdates})
        for (const tRetrievalSide& side : {windows, unixSide}) {
            const auto it = failed->find(side);
            ASSERT_NE(it, failed->end()) << side.osId;
            EXPECT_NE(it->second, nullptr);
        }
    for (const tSideFolderStructs* succeeded :
         {&r.succeededPackages, &r.succeededCUPacks, &r.succeededUpdates})
        EXPECT_EQ(succeeded->count(windows), 0u);
    EXPECT_TRUE(named.empty());
}

TEST(ApplianceOSIdByName, OnlyTheOneKnownUnixApplianceOSHasAnId) {
    for (const auto& [name, id] :
         {std::pair{"rhel-7.3", 16}, std::pair{"RHEL-7.3", 16}, std::pair{"Rhel-7.3", 16},
          std::pair{"rhel-7.4", 0}, std::pair{"rhel-7.3 ", 0}, std::pair{"", 0},
          std::pair{"Windows Server 2019", 0}})
        EXPECT_EQ(CSoftwareRetrieval::getApplianceOSIdByName(name), id) << name;
}

}  // namespace
