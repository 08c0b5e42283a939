// Whether a remote cache must download by itself, and the download source it is given, on both
// engines: the force flag as the client's property holds it, and the download configuration of
// each protocol.
#include <gtest/gtest.h>

#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "tests/agents/contentdelivery/ContentDeliveryTestSupport.h"

namespace cdntest {
namespace {

using UpdatePatches::AkamaiDownloadParams;

// Each test puts rows in the database through Exec, calls a static method of QDUpdateAgent, and
// checks both the result and the captured log. The base fixture's SetUp has already stored a
// managed-domain id of kTrelloxId, which StoreConfig repeats in its row so that the two agree.
// Tests that need a failure take away one such precondition and leave the others in place.
class ClientSideDownloadTest : public ContentDeliveryTest {
  protected:
    // Deletes before inserting, so a client has one value however often a test changes it. The
    // value is text, which lets a test store something that is not a number.
    void SetForceFlag(int clientId, const std::string& value) {
        Exec(
            "DELETE FROM APP_ClientProp WHERE clientId = ? AND attrName = "
            "'ForceClientSideDownload'",
            {DBValue::Int(clientId)});
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (?, "
            "'ForceClientSideDownload', ?)",
            {DBValue::Int(clientId), DBValue::Text(value)});
    }
    // Empties the table first, since the row always has id 1 and a test may call this once per
    // protocol. The FTP columns are filled whatever the protocol.
    void StoreConfig(const std::string& protocol, const std::string& httpSite, int useToken) {
        Exec("DELETE FROM PatchDownloadConfig");
        Exec(
            "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
            "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
            "DownloadDelayDays, TrelloxID, modified) VALUES (1, ?, '/srv/hvcache', "
            "'ftp.example.com', 'ftpuser', '', 1, ?, ?, 'https://config.example.com/patches', 0, "
            "?, 0)",
            {DBValue::Text(protocol), DBValue::Text(httpSite), DBValue::Int(useToken),
             DBValue::Int(kTrelloxId)});
    }
};

TEST_P(ClientSideDownloadTest, ForceFlagOnlyAboveZero) {
    struct Case {
        const char* stored;  // null: no property
        bool expected;
    };
    // The case without a property has to come first: SetForceFlag leaves its row behind for the
    // cases after it.
    const Case cases[] = {{nullptr, false}, {"1", true},   {"3", true},
                          {"0", false},     {"-2", false}, {"yes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored != nullptr)
            SetForceFlag(6, c.stored);
        EXPECT_EQ(QDUpdateAgent::checkDBIsForceClientSideDownloadSet(6), c.expected);
    }
    // The flag is set again because the loop ended on "yes": client 6 must be forced while client
    // 5 is asked. The log lines checked next come from the loop's calls.
    SetForceFlag(6, "1");
    EXPECT_TRUE(m_log.Contains("ForceClientSideDownload for client id [6] is [1]"));
    EXPECT_TRUE(m_log.Contains("Added request XML to stored proc: ["));
    // Another client's flag is its own.
    EXPECT_FALSE(QDUpdateAgent::checkDBIsForceClientSideDownloadSet(5));
}

TEST_P(ClientSideDownloadTest, UnreadableAnswerIsNoForce) {
    // Without its table the procedure fails: the classic sync is kept.
    Exec("DROP TABLE APP_ClientProp");
    EXPECT_FALSE(QDUpdateAgent::checkDBIsForceClientSideDownloadSet(6));
    // False is also the answer for an unset flag, so this log line is what shows that the lookup
    // failed.
    EXPECT_TRUE(
        m_log.Contains("IsForceClientSideDownloadSet returned with error code [1000] for "
                       "client id [6]"));
}

TEST_P(ClientSideDownloadTest, DownloadSourceByProtocol) {
    struct Case {
        const char* protocol;
        int useToken;
        bool expected;
        const char* source;
    };
    const Case cases[] = {
        {"HTTP", 0, true, "http://downloads.example.com"},
        {"HTTPS", 1, true, "https://downloads.example.com"},
        {"FTP", 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        StoreConfig(c.protocol, "downloads.example.com", c.useToken);
        // A new object for each case, so the FTP case cannot see a source set by an earlier one.
        AkamaiDownloadParams params;
        ASSERT_EQ(QDUpdateAgent::SetClientDownloadRelatedProp(params), c.expected);
        // The refused case has to leave the loop body here, as its expected source is null and
        // cannot be compared with a string.
        if (!c.expected) {
            EXPECT_FALSE(params.isSet(AkamaiDownloadParams::kDownloadSource));
            EXPECT_FALSE(params.isSet(AkamaiDownloadParams::kHotfixSource));
            EXPECT_TRUE(
                m_log.Contains("Unsupported protocol found. Only http and https are "
                               "supported for client side download"));
            continue;
        }
        EXPECT_EQ(params.GetStringOr(AkamaiDownloadParams::kDownloadSource), c.source);
        // The default of -1 tells a token flag that was never set from a stored 0.
        EXPECT_EQ(params.GetIntOr(AkamaiDownloadParams::kUseToken, -1), c.useToken);
        EXPECT_EQ(params.GetStringOr(AkamaiDownloadParams::kHotfixSource),
                  "https://config.example.com/patches");
        // Nothing of the FTP credentials travels.
        std::string xml;
        // StoreConfig wrote ftpuser into the row for this protocol too, so the search would find
        // it if it were copied.
        ASSERT_EQ(params.serialize(xml), 0);
        EXPECT_EQ(xml.find("ftpuser"), std::string::npos);
    }
}

TEST_P(ClientSideDownloadTest, NoManagedDomainIdNoSource) {
    // Overwrites the id that SetUp stored; the configuration stored below is a usable HTTPS one,
    // leaving the id as the only cause of failure.
    ASSERT_EQ(QDPlatformInfo::setNumber(platform::settings::kBaseSection,
                                        platform::settings::kTrelloxIdValue, 0),
              1);
    StoreConfig("HTTPS", "downloads.example.com", 1);
    AkamaiDownloadParams params;
    EXPECT_FALSE(QDUpdateAgent::SetClientDownloadRelatedProp(params));
    // The code is logged as a signed number: 0x8000000F becomes -2147483633.
    EXPECT_TRUE(m_log.Contains("Failed in initializing PatchDataManager with error [" +
                               std::to_string(static_cast<int>(0x8000000F)) + "]"));
}

// The managed-domain id from SetUp stays valid here, so the failure comes from reading the
// configuration, which has its own log message.
TEST_P(ClientSideDownloadTest, UnreadableConfigurationNoSource) {
    Exec("DROP TABLE PatchDownloadConfig");
    AkamaiDownloadParams params;
    EXPECT_FALSE(QDUpdateAgent::SetClientDownloadRelatedProp(params));
    EXPECT_TRUE(m_log.Contains("Failed to get correct configuration for current job."));
}

UPD_DB_ENGINES(ClientSideDownloadTest);

}  // namespace
}  // namespace cdntest
