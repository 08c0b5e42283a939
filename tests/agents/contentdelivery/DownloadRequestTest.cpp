// The content-delivery download request against upd-peer serve over real TLS, on both engines:
// install media of the sample generator in the central cache's service-pack folder, the central
// cache valid for WinX64 only, and a remote cache configured for WinX64 and linux-x8664. The
// request the peer received is read with Python's XML parser, the cache's row with sqlite3 or
// psql.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tests/agents/contentdelivery/ContentDeliveryTestSupport.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace cdntest {
namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using MissingMedia = std::map<std::string, std::set<std::string>>;

constexpr int kCacheRow = 2;  // the fixture's remote cache: agent row 2, client 6, release 16
constexpr int kCacheClient = 6;
constexpr int kWinX64 = 3;
constexpr int kLinuxX8664 = 16;
const char* const kCacheOpTag = "0x17A9F8BB";

class DownloadRequestTest : public ContentDeliveryTest {
  protected:
    void SetUp() override {
        ContentDeliveryTest::SetUp();
        if (HasFatalFailure())
            return;
        QDPackageCache::clearCachedXML(true, true);
        Exec(
            "INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (16, 9, "
            "16)");
        // The central cache holds SP24 (transaction 100, revision 7), valid for WinX64 only.
        Exec(
            "INSERT INTO PatchSPVersion (id, ReleaseId, SPMajor, SPMinor, TransactionId, "
            "Revision, UPNumber, UPTransactionId, FriendlyName, OSId) VALUES (40, 16, 24, 0, 100, "
            "7, 0, 0, 'SP24', 0)");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, IsSPValid, "
            "SPVersionId) VALUES (2, 16, 3, '24', 1, 40)");
        m_patchDir = home().str() + "/SoftwareCache";
        samplemedia::SampleMediaManifest manifest;
        std::string error;
        ASSERT_TRUE(samplemedia::WriteSampleMedia(m_patchDir + "/QDMedia/11.0.0/SP24_100_R7", {},
                                                  manifest, error))
            << error;
        // All packages of WinX64, the listed ones of linux-x8664.
        PatchUAContentConfigs configs;
        configs.AppendObject(PatchUAContentConfigs::kConfigs, Content(kWinX64, 1, ""));
        configs.AppendObject(PatchUAContentConfigs::kConfigs, Content(kLinuxX8664, 3, "1,702,"));
        ASSERT_TRUE(setPatchUAContent(configs, 1));
        StoreDownloadConfig("HTTPS");
        Exec("UPDATE PatchUpdateAgentInfo SET PackageStatus = 1, InSyncWithHV = 1 WHERE id = 2");
    }
    void TearDown() override {
        QDPackageCache::clearCachedXML(true, true);
        ContentDeliveryTest::TearDown();
    }

    static PatchUAContentConfig Content(int osId, int kind, const std::string& packages) {
        PatchUAContentConfig entry;
        entry.SetInt(PatchUAContentConfig::kUAClientId, kCacheClient);
        entry.SetInt(PatchUAContentConfig::kRelId, 16);
        entry.SetInt(PatchUAContentConfig::kOsId, osId);
        entry.SetInt(PatchUAContentConfig::kSyncPackages, kind);
        if (!packages.empty())
            entry.SetString(PatchUAContentConfig::kPkgList, packages);
        return entry;
    }
    void StoreDownloadConfig(const std::string& protocol) {
        Exec("DELETE FROM PatchDownloadConfig");
        Exec(
            "INSERT INTO PatchDownloadConfig (id, DownloadProtocol, HVCacheDirectory, FTPSite, "
            "FTPUsername, FTPPassword, FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, "
            "DownloadDelayDays, TrelloxID, modified) VALUES (1, ?, '/srv/hvcache', "
            "'ftp.example.com', 'ftpuser', '', 1, 'downloads.example.com', 1, "
            "'https://config.example.com/patches', 0, ?, 0)",
            {DBValue::Text(protocol), DBValue::Int(kTrelloxId)});
    }
    // The peer plays the central server's client library, which the requests reach (its
    // certificate names it peer-01).
    void StartCentral(const std::string& downloadScript) {
        StartPeer(downloadScript);
        PointCentralAt(m_peer->Host());
    }
    void PointCentralAt(const std::string& mangled) {
        const std::string port = mangled.substr(mangled.rfind('*') + 1);
        Exec(
            "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
            "WHERE id = 2",
            {DBValue::Int(std::stoi(port))});
    }

    static _SPVersion SP() {
        _SPVersion sp(24, 0, 100, 7);
        sp.setReleaseVersion(11);
        return sp;
    }
    std::unique_ptr<QDUpdateAgent> Agent() {
        GetPatchUpdateAgentInfo cursor(nullptr);
        cursor.setValues(kCacheRow, 0);
        int counter = 0;
        if (getNextRow(&cursor, &counter, -1, 0) != platform::db::DB_SUCCESS)
            return nullptr;
        auto agent = std::make_unique<QDUpdateAgent>(2, 77, "hv.example.com", cursor.getDataPtr(),
                                                     m_patchDir);
        agent->SetProp();
        return agent;
    }
    SyncupUA Item(SyncUpCallerType caller, UAStatus* status) {
        SyncupUA item;
        auto prop = std::make_shared<CacheProp>();
        prop->m_cachePath = m_patchDir;
        prop->m_flag = true;
        item.hvCacheProp = prop;
        item.jobId = 77;
        item.callerType = caller;
        item.hvVersion = FullVersion(SP());
        item.uaStatus = status;
        return item;
    }
    static UAStatus Sides() {
        UAStatus status;
        status.clientId = kCacheClient;
        for (int osId : {kWinX64, kLinuxX8664}) {
            UASideStatus side;
            side.releaseId = 16;
            side.osId = osId;
            side.version = FullVersion(SP());
            status.sideStatuses.push_back(side);
        }
        return status;
    }

    // Python's answers about the download request the peer received (its XML as `root`, its
    // download parameters at path P), one line per expression.
    std::string AskRequest(const std::vector<std::string>& expressions) {
        std::string code =
            "import sys, xml.etree.ElementTree as E\n"
            "root = E.fromstring(open(sys.argv[1], 'rb').read())\n"
            "P = 'akamaiDownloadParams/AkamaiDownloadParams'\n";
        for (const std::string& e : expressions) code += "print(" + e + ")\n";
        testsupport::WriteFile(Dir() / "request.xml", m_peer->Received(kCacheOpTag).back());
        auto r = testsupport::RunCommand({"python3", "-c", code, (Dir() / "request.xml").string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::string out = r.output;
        out.erase(out.find_last_not_of(" \n") + 1);
        return out;
    }
    std::string Row() {
        return Cli("SELECT PackageStatus, InSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2");
    }

    std::string m_patchDir;
};

// The OS ids of the entries of a FilesForRel list (an element's children), "rel:os,os;...".
const char* const kOSesOf =
    "';'.join(str(r.get('relId')) + ':' + ','.join(o.get('osId') for o in r.iter('FilesForOS')) "
    "for r in {})";

std::string OSesOf(const std::string& list) {
    std::string text = kOSesOf;
    return text.replace(text.find("{}"), 2, list);
}

TEST_P(DownloadRequestTest, AcceptedRequestSendsWhatToHoldAndWhatToFetch) {
    StartCentral("download accept\n");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    UAStatus status = Sides();
    SyncupUA item = Item(SyncUpCaller_Own, &status);
    MissingMedia missing;
    EXPECT_TRUE(agent->SendAkamaiSyncRequest(&item, missing)) << m_peer->Output();

    ASSERT_EQ(m_peer->Received(kCacheOpTag).size(), 1u) << m_peer->Output();
    // The cache holds every configured side (sol-sparc for the upgrade of older clients); it
    // fetches only the one the central cache can serve.
    EXPECT_EQ(AskRequest({"root.get('opCode'), root.get('additionalMedia')",
                          OSesOf("root.findall('filesForRel/FilesForRel')"),
                          "root.find('filesForRel/FilesForRel').get('spFolderName')",
                          OSesOf("root.find(P).findall('filesForRel/FilesForRel')"),
                          "' '.join(root.find(P).get(k) for k in ('downloadSource', 'useToken', "
                          "'pushInstall', 'hotfixSource'))"}),
              "12 1\n16:3,16,22\nSP24_100_R7\n16:3\n"
              "https://downloads.example.com 1 0 https://config.example.com/patches");
    // Sides the central cache cannot serve, unless their OS syncs all packages.
    EXPECT_EQ(missing,
              (MissingMedia{{"SP24", {GetOSNameFromId(kLinuxX8664), GetOSNameFromId(22)}}}));
    EXPECT_EQ(status.sideStatuses[0].status, UASyncStatus_Running);
    EXPECT_EQ(status.sideStatuses[1].status, UASyncStatus_Failed);
    EXPECT_EQ(Row(), "0|2");
    EXPECT_TRUE(m_log.Contains("Cache operation AkamaiDownload sent successfully to client"));
    EXPECT_EQ(agent->GetServer(), nullptr);
}

// A central cache that can serve no side (it holds no service pack, so no upgrade side either):
// nothing to fetch, yet the cache is still told what to hold, since the request carries the
// central cache's additional media. An OS that syncs all packages is not reported as missing
// media; one syncing a package list is.
TEST_P(DownloadRequestTest, NothingServedFetchesNothingButHoldsTheRelease) {
    Exec("DELETE FROM PatchMultiCache");
    StartCentral("download accept\n");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    UAStatus status = Sides();
    SyncupUA item = Item(SyncUpCaller_Own, &status);
    MissingMedia missing;
    EXPECT_TRUE(agent->SendAkamaiSyncRequest(&item, missing)) << m_peer->Output();
    EXPECT_EQ(AskRequest({OSesOf("root.findall('filesForRel/FilesForRel')"),
                          "len(root.find(P).findall('filesForRel/FilesForRel'))"}),
              "16:3,16\n0");
    // WinX64 syncs all packages: logged as invalid, not reported as missing.
    EXPECT_EQ(missing, (MissingMedia{{"SP24", {GetOSNameFromId(kLinuxX8664)}}}));
    EXPECT_EQ(m_log.Count("is invalid on HV, skipping syncup for the side for client [6]."), 2u);
    EXPECT_EQ(status.sideStatuses[0].status, UASyncStatus_Failed);
    EXPECT_EQ(status.sideStatuses[1].status, UASyncStatus_Failed);
}

TEST_P(DownloadRequestTest, RefusedRequestLeavesTheCacheOutOfStep) {
    StartCentral("download refuse 7 \"no room for the media\"\n");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    SyncupUA item = Item(SyncUpCaller_Own, nullptr);
    MissingMedia missing;
    EXPECT_FALSE(agent->SendAkamaiSyncRequest(&item, missing));
    EXPECT_EQ(Row(), "0|2");
    EXPECT_TRUE(
        m_log.Contains("Error occurred during cache operation AkamaiDownload for client "
                       "[cache6]. Error code: [7]. Error: [no room for the media]"));
}

// A push install asks only for the sides it names: without side statuses nothing is fetched, but
// the cache is still told what to hold.
TEST_P(DownloadRequestTest, PushInstallWithoutSidesFetchesNothing) {
    StartCentral("download accept\n");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    SyncupUA item = Item(SyncUpCaller_PushInstall, nullptr);
    MissingMedia missing;
    EXPECT_TRUE(agent->SendAkamaiSyncRequest(&item, missing));
    EXPECT_EQ(AskRequest({OSesOf("root.findall('filesForRel/FilesForRel')"),
                          "len(root.find(P).findall('filesForRel/FilesForRel')), "
                          "root.find(P).get('pushInstall')"}),
              "16:3,16,22\n0 1");
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(m_log.Count("is not required for push update, skipping syncup."), 3u);
}

// Without an HTTP or HTTPS source nothing is sent and the row stays: the driver syncs classically.
TEST_P(DownloadRequestTest, NoUsableSourceSendsNothing) {
    StoreDownloadConfig("FTP");
    StartCentral("download accept\n");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    SyncupUA item = Item(SyncUpCaller_Own, nullptr);
    MissingMedia missing;
    EXPECT_FALSE(agent->SendAkamaiSyncRequest(&item, missing));
    EXPECT_TRUE(m_peer->Received(kCacheOpTag).empty());
    EXPECT_EQ(Row(), "1|1");
    EXPECT_EQ(agent->GetServer(), nullptr);
}

// A central server that cannot be reached: false, the row marked out of step all the same.
TEST_P(DownloadRequestTest, FailedExchange) {
    fs::create_directories(Dir());
    PointCentralAt("127.0.0.1*peer-01*1");
    auto agent = Agent();
    ASSERT_TRUE(agent);
    SyncupUA item = Item(SyncUpCaller_Own, nullptr);
    MissingMedia missing;
    EXPECT_FALSE(agent->SendAkamaiSyncRequest(&item, missing));
    EXPECT_EQ(Row(), "0|2");
    EXPECT_TRUE(m_log.Contains("Cache operation AkamaiDownload failed for client [cache6]"));
}

UPD_DB_ENGINES(DownloadRequestTest);

}  // namespace
}  // namespace cdntest
