// The central server's patch data manager: construction and the factory (with and without a
// managed-domain id), the configuration reads, the central server's installed version, a client's
// release and build, and the software cache root, on both engines.
#include <gtest/gtest.h>

#include <string>

#include "platform/version/FullVersion.h"
#include "src/download/datamanager/PatchDataManagerFactory.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace {

using nPatchDownload::CPatchDataManagerHV;
using nPatchDownload::IPatchDataManager;

// kUnsupported is expected both when a setting is missing and when the factory is asked for a
// manager other than the central server's. kDbError covers an empty answer as well as some failed
// queries, while other calls hand back the database's own 1000, so the cases below check the exact
// code for each method.
constexpr uint32_t kUnsupported = 0x8000000C;
constexpr uint32_t kFailed = 0x8000000F;
constexpr uint32_t kDbError = 0x80000018;

class PatchDataManagerTest : public pdmtest::PatchDataManagerTest {
  protected:
    // Affects only managers built after this call: SetUp has already constructed m_manager with
    // kTrelloxId stored.
    void ForgetTrelloxId() {
        QDPlatformInfo::deleteField(platform::settings::kBaseSection,
                                    platform::settings::kTrelloxIdValue);
    }
};
UPD_DB_ENGINES(PatchDataManagerTest);

TEST_P(PatchDataManagerTest, WithoutAManagedDomainIdTheManagerReportsFailureButWorks) {
    ForgetTrelloxId();
    // Starts at 0, the success value, so kFailed can only have been written by the constructor.
    int status = 0;
    CPatchDataManagerHV manager(m_sink, status);
    EXPECT_EQ(static_cast<uint32_t>(status), kFailed);
    EXPECT_EQ(manager.GetTrelloxId(), 0);
    int s = 0, f = 0;
    // 100 is the answer for a job and client without an entry, so getting it shows that the query
    // reached the database although the constructor reported failure.
    EXPECT_EQ(manager.GetRCSyncStatus(1, 6, s, f), 100u) << "still usable";

    // An id stored as 0 counts as no id, just like a deleted one.
    QDPlatformInfo::setString(platform::settings::kBaseSection, platform::settings::kTrelloxIdValue,
                              "0");
    CPatchDataManagerHV zero(m_sink, status);
    EXPECT_EQ(static_cast<uint32_t>(status), kFailed);
    // The id is read at construction and kept, so deleting or overwriting the setting leaves the
    // fixture's manager at 2.
    EXPECT_EQ(m_manager->GetTrelloxId(), pdmtest::kTrelloxId);
}

TEST_P(PatchDataManagerTest, TheFactoryHandsOutAManagerTheCallerReleases) {
    IPatchDataManager* manager = nullptr;
    ASSERT_EQ(CreatePatchDataManager(true, m_sink, &manager), 0u);
    ASSERT_NE(manager, nullptr);
    int status = 0, flag = 0;
    EXPECT_EQ(manager->GetRCSyncStatus(1, 6, status, flag), 100u);
    DestroyPatchDataManager(manager);

    // Without an id the status says so, and the manager is handed out all the same.
    ForgetTrelloxId();
    // Cleared so that the non-null check below proves the second call stored a manager, not that
    // the destroyed pointer was left behind.
    manager = nullptr;
    EXPECT_EQ(CreatePatchDataManager(true, m_sink, &manager), kFailed);
    ASSERT_NE(manager, nullptr);
    // A failure code does not mean there is nothing to release: after kFailed the caller still
    // owns the manager.
    DestroyPatchDataManager(manager);

    // Only the central server's manager exists: nothing is made, the pointer is untouched.
    IPatchDataManager* untouched = reinterpret_cast<IPatchDataManager*>(&status);
    // The pointer holds the address of a local int purely as a recognisable non-null marker. It
    // must never be dereferenced or passed to DestroyPatchDataManager.
    EXPECT_EQ(CreatePatchDataManager(false, m_sink, &untouched), kUnsupported);
    EXPECT_EQ(untouched, reinterpret_cast<IPatchDataManager*>(&status));

    // A null output pointer is refused with a code of its own, and destroying a null manager is
    // accepted.
    EXPECT_EQ(CreatePatchDataManager(true, m_sink, nullptr), 0x80000008u);
    DestroyPatchDataManager(nullptr);
}

TEST_P(PatchDataManagerTest, SettingsAreReadAndAMissingValueKeepsTheDefault) {
    QDPlatformInfo::setString(platform::settings::kUpdateFlagsSection, "nSomeNumber", "42");
    QDPlatformInfo::setString(platform::settings::kUpdateFlagsSection, "sSomeText", "text here");
    uint32_t number = 7;
    EXPECT_EQ(m_manager->GetDWORDVal("UpdateFlags", "nSomeNumber", number), 0u);
    EXPECT_EQ(number, 42u);
    // Reset because the previous read left 42; finding 7 after the miss shows that the output was
    // not written.
    number = 7;
    EXPECT_EQ(m_manager->GetDWORDVal("UpdateFlags", "nMissing", number), kUnsupported);
    EXPECT_EQ(number, 7u);
    EXPECT_TRUE(
        m_log.Contains("Error in querying DWORD value for registry key [UpdateFlags\\nMissing]"));
    std::string text = "before";
    EXPECT_EQ(m_manager->GetStringVal("UpdateFlags", "sSomeText", text), 0u);
    EXPECT_EQ(text, "text here");
    EXPECT_EQ(m_manager->GetStringVal("UpdateFlags", "sMissing", text), kUnsupported);
    EXPECT_TRUE(
        m_log.Contains("Error in querying string value for registry key [UpdateFlags\\sMissing]"));
}

TEST_P(PatchDataManagerTest, TheInstalledVersionComesFromTheCentralServersPackages) {
    // The row carries ReleaseId 16, yet the version and the log line show release 11, build 80.
    // The text SP24a_100_R7_CU3_55 reads as service pack 24 with minor 1 (the letter a),
    // transaction 100, revision 7, and pack 3 with transaction 55; formatting the version has to
    // give the same text back.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (2, 1, 16, 24, 1, 'Base', "
        "1, 1, 'SP24a_100_R7_CU3_55')");
    FullVersion version;
    ASSERT_EQ(m_manager->GetHavrelInstalledVersion(version), 0u);
    EXPECT_EQ(version.Get(FullVersion::eRelease), 11);
    EXPECT_EQ(version.Get(FullVersion::eBuild), 80);
    EXPECT_EQ(version.formatted_str(FullVersion::eFormatFolderName), "SP24a_100_R7_CU3_55");
    EXPECT_TRUE(
        m_log.Contains("Havrel Feature Release Info: ReleaseId [11], Build Id [80], "
                       "Highest SP major [24] minor [1] transaction ID [100] Revision ID "
                       "[7] CU [3_55]"));
    EXPECT_TRUE(m_log.Contains("V11B80 SP24a_100_R7_CU3_55"));
}

TEST_P(PatchDataManagerTest, AnUnknownOrUnreadableInstalledVersionIsAFailure) {
    FullVersion version;
    // Release 99 is a marker: neither failure below may overwrite the caller's version.
    version.Set(FullVersion::eRelease, 99);
    EXPECT_EQ(m_manager->GetHavrelInstalledVersion(version), kDbError);
    EXPECT_TRUE(m_log.Contains("Empty data pointer retrieved."));
    EXPECT_EQ(version.Get(FullVersion::eRelease), 99) << "left as it was";

    // Without the table the query itself fails, where before it merely found no row. This method
    // passes on the database's 1000 instead of turning it into kDbError.
    Exec("DROP TABLE SimInstalledPackages");
    EXPECT_EQ(m_manager->GetHavrelInstalledVersion(version), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to query Havrel installed version with error [1000:"));
    EXPECT_EQ(version.Get(FullVersion::eRelease), 99);
}

TEST_P(PatchDataManagerTest, AClientsReleaseAndBuildAreRead) {
    int release = -1;
    std::string build = "before";
    ASSERT_EQ(m_manager->GetClientReleaseBuildId(2, release, build), 0u);
    EXPECT_EQ(release, 16);
    // The expected build is read from the release table by the engine's own client, so the test
    // does not depend on which number was seeded for release 16.
    EXPECT_EQ(build, Cli("SELECT buildNum FROM simAllVeltraneRel WHERE id = 16"));

    // Both outputs go back to their markers, since the successful read has just filled them and
    // the failures must leave them alone.
    release = -1;
    build = "before";
    EXPECT_EQ(m_manager->GetClientReleaseBuildId(42, release, build), kDbError);
    EXPECT_TRUE(m_log.Contains("Empty data retrieved"));
    EXPECT_EQ(release, -1);
    EXPECT_EQ(build, "before");

    // Unlike GetHavrelInstalledVersion, this method returns kDbError for a failed query as well as
    // for an unknown client; only the log line tells the two apart and carries the 1000.
    Exec("DROP TABLE APP_Client");
    EXPECT_EQ(m_manager->GetClientReleaseBuildId(2, release, build), kDbError);
    EXPECT_TRUE(m_log.Contains("Failed to get info for client Id [2] with DB error [1000:"));
    EXPECT_EQ(release, -1);
}

TEST_P(PatchDataManagerTest, TheCacheRootIsTheSettingElseTheDownloadConfiguration) {
    Exec(
        "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
        "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
        "DownloadDelayDays, TrelloxID, modified) VALUES (1, 'HTTPS', '/srv/from-db', '', '', "
        "'', 1, 'dl.example.com', 1, 'https://c.example.com', 0, 2, 0)");
    // A leftover value shows that the path found in the database replaces what the caller passed
    // in.
    std::string root = "stale";
    ASSERT_EQ(m_manager->GetSWCacheRoot(root), 0u);
    EXPECT_EQ(root, "/srv/from-db");
    EXPECT_TRUE(
        m_log.Contains("Cannot retrieve SoftwareCache root from registry, try using DB "
                       "entry"));

    // The setting is enough: the database is not asked (it could not answer).
    QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                              platform::settings::kHomeValue, "/srv/from-settings");
    Exec("DROP TABLE PatchDownloadConfig");
    // The first call has already logged this line, so a plain Contains would succeed regardless.
    // Comparing the count before and after proves that the second call did not turn to the
    // database.
    const size_t asked = m_log.Count("try using DB entry");
    ASSERT_EQ(m_manager->GetSWCacheRoot(root), 0u);
    EXPECT_EQ(root, "/srv/from-settings");
    EXPECT_EQ(m_log.Count("try using DB entry"), asked);

    QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                              platform::settings::kHomeValue, "");
    // The table is already dropped, so the fallback has nothing to read. root still held
    // /srv/from-settings from the previous call; unlike the outputs of GetClientReleaseBuildId, it
    // is cleared on failure, so callers cannot count on keeping an earlier path.
    EXPECT_EQ(m_manager->GetSWCacheRoot(root), kDbError);
    EXPECT_EQ(root, "") << "emptied on failure";
}

}  // namespace
