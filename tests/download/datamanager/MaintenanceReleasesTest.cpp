// The maintenance releases (CU packs) the database records, on both engines: recorded by
// UpdateTableWithCU and read back by the engine's own client, listed per media version from rows
// that client wrote (and answered from the manager's cache the second time), those whose folder
// is gone, and the one to download next with the job error when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using CUMap = nPatchDownload::IPatchDataManager::tCUMap;

constexpr uint32_t kDbError = 0x80000018;
constexpr int kCUJobError = 0x440001D8;

FullVersion ServicePack() {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eBuild, 80);
    v.Set(FullVersion::eSPMajor, 24);
    v.Set(FullVersion::eSPMinor, 1);
    v.Set(FullVersion::eSPTransactionId, 300);
    v.Set(FullVersion::eRevision, 4);
    return v;
}

FullVersion WithPack(int number, int transaction) {
    FullVersion v = ServicePack();
    v.Set(FullVersion::eUPNumber, number);
    v.Set(FullVersion::eUPTransactionId, transaction);
    return v;
}

class MaintenanceReleasesTest : public pdmtest::PatchDataManagerTest {
  protected:
    // A pack of the service pack for one OS, written by the engine's own client.
    void RecordPack(int number, int transaction, int osId, int flags = 3) {
        Cli("INSERT INTO PatchSPVersion (ReleaseId, ReleaseName, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId, IsDownloaded, Flags) VALUES "
            "(16, '11.0.0', 24, 1, 300, 4, " +
            std::to_string(number) + ", " + std::to_string(transaction) +
            ", 'Maintenance Release " + std::to_string(number) + "', " + std::to_string(osId) +
            ", 1, " + std::to_string(flags) + ")");
    }

    // The central server runs the service pack.
    void InstallOnCentralServer() {
        Cli("INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (2, 1, 16, 24, 1, "
            "'Base', 1, 1, 'SP24a_300_R4')");
    }
};
UPD_DB_ENGINES(MaintenanceReleasesTest);

TEST_P(MaintenanceReleasesTest, ARecordedPackIsReadBack) {
    const std::string pack =
        "<CacheUpdateInfo><CacheSetup><MediaSet><spVersion><SPVersion spNumber=\"24\" "
        "spMinor=\"1\" transactionId=\"300\" revisionId=\"4\" RelId=\"16\"/></spVersion><os>"
        "<MediaOSInfo osId=\"3\"/></os><updatePack><UpdatePack packNumber=\"5\" "
        "transactionId=\"550\" name=\"Maintenance Release 5\"/></updatePack></MediaSet>"
        "</CacheSetup></CacheUpdateInfo>";
    ASSERT_EQ(m_manager->UpdateTableWithCU(pack, true), 0u);
    EXPECT_EQ(Cli("SELECT SPMajor, UPNumber, UPTransactionId, OSId, IsDownloaded, FriendlyName "
                  "FROM PatchSPVersion"),
              "24|5|550|3|1|Maintenance Release 5");
    // A text the database cannot take is reported.
    EXPECT_EQ(m_manager->UpdateTableWithCU("not a document", false), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to insert UPVersion into table with error [1000:"));
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchSPVersion"), "1");
}

TEST_P(MaintenanceReleasesTest, ThePacksOfAServicePackAreListedPerMediaVersionAndKept) {
    RecordPack(3, 330, 1);
    RecordPack(3, 330, 3);
    RecordPack(4, 440, 1);
    CUMap cus;
    ASSERT_EQ(m_manager->GetAllCUsInDB(ServicePack(), cus), 0u);
    ASSERT_EQ(cus.size(), 2u);
    EXPECT_EQ(cus[WithPack(3, 330)], (std::set<int>{1, 3}));
    EXPECT_EQ(cus[WithPack(4, 440)], (std::set<int>{1}));
    EXPECT_EQ(cus.begin()->first.GetStr(FullVersion::eUPName), "Maintenance Release 3");

    // A version the answer holds is answered from the manager without asking the database.
    Cli("DROP TABLE PatchSPVersion");
    CUMap again;
    ASSERT_EQ(m_manager->GetAllCUsInDB(WithPack(4, 440), again), 0u);
    EXPECT_EQ(again, cus);
    // Any other version asks, and the failure is reported.
    EXPECT_EQ(m_manager->GetAllCUsInDB(ServicePack(), again), static_cast<uint32_t>(-1));
    EXPECT_TRUE(m_log.Contains("Failed to query existing CUs in cache with error [-1]"));
}

TEST_P(MaintenanceReleasesTest, PacksWhoseFolderIsGoneAreListedForDeletion) {
    RecordPack(3, 330, 1);
    RecordPack(4, 440, 1);
    RecordPack(5, 550, 3);
    const fs::path cache = home().path() / "cache";
    fs::create_directories(cache / "CU3");
    std::set<unsigned int> dangling{99};
    ASSERT_EQ(m_manager->GetDanglingCUsInDB(ServicePack(), cache.string(), dangling, 1), 0u);
    EXPECT_EQ(dangling, (std::set<unsigned int>{4}));
    EXPECT_TRUE(m_log.Contains("CU Folder [" + (cache / "CU4").string() +
                               "] does not exist, adding it to DB deletion list"));
    ASSERT_EQ(m_manager->GetDanglingCUsInDB(ServicePack(), cache.string(), dangling, 3), 0u);
    EXPECT_EQ(dangling, (std::set<unsigned int>{5}));
}

TEST_P(MaintenanceReleasesTest, TheNextPackToDownload) {
    InstallOnCentralServer();
    RecordPack(4, 440, 1);
    RecordPack(5, 550, 1);
    // The newest pack at or above the installed transaction.
    FullVersion version = ServicePack();
    ASSERT_EQ(m_manager->GetCUDetails(version, 1), 0u);
    EXPECT_EQ(version, WithPack(5, 550));
    EXPECT_TRUE(
        m_log.Contains("CU number [5], transaction Id [550] and bIsAvailable [1] found for "
                       "download."));
    EXPECT_EQ(JobError(), 0);

    // Exactly the pack asked for, when it exists.
    version = WithPack(4, 0);
    ASSERT_EQ(m_manager->GetCUDetails(version, 3), 0u);
    EXPECT_EQ(version, WithPack(4, 440));

    // Nothing at or above the threshold: 100, and the job learns which version had none.
    version = WithPack(6, 600);
    EXPECT_EQ(m_manager->GetCUDetails(version, 1), 100u);
    EXPECT_EQ(version, WithPack(6, 600));
    int id = 0;
    QDJobStatus status = QDJOBSTATUS_RUNNING;
    std::queue<nPatchDownload::tErrorDetails> details;
    m_sink.GetErrorDetails(id, status, details);
    EXPECT_EQ(id, kCUJobError);
    EXPECT_EQ(status, QDJOBSTATUS_FAILED);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details.front().m_text, WithPack(6, 600).formatted_str(6));

    // An earlier job error stays: the same failure again does not replace it.
    constexpr int kEarlier = 0x44000046;
    m_sink.SetSpecificError(kEarlier, QDJOBSTATUS_COMPLETED_WITH_ERRORS, nullptr);
    version = WithPack(6, 600);
    EXPECT_EQ(m_manager->GetCUDetails(version, 1), 100u);
    EXPECT_EQ(JobError(), kEarlier);
}

TEST_P(MaintenanceReleasesTest, WithoutTheCentralServersVersionNothingIsAsked) {
    FullVersion version = ServicePack();
    EXPECT_EQ(m_manager->GetCUDetails(version, 1), kDbError);
    EXPECT_TRUE(m_log.Contains("Empty data retrieved when trying to get HV installed SP"));
    EXPECT_EQ(JobError(), 0) << "no job error for this one";
}

}  // namespace
