// The update agent built from its stored row and completed from its client record, on both
// engines: the properties, a missing client record, a disabled agent, the stored password, the
// content list, the baseline-status names and the process's download model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/suite/password/QDPassword.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/db/StoredPassword.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/operator/OperatorSettings.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using agenttest::AgentOfRow;
using platform::db::DBValue;

// Fixture for agents built from stored rows. The base SetUp runs first, then the shared seed, then
// one extra property row, so each database test starts from the same data. Row id and client id
// differ throughout: agent row 2 belongs to client 6 and row 3 to client 7.
class QDUpdateAgentTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // This row of client 2, the central server, is where the "/opt/hv" that GetHVInstallDir
        // must return comes from.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '/opt/hv')");
    }
};
// Runs the TEST_P cases on each database engine. The two plain TEST cases below use no database
// and need no fixture.
UPD_DB_ENGINES(QDUpdateAgentTest);

TEST_P(QDUpdateAgentTest, PropertiesComeFromTheRowAndTheClientRecord) {
    auto agent = AgentOfRow(2);  // client 6, the remote cache of the fixture
    ASSERT_NE(agent, nullptr);
    const UpdateAgentProp& p = agent->GetUAProp();
    EXPECT_EQ(p.id, 2);
    EXPECT_EQ(p.clientId, 6);
    EXPECT_EQ(p.releaseId, 16u);
    EXPECT_TRUE(p.isLocalDrive);
    EXPECT_EQ(p.cachePath, "/cache6");
    EXPECT_TRUE(p.isEnabled);
    EXPECT_TRUE(p.autoSyncWithHV);
    EXPECT_EQ(p.inSyncWithHV, 0);
    EXPECT_EQ(p.packageStatus, 1);
    EXPECT_EQ(p.swSharePath, "//cache6/share");
    // The row has no password, and an empty one must stay empty rather than turn into an encrypted
    // form of nothing.
    EXPECT_TRUE(p.password.empty());
    EXPECT_EQ(agent->GetUACachePath(), "/cache6");
    // The cache path is readable both from the agent's properties and from its cache properties,
    // so the two must agree.
    EXPECT_EQ(agent->GetUACacheProp().m_cachePath, "/cache6");
    EXPECT_EQ(agent->GetHVInstallDir(), "/opt/hv");
    EXPECT_EQ(agent->GetHVPatchDir(), "/central/patches");
    EXPECT_EQ(agent->GetHVHostName(), "hv.example.com");
    EXPECT_EQ(agent->GetJobId(), 77u);
    // What a new agent holds before its content configuration is read.
    EXPECT_TRUE(agent->IsSyncAllPackages());
    EXPECT_FALSE(agent->IsPackageSync());
    EXPECT_FALSE(agent->IsSyncupOfOlderRelUpdatesEnabled());
    EXPECT_FALSE(agent->CheckIfSyncRemoteKestrumServer());
    EXPECT_EQ(agent->getOSId(), 0);
    // Vector equality also compares positions, so the order of the list is fixed here as well: 20
    // comes before 15.
    EXPECT_EQ(agent->GetDefaultUpdateOSList(),
              (std::vector<int32_t>{1, 3, 14, 24, 25, 26, 20, 15, 16, 17, 18, 22, 23}));
}

TEST_P(QDUpdateAgentTest, AnyNonZeroFlagIsTrueAndADisabledAgentIsFalse) {
    // 5 and -1 tell a test for non-zero apart from a comparison with 1 or a test for a positive
    // number; isLocalDrive = 0 shows that zero still reads as false.
    Exec(
        "UPDATE PatchUpdateAgentInfo SET isEnabled = 5, autoSyncWithHV = -1, isLocalDrive = 0 "
        "WHERE id = 2");
    auto agent = AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->GetUAProp().isEnabled);
    EXPECT_TRUE(agent->IsAutoSyncEnabled());
    EXPECT_FALSE(agent->GetUAProp().isLocalDrive);

    // A disabled row still yields an agent; callers have to look at isEnabled, as a null check
    // will not filter it out.
    auto disabled = AgentOfRow(3);  // client 7: disabled, de-configured
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->GetUAProp().isEnabled);
    EXPECT_FALSE(disabled->IsAutoSyncEnabled());
    EXPECT_EQ(disabled->GetUAClientId(), 7);
}

TEST_P(QDUpdateAgentTest, AMissingClientRecordLeavesTheAgentUsable) {
    // Client 99 has an agent row but no client record. The 2 in inSyncWithHV is what the baseline
    // checks further down read back.
    Exec(
        "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
        "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (9, 99, 1, "
        "'/cache99', 1, 0, 2, 0, 0, '')");
    // The capture has to exist before the agent is built, because the failed client lookup is
    // logged during construction.
    platform::log::LogCapture cap(10);
    auto agent = AgentOfRow(9);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetUAProp().releaseId, 0u);
    EXPECT_TRUE(cap.Contains("Cannot read the client record of remote cache client [99]"));
    // SetProp returns 1 even though the client record is missing, so its result does not prove
    // that the client was found; the name simply stays empty.
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_EQ(agent->GetUAClientName(), "");
    EXPECT_FALSE(agent->GetUAProp().isUnix);
    EXPECT_EQ(agent->GetUACurrentBaseline(), 2);
    EXPECT_STREQ(QDUpdateAgent::GetBaselineStatusName(agent->GetUACurrentBaseline()),
                 "BELOW_BASELINE");

    // No row at all: default properties, logged.
    cap.Clear();
    // A null row must not be read through: the client id stays 0 and the host name empty.
    QDUpdateAgent bare(2, 0, nullptr, nullptr, "");
    EXPECT_EQ(bare.GetUAClientId(), 0);
    EXPECT_EQ(bare.GetHVHostName(), "");
    EXPECT_TRUE(cap.Contains("No update agent row was given"));
}

TEST_P(QDUpdateAgentTest, SetPropCompletesTheClientAndItsUnixFlag) {
    auto agent = AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    // Client 6 records no binary set yet: the Unix flag stays as it was.
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_EQ(agent->GetUAClientName(), "cache6");
    EXPECT_EQ(agent->GetUAProp().netHostName, "cache6.example.com");
    EXPECT_FALSE(agent->GetUAProp().isUnix);

    // SetProp reads these properties afresh on each call, so the same agent picks them up. The
    // Unix flag is derived in steps: binary set '7' maps to new id 22, which counts as Unix. The
    // text '6' becomes the number 6 in platformTypes.
    Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', "
        "'7'), (6, 'PlatformTypes', '6')");
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_TRUE(agent->GetUAProp().isUnix) << "binary set 7 maps to new id 22";
    EXPECT_EQ(agent->GetUAProp().platformTypes, 6u);

    // A binary set without a row leaves the flag as it was (here: true).
    Exec(
        "UPDATE APP_ClientProp SET attrVal = '4242' WHERE clientId = 6 AND attrName = "
        "'BinarySetID'");
    // The flag must already be true at this point. Starting from false, a flag that was kept could
    // not be told from one that was reset.
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_TRUE(agent->GetUAProp().isUnix);
    Exec(
        "UPDATE APP_ClientProp SET attrVal = '1' WHERE clientId = 6 AND attrName = "
        "'BinarySetID'");
    // Unlike 4242, binary set 1 is known, so this call actively turns the flag from true to false.
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_FALSE(agent->GetUAProp().isUnix) << "binary set 1 maps to Windows";
}

TEST_P(QDUpdateAgentTest, ThePasswordStaysEncryptedAndIsNeverLogged) {
    // The key file must exist before encrypt is called and before the agent reads the row, and its
    // directory before the key file.
    std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path());
    ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    const std::string clear = "s3cret-Cache6";
    std::string stored;
    ASSERT_TRUE(QDPassword::encrypt(clear.c_str(), stored));
    Exec("UPDATE PatchUpdateAgentInfo SET username = 'svc', passwd = ? WHERE id = 2",
         {DBValue::Text(stored)});

    // Started before the agent is built, so the scan of the log below covers construction,
    // GetUAPassword and SetProp.
    platform::log::LogCapture cap(10);
    auto agent = AgentOfRow(2);  // the cursor hands the row out in clear text
    ASSERT_NE(agent, nullptr);
    const UpdateAgentProp& p = agent->GetUAProp();
    EXPECT_EQ(p.userName, "svc");
    // The clear text handed out by the cursor is encrypted again by the agent, so the properties
    // and the cache properties both hold only the stored form. GetUAPassword is the call that
    // turns it back into clear text.
    EXPECT_TRUE(upd::db::IsStoredPassword(p.password.c_str())) << "kept encrypted";
    EXPECT_EQ(p.password.find(clear), std::string::npos);
    EXPECT_EQ(agent->GetUACacheProp().m_password, p.password);
    EXPECT_EQ(agent->GetUACacheProp().m_userName, "svc");
    std::string revealed;
    ASSERT_TRUE(agent->GetUAPassword(revealed));
    EXPECT_EQ(revealed, clear);
    EXPECT_EQ(agent->SetProp(), 1);
    for (const std::string& line : cap.Lines())
        EXPECT_EQ(line.find(clear), std::string::npos) << line;

    // A stored form that does not decrypt with this instance's key (a row handed in as stored):
    // kept as it is, and no clear text comes out of it.
    GetPatchUpdateAgentInfo_t row;
    // Filling the row by hand bypasses the cursor and its decryption, so the constructor sees
    // exactly the text put here.
    row.id = 2;
    row.clientId = 6;
    const std::string foreign = "QDPWD1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // std::string::copy writes no terminating null, so the end of the text relies on the rest of
    // row.passwd already being zero.
    foreign.copy(row.passwd, foreign.size());
    QDUpdateAgent other(2, 77, "hv", &row, "");
    EXPECT_EQ(other.GetUAProp().password, foreign);
    // The variable still holds the clear text of the earlier successful call, so finding it empty
    // proves that a failed call clears its output instead of leaving an old password there.
    EXPECT_FALSE(other.GetUAPassword(revealed));
    EXPECT_TRUE(revealed.empty());

    // A clear text in the row is encrypted again before it is kept.
    GetPatchUpdateAgentInfo_t plainRow;
    plainRow.clientId = 6;
    const std::string plain = "plain-pass";
    plain.copy(plainRow.passwd, plain.size());
    QDUpdateAgent fromPlain(2, 77, "hv", &plainRow, "");
    EXPECT_TRUE(upd::db::IsStoredPassword(fromPlain.GetUAProp().password.c_str()));
    ASSERT_TRUE(fromPlain.GetUAPassword(revealed));
    EXPECT_EQ(revealed, plain);
}

TEST_P(QDUpdateAgentTest, ContentEntriesAreAppended) {
    auto agent = AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    // Before the first entry the list field is not set at all, which differs from being set to an
    // empty list.
    EXPECT_FALSE(agent->GetContentConfigs().isSet(EVGui::PatchUAContentConfigs::kConfigs));
    EVGui::PatchUAContentConfig entry;
    entry.SetInt(EVGui::PatchUAContentConfig::kUAClientId, 6);
    entry.SetInt(EVGui::PatchUAContentConfig::kOsId, 22);
    agent->setUAContent(entry);
    const auto* list =
        agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].GetIntOr(EVGui::PatchUAContentConfig::kOsId, 0), 22);
    // Same client, different OS: the entry must be added as a second one, not replace or merge
    // with the first.
    entry.SetInt(EVGui::PatchUAContentConfig::kOsId, 3);
    agent->setUAContent(entry);
    // The list is fetched again because appending may have moved what the earlier pointer refers
    // to.
    EXPECT_EQ(
        agent->GetContentConfigs().GetObjectList(EVGui::PatchUAContentConfigs::kConfigs)->size(),
        2u);
}

TEST_P(QDUpdateAgentTest, PlainAccessors) {
    auto agent = AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    agent->SetUAClientId(12);
    EXPECT_EQ(agent->GetUAClientId(), 12);
    agent->SetUACurrentBaseline(1);
    EXPECT_EQ(agent->GetUACurrentBaseline(), 1);
    // The setter was given 1 while the row still holds the fixture's 0, so changing the baseline
    // on the agent does not store it.
    EXPECT_EQ(QueryInt("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), 0)
        << "memory only";
    agent->SetSyncRemoteKestrumServer(true);
    EXPECT_TRUE(agent->CheckIfSyncRemoteKestrumServer());
    agent->setEnableSyncupOfOlderRelUpdates(true);
    EXPECT_TRUE(agent->IsSyncupOfOlderRelUpdatesEnabled());
    agent->setOSId(22);
    EXPECT_EQ(agent->getOSId(), 22);
    const _SPVersion sp(24, 1, 100, 7);
    agent->setSPToBeSynced(sp);
    _SPVersion out;
    agent->getSPToBeSynced(out);
    EXPECT_EQ(out, sp);
}

TEST(SyncupRecords, AWorkItemStartsAsAnUpdatesRunOfItsOwn) {
    const SyncupUA item;
    EXPECT_EQ(item.syncMode, SYNC_UPDATES);
    // The number itself is checked, so a value inserted ahead of this one in the enum would fail
    // here.
    EXPECT_EQ(static_cast<int>(SYNC_HOTFIXES_ONLY), 4);
    EXPECT_EQ(item.callerType, SyncUpCaller_Own);
    EXPECT_EQ(item.sideType, SideNone);
    EXPECT_FALSE(item.succeeded);
    EXPECT_EQ(item.agent, nullptr);
}

TEST_P(QDUpdateAgentTest, SetPropHoldsNoServerAfterwards) {
    auto agent = AgentOfRow(2);
    ASSERT_NE(agent, nullptr);
    // Checked before and after SetProp, which makes a server for its own use: the agent must go
    // back to null, not keep a pointer to an object that is gone.
    EXPECT_EQ(agent->GetServer(), nullptr) << "none between operations";
    EXPECT_EQ(agent->SetProp(), 1);
    EXPECT_EQ(agent->GetServer(), nullptr) << "the server made for SetProp is gone";
}

TEST(QDUpdateAgentNames, BaselineStatusNames) {
    // Each status is matched as a whole value, not as a set of bits: 3, which is 1 and 2 combined,
    // is invalid, as are 64, one power of two past the last known status, and -1.
    struct {
        int status;
        const char* name;
    } cases[] = {{0, "BASELINE_UNKNOWN"},         {1, "MATCH_BASELINE"},
                 {2, "BELOW_BASELINE"},           {3, "Invalid Baseline status"},
                 {4, "ABOVE_BASELINE"},           {8, "NOT_APLICABLE"},
                 {16, "HAS_DIAG_UPDATES"},        {32, "OTHER_SOFTWARE"},
                 {64, "Invalid Baseline status"}, {-1, "Invalid Baseline status"}};
    for (const auto& c : cases)
        EXPECT_STREQ(QDUpdateAgent::GetBaselineStatusName(c.status), c.name) << c.status;
}

TEST_P(QDUpdateAgentTest, TheAgentAndTheDatabaseLayerGiveOneDownloadModel) {
    // The first answer must be taken before the stored model changes, since it is the decision
    // that the process has to keep.
    const bool agentAnswer = QDUpdateAgent::GetIsUsingNewDownload();
    EXPECT_EQ(upd::db::GetIsUsingNewDownload(), agentAnswer);
    // Another process (the operator's) changes the model: this process keeps its decision.
    std::string why;
    // The opposite of the current answer is stored ("0" if true, "1" if false). Storing the same
    // value would let the checks below pass even if the model were read again.
    ASSERT_TRUE(upd::db::StoreDownloadModel(direct(), agentAnswer ? "0" : "1", &why)) << why;
    EXPECT_EQ(QDUpdateAgent::GetIsUsingNewDownload(), agentAnswer);
    EXPECT_EQ(upd::db::GetIsUsingNewDownload(), agentAnswer);
}

}  // namespace
