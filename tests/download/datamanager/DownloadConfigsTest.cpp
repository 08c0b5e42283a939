// The download source and the hotfix configuration source read from the central server's download
// configuration, on both engines: each protocol, the stored FTP password decrypted, the
// certificate switches, and every way the configuration is unusable or unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/db/statement/DBValue.h"
#include "platform/suite/password/QDPassword.h"
#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace {

using nPatchDownload::CMediaConfiguration;
using platform::db::DBValue;

// Returned when the configuration was read but cannot be used; the tests below expect a failed job
// error along with it.
constexpr uint32_t kFailed = 0x8000000F;
// Returned when the query itself fails; unlike kFailed it comes without a job error.
constexpr uint32_t kDbError = 0x80000018;
// An int, unlike the two statuses above, because it is compared with the id a sink reports, where
// 0 means that no job error was raised.
constexpr int kConfigJobError = 0x44000005;

// One stored configuration row.
struct StoredConfig {
    // The defaults form a row that both sources accept, so a case changes just the fields it is
    // about. Setting the protocol to FTP is not enough on its own: the FTP site and user start
    // empty and have to be filled too.
    std::string protocol = "HTTPS";
    std::string ftpSite;
    std::string ftpUser;
    std::string ftpPassword;  // as stored (encrypted)
    int passive = 1;
    std::string httpSite = "downloads.example.com";
    int useToken = 1;
    // Feeds the hotfix source alone: its scheme selects that source's protocol, whatever
    // DownloadProtocol says.
    std::string prefix = "https://config.example.com/patches";
};

class DownloadConfigsTest : public pdmtest::PatchDataManagerTest {
  protected:
    // Replaces whatever is stored with one row of id 1, so a loop can call it once per case
    // without an earlier row remaining. The ten bound values must stay in the order of the column
    // list; id, DownloadDelayDays and modified are literals in the statement and take no value.
    void Store(const StoredConfig& c) {
        Exec("DELETE FROM PatchDownloadConfig");
        Exec(
            "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
            "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
            "DownloadDelayDays, TrelloxID, modified) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, "
            "?, 0)",
            {DBValue::Text(c.protocol), DBValue::Text("/srv/hvcache"), DBValue::Text(c.ftpSite),
             DBValue::Text(c.ftpUser), DBValue::Text(c.ftpPassword), DBValue::Int(c.passive),
             DBValue::Text(c.httpSite), DBValue::Int(c.useToken), DBValue::Text(c.prefix),
             DBValue::Int(pdmtest::kTrelloxId)});
    }

    // The instance's password key, made as `upd-host init` makes it.
    void MakePasswordKey() {
        // The error code keeps create_directories from throwing. It is not looked at, since a
        // folder that could not be made shows up as a failure of CreateKeyFile below.
        std::error_code ec;
        std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path(), ec);
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    }

    // New for each test, as gtest builds a fixture object per test. Tests that loop over cases use
    // local objects instead, so that a value filled by one case cannot satisfy the next.
    CMediaConfiguration m_download;
    CMediaConfiguration m_hotfix;
};
UPD_DB_ENGINES(DownloadConfigsTest);

TEST_P(DownloadConfigsTest, HttpAndHttpsSourcesAreFilled) {
    struct Case {
        std::string protocol;
        int useToken;
        std::string prefix;
        int downloadProtocol;
        int hotfixProtocol;
    };
    // The last two numbers are the expected protocols, 2 for HTTP and 3 for HTTPS. The first
    // follows the stored protocol, the second the scheme of the prefix: "HTTP" with an "Http:"
    // prefix gives 2 and 2.
    const Case cases[] = {
        {"HTTPS", 1, "https://config.example.com/patches", 3, 3},
        {"HTTP", 0, "http://config.example.com/patches", 2, 2},
        {"", 1, "https://config.example.com/patches", 3, 3},  // empty: taken as HTTPS
        // The scheme's letter case does not matter; the prefix is kept as written.
        {"HTTPS", 1, "HTTPS://Config.Example.com/Patches", 3, 3},
        {"HTTP", 1, "Http://config.example.com", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol + " " + c.prefix);
        StoredConfig stored;
        stored.protocol = c.protocol;
        stored.useToken = c.useToken;
        stored.prefix = c.prefix;
        Store(stored);
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        ASSERT_EQ(m_manager->QueryDownloadConfigs(download, hotfix), 0u);
        EXPECT_EQ(download.GetProtocol(), c.downloadProtocol);
        EXPECT_EQ(download.GetServerName(), "downloads.example.com");
        EXPECT_EQ(download.GetHTTPUseToken(), c.useToken != 0);
        EXPECT_EQ(download.GetLocalCache(), "/srv/hvcache");
        EXPECT_EQ(download.GetTrelloxID(), pdmtest::kTrelloxId);
        EXPECT_FALSE(download.GetIgnoreCertificateErrors());
        EXPECT_EQ(hotfix.GetProtocol(), c.hotfixProtocol);
        // The hotfix source takes the whole prefix as its server name, with scheme, path and
        // letter case, whereas the download source takes the bare site.
        EXPECT_EQ(hotfix.GetServerName(), c.prefix);
        EXPECT_EQ(hotfix.GetHTTPUseToken(), c.useToken != 0);
        EXPECT_EQ(hotfix.GetLocalCache(), "/srv/hvcache");
        EXPECT_EQ(hotfix.GetTrelloxID(), 0) << "the hotfix source keeps its default id";
    }
    // Checked after the loop because the log gathers the messages of all cases; the row with the
    // empty protocol is the one meant to cause this one.
    EXPECT_TRUE(m_log.Contains("Download protocol is empty, default to HTTPS"));
    EXPECT_EQ(JobError(), 0);
}

TEST_P(DownloadConfigsTest, AnFtpSourceGetsItsPasswordDecrypted) {
    ASSERT_NO_FATAL_FAILURE(MakePasswordKey());
    std::string stored;
    // Encrypting needs the key file, so the key is made first; the query must then decrypt with
    // the same key.
    ASSERT_TRUE(QDPassword::encrypt("s3cret pass", stored));
    StoredConfig c;
    c.protocol = "FTP";
    c.ftpSite = "ftp.example.com";
    c.ftpUser = "patcher";
    c.ftpPassword = stored;
    c.passive = 0;
    Store(c);
    ASSERT_EQ(m_manager->QueryDownloadConfigs(m_download, m_hotfix), 0u);
    EXPECT_EQ(m_download.GetProtocol(), 1);
    EXPECT_EQ(m_download.GetServerName(), "ftp.example.com");
    EXPECT_EQ(m_download.GetUserName(), "patcher");
    EXPECT_EQ(m_download.GetPassword(), "s3cret pass");
    EXPECT_FALSE(m_download.GetPassive());
    EXPECT_EQ(m_download.GetLocalCache(), "/srv/hvcache");
    EXPECT_EQ(m_download.GetTrelloxID(), pdmtest::kTrelloxId);
    // Still HTTPS although the download source is FTP, because the default prefix decides it.
    EXPECT_EQ(m_hotfix.GetProtocol(), 3);
    EXPECT_TRUE(
        m_log.Contains("HV cache is [/srv/hvcache], FTP site is [ftp.example.com], username "
                       "is [patcher], isPassive is [false]"));
    EXPECT_FALSE(m_log.Contains("s3cret")) << "the clear password is never logged";
}

// An empty stored password is not put through decryption as a faulty one would be: the query
// succeeds and the password stays empty. No key is made for this test.
TEST_P(DownloadConfigsTest, AnFtpSourceWithoutPasswordIsAccepted) {
    StoredConfig c;
    c.protocol = "FTP";
    c.ftpSite = "ftp.example.com";
    c.ftpUser = "anonymous";
    Store(c);
    ASSERT_EQ(m_manager->QueryDownloadConfigs(m_download, m_hotfix), 0u);
    EXPECT_EQ(m_download.GetUserName(), "anonymous");
    EXPECT_EQ(m_download.GetPassword(), "");
    EXPECT_TRUE(m_download.GetPassive());
}

TEST_P(DownloadConfigsTest, AnUnknownProtocolLeavesTheDownloadSourceAsItWas) {
    StoredConfig c;
    c.protocol = "ftp";  // neither "FTP" nor HTTP: compared exactly
    Store(c);
    ASSERT_EQ(m_manager->QueryDownloadConfigs(m_download, m_hotfix), 0u);
    // An untouched object supplies the default protocol, so the test does not depend on its
    // number.
    const CMediaConfiguration fresh;
    EXPECT_EQ(m_download.GetProtocol(), fresh.GetProtocol());
    EXPECT_EQ(m_download.GetServerName(), "");
    EXPECT_EQ(m_download.GetLocalCache(), "");
    // The id is filled in even though the protocol matched nothing, while server name and cache
    // stay empty. The call returns 0 as well, so an unknown protocol does not count as a failure.
    EXPECT_EQ(m_download.GetTrelloxID(), pdmtest::kTrelloxId);
    EXPECT_EQ(m_hotfix.GetProtocol(), 3);
    EXPECT_EQ(m_hotfix.GetServerName(), c.prefix);
    EXPECT_EQ(JobError(), 0);
}

TEST_P(DownloadConfigsTest, TheCertificateSwitchesActOnTheirOwnSource) {
    struct Case {
        const char* downloadValue;  // nullptr: not set
        const char* configValue;
        bool downloadIgnores;
        bool hotfixIgnores;
    };
    // Values are read as numbers and anything other than zero switches the check off: "7" counts
    // like "1", and "0x10" is understood as hexadecimal.
    const Case cases[] = {
        {nullptr, nullptr, false, false}, {"0", "0", false, false},  {"1", nullptr, true, false},
        {nullptr, "7", false, true},      {"0x10", "1", true, true},
    };
    // One row serves all cases, since the switches live in the platform settings and not in the
    // table. The same manager sees each change, so they are read anew on every query.
    Store(StoredConfig{});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.downloadValue ? c.downloadValue : "-") + "/" +
                     (c.configValue ? c.configValue : "-"));
        const auto set = [](const char* name, const char* value) {
            // Settings outlast a case, so an unset value has to be deleted. The third case sets
            // the download switch to "1"; were it left there, the fourth, which expects false for
            // the download source, would fail.
            if (value != nullptr)
                QDPlatformInfo::setString(platform::settings::kUpdateFlagsSection, name, value);
            else
                QDPlatformInfo::deleteField(platform::settings::kUpdateFlagsSection, name);
        };
        set(platform::settings::kDownloadIgnoreCertificateErrorsValue, c.downloadValue);
        set(platform::settings::kConfigIgnoreCertificateErrorsValue, c.configValue);
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        ASSERT_EQ(m_manager->QueryDownloadConfigs(download, hotfix), 0u);
        EXPECT_EQ(download.GetIgnoreCertificateErrors(), c.downloadIgnores);
        EXPECT_EQ(hotfix.GetIgnoreCertificateErrors(), c.hotfixIgnores);
    }
}

TEST_P(DownloadConfigsTest, AnUnusableConfigurationRaisesTheJobError) {
    // With a valid key in place, the two password cases fail because of the stored value and not
    // for want of a key.
    ASSERT_NO_FATAL_FAILURE(MakePasswordKey());
    struct Case {
        const char* what;
        StoredConfig config;
        const char* logged;
    };
    StoredConfig noSite;
    noSite.httpSite = "";
    StoredConfig noFtpUser;
    noFtpUser.protocol = "FTP";
    noFtpUser.ftpSite = "ftp.example.com";
    // The FTP rows are built from one another. This one swaps the site for a user, while
    // badPassword keeps the site and adds a user, so that nothing but its password can be refused.
    StoredConfig noFtpSite = noFtpUser;
    noFtpSite.ftpSite = "";
    noFtpSite.ftpUser = "patcher";
    StoredConfig badPassword = noFtpUser;
    badPassword.ftpUser = "patcher";
    badPassword.ftpPassword = "QDPWD1:bm90IGEgcGFzc3dvcmQ=";
    StoredConfig clearPassword = badPassword;
    clearPassword.ftpPassword = "plain text";
    // This row and the two after it keep the usable HTTPS download settings, so the failure can
    // come only from the prefix.
    StoredConfig noPrefix;
    noPrefix.prefix = "";
    StoredConfig ftpPrefix;
    ftpPrefix.prefix = "ftp://config.example.com";
    StoredConfig bareHost;
    bareHost.prefix = "config.example.com/patches";
    const Case cases[] = {
        {"no HTTP site", noSite, "HTTP/HTTPS download URL is empty."},
        {"no FTP user", noFtpUser, "FTP setting is empty."},
        {"no FTP site", noFtpSite, "FTP setting is empty."},
        {"altered password", badPassword, "Failed to decrypt password."},
        {"password in clear", clearPassword, "Failed to decrypt password."},
        {"no prefix", noPrefix, "Patch Config URL Prefix is empty."},
        {"ftp prefix", ftpPrefix,
         "Patch Config URL Prefix [ftp://config.example.com] did not start with correct protocol "
         "name"},
        {"no scheme", bareHost,
         "Patch Config URL Prefix [config.example.com/patches] did not start with correct "
         "protocol name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.config);
        // Each case gets its own sink and manager, so a job error raised by an earlier case cannot
        // be mistaken for this one's.
        nPatchDownload::CPatchDebug sink;
        int status = -1;
        nPatchDownload::CPatchDataManagerHV manager(sink, status);
        CMediaConfiguration download;
        CMediaConfiguration hotfix;
        // Several cases expect the same message, for instance both password cases; without
        // clearing, the second would pass on the text logged by the first.
        m_log.Clear();
        EXPECT_EQ(manager.QueryDownloadConfigs(download, hotfix), kFailed);
        EXPECT_TRUE(m_log.Contains(c.logged));
        int id = 0;
        QDJobStatus job = QDJOBSTATUS_RUNNING;
        std::queue<nPatchDownload::tErrorDetails> details;
        // Hands back the job error through its three arguments. The id starts at 0 and the job as
        // running, so a sink that reported nothing would fail the checks below.
        sink.GetErrorDetails(id, job, details);
        EXPECT_EQ(id, kConfigJobError);
        EXPECT_EQ(job, QDJOBSTATUS_FAILED);
        EXPECT_TRUE(details.empty());
    }
}

TEST_P(DownloadConfigsTest, WithNothingConfiguredTheDownloadAddressIsMissing) {
    // A fresh installation: HTTPS into its software cache, no address yet.
    Exec("DELETE FROM PatchDownloadConfig");
    // A table without a row is not a database failure: it ends like a row with an empty HTTP site,
    // with the same status, message and job error.
    EXPECT_EQ(m_manager->QueryDownloadConfigs(m_download, m_hotfix), kFailed);
    EXPECT_TRUE(m_log.Contains("HTTP/HTTPS download URL is empty."));
    EXPECT_EQ(JobError(), kConfigJobError);
}

TEST_P(DownloadConfigsTest, AnUnreadableConfigurationIsADatabaseFailure) {
    // Dropping the table, rather than emptying it as the test above does, makes the query itself
    // fail.
    Exec("DROP TABLE PatchDownloadConfig");
    EXPECT_EQ(m_manager->QueryDownloadConfigs(m_download, m_hotfix), kDbError);
    EXPECT_TRUE(
        m_log.Contains("Failed to get download related configurations with DB error [1000:"));
    EXPECT_EQ(JobError(), 0) << "a database failure raises no job error";
    EXPECT_EQ(m_download.GetServerName(), "");
}

}  // namespace
