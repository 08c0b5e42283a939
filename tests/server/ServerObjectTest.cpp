// The update server object and the small exported helpers, on a home with a database (SQLite, and
// PostgreSQL when a server is up).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "platform/version/FullVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

// Fixture that surrounds each test with a reset of the new-download decision. That decision is
// kept for the whole process and not per server, so without the reset a switch set in one test
// would settle the answer for the next one. The tests set global parameters, platform settings or
// table rows first, then call the server or the free helpers and check both the results and the
// captured log.
class ServerObjectTest : public dbtest::DbEngineTest {
  protected:
    // The decision is forgotten after the base set-up and before the base tear-down, so the
    // database environment is there at both resets.
    void SetUp() override {
        DbEngineTest::SetUp();
        upd::server::ForgetNewDownloadDecision();
    }
    void TearDown() override {
        upd::server::ForgetNewDownloadDecision();
        DbEngineTest::TearDown();
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ServerObjectTest);

TEST_P(ServerObjectTest, DefaultServerStartsEmpty) {
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetNetwork(), nullptr);
    EXPECT_EQ(server.GetJobId(), 0u);
    EXPECT_EQ(server.GetXmlRequest(), nullptr);
    // Starts non-empty, so the check below proves that GetErrorMsg overwrites its argument when
    // there is no error.
    CZuString error = "not cleared";
    server.GetErrorMsg(error);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(server.GetPackageTableCount(), 200);
    ASSERT_NE(server.GetSendBuffer(), nullptr);
    // Compares the whole send buffer, not just its first byte, with zeros.
    const std::vector<unsigned char> zeros(CQDPatchesUpdateDBServer::kSendBufferSize, 0);
    EXPECT_EQ(std::memcmp(server.GetSendBuffer(), zeros.data(), zeros.size()), 0);
    EXPECT_FALSE(server.GetFlagForCopySoftwareJob());
    EXPECT_FALSE(server.GetFlagForCopyKestrumJob());
    // Despite its name the setter writes both flags: the first argument is the software one, the
    // second the Kestrum one. The call with (false, true) below therefore also clears the software
    // flag set here.
    server.SetFlagForCopyKestrumJob(true, false);
    EXPECT_TRUE(server.GetFlagForCopySoftwareJob());
    EXPECT_FALSE(server.GetFlagForCopyKestrumJob());
    server.SetFlagForCopyKestrumJob(false, true);
    EXPECT_FALSE(server.GetFlagForCopySoftwareJob());
    EXPECT_TRUE(server.GetFlagForCopyKestrumJob());
}

TEST_P(ServerObjectTest, LegacyPackageTableIsTheClientLibrarysTable) {
    CQDPatchesUpdateDBServer server;
    // The temporary client is destroyed at the end of this statement, while its list is read
    // throughout the loop. The test relies on the list not belonging to that client object.
    const NameKey* known = CQdPatchesUpdateDBClient().GetPlatformList();
    int named = 0;
    for (int i = 0; i < CQDPatchesUpdateDBServer::kPackageTableSize; ++i) {
        const NameKey& row = server.GetPackageTable()[i];
        EXPECT_EQ(row.m_legacyId, known[i].m_legacyId) << i;
        EXPECT_EQ(row.m_simPackageId, known[i].m_simPackageId) << i;
        EXPECT_EQ(row.m_name, known[i].m_name) << i;
        // Adds 1 for a row with a name and 0 for a null one, so the total of 148 also pins how
        // many rows are filled.
        named += row.m_name != nullptr;
    }
    EXPECT_EQ(named, 148);
}

TEST_P(ServerObjectTest, NewDownloadOffLeavesNoReader) {
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "0");
    // A patch directory is configured on purpose: the missing reader must come from the switch
    // being off, not from a missing folder setting.
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, home().str());
    CQDPatchesUpdateDBServer server;
    EXPECT_FALSE(server.IsFolderStructUsed());
    EXPECT_EQ(server.GetFolderStruct(), nullptr);
    EXPECT_EQ(server.GetCacheHierarchy(), nullptr);
    EXPECT_FALSE(m_log.Contains("Found Folder Struct")) << "the cache folder is not read";
}

TEST_P(ServerObjectTest, HandedInSessionOutlivesTheServer) {
    auto session = std::make_unique<CQdNetwork>();
    {
        // The server borrows the session. The inner block ends its life first, so the session can
        // be used again afterwards.
        CQDPatchesUpdateDBServer server(session.get(), 77, nullptr);
        EXPECT_EQ(server.GetNetwork(), session.get());
        EXPECT_EQ(server.GetJobId(), 77u);
    }
    // Still the caller's object (AddressSanitizer would report a use after free otherwise).
    EXPECT_FALSE(session->IsConnected());
    // The constructor for a remote client borrows the session as well. It is declared after the
    // session, so it is destroyed before it.
    CQDPatchesUpdateDBServer remote("central", 1, "client-07", 3, session.get(), 9, 4, true);
    EXPECT_EQ(remote.GetNetwork(), session.get());
    EXPECT_EQ(remote.GetJobId(), 9u);
}

TEST_P(ServerObjectTest, ModeAndStatusTexts) {
    // Only 1 to 4 have a text of their own; 0 and the values on either side of the range, -1 and
    // 5, share the invalid one.
    const std::pair<int, const char*> modes[] = {
        {0, "Invalid mode"},           {1, "SyncUpdates"},      {2, "SyncPackages"},
        {3, "SyncUpdatesAndPackages"}, {4, "SyncHotfixesOnly"}, {5, "Invalid mode"},
        {-1, "Invalid mode"}};
    for (const auto& [mode, text] : modes)
        EXPECT_STREQ(CQDPatchesUpdateDBServer::getSyncupModeStr(static_cast<SyncUpMode>(mode)),
                     text)
            << mode;
    EXPECT_STREQ(CQDPatchesUpdateDBServer::getCacheStatusStr(0), "Invalid");
    EXPECT_STREQ(CQDPatchesUpdateDBServer::getCacheStatusStr(1), "Valid");
    // Unlike the modes, a status outside 0 and 1 is "Unknown", while 0 itself is "Invalid".
    EXPECT_STREQ(CQDPatchesUpdateDBServer::getCacheStatusStr(2), "Unknown");
    EXPECT_STREQ(CQDPatchesUpdateDBServer::getCacheStatusStr(-1), "Unknown");

    UpdatePatches::RemClientInfo low, high;
    // 3 and 12 tell a numeric order from a textual one, where "12" would come before "3".
    low.SetInt(UpdatePatches::RemClientInfo::kClientId, 3);
    high.SetInt(UpdatePatches::RemClientInfo::kClientId, 12);
    CQDPatchesUpdateDBServer::tRemClientInfoLess less;
    EXPECT_TRUE(less(low, high));
    EXPECT_FALSE(less(high, low));
    // An element must not be less than itself, as ordered containers require of their comparison.
    EXPECT_FALSE(less(low, low));
}

TEST_P(ServerObjectTest, NewDownloadIsDecidedOncePerProcess) {
    // This first call makes the decision: false, as no switch is set. It is kept, so the "1" set
    // next shows only after the decision is forgotten, and the later "0" is ignored in the same
    // way.
    EXPECT_FALSE(IsNewDownloadUsed()) << "a missing switch is the old model";
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "1");
    EXPECT_FALSE(IsNewDownloadUsed()) << "kept for the process";
    upd::server::ForgetNewDownloadDecision();
    EXPECT_TRUE(IsNewDownloadUsed());
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "0");
    EXPECT_TRUE(IsNewDownloadUsed());
    EXPECT_TRUE(m_log.Contains("Use New Download key is set to [true]"));

    upd::server::ForgetNewDownloadDecision();
    QDGlobalParam::set(QDGlobalParam::kUseNewDownload, "yes please");
    EXPECT_FALSE(IsNewDownloadUsed()) << "an unreadable switch is the old model";
    EXPECT_TRUE(m_log.Contains("Cannot determine if new download is used, default to false"));
}

TEST_P(ServerObjectTest, CheckUpdateFlagReadsUpdateFlags) {
    EXPECT_FALSE(CheckUpdateFlag("nPerformOptimalSyncup")) << "not configured";
    EXPECT_FALSE(CheckUpdateFlag(nullptr));
    QDPlatformInfo::setNumber("UpdateFlags", "nPerformOptimalSyncup", 0);
    EXPECT_FALSE(CheckUpdateFlag("nPerformOptimalSyncup"));
    // 3 rather than 1, to show that the flag is on for a non-zero number other than 1.
    QDPlatformInfo::setNumber("UpdateFlags", "nPerformOptimalSyncup", 3);
    EXPECT_TRUE(CheckUpdateFlag("nPerformOptimalSyncup"));
    QDPlatformInfo::setString("UpdateFlags", "nAllowReducedUpdates", "many");
    EXPECT_FALSE(CheckUpdateFlag("nAllowReducedUpdates")) << "unreadable counts as 0";
}

TEST_P(ServerObjectTest, HavrelCacheDirFromTheGlobalParameters) {
    std::string dir = "untouched";
    // Without the patch directory parameter the call reports failure; once it is set, the
    // directory replaces the text already in the string.
    EXPECT_FALSE(GetHavrelCacheDir(dir, nullptr));
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, "/srv/SoftwareCache");
    EXPECT_TRUE(GetHavrelCacheDir(dir, nullptr));
    EXPECT_EQ(dir, "/srv/SoftwareCache");
}

// The server's mapping and appliance members answer on the server's own log, with its job id.
TEST_P(ServerObjectTest, BinarySetAndApplianceMembersAnswerOnTheServersLog) {
    SeedFixture();  // client 6 among others
    // One row gives both answers for binary set 77: the old lookup yields UpdateOSID 5, the
    // current one NewUpdateOSID 16.
    Exec("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (77, 5, 16)");
    CQDPatchesUpdateDBServer server(nullptr, 4711, nullptr);
    // Drops what was logged so far, so the log checks below see only the output of the calls that
    // follow.
    m_log.Clear();
    int osId = 0;
    bool isUnix = false;
    server.GetOldOsIdFromBSId(77, osId, isUnix);
    EXPECT_EQ(osId, 5);
    EXPECT_TRUE(isUnix);
    server.GetOsIdFromBSId(77, osId, isUnix);
    EXPECT_EQ(osId, 16);
    for (int clientOsId : {0, 3}) {
        // Both outputs are reset in each round; otherwise the 16 and true of an earlier call could
        // pass for this one's result.
        osId = 0;
        isUnix = false;
        server.GetOsIdFromSimOrBSId(clientOsId, osId, 77, isUnix, clientOsId + 1);
        EXPECT_EQ(osId, 16);
        EXPECT_TRUE(isUnix);
    }
    EXPECT_TRUE(m_log.Contains("OS Id for BSID (77) is (5)"));
    EXPECT_TRUE(m_log.Contains("OS id for BSID 77 is (16)"));

    // MainOSType decides the split below: the row with 0 is listed as UNIX, the one with 2 as
    // Windows.
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES "
        "(6, 'rhel-8.6', 0), (6, 'Windows Server 2019', 2)");
    UpdatePatches::QDApplianceOSInfoList all;
    // The return value is a status, 0 here, and not the number of entries; those are counted in
    // the list.
    EXPECT_EQ(server.GetQDApplianceOSListFromDB(6, all), 0);
    EXPECT_EQ(all.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList)->size(), 2u);
    UpdatePatches::QDApplianceOSInfoList split;
    FullVersion version;
    EXPECT_EQ(server.GetQDApplainceUnixOSListFromDB(6, split, version), 0);
    // Fills the same list as the UNIX call before it, so it has to append: one UNIX and one
    // Windows entry make 2, where a call that cleared the list first would leave 1.
    EXPECT_EQ(server.GetQDApplainceWindowsOSListFromDB(6, split), 0);
    EXPECT_EQ(split.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList)->size(), 2u);
    EXPECT_TRUE(m_log.Contains("Adding UNIX appliance OS [rhel-8.6] to the list"));
    EXPECT_TRUE(m_log.Contains("Adding Windows appliance OS [Windows Server 2019] to the list"));
}

}  // namespace
