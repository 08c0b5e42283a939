// The central server's appliance requests against upd-peer serve playing a Unix appliance remote
// cache over real TLS: the platform description pushed and the repository-data paths it leads
// to, the upgrade question answered from the remote cache's settings, hostile repository-data
// paths refused, and the OS patch files merged into the download list and kept as the remote
// cache's one mini configuration file. Caches come from the sample generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/download/retrieval/appliance/tQDApplainceFilesInfo.h"
#include "src/layout/appliance/RemoteCacheConnection.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/server/remote/RemotePeerFixture.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleWriter.h"

namespace {

namespace fs = std::filesystem;
using remotetest::ChildProcess;
using remotetest::ReadFile;
using remotetest::WaitFor;
using remotetest::WriteFile;
using UpdatePatches::RemClientInfo;

constexpr int kUnixOS = 16;
constexpr int kCacheClient = 6;

class ApplianceRemoteCache : public remotetest::RemotePeerTest {
  protected:
    void SetUp() override {
        RemotePeerTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(Dir());
        samplecache::SampleOptions options;
        options.root = Central().string();
        options.kinds = {"appliance"};
        options.osIds = {3, kUnixOS};
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
        options.root = Remote().string();
        ASSERT_TRUE(samplecache::GenerateSampleCache(options, manifest, error)) << error;
        // The remote cache is told its repository by the central server.
        fs::remove(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml");
    }
    void TearDown() override {
        if (m_cachePeer)
            m_cachePeer->Stop(SIGKILL);
        RemotePeerTest::TearDown();
    }

    fs::path Central() const { return Dir() / "central"; }
    fs::path Remote() const { return Dir() / "remote"; }
    std::string Archive() const { return "Unix/" + samplecache::OSName(kUnixOS) + "_repodata.tar"; }

    // The peer as the remote cache of Remote(), its settings holding `upgrade` (none when empty).
    void StartCachePeer(const std::string& upgrade = "") {
        const fs::path portFile = Dir() / "cache-peer.port";
        fs::remove(portFile);
        std::vector<std::string> args{UPD_PEER_BIN,   "serve",
                                      "--certs",      PeerCerts(),
                                      "--root",       Remote().string(),
                                      "--cache-root", Remote().string(),
                                      "--cache-home", (Dir() / "remote-home").string(),
                                      "--port-file",  portFile.string()};
        if (!upgrade.empty())
            args.insert(args.end(), {"--appliance-upgrade", upgrade});
        m_cachePeer = std::make_unique<ChildProcess>(args);
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_cachePeer->Output();
        m_port = ReadFile(portFile);
        m_port.erase(m_port.find_last_not_of(" \n") + 1);
    }
    std::string CacheHost() const { return "127.0.0.1*peer-01*" + m_port; }
    std::unique_ptr<CQDPatchesUpdateDBServer> Server() {
        return std::make_unique<CQDPatchesUpdateDBServer>("central", 1, CacheHost().c_str(), 0,
                                                          nullptr, 41, 0, false);
    }
    RemClientInfo CentralInfo() const {
        RemClientInfo info;
        info.SetInt(RemClientInfo::kClientId, 2);
        info.SetString(RemClientInfo::kCachePath, Central().string());
        return info;
    }
    RemClientInfo RemoteInfo() const {
        RemClientInfo info;
        info.SetInt(RemClientInfo::kClientId, kCacheClient);
        info.SetString(RemClientInfo::kHostName, CacheHost());
        info.SetString(RemClientInfo::kCachePath, Remote().string());
        return info;
    }
    void WriteDescription(const std::string& repoDataPath) {
        WriteFile(Central() / "QDAppliance" / "PlatformInfo_Unix.xml",
                  "<QDApplianceUnixPlatforms><platforms><QDUnixPlatform name=\"x\"><os>"
                  "<QDUnixPlatformOS repodata_path=\"" +
                      repoDataPath +
                      "\"/></os></QDUnixPlatform><QDUnixPlatform name=\"no-os\"/></platforms>"
                      "</QDApplianceUnixPlatforms>");
    }

    std::string LogText() const {
        std::string text;
        for (const std::string& line : m_log.Lines()) text += line + "\n";
        return text;
    }

    std::unique_ptr<ChildProcess> m_cachePeer;
    std::string m_port;
};

TEST_P(ApplianceRemoteCache, PlatformDescriptionLeadsToTheRepositoryData) {
    StartCachePeer("no");
    RemClientInfo central = CentralInfo();
    std::set<std::string> files;
    ASSERT_EQ(Server()->GetRepodataFilesList(central, RemoteInfo(), files, true), 0)
        << LogText() << m_cachePeer->Output();
    EXPECT_EQ(files, std::set<std::string>{"QDAppliance/" + Archive()});
    // The description arrived whole in the remote cache's appliance folder.
    EXPECT_EQ(ReadFile(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml"),
              ReadFile(Central() / "QDAppliance" / "PlatformInfo_Unix.xml"));
    EXPECT_TRUE(m_log.Contains("Mantrel upgrade is not in progress"));

    // Without the description: the two fixed files, and no push.
    fs::remove(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml");
    files.clear();
    ASSERT_EQ(Server()->GetRepodataFilesList(central, RemoteInfo(), files, false), 0);
    EXPECT_EQ(files, (std::set<std::string>{"QDAppliance/QDApplianceConfig_Unix.xml",
                                            "QDAppliance/Unix/repodata.tar"}));
    EXPECT_FALSE(fs::exists(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml"));
}

TEST_P(ApplianceRemoteCache, UpgradeInProgressStopsEveryPush) {
    StartCachePeer("YES");
    EXPECT_TRUE(Server()->IsMantrelUpgradeRunningOnRC());
    EXPECT_TRUE(m_log.Contains("Mantrel upgrade is in progress"));
    RemClientInfo central = CentralInfo();
    std::set<std::string> files;
    EXPECT_EQ(Server()->GetRepodataFilesList(central, RemoteInfo(), files, true), 1);
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(fs::exists(Remote() / "QDAppliance" / "PlatformInfo_Unix.xml"));
}

TEST_P(ApplianceRemoteCache, HostileRepositoryPathsAreRefused) {
    StartCachePeer();
    RemClientInfo central = CentralInfo();
    for (const std::string path :
         {"Unix/../../../etc/passwd.tar", "../outside.tar", "/etc/shadow.tar", "Unix/a/b.tar",
          "Unix/x.tar\\..\\..\\y.tar"}) {
        WriteDescription(path);
        std::set<std::string> files;
        EXPECT_EQ(Server()->GetRepodataFilesList(central, RemoteInfo(), files, true), 1) << path;
        EXPECT_TRUE(files.empty()) << path;
    }
    EXPECT_TRUE(m_log.Contains("Refusing repodata_path [../outside.tar]"));
    EXPECT_TRUE(m_log.Contains("Failed to retrieve path of repodata from Remote cache"));
}

// Which remote caches the repository-data files are gathered for: the de-configured mark is read
// before the enabled one, a Unix cache not selected is passed over unless every cache is asked
// for, a cache at feature release 22 gets the two fixed files and one at 23 the repository data
// its platform description leads to; a cache whose exchange fails is named in the failed list and
// the result is false.
TEST_P(ApplianceRemoteCache, RepositoryDataFilesOfTheSelectedUnixCaches) {
    StartCachePeer("no");
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, Central().string());
    using platform::db::DBValue;
    Exec(
        "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
        "WHERE id = ?",
        {DBValue::Int(std::stoi(m_port)), DBValue::Int(kCacheClient)});
    Exec("UPDATE PatchUpdateAgentInfo SET cachePath = ? WHERE clientId = ?",
         {DBValue::Text(Remote().string()), DBValue::Int(kCacheClient)});
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', '7')");
    Exec(
        "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
        "'rhel-8.6', 0)");
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "SPMinorVersion, InstallState) VALUES (6, 1, 16, 23, 0, 1)");
    WriteDescription(Archive());
    using Required = std::map<RemClientInfo, std::set<std::string>,
                              CQDPatchesUpdateDBServer::tRemClientInfoLess>;
    const auto files = [](const Required& required) {
        std::map<int64_t, std::set<std::string>> out;
        for (const auto& [info, set] : required)
            out[info.GetIntOr(RemClientInfo::kClientId, 0)] = set;
        return out;
    };
    FullVersion version(_SPVersion(23));
    CQDPatchesUpdateDBServer host;

    std::list<uint64_t> none;
    Required required;
    std::vector<std::string> failed;
    EXPECT_TRUE(host.ComputeRepoDataFilesRequired(none, false, required, failed, version, true));
    EXPECT_TRUE(required.empty());
    EXPECT_TRUE(m_log.Contains("with clientId [6] is not selected for the syncup"));
    // cache7 is both de-configured and disabled: the de-configured mark decides.
    EXPECT_TRUE(m_log.Contains("Software Cache [cache7] is a deconfigured client"));
    EXPECT_FALSE(m_log.Contains("Software Cache [cache7] is not enabled"));

    ASSERT_TRUE(host.ComputeRepoDataFilesRequired(none, true, required, failed, version, true))
        << LogText() << m_cachePeer->Output();
    EXPECT_EQ(
        files(required),
        (std::map<int64_t, std::set<std::string>>{{kCacheClient, {"QDAppliance/" + Archive()}}}));
    EXPECT_TRUE(failed.empty());

    Exec("UPDATE SimInstalledPackages SET HighestSP = 22 WHERE ClientId = 6");
    std::list<uint64_t> selected{kCacheClient};
    ASSERT_TRUE(
        host.ComputeRepoDataFilesRequired(selected, false, required, failed, version, true));
    EXPECT_EQ(files(required),
              (std::map<int64_t, std::set<std::string>>{
                  {kCacheClient,
                   {"QDAppliance/QDApplianceConfig_Unix.xml", "QDAppliance/Unix/repodata.tar"}}}));
    EXPECT_TRUE(
        m_log.Contains("Client installed has version [22] installed, not using "
                       "PlatformInfo_Unix file"));

    m_cachePeer->Stop(SIGKILL);
    m_cachePeer.reset();
    StartCachePeer("yes");
    Exec("UPDATE APP_Client SET qddPort = ? WHERE id = ?",
         {DBValue::Int(std::stoi(m_port)), DBValue::Int(kCacheClient)});
    Required none2;
    EXPECT_FALSE(host.ComputeRepoDataFilesRequired(selected, false, none2, failed, version, true));
    EXPECT_TRUE(none2.empty());
    EXPECT_EQ(failed, std::vector<std::string>{"peer-01"});
    EXPECT_TRUE(m_log.Contains("There were errors while computing UNIX appliance OS patches"));
}

// The exchange on its own, against a scripted peer: a reply of another class after a good
// exchange is refused, naming the class that came; without a reply object the exchange alone
// decides; a session the server owned before the call is let go, the call uses one of its own,
// and afterwards the server owns none.
TEST_P(ApplianceRemoteCache, ExchangeChecksTheRepliesClassOnASessionOfItsOwn) {
    using UpdatePatches::ComputeQDApplianceUnixOSPatches;
    using UpdatePatches::PerformRegKeyOperation;
    using UpdatePatches::QDApplianceUnixPlatforms;
    using UpdatePatches::QDApplianceUnixRepoDataPath;
    const auto hex = [](uint32_t tag) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", tag);
        return std::string(text);
    };
    const std::string repoTag = hex(QDApplianceUnixRepoDataPath().getTagID());
    const std::string regTag = hex(PerformRegKeyOperation().getTagID());
    const std::string osTag = hex(ComputeQDApplianceUnixOSPatches().getTagID());
    StartPeer("on xml " + repoTag + " reply xml " + regTag + " \"<PerformRegKeyOperation/>\"\n" +
              "on xml " + regTag + " reply xml " + regTag +
              " \"<PerformRegKeyOperation errorCode=\\\"0\\\"/>\"\n" + "on xml " + osTag +
              " reply xml " + regTag + " \"<PerformRegKeyOperation/>\"\n");
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 0, nullptr, 41, 0, false);

    QDApplianceUnixRepoDataPath repoRequest;
    QDApplianceUnixPlatforms platforms;
    EXPECT_FALSE(server.SendAndRecieveUnixRepoDataPathMsg(&repoRequest, &platforms));
    EXPECT_TRUE(
        m_log.Contains("Wrong response object received. Expected response "
                       "[QDApplianceUnixPlatforms] and received response "
                       "[Tag_PerformRegKeyOperation]"));
    ComputeQDApplianceUnixOSPatches osRequest, osReply;
    EXPECT_FALSE(server.SendAndReceiveComputeUnixAppOSPatchesMsg(&osRequest, &osReply));
    EXPECT_TRUE(
        m_log.Contains("Expected response [ComputeQDApplianceUnixOSPatches] and received "
                       "response [Tag_PerformRegKeyOperation]"))
        << LogText();
    PerformRegKeyOperation regRequest, regReply;
    EXPECT_TRUE(server.SendAndRecievePerformRegKeyOperationMsg(&regRequest, &regReply));
    // No reply object: the good exchange decides, whatever class came back.
    EXPECT_TRUE(server.SendAndRecieveUnixRepoDataPathMsg(&repoRequest, nullptr));
    EXPECT_TRUE(server.SendAndRecieveUpdatePatchesMsg(&osRequest, nullptr));

    // A session of the server's own, attached before the call.
    RemClientInfo remote;
    remote.SetInt(RemClientInfo::kClientId, kCacheClient);
    remote.SetString(RemClientInfo::kHostName, PeerHost());
    std::string name;
    ASSERT_TRUE(upd::layout::appliance::ConnectToRemoteCache(server, "test", remote, name))
        << LogText();
    const CQdNetwork* before = server.GetNetwork();
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(before->IsConnectionGood());
    EXPECT_TRUE(server.SendAndRecievePerformRegKeyOperationMsg(&regRequest, &regReply));
    EXPECT_EQ(server.GetNetwork(), nullptr) << "the server owns no session after the call";
}

TEST_P(ApplianceRemoteCache, OSPatchFilesAreMergedAndKeptAsOneMiniConfiguration) {
    StartCachePeer();
    QDGlobalParam::set(QDGlobalParam::kPatchDirectory, Central().string());
    Exec(
        "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
        "WHERE id = ?",
        {platform::db::DBValue::Int(std::stoi(m_port)), platform::db::DBValue::Int(kCacheClient)});
    // Mini configurations of an older repository of the same cache, and one of another cache.
    const fs::path folder = Central() / "QDAppliance";
    WriteFile(folder / "QDApplianceMiniConfig_peer-01_-_old.xml", "stale");
    WriteFile(folder / "QDApplianceMiniConfig_peer-01_-_" /
                  (samplecache::OSName(kUnixOS) + "_repodata.xml"),
              std::string(4096, 'x'));
    WriteFile(folder / "QDApplianceMiniConfig_other_-_old.xml", "other");

    std::map<RemClientInfo, std::set<std::string>, CQDPatchesUpdateDBServer::tRemClientInfoLess>
        required{{RemoteInfo(), {"QDAppliance/" + Archive()}}};
    nPatchDownload::tQDApplainceFilesInfo download;
    std::vector<std::string> failed;
    CQDPatchesUpdateDBServer host;
    // The second run finds the first run's mini configuration in place.
    for (int run = 0; run < 2; ++run) {
        download = {};
        ASSERT_TRUE(host.ComputeAllUnixApplianceOSPatchesRequired(download, required, failed))
            << LogText() << m_cachePeer->Output();
    }
    EXPECT_TRUE(failed.empty());
    // The archive was pushed to the remote cache.
    EXPECT_EQ(ReadFile(Remote() / "QDAppliance" / Archive()),
              ReadFile(Central() / "QDAppliance" / Archive()));
    // Each patch file of the remote cache's Unix OS is listed once.
    const std::string os = samplecache::OSName(kUnixOS);
    ASSERT_EQ(download.files.count(os), 1u);
    std::set<std::string> listed;
    std::size_t count = 0;
    for (const auto& file : download.files[os].retrievedFiles) {
        listed.insert(file.GetStringOr(UpdatePatches::BinaryV11::kPath));
        ++count;
        EXPECT_EQ(file.GetIntOr(UpdatePatches::BinaryV11::kSize, -1),
                  static_cast<int64_t>(
                      fs::file_size(Remote() / file.GetStringOr(UpdatePatches::BinaryV11::kPath))));
    }
    EXPECT_EQ(count, listed.size());
    EXPECT_FALSE(listed.empty());
    for (const std::string& path : listed)
        EXPECT_EQ(path.rfind("QDAppliance/Unix/" + os + "/", 0), 0u) << path;

    // One mini configuration of the cache, readable as the reply's patch-file section.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".xml" &&
            entry.path().filename().string().rfind("QDApplianceMiniConfig_", 0) == 0)
            names.insert(entry.path().filename().string());
    const std::string kept = "QDApplianceMiniConfig_peer-01_-_" + os + "_repodata.xml";
    EXPECT_EQ(names, (std::set<std::string>{kept, "QDApplianceMiniConfig_other_-_old.xml"}));
    UpdatePatches::UnixQDApplianceOSPatches stored;
    EXPECT_EQ(stored.unserialize(ReadFile(folder / kept)), 0) << ReadFile(folder / kept);
    std::vector<UpdatePatches::QDApplianceUnixOSInfo> oses;
    stored.GetObjectList(UpdatePatches::UnixQDApplianceOSPatches::kUnixOSList, oses);
    ASSERT_EQ(oses.size(), 1u);
    EXPECT_EQ(oses[0].GetStringOr(UpdatePatches::QDApplianceUnixOSInfo::kOSName), os);
}

// The merge and the mini configuration on their own, without a remote cache: a reply's OS
// entries and files merged once per path, a hostile path refusing the whole reply, and the name
// of the stored file taken from the one repository path.
TEST_P(ApplianceRemoteCache, RepliesMergeOnceAndNameTheirMiniConfiguration) {
    using UpdatePatches::BinaryV11;
    using UpdatePatches::ComputeQDApplianceUnixOSPatches;
    using UpdatePatches::QDApplianceUnixOSInfo;
    using UpdatePatches::UnixQDApplianceOSPatches;
    const auto reply =
        [](const std::vector<std::pair<std::string, std::vector<std::string>>>& oses) {
            std::vector<QDApplianceUnixOSInfo> list;
            for (const auto& [name, paths] : oses) {
                QDApplianceUnixOSInfo os;
                os.SetString(QDApplianceUnixOSInfo::kOSName, name);
                std::vector<BinaryV11> files;
                for (const std::string& path : paths) {
                    BinaryV11 file;
                    file.SetString(BinaryV11::kPath, path);
                    file.SetString(BinaryV11::kChecksum, "7");
                    files.push_back(file);
                }
                os.SetObjectList(QDApplianceUnixOSInfo::kFiles, files);
                list.push_back(os);
            }
            UnixQDApplianceOSPatches section;
            section.SetObjectList(UnixQDApplianceOSPatches::kUnixOSList, list);
            ComputeQDApplianceUnixOSPatches out;
            out.SetObject(ComputeQDApplianceUnixOSPatches::kUnixOSPatchFiles, section);
            return out;
        };
    const auto paths = [](const nPatchDownload::tQDApplainceFilesInfo& info,
                          const std::string& os) {
        std::vector<std::string> out;
        const auto it = info.files.find(os);
        if (it != info.files.end())
            for (const BinaryV11& file : it->second.retrievedFiles)
                out.push_back(file.GetStringOr(BinaryV11::kPath));
        return out;
    };
    CQDPatchesUpdateDBServer host;
    nPatchDownload::tQDApplainceFilesInfo download;
    std::set<std::string> taken;
    auto first =
        reply({{"rhel", {"Unix/rhel/a.rpm", "", "Unix/rhel/b.rpm"}}, {"", {"Unix/none/c.rpm"}}});
    auto second = reply({{"sles", {"Unix/rhel/a.rpm", "Unix/sles/d.rpm"}}});
    EXPECT_EQ(host.UpdateQDAppUnixOSPatches(&first, download, taken), 0);
    EXPECT_EQ(host.UpdateQDAppUnixOSPatches(&second, download, taken), 0);
    EXPECT_EQ(host.UpdateQDAppUnixOSPatches(nullptr, download, taken), 0);
    EXPECT_EQ(paths(download, "rhel"), (std::vector<std::string>{"QDAppliance/Unix/rhel/a.rpm",
                                                                 "QDAppliance/Unix/rhel/b.rpm"}));
    EXPECT_EQ(paths(download, "sles"), std::vector<std::string>{"QDAppliance/Unix/sles/d.rpm"});
    EXPECT_EQ(download.files.count(""), 0u);
    EXPECT_TRUE(m_log.Contains("File [Unix/rhel/a.rpm] already exists in OS patch files"));
    // One hostile path and nothing of the reply is listed.
    auto hostile = reply({{"ubuntu", {"Unix/ubuntu/e.deb", "Unix/../../etc/passwd"}}});
    EXPECT_NE(host.UpdateQDAppUnixOSPatches(&hostile, download, taken), 0);
    EXPECT_EQ(download.files.count("ubuntu"), 0u);

    struct Case {
        std::set<std::string> repoFiles;
        bool stored;
        std::string file;  // the mini configuration written, "" for none
    };
    const std::vector<Case> cases{
        {{"QDAppliance/Unix/x.tar"}, true, "QDApplianceMiniConfig_rc_-_x.xml"},
        {{"QDAppliance/Unix/rhel8_repodata.tar"},
         true,
         "QDApplianceMiniConfig_rc_-_rhel8_repodata.xml"},
        {{"QDAppliance/Unix/.tar"}, false, ""},
        // The separator in a repository would make the file another cache's.
        {{"QDAppliance/Unix/east_-_x.tar"}, false, ""},
        {{"QDAppliance/repodata.tar"}, false, ""},
        {{}, false, ""},
        {{"QDAppliance/QDApplianceConfig_Unix.xml", "QDAppliance/Unix/repodata.tar"}, true, ""},
    };
    const fs::path folder = Central() / "QDAppliance";
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("QDApplianceMiniConfig_"))
                fs::remove(entry.path());
        // Nothing between the prefix and ".xml": not a mini configuration, never deleted.
        WriteFile(folder / "QDApplianceMiniConfig_rc_-_.xml", "keep");
        WriteFile(folder / "QDApplianceMiniConfig_rc_-_older.xml", "stale");
        // The file of another remote cache whose name begins with "rc_-_": never touched.
        WriteFile(folder / "QDApplianceMiniConfig_rc_-_east_-_x.xml", "east");
        std::set<std::string> repoFiles = c.repoFiles;
        EXPECT_EQ(host.storeXMLRespToFile(first, Central().string(), "rc", repoFiles), c.stored)
            << c.repoFiles.size() << " " << (c.repoFiles.empty() ? "" : *c.repoFiles.begin());
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("QDApplianceMiniConfig_"))
                names.insert(entry.path().filename().string());
        std::set<std::string> expected{"QDApplianceMiniConfig_rc_-_.xml",
                                       "QDApplianceMiniConfig_rc_-_east_-_x.xml"};
        if (c.file.empty()) {
            expected.insert("QDApplianceMiniConfig_rc_-_older.xml");
        } else {
            expected.insert(c.file);
            UnixQDApplianceOSPatches stored;
            EXPECT_EQ(stored.unserialize(ReadFile(folder / c.file)), 0);
        }
        EXPECT_EQ(names, expected) << c.file;
    }
    // The cache "rc_-_east" stores and replaces only its own file, beside rc's.
    {
        std::set<std::string> repoFiles{"QDAppliance/Unix/y.tar"};
        EXPECT_TRUE(host.storeXMLRespToFile(first, Central().string(), "rc_-_east", repoFiles));
        EXPECT_FALSE(fs::exists(folder / "QDApplianceMiniConfig_rc_-_east_-_x.xml"));
        EXPECT_TRUE(fs::exists(folder / "QDApplianceMiniConfig_rc_-_east_-_y.xml"));
        EXPECT_TRUE(fs::exists(folder / "QDApplianceMiniConfig_rc_-_older.xml"));
    }
    // A remote cache's name that would lead out of the appliance folder writes nothing: with a
    // folder of the prefix's name present, "x/../../escaped" would otherwise write the cache root's
    // "escaped_-_x.xml".
    fs::create_directories(folder / "QDApplianceMiniConfig_x");
    for (const std::string name : {"x/../../escaped", "x\\y", "..", ""}) {
        std::set<std::string> repoFiles{"QDAppliance/Unix/x.tar"};
        EXPECT_FALSE(host.storeXMLRespToFile(first, Central().string(), name, repoFiles)) << name;
    }
    EXPECT_FALSE(fs::exists(Central() / "escaped_-_x.xml"));
    EXPECT_TRUE(fs::is_empty(folder / "QDApplianceMiniConfig_x"));
}

UPD_DB_ENGINES(ApplianceRemoteCache);

}  // namespace
