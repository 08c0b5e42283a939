// The older-release sync-up of a remote cache against upd-peer serve playing an older-release
// remote cache over real TLS, on each database engine: central and remote caches written by the
// sample generator, the peer serving the remote one below the folder that receives its pushes, so
// that copied updates land in the cache it lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/syncup/SWAgentCacheContents.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/server/remote/RemotePeerFixture.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCacheRow = 2;  // the fixture's remote cache: agent row 2, client 6
constexpr const char* kCachePath = "/cache6";
// The loose updates and service-pack updates the generator names for OS 12 ("darwin").
const std::string kUnixFolder = "QDUpdates/9.0.0/Unix";
const std::string kLoose = kUnixFolder + "/Updates/darwin/";
const std::string kSPUpdates = kUnixFolder + "/ServicePacks/SP3/Updates/darwin/";
// The space check's answers: status, then the available space in KB.
constexpr const char* kEnoughSpace = "hex:000000000000000000100000";
constexpr const char* kNoSpace = "hex:000000010000000000000010";

class OlderReleaseSyncupTest : public agenttest::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::copy(remotetest::CertificateStore() / "certs", home().path() / "certs",
                 fs::copy_options::recursive);
        fs::create_directories(home().path() / "Log Files");
        QDPI_Focus::setFocus("hv");
        fs::create_directories(Work());
        // An older-release cache (client 6) serving an older-release client (client 5, OS 12).
        Exec("UPDATE APP_Client SET releaseId = 14 WHERE id IN (5, 6)");
        Exec("UPDATE PatchUpdateAgentInfo SET cachePath = ?, autoSyncWithHV = 0 WHERE id = 2",
             {platform::db::DBValue::Text(Remote().string())});
    }
    void TearDown() override {
        // A failed case shows what the sync-up logged.
        if (HasFailure())
            for (const std::string& line : m_log.Lines()) std::cerr << line << "\n";
        if (HasFailure() && m_peer)
            std::cerr << m_peer->Output();
        if (m_peer)
            m_peer->Stop(SIGKILL);
        QDPI_Focus::setFocus(nullptr);
        CatalogueTest::TearDown();
    }

    fs::path Work() const { return home().path() / "work"; }
    fs::path Central() const { return Work() / "central"; }
    fs::path Pushed() const { return Work() / "pushed"; }
    fs::path Remote() const { return Pushed() / "cache6"; }
    fs::path Record() const { return Work() / "received"; }

    // Central: SP3 with updates 1000 and 1001, loose updates 1002 and 1003. The remote cache is
    // written with `looseUpdates` and `spUpdates` of its own.
    void MakeCaches(int looseUpdates, int spUpdates) {
        auto sample = [](const fs::path& root, int loose, int sp) {
            return std::vector<std::string>{UPD_SAMPLECACHE_BIN,
                                            "--root",
                                            root.string(),
                                            "--kind",
                                            "14",
                                            "--os",
                                            "12",
                                            "--sp",
                                            "3",
                                            "--updates",
                                            std::to_string(loose),
                                            "--sp-updates",
                                            std::to_string(sp),
                                            "--files",
                                            "1",
                                            "--file-size",
                                            "16"};
        };
        for (const auto& r : testsupport::RunCommands(
                 {sample(Central(), 2, 2), sample(Remote(), looseUpdates, spUpdates)}))
            ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // The peer as the remote cache of Remote(), answering the space check with `space`; client 6
    // points at it.
    void StartRemoteCache(const std::string& space, bool serveCache = true,
                          const std::string& extraRules = "") {
        const fs::path portFile = Work() / "peer.port";
        fs::remove(portFile);  // an earlier peer's port must not be taken for this one's
        const fs::path script = Work() / "peer.txt";
        testsupport::WriteFile(
            script, extraRules + "on xdr 0x3C000009 reply xdr 0x3C00000A " + space + "\n");
        fs::create_directories(Remote());
        std::vector<std::string> args{
            UPD_PEER_BIN,  "serve",
            "--certs",     (home().path() / "certs" / "clients" / "peer-01").string(),
            "--root",      Pushed().string(),
            "--script",    script.string(),
            "--port-file", portFile.string(),
            "--record",    Record().string()};
        if (serveCache)
            args.insert(args.end(), {"--cache-root", Remote().string(), "--cache-home",
                                     (Work() / "remote-home").string()});
        m_peer = std::make_unique<testsupport::ChildProcess>(args);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(portFile).empty(); }))
            << m_peer->Output();
        std::string port = testsupport::ReadFile(portFile);
        port.erase(port.find_last_not_of(" \n") + 1);
        // The cache's host name carries the port and the name its certificate gives.
        m_remoteHost = "127.0.0.1*peer-01*" + port;
        Exec("UPDATE APP_Client SET net_hostname = ? WHERE id = 6",
             {platform::db::DBValue::Text(m_remoteHost)});
    }

    std::unique_ptr<QDUpdateAgent> Agent(bool autoSync) {
        Exec("UPDATE PatchUpdateAgentInfo SET autoSyncWithHV = ? WHERE id = 2",
             {platform::db::DBValue::Int(autoSync ? 1 : 0)});
        auto agent = agenttest::AgentOfRow(kCacheRow);
        EXPECT_TRUE(agent);
        if (agent)
            agent->SetProp();
        return agent;
    }

    // Runs the sync-up against the central cache as the central server lists it.
    bool Sync(QDUpdateAgent& agent) {
        CacheProp central;
        central.m_cachePath = Central().string();
        UpdatesAtCache listing;
        QDUpdateCache(0, false).GetAllUpadtesFromCache(central, &listing, false);
        return agent.PerformUpdateSyncup(&central, &listing);
    }

    int RequestsOfType(const std::string& type) const {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Record(), ec))
            count += entry.path().filename().string().find("-XDR-" + type) != std::string::npos;
        return count;
    }
    std::string MultiCacheRows() {
        return CliQuery(
            "SELECT ReleaseId, OSId, IsSPValid, COALESCE(HighestSP, '') FROM PatchMultiCache "
            "WHERE ClientId = 6 AND ReleaseId = 14 ORDER BY OSId");
    }
    std::string Output() const { return m_peer ? m_peer->Output() : ""; }

    std::unique_ptr<testsupport::ChildProcess> m_peer;
    std::string m_remoteHost;
    platform::log::LogCapture m_log{10};
};

// Automatic sync with true sync-up: the missing loose update is copied into the remote cache,
// the extra one deleted, and the service pack whose content differs re-copied whole.
TEST_P(OlderReleaseSyncupTest, AutomaticSyncCopiesMissingAndDeletesExtraUpdates) {
    // Remote: SP3 with 1000, 1001 and an extra 1002; loose 1003 and an extra 1004.
    MakeCaches(2, 3);
    StartRemoteCache(kEnoughSpace);
    ASSERT_TRUE(fs::exists(Remote() / kSPUpdates / "dwn_9.0.0B84-SP3_1002"));
    auto agent = Agent(true);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(Sync(*agent)) << Output();
    EXPECT_EQ(agent->GetUACurrentBaseline(), 1);
    EXPECT_TRUE(m_log.Contains("SP number same with different content. Delete and copy entire SP"));
    EXPECT_TRUE(m_log.Contains("True Sync is enabled. Deleting extra updates from remotecache"));
    EXPECT_TRUE(m_log.Contains("Update Syncup successful for software cache"));
    // The remote cache now holds exactly the central cache's updates.
    for (const char* name : {"dwn_9.0.0B84-SP3_1000", "dwn_9.0.0B84-SP3_1001"})
        EXPECT_TRUE(fs::exists(Remote() / kSPUpdates / name / "Config")) << name;
    for (const char* name : {"dwn_9.0.0B84_1002", "dwn_9.0.0B84_1003"})
        EXPECT_TRUE(fs::exists(Remote() / kLoose / name / "Config")) << name;
    EXPECT_FALSE(fs::exists(Remote() / kSPUpdates / "dwn_9.0.0B84-SP3_1002"));
    EXPECT_FALSE(fs::exists(Remote() / kLoose / "dwn_9.0.0B84_1004"));
    // Contents read, extras deleted, INI records, contents again, service packs checked.
    EXPECT_EQ(RequestsOfType("0x3C000010"), 4) << Output();
    EXPECT_EQ(RequestsOfType("0x3C000009"), 1);
    // The cache's rows: OS 12 at SP3, complete.
    EXPECT_EQ(CliQuery("SELECT IsSPValid FROM PatchMultiCache WHERE ClientId = 6 AND ReleaseId = "
                       "14 AND OSId = 12"),
              "1\n");
    EXPECT_EQ(CliQuery("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), "0\n");
}

// Equal caches: nothing is copied or deleted, the status says match, and the remote cache still
// checks its service packs.
TEST_P(OlderReleaseSyncupTest, EqualCachesOnlyCheckTheServicePacks) {
    MakeCaches(2, 2);
    StartRemoteCache(kEnoughSpace);
    auto agent = Agent(true);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(Sync(*agent)) << Output();
    EXPECT_EQ(agent->GetUACurrentBaseline(), 1);
    EXPECT_TRUE(m_log.Contains("\tNo Updates to copy to remote cache..."));
    EXPECT_TRUE(m_log.Contains("No Updates to delete from remote cache..."));
    EXPECT_FALSE(m_log.Contains("Remote Cache Info after syncup changes"));
    // Contents read once, then the service-pack check; no space check, no copy.
    EXPECT_EQ(RequestsOfType("0x3C000010"), 2) << Output();
    EXPECT_EQ(RequestsOfType("0x3C000009"), 0);
    EXPECT_EQ(CliQuery("SELECT IsSPValid FROM PatchMultiCache WHERE ClientId = 6 AND ReleaseId = "
                       "14 AND OSId = 12"),
              "1\n");
}

// The remote cache takes the names of a request as folder names below itself: a name that
// leads out of the cache is refused, whatever the operation.
TEST_P(OlderReleaseSyncupTest, NamesLeadingOutOfTheRemoteCacheAreRefused) {
    MakeCaches(2, 2);
    StartRemoteCache(kEnoughSpace);
    std::string hostName;
    ASSERT_EQ(QDPI_Havrel::getHavrelHostName(hostName), 1);
    CQDPatchesUpdateDBServer server(hostName.c_str(), 1, m_remoteHost.c_str(), 4, nullptr, 0, 0,
                                    false);
    CacheProp prop;
    prop.m_cachePath = kCachePath;
    const int row = GetIndexForRelId(14);
    ASSERT_GE(row, 0);
    for (const char* name : {"../../../central/QDUpdates", "..", "a/b"}) {
        for (int op : {2, 3}) {
            SCOPED_TRACE(std::string(name) + " op " + std::to_string(op));
            UpdatesAtCache listing;
            QDUpdateCache(0, false).InitCacheInfo(&listing);
            listing.m_updatesForVersion[row].m_releaseId = 14;
            listing.m_updatesForVersion[row].m_updatesForOS[12].m_osId = 12;
            listing.m_updatesForVersion[row].m_updatesForOS[12].m_additionalUpdates = {name};
            EXPECT_FALSE(server.ManageRemoteCache(&prop, &listing, op));
        }
    }
    EXPECT_TRUE(m_log.Contains("the request names an update that is not a folder name"));
    EXPECT_TRUE(fs::exists(Central() / kLoose / "dwn_9.0.0B84_1002" / "Config"));
}

// Without automatic sync nothing is copied or deleted: the status says below, and the rows
// describe the remote cache as it is.
TEST_P(OlderReleaseSyncupTest, WithoutAutomaticSyncAMissingUpdateIsOnlyListed) {
    MakeCaches(1, 2);  // loose 1003 missing
    StartRemoteCache(kEnoughSpace);
    auto agent = Agent(false);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(Sync(*agent)) << Output();
    EXPECT_EQ(agent->GetUACurrentBaseline(), 2);
    EXPECT_TRUE(m_log.Contains("missing updates in client cache :"));
    EXPECT_FALSE(fs::exists(Remote() / kLoose / "dwn_9.0.0B84_1003"));
    EXPECT_EQ(RequestsOfType("0x3C000010"), 1);
    EXPECT_EQ(RequestsOfType("0x3C000009"), 0);
    // The row keeps the numbers of the loose updates the remote cache holds.
    const std::string rows = CliQuery(
        "SELECT OSId, HighestSP, AddUpdates FROM PatchMultiCache WHERE ClientId = 6 AND "
        "ReleaseId = 14 AND OSId = 12");
    EXPECT_NE(rows.find("1002"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("1003"), std::string::npos) << rows;
}

// True sync-up turned off: an extra update that nothing obsoletes stays, and the status says
// above.
TEST_P(OlderReleaseSyncupTest, WithTrueSyncUpOffAnExtraUpdateStays) {
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nDisableTrueSyncUp", 1), 1);
    MakeCaches(3, 2);  // loose 1004 extra
    StartRemoteCache(kEnoughSpace);
    auto agent = Agent(true);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(Sync(*agent)) << Output();
    EXPECT_TRUE(m_log.Contains("True Sync Up: false"));
    EXPECT_TRUE(m_log.Contains("No Updates to delete from remote cache..."));
    EXPECT_EQ(agent->GetUACurrentBaseline(), 4);
    EXPECT_TRUE(fs::exists(Remote() / kLoose / "dwn_9.0.0B84_1004"));
}

// Not enough space on the remote cache: nothing is copied and the sync-up fails.
TEST_P(OlderReleaseSyncupTest, LowSpaceEndsTheSyncUpBeforeTheCopy) {
    MakeCaches(1, 2);
    StartRemoteCache(kNoSpace);
    auto agent = Agent(true);
    ASSERT_TRUE(agent);
    EXPECT_FALSE(Sync(*agent));
    EXPECT_TRUE(
        m_log.Contains("Low cache space on UpdateAgent,cannot copy updates to remote cache"));
    EXPECT_FALSE(fs::exists(Remote() / kLoose / "dwn_9.0.0B84_1003"));
    EXPECT_EQ(agent->GetServer(), nullptr);
}

// A folder the central cache lacks is skipped; the next folder's copy carries only its own
// names.
TEST_P(OlderReleaseSyncupTest, CopySkipsAFolderMissingOnTheCentralCache) {
    MakeCaches(1, 2);
    StartRemoteCache(kEnoughSpace);
    auto agent = Agent(true);
    ASSERT_TRUE(agent);
    UpdatesAtCache listing;
    QDUpdateCache(0, false).InitCacheInfo(&listing);
    UpdatesForVersion& release = listing.m_updatesForVersion[GetIndexForRelId(14)];
    release.m_releaseId = 14;
    release.m_updatesForOS[3].m_osId = 3;  // no Windows folder in the central cache
    release.m_updatesForOS[3].m_additionalUpdates = {"winx64_9.0.0B84_1002"};
    release.m_updatesForOS[12].m_osId = 12;
    release.m_updatesForOS[12].m_additionalUpdates = {"dwn_9.0.0B84_1003"};
    CacheProp central;
    central.m_cachePath = Central().string() + "/";
    EXPECT_TRUE(agent->CopyToRemoteCache(&central, &listing)) << Output();
    EXPECT_TRUE(m_log.Contains("doesn't exists. Skipping it.."));
    EXPECT_TRUE(fs::exists(Remote() / kLoose / "dwn_9.0.0B84_1003" / "Config"));
    // Only that update travelled: the remote cache's own others are as they were.
    std::size_t stored = 0;
    for (std::size_t at = Output().find("stored file"); at != std::string::npos;
         at = Output().find("stored file", at + 1))
        ++stored;
    EXPECT_EQ(stored, 2u) << Output();  // its binary and its INI file
    EXPECT_EQ(agent->GetServer(), nullptr);
}

// The exported reader lists what the remote cache holds; an agent row without a cache path
// sends nothing.
TEST_P(OlderReleaseSyncupTest, ExportedReaderListsTheRemoteCache) {
    MakeCaches(1, 2);
    StartRemoteCache(kEnoughSpace);
    UpdatesAtCache listing;
    ASSERT_TRUE(GetSWAgentCacheContents(kCacheRow, listing)) << Output();
    const int row = GetIndexForRelId(14);
    ASSERT_GE(row, 0);
    const UpdatesForOS& darwin = listing.m_updatesForVersion[row].m_updatesForOS[12];
    EXPECT_EQ(darwin.m_spVersion.getMajorNum(), 3);
    EXPECT_EQ(darwin.m_spUpdates,
              (std::vector<std::string>{"dwn_9.0.0B84-SP3_1000", "dwn_9.0.0B84-SP3_1001"}));
    EXPECT_EQ(darwin.m_additionalUpdates, std::vector<std::string>{"dwn_9.0.0B84_1002"});

    Exec("UPDATE PatchUpdateAgentInfo SET cachePath = '' WHERE id = 2");
    EXPECT_FALSE(GetSWAgentCacheContents(kCacheRow, listing));
    EXPECT_TRUE(m_log.Contains("Cache path cannot be empty for this operation"));
    EXPECT_EQ(RequestsOfType("0x3C000010"), 1);
}

// A remote cache that refuses the request, or answers with bytes that are no reply, fails the
// request with a logged reason.
TEST_P(OlderReleaseSyncupTest, RefusedAndBrokenRepliesFail) {
    const auto refused = remotetest::PythonXdr(
        {"p.pack_int(1); t(p, b'cache folder is locked')\n"
         "for r in range(3):\n"
         "    p.pack_int(0)\n"
         "    for o in range(14):\n"
         "        p.pack_int(o); t(p, None); p.pack_int(0); p.pack_uint(0); p.pack_uint(0); "
         "p.pack_uint(0)\n"
         "    p.pack_uint(0)"});
    testsupport::WriteFile(Work() / "refused.bin", refused[0]);
    StartRemoteCache(kEnoughSpace, false, "on xdr 0x3C000010 reply xdr 0x3C000011 @refused.bin\n");
    auto agent = Agent(false);
    ASSERT_TRUE(agent);
    CacheProp prop;
    prop.m_cachePath = kCachePath;
    UpdatesAtCache listing;
    EXPECT_FALSE(agent->PerformUpdateSyncup(&prop, &listing));
    EXPECT_TRUE(m_log.Contains("cache folder is locked"));
    EXPECT_TRUE(m_log.Contains("Remote cache operation [0] on [" + Remote().string() + "] failed"));

    m_peer->Stop(SIGKILL);
    StartRemoteCache(kEnoughSpace, false, "on xdr 0x3C000010 reply xdr 0x3C000011 hex:0000\n");
    auto second = Agent(false);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->PerformUpdateSyncup(&prop, &listing));
    EXPECT_EQ(second->GetServer(), nullptr);
}

UPD_DB_ENGINES(OlderReleaseSyncupTest);

}  // namespace
