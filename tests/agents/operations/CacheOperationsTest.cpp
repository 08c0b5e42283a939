// The software-cache operations against upd-peer serve playing the remote cache of client 6 over
// real TLS, on both engines: a test of the cache folder and of another location, a delete of one
// feature release (the folder gone, checked with find; the multi-cache rows gone, checked with the
// engine's client), and the central server's judgement of a reply of another kind, of an unknown
// status and of a failed delete (nothing recorded, the folder intact), and a sync (the peer also
// playing the central server's client). The request's fields are read by Python from the XML the
// peer received.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/password/QDPassword.h"
#include "platform/version/FullVersion.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/cache/CacheOpcode.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/JobEventIds.h"
#include "src/shared/records/SWCacheOperation.h"
#include "tests/agents/CacheRequestFixture.h"

namespace agenttest {
namespace {

namespace ev = upd::events;
using testsupport::RunCommand;

constexpr const char* kSideFolder = "QDMedia/11.0.0/SP9_9465_R1";

class CacheOperationsTest : public CacheRequestTest {
  protected:
    void SetUp() override {
        CacheRequestTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (6, 16, 3, '9', '', 1, 0), (6, 16, 22, '9', '', 1, "
            "0), (6, 15, 3, 'SP24', '', 1, 0)");
        // The central server (the managed domain's client 2) runs the service pack of the
        // generated caches; its installation folder holds the lock files.
        ASSERT_TRUE(QDPlatformInfo::setNumber("Base", "nTrelloxId", 2u));
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', ?)",
            {platform::db::DBValue::Text(LockRoot().parent_path().parent_path().string())});
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState, SPText) VALUES (2, 1, 16, 9, 0, "
            "'Base', 1, 1, 'SP9_9465_R1')");
    }
    fs::path LockRoot() const { return home().path() / "hv" / "Deployment" / "SwCacheLocks"; }
    // The lock files below the lock root.
    std::string Locks() {
        std::error_code ec;
        fs::create_directories(LockRoot(), ec);
        return RunCommand({"find", LockRoot().string(), "-name", "*.lock"}).output;
    }
    // The peer as client 6's remote cache, answering software-cache operations in `mode`.
    void StartCache(const std::string& mode) {
        const fs::path portFile = Work() / "peer.port";
        fs::remove(portFile);
        m_peer = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs",
            (home().path() / "certs" / "clients" / "peer-01").string(), "--root",
            (Work() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (Work() / "remote-home").string(), "--port-file", portFile.string(), "--record",
            Record().string(), "--cache-operations", mode});
        ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(portFile).empty(); }))
            << m_peer->Output();
        std::string port = testsupport::ReadFile(portFile);
        port.erase(port.find_last_not_of(" \n") + 1);
        m_cachePort = port;
        Exec(
            "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
            "WHERE id = 6",
            {platform::db::DBValue::Int(std::stoi(port))});
    }
    // DeletePackages of a prepared request of the suite, sent to the peer.
    bool DeletePackagesOnPeer() {
        UpdatePatches::SWAgentCacheOpReq request;
        request.SetInt(UpdatePatches::SWAgentCacheOpReq::kOperation, SWCacheOp_Delete);
        request.SetString(UpdatePatches::SWAgentCacheOpReq::kCachePath, Remote());
        request.SetStringList(UpdatePatches::SWAgentCacheOpReq::kDeleteList,
                              {"QDAppliance_Windows"});
        CQDPatchesUpdateDBServer server("hv", 1, ("127.0.0.1*peer-01*" + m_cachePort).c_str(), 0,
                                        nullptr, 0, 0, false);
        return server.DeletePackages(&request);
    }
    // The peer, started as client 6's cache, plays the central server's (client 2's) instead: the
    // central server's patch directory is the peer's cache.
    void PeerPlaysTheCentralServer() {
        Exec(
            "UPDATE APP_Client SET name = 'cache6', net_hostname = 'cache6.example.com' WHERE id "
            "= 6");
        Exec(
            "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
            "WHERE id = 2",
            {platform::db::DBValue::Int(std::stoi(m_cachePort))});
        Exec("UPDATE VtGlobalParam SET value = ? WHERE name = 'Patch Directory'",
             {platform::db::DBValue::Text(Remote())});
    }
    std::string m_cachePort;
    struct Outcome {
        bool ok = false;
        uint64_t event = 0;
        std::string text;
    };
    static constexpr const char* kPassword = "s3cret-pw";
    Outcome Run(int operation, const std::vector<std::string>& deleteList = {},
                const std::string& path = "", bool account = false) {
        SWCacheOperation request;
        request.clientId = kCacheClient;
        request.operation = operation;
        request.clientName = "cache6";
        request.deleteList = deleteList;
        request.cachePath = path;
        if (account) {
            request.account.SetString(App::UserAccount::kUserName, "tester");
            request.account.SetPString(App::UserAccount::kPassword, kPassword, 1);
        }
        CQDPatchesUpdateDBServer server;
        Outcome outcome;
        outcome.ok = server.PerformOperationOnSWAgentCache(request, outcome.text, outcome.event);
        return outcome;
    }
    // A sync of one cache alone, with the text preset.
    Outcome SyncOf(int clientId, const std::string& name) {
        SWCacheOperation request;
        request.clientId = clientId;
        request.operation = SWCacheOp_Sync;
        request.clientName = name;
        Outcome outcome;
        outcome.text = "kept";
        outcome.ok = CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(
            request, outcome.text, outcome.event);
        return outcome;
    }
    // What the operation logged (its own request log included).
    std::string Logs() {
        std::string text = LogText();
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(home().path() / "Log Files", ec))
            text +=
                file.path().filename().string() + ":\n" + testsupport::ReadFile(file.path()) + "\n";
        return text;
    }
    bool SideExists() { return fs::exists(fs::path(Remote()) / kSideFolder); }
    std::string MultiCacheRows() {
        return CliQuery(
            "SELECT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = 6 ORDER BY ReleaseId, "
            "OSId");
    }
    // Python's reading of the last software-cache operation request the peer received.
    std::string Asked(const std::string& expression) {
        const std::string code =
            "import glob, sys, xml.etree.ElementTree as E\n"
            "files = sorted(glob.glob(sys.argv[1] + '/*-XML-" +
            Hex(UpdatePatches::SWAgentCacheOpReq().getTagID()) +
            "*'))\n"
            "root = E.parse(files[-1]).getroot()\n"
            "print(" +
            expression + ")\n";
        auto r = RunCommand({"python3", "-c", code, Record().string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
        return r.output;
    }
    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }
};
UPD_DB_ENGINES(CacheOperationsTest);

TEST_P(CacheOperationsTest, TestReachesTheCacheFolderAndReportsAnotherLocation) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    const Outcome reached = Run(SWCacheOp_Test);
    EXPECT_TRUE(reached.ok) << Logs();
    EXPECT_EQ(reached.event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    // Without an account of its own the test carries the agent row's folder.
    EXPECT_EQ(Asked("root.get('operation'), root.get('clientId'), root.get('uaClientId'), "
                    "root.get('releaseId'), root.get('cachePath')"),
              "3 6 6 16 " + Remote());

    // Another location is tested only with an account of its own (else the agent's folder is).
    const Outcome missing = Run(SWCacheOp_Test, {}, (Work() / "no-such-folder").string(), true);
    EXPECT_EQ(Asked("root.get('cachePath').endswith('no-such-folder'), root.get('userName'), "
                    "root.find('password') is not None or root.get('password') is not None"),
              "True tester True");
    EXPECT_EQ(Logs().find(kPassword), std::string::npos) << "the password is never logged";
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.event, static_cast<uint64_t>(ev::kEventCacheOpFailed));
    EXPECT_TRUE(m_log.Contains("It's failed with Error:Cannot access the cache location"));
}

TEST_P(CacheOperationsTest, DeleteOfAFeatureReleaseRemovesItsFolderAndItsRecords) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    ASSERT_TRUE(SideExists());
    const Outcome deleted = Run(SWCacheOp_Delete, {"11.9"});
    EXPECT_TRUE(deleted.ok) << Logs();
    EXPECT_EQ(deleted.event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    EXPECT_EQ(RunCommand({"find", Remote() + "/QDMedia", "-maxdepth", "2", "-name", "SP9*"}).output,
              "");
    EXPECT_EQ(MultiCacheRows(), "15|3\n") << "only release 16, feature release 9 goes";
    EXPECT_EQ(Asked("root.find('deleteList') is not None and [e.get('v') for e in "
                    "root.find('deleteList')]"),
              "['11.9']");
    // The locks taken on the remote cache for the delete are gone again.
    EXPECT_EQ(Locks(), "");
}

// A reply of another kind, a status that is neither 1 nor 2, and a delete the remote cache could
// not carry out: each is a failure. The feature releases on the delete list leave the records
// whenever the cache answered the request (a delete that failed part-way may have removed them),
// never on a reply of another kind; the folder the cache did not delete stays.
TEST_P(CacheOperationsTest, OnlyStatusOneCountsAsDoneAndAnAnsweredDeleteListIsRecorded) {
    struct Case {
        const char* mode;
        uint64_t event;
        const char* rows;
    };
    for (const Case& c : {Case{"other-type", ev::kEventCacheOpFailed, "15|3\n16|3\n16|22\n"},
                          Case{"unknown-status", ev::kEventCacheOpFailed, "15|3\n"},
                          Case{"fail-delete", ev::kEventCacheRemoveFailed, "15|3\n"}}) {
        SCOPED_TRACE(c.mode);
        Exec("DELETE FROM PatchMultiCache WHERE ClientId = 6 AND ReleaseId = 16");
        Exec(
            "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
            "IsSPValid, SPVersionId) VALUES (6, 16, 3, '9', '', 1, 0), (6, 16, 22, '9', '', 1, "
            "0)");
        if (m_peer)
            m_peer->Stop(SIGKILL);
        ASSERT_NO_FATAL_FAILURE(StartCache(c.mode));
        const Outcome deleted = Run(SWCacheOp_Delete, {"11.9"});
        EXPECT_FALSE(deleted.ok);
        EXPECT_EQ(deleted.event, c.event);
        EXPECT_TRUE(SideExists());
        EXPECT_EQ(MultiCacheRows(), c.rows);
        EXPECT_EQ(Locks(), "");
    }
    // DeletePackages judges the same way: only status 1 of the right reply is a success.
    for (const char* mode : {"unknown-status", "other-type", "normal"}) {
        SCOPED_TRACE(mode);
        m_peer->Stop(SIGKILL);
        ASSERT_NO_FATAL_FAILURE(StartCache(mode));
        EXPECT_EQ(DeletePackagesOnPeer(), std::string(mode) == "normal") << LogText();
    }
}

TEST_P(CacheOperationsTest, AHeldSideRefusesTheDeleteAndLeavesNoLockBehind) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    // A copy to the cache holds the write lock of one side of cache6.
    std::string held;
    _SPVersion sp(9, 0, 9465, 1);
    sp.setReleaseVersion(11);
    const FullVersion version(sp);
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "peer-01", held, &version, 3, 0, true, false),
              kSwCacheLockGranted);
    const Outcome refused = Run(SWCacheOp_Delete, {"11.9"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.event, static_cast<uint64_t>(ev::kEventCacheWriteLocked)) << LogText();
    EXPECT_TRUE(SideExists());
    EXPECT_EQ(Locks(), held + "\n") << "only the copy's own lock stays";
    fs::remove(held);
}

// A cache whose client's name holds a "." is locked under the whole name by every holder: a
// sync-up's lock on the cache stops a sync, and a side locked by a copy stops a delete, before a
// word goes to the cache. Only the other job's locks stay.
TEST_P(CacheOperationsTest, ACacheIsLockedUnderItsClientsWholeName) {
    Exec("UPDATE APP_Client SET name = 'cache6.lab.example' WHERE id = 6");
    std::string held;
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cache6.lab.example", held, 0, true, false, false),
              kSwCacheLockGranted);
    const Outcome sync = SyncOf(kCacheClient, "");
    EXPECT_FALSE(sync.ok);
    EXPECT_EQ(sync.event, static_cast<uint64_t>(ev::kEventCacheWriteLocked)) << LogText();
    EXPECT_TRUE(
        m_log.Contains("cache6.lab.example's Cache is locked because download or "
                       "copytocache is running."));
    EXPECT_EQ(Locks(), held + "\n");
    fs::remove(held);

    _SPVersion sp(9, 0, 9465, 1);
    sp.setReleaseVersion(11);
    const FullVersion version(sp);
    ASSERT_EQ(
        getLockOnSwCache(TK_LOCK_WRITE, "cache6.lab.example", held, &version, 3, 0, true, false),
        kSwCacheLockGranted);
    const Outcome refused = Run(SWCacheOp_Delete, {"11.9"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.event, static_cast<uint64_t>(ev::kEventCacheWriteLocked)) << LogText();
    EXPECT_TRUE(
        m_log.Contains("Failed to get write lock on remote Cache [cache6.lab.example] for "
                       "side ["));
    EXPECT_EQ(Locks(), held + "\n");
    EXPECT_EQ(MultiCacheRows(), "15|3\n16|3\n16|22\n");
    fs::remove(held);
}

// Re-reading the central cache into the database: the central cache's contents recorded for
// client 2, the appliance OS rows of every cache dropped first, and the operation's lock gone
// afterwards; while a download holds the central cache, nothing is touched.
TEST_P(CacheOperationsTest, UpdatingTheDatabaseRecordsTheCentralCacheAndDropsApplianceRows) {
    Exec("UPDATE VtGlobalParam SET value = ? WHERE name = 'Patch Directory'",
         {platform::db::DBValue::Text(Central())});
    Exec(
        "INSERT INTO patchApplianceOS (type, name, bExistInCache, clientId) VALUES "
        "(1, 'Windows', 1, 6)");
    std::string central;
    QDClient(2).getName(central);
    ASSERT_FALSE(central.empty());
    SWCacheOperation request;
    request.clientId = 2;
    request.operation = SWCacheOp_UpdateDB;
    std::string text;
    uint64_t event = 0;

    // A download holds the central cache: refused at once, nothing changed.
    std::string held;
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, central, held, 0, true, false, false),
              kSwCacheLockGranted);
    EXPECT_FALSE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event));
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheWriteLocked));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM patchApplianceOS"), "1\n");
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), "0\n");
    EXPECT_EQ(Locks(), held + "\n");
    fs::remove(held);

    event = 0;
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event))
        << Logs();
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM patchApplianceOS"), "0\n");
    // The generated central cache holds release 16 for OSes 3 and 16.
    EXPECT_EQ(CliQuery("SELECT DISTINCT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = 2 "
                       "ORDER BY ReleaseId, OSId"),
              "16|3\n16|16\n");
    EXPECT_NE(Logs().find("Appliance configuration file [" + Central() +
                          "/QDAppliance/QDApplianceConfig_Windows.xml] does not exist"),
              std::string::npos);
    EXPECT_EQ(Locks(), "") << "the operation's own lock is gone";
}

// With an appliance configuration in the central cache, re-reading the central cache commits it
// with the appliance editions its Windows and MSSQL folders hold (a folder with files counts, a
// loose file does not), and the operation succeeds.
TEST_P(CacheOperationsTest, UpdatingTheDatabaseCommitsTheApplianceConfiguration) {
    Exec("UPDATE VtGlobalParam SET value = ? WHERE name = 'Patch Directory'",
         {platform::db::DBValue::Text(Central())});
    const auto made = RunCommand({UPD_SAMPLECACHE_BIN, "--root", Central(), "--kind", "appliance"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path config = fs::path(Central()) / "QDAppliance" / "QDApplianceConfig_Windows.xml";
    ASSERT_TRUE(fs::exists(config));
    fs::create_directories(fs::path(Central()) / "QDAppliance" / "MSSQL" / "2017");
    testsupport::WriteFile(fs::path(Central()) / "QDAppliance" / "MSSQL" / "2017" / "p.msp", "p");
    fs::create_directories(fs::path(Central()) / "QDAppliance" / "Windows" / "empty");
    SWCacheOperation request;
    request.clientId = 2;
    request.operation = SWCacheOp_UpdateDB;
    std::string text;
    uint64_t event = 0;
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event))
        << Logs();
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    EXPECT_EQ(CliQuery("SELECT Versions FROM PatchApplianceConfig"), "2022,2017\n");
    EXPECT_EQ(CliQuery("SELECT ConfigXml FROM PatchApplianceConfig"),
              testsupport::ReadFile(config) + "\n");
    EXPECT_NE(Logs().find("Appliance folder ["), std::string::npos)
        << "the empty folder is passed over";
    EXPECT_EQ(Locks(), "");
}

// The locks of a delete follow the remote cache's own configuration: without a stored one the
// cache (of the central server's release) syncs all packages and each side is locked; with only
// entries that put no packages on the cache nothing is locked.
TEST_P(CacheOperationsTest, RemoteCacheLocksFollowTheCacheOwnReleaseAndConfiguration) {
    CQDPatchesUpdateDBServer server;
    EVGui::PatchUAContentConfigs configs;
    UpdatePatches::QDApplianceOSInfoList appliances;
    ASSERT_TRUE(server.getUAConfigForClient(kCacheClient, configs, appliances)) << LogText();
    std::vector<EVGui::PatchUAContentConfig> entries;
    configs.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    ASSERT_FALSE(entries.empty()) << "a cache of the central release gets the default";
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.GetIntOr(EVGui::PatchUAContentConfig::kRelId, 0), 16);
        EXPECT_EQ(entry.GetIntOr(EVGui::PatchUAContentConfig::kSyncPackages, 0), 1);
    }

    std::list<std::string> taken;
    uint64_t event = 0;
    ASSERT_TRUE(server.getLocksForRemoteCache(kCacheClient, "peer-01", taken, event)) << LogText();
    EXPECT_EQ(event, 0u);
    ASSERT_FALSE(taken.empty());
    std::string expected;
    for (const std::string& file : taken) {
        EXPECT_NE(file.find("peer-01"), std::string::npos) << file;
        expected += file + "\n";
    }
    const auto sorted = RunCommand({"sh", "-c", "printf '%s' \"$1\" | sort", "-", expected});
    EXPECT_EQ(
        RunCommand({"sh", "-c", "find \"$1\" -name '*.lock' | sort", "-", LockRoot().string()})
            .output,
        sorted.output);
    for (const std::string& file : taken) fs::remove(file);

    // The default stored by the first call goes; then only entries that sync nothing are stored.
    EVGui::PatchUAContentConfigs cleared;
    EVGui::PatchUAContentConfig client;
    client.SetInt(EVGui::PatchUAContentConfig::kUAClientId, kCacheClient);
    cleared.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, client);
    ASSERT_TRUE(setPatchUAContent(cleared, 3));
    EVGui::PatchUAContentConfigs none;
    none.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 3, 0));
    none.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 22, 0));
    ASSERT_TRUE(setPatchUAContent(none, 1));
    taken.clear();
    EXPECT_TRUE(server.getLocksForRemoteCache(kCacheClient, "peer-01", taken, event)) << LogText();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(Locks(), "");
}

// A cache that serves appliance clients: its appliance cache is locked first, then each side of
// the configured entries that put packages on it, entry by entry; a refusal part-way leaves the
// locks taken before it in the list (the caller removes them) and the event says why; a refused
// appliance lock asks for no side at all.
TEST_P(CacheOperationsTest, RemoteCacheLocksInTheirOrderAndARefusalPartWay) {
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'Windows Server 2019', 2)");
    EVGui::PatchUAContentConfigs entries;
    entries.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 22, 1));
    entries.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 16, 2));
    entries.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 3, 1));
    ASSERT_TRUE(setPatchUAContent(entries, 1));
    const std::string cache = (LockRoot() / "peer-01").string();
    const std::string appliance =
        cache + "/" +
        FullVersion(_SPVersion(-1, 0, 0, 0)).formatted_str(FullVersion::eFormatFolderName);
    _SPVersion sp(9, 0, 9465, 1);
    sp.setReleaseVersion(11);
    const std::string side =
        cache + "/" + FullVersion(sp).formatted_str(FullVersion::eFormatFolderName) + "/";
    const auto folderOf = [](const std::string& file) {
        return file.substr(0, file.rfind("/WriteLocks/"));
    };
    CQDPatchesUpdateDBServer server;
    // The sides in the order of the configuration the cache works with.
    EVGui::PatchUAContentConfigs working;
    UpdatePatches::QDApplianceOSInfoList appliances;
    ASSERT_TRUE(server.getUAConfigForClient(kCacheClient, working, appliances));
    std::vector<EVGui::PatchUAContentConfig> workingEntries;
    working.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, workingEntries);
    std::vector<std::string> expected{appliance};
    for (const auto& entry : workingEntries)
        if (entry.GetIntOr(EVGui::PatchUAContentConfig::kSyncPackages, 0) == 1)
            expected.push_back(side + GetOSNameFromId(static_cast<int>(
                                          entry.GetIntOr(EVGui::PatchUAContentConfig::kOsId, 0))));
    ASSERT_EQ(expected.size(), 3u);
    std::list<std::string> taken;
    uint64_t event = 0;
    ASSERT_TRUE(server.getLocksForRemoteCache(kCacheClient, "peer-01", taken, event)) << LogText();
    std::vector<std::string> folders;
    for (const std::string& file : taken) folders.push_back(folderOf(file));
    EXPECT_EQ(folders, expected);
    for (const std::string& file : taken) fs::remove(file);

    // The last side is held by a copy: the two locks before it stay in the list.
    std::string held;
    const FullVersion version(sp);
    const int lastOs =
        static_cast<int>(workingEntries.back().GetIntOr(EVGui::PatchUAContentConfig::kOsId, 0));
    ASSERT_EQ(expected.back(), side + GetOSNameFromId(lastOs));
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "peer-01", held, &version, lastOs, 0, true, false),
              kSwCacheLockGranted);
    taken.clear();
    EXPECT_FALSE(server.getLocksForRemoteCache(kCacheClient, "peer-01", taken, event));
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheWriteLocked));
    folders.clear();
    for (const std::string& file : taken) folders.push_back(folderOf(file));
    EXPECT_EQ(folders, (std::vector<std::string>{expected[0], expected[1]}));
    for (const std::string& file : taken) fs::remove(file);
    fs::remove(held);

    // An install job reads from the appliance cache: no side is asked for.
    const FullVersion applianceVersion(_SPVersion(-1, 0, 0, 0));
    ASSERT_EQ(
        getLockOnSwCache(TK_LOCK_READ, "peer-01", held, &applianceVersion, -1, 0, true, false),
        kSwCacheLockGranted);
    taken.clear();
    m_log.Clear();
    EXPECT_FALSE(server.getLocksForRemoteCache(kCacheClient, "peer-01", taken, event));
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheReadLocked));
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(m_log.Contains("for side ["));
    EXPECT_EQ(Locks(), held + "\n");
    fs::remove(held);
}

// A sync is refused before a word goes to the remote cache, and without a lock file left or a
// record changed, when another job holds the cache, for the central server itself, for a client
// without a software cache and for an agent row without an id.
TEST_P(CacheOperationsTest, SyncRefusals) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    Exec("UPDATE PatchUpdateAgentInfo SET id = 0 WHERE id = 3");  // client 7's row, without an id
    const std::string seeded = MultiCacheRows();
    struct Refusal {
        const char* what;
        int clientId;
        TK_LOCKTYPE held;  // a lock another job holds on cache6 (0: none)
        uint64_t event;
        std::string line;
    } const refusals[] = {
        {"a copy holds the cache", kCacheClient, TK_LOCK_WRITE, ev::kEventCacheWriteLocked,
         "cache6's Cache is locked because download or copytocache is running."},
        {"an install holds the cache", kCacheClient, TK_LOCK_READ, ev::kEventCacheReadLocked,
         "cache6's Cache is locked because there is an install job is running."},
        {"the central server", 2, TK_LOCKTYPE(0), ev::kEventCacheOpFailed,
         "This operation is not valid on HV node [2]"},
        {"no software cache", 5, TK_LOCKTYPE(0), ev::kEventCacheOpFailed,
         "Failed to find software cache info for client [5]"},
        {"an agent row without an id", 7, TK_LOCKTYPE(0), ev::kEventCacheOpFailed,
         "Invalid UAID [0] for client [7]"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        m_log.Clear();
        std::string held;
        if (r.held != 0) {
            ASSERT_EQ(getLockOnSwCache(r.held, "cache6", held, 0, true, false, false),
                      kSwCacheLockGranted);
        }
        const Outcome refused = SyncOf(r.clientId, "");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.event, r.event);
        EXPECT_EQ(refused.text, "kept");
        EXPECT_TRUE(m_log.Contains(r.line)) << LogText();
        EXPECT_EQ(Locks(), held.empty() ? "" : held + "\n") << "only the other job's lock";
        if (!held.empty())
            fs::remove(held);
    }
    EXPECT_EQ(MessagesReceived(), 0);
    EXPECT_EQ(MultiCacheRows(), seeded);
}

// A sync asks the remote cache for its baseline through the central server's client (the peer
// plays both): the cache's contents are recorded from its answer and its status says it is below
// the central cache; nothing is sent or removed and no lock file is left. The second run finds the
// same. A remote cache that does not answer fails the operation.
TEST_P(CacheOperationsTest, SyncAsksTheRemoteCacheForItsBaseline) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    ASSERT_NO_FATAL_FAILURE(RecordCentralCache());
    const auto differences = Differences(kMediaScope);
    ASSERT_GT(differences.first, 0) << "the remote cache lacks files";
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE id = 2");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        m_log.Clear();
        const Outcome synced = SyncOf(kCacheClient, "cache6");
        EXPECT_TRUE(synced.ok) << Logs();
        EXPECT_EQ(synced.event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
        EXPECT_EQ(synced.text, "kept");
        EXPECT_TRUE(m_log.Contains("Sync'd cache of software agent [cache6]"));
        // What the generated remote cache holds (release 16, OSes 3 and 16), below the central one.
        EXPECT_EQ(MultiCacheRows(), "16|3\n16|16\n");
        EXPECT_EQ(QueryInt("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"), 2);
        EXPECT_EQ(Locks(), "");
    }
    // One baseline request a run, read by Python from what the peer received.
    const auto asked = RunCommand(
        {"python3", "-c",
         "import glob, sys, xml.etree.ElementTree as E\n"
         "print(sorted(E.parse(f).getroot().get('opCode') for f in glob.glob(sys.argv[1] + "
         "'/*-XML-0x17A9F8BB*')))",
         Record().string()});
    const std::string baseline = "'" + std::to_string(CacheOp_GetCacheBaselineNew) + "'";
    EXPECT_EQ(asked.output, "[" + baseline + ", " + baseline + "]\n");
    EXPECT_EQ(Differences(kMediaScope), differences) << "nothing sent or removed";

    // A remote cache that does not answer; a request without a display name logs the id.
    m_peer->Stop(SIGKILL);
    m_peer.reset();
    m_log.Clear();
    const Outcome unanswered = SyncOf(kCacheClient, "");
    EXPECT_FALSE(unanswered.ok);
    EXPECT_EQ(unanswered.event, static_cast<uint64_t>(ev::kEventCacheOpFailed));
    EXPECT_TRUE(m_log.Contains("Failed to sync cache of software agent [6]")) << LogText();
    EXPECT_EQ(Locks(), "");
}

// A delete without a list clears what it cleared on the cache: the cache's content rows, its
// update status, its appliance rows and (packages too) its content configuration; the agent row
// stays.
TEST_P(CacheOperationsTest, ADeleteWithoutAListClearsTheCachesRecords) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 1 WHERE id = 2");
    Exec(
        "INSERT INTO patchApplianceOS (type, name, bExistInCache, clientId) VALUES (1, "
        "'Windows', 1, 6), (1, 'Windows', 1, 7)");
    EVGui::PatchUAContentConfigs entries;
    entries.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, Content(16, 3, 1));
    ASSERT_TRUE(setPatchUAContent(entries, 1));
    Exec("UPDATE PatchUAContentConfig SET syncedPkgList = '1,2,' WHERE uaClientId = 6");
    SWCacheOperation request;
    request.clientId = kCacheClient;
    request.operation = SWCacheOp_Delete;
    request.clientName = "cache6";
    request.deleteUpdates = true;
    request.deletePackages = true;
    std::string text;
    uint64_t event = 0;
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event))
        << Logs();
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    EXPECT_EQ(RunCommand({"find", Remote(), "-name", "LooseUpdates"}).output, "");
    EXPECT_EQ(MultiCacheRows(), "");
    EXPECT_EQ(CliQuery("SELECT id, inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 6"),
              "2|0\n");
    EXPECT_EQ(CliQuery("SELECT clientId FROM patchApplianceOS"), "7\n");
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM PatchUAContentConfig WHERE uaClientId = 6 AND "
                       "syncedPkgList IS NOT NULL"),
              "0\n")
        << "the packages synced to the cache are forgotten";
    EXPECT_EQ(Locks(), "");
}

// The central server's own cache is reached as client 2: its patch directory is the cache
// deleted from, its row is marked in sync afterwards and every client's baseline recomputed; the
// lock the operation took on the central cache is gone again.
TEST_P(CacheOperationsTest, ADeleteOnTheCentralServer) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    PeerPlaysTheCentralServer();
    Exec("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = 0 WHERE clientId = 2");
    SWCacheOperation request;
    request.clientId = 2;
    request.operation = SWCacheOp_Delete;
    request.deleteUpdates = true;
    std::string text;
    uint64_t event = 0;
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event))
        << Logs();
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheOpSucceeded));
    EXPECT_EQ(Asked("root.get('operation'), root.get('clientId'), root.get('cachePath')"),
              "1 2 " + Remote());
    EXPECT_EQ(RunCommand({"find", Remote(), "-name", "LooseUpdates"}).output, "");
    EXPECT_EQ(CliQuery("SELECT inSyncWithHV FROM PatchUpdateAgentInfo WHERE clientId = 2"), "1\n");
    EXPECT_TRUE(m_log.Contains("Updating BaseLine for clients pointing to this UA"));
    EXPECT_TRUE(m_log.Contains("Updating Cache statistics in ClientProp table"));
    EXPECT_EQ(Locks(), "");
}

// The location and account a test sends: a user without a password counts as none, so a remote
// cache's own row gives path, user and password; for the central server the supplied location
// and account go as given, and without them its patch directory and that directory's account.
TEST_P(CacheOperationsTest, ATestSendsTheLocationAndAccountOfItsSource) {
    std::filesystem::create_directories(QDPassword::KeyFilePath().parent_path());
    ASSERT_TRUE(QDPassword::CreateKeyFile(QDPassword::KeyFilePath()).IsSuccess());
    std::string rowPassword, centralPassword;
    ASSERT_TRUE(QDPassword::encrypt("row-pw", rowPassword));
    ASSERT_TRUE(QDPassword::encrypt("central-pw", centralPassword));
    Exec("UPDATE PatchUpdateAgentInfo SET username = 'rowuser', passwd = ? WHERE id = 2",
         {platform::db::DBValue::Text(rowPassword)});
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    const std::string sent =
        "root.get('cachePath'), root.get('userName'), root.get('password') is not None";

    SWCacheOperation byRow;
    byRow.clientId = kCacheClient;
    byRow.operation = SWCacheOp_Test;
    byRow.cachePath = (Work() / "elsewhere").string();
    byRow.account.SetString(App::UserAccount::kUserName, "tester");
    std::string text;
    uint64_t event = 0;
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(byRow, text, event))
        << Logs();
    EXPECT_EQ(Asked(sent), Remote() + " rowuser True");

    PeerPlaysTheCentralServer();
    Exec(
        "INSERT INTO VtGlobalParam (name, value) VALUES ('Patch Directory User Name', "
        "'centraluser'), ('Patch Directory Password', ?)",
        {platform::db::DBValue::Text(centralPassword)});
    SWCacheOperation central;
    central.clientId = 2;
    central.operation = SWCacheOp_Test;
    central.cachePath = (Work() / "supplied").string();
    central.account.SetString(App::UserAccount::kUserName, "tester");
    central.account.SetPString(App::UserAccount::kPassword, kPassword, 1);
    CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(central, text, event);
    EXPECT_EQ(Asked(sent), central.cachePath + " tester True");

    central.account = App::UserAccount();
    EXPECT_TRUE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(central, text, event))
        << Logs();
    EXPECT_EQ(Asked(sent), Remote() + " centraluser True");
    for (const char* secret : {"central-pw", "row-pw", kPassword})
        EXPECT_EQ(Logs().find(secret), std::string::npos) << secret;
}

// A client without an agent row and without a location given: refused with the reason before a
// word goes out.
TEST_P(CacheOperationsTest, ATestWithoutALocationSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartCache("normal"));
    SWCacheOperation request;
    request.clientId = 5;
    request.operation = SWCacheOp_Test;
    std::string text;
    uint64_t event = 0;
    EXPECT_FALSE(CQDPatchesUpdateDBServer().PerformOperationOnSWAgentCache(request, text, event));
    EXPECT_EQ(event, static_cast<uint64_t>(ev::kEventCacheOpFailed));
    EXPECT_TRUE(m_log.Contains("Failed to get UA info for [5]"));
    EXPECT_TRUE(m_log.Contains("Cache path cannot be empty for this operation"));
    EXPECT_EQ(MessagesReceived(), 0);
}

TEST_P(CacheOperationsTest, UnknownOperationsAndOldReleasesAreRefusedUpFront) {
    for (int operation : {0, 5}) {
        const Outcome o = Run(operation);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.event, static_cast<uint64_t>(ev::kEventCacheOpUnknown));
        EXPECT_EQ(o.text, "Unrecognized software cache operation");
    }
    Exec("UPDATE APP_Client SET releaseId = 13 WHERE id = 6");
    const Outcome old = Run(SWCacheOp_Test);
    EXPECT_EQ(old.event, static_cast<uint64_t>(ev::kEventCacheOpUnsupported));
    EXPECT_EQ(old.text, "Software Cache Operation is not supported on this client.");
}

}  // namespace
}  // namespace agenttest
