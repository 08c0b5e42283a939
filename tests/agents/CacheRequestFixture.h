// The agent's cache requests against upd-peer serve playing the remote cache over real TLS, on
// each database engine: a central cache and a remote cache written by the sample generator (the
// remote one mutated), the peer serving the remote one, and the central server's client record
// pointing at the peer so that the agent's update server reaches it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/SyncUpMode.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/server/remote/RemotePeerFixture.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/Process.h"

namespace agenttest {

namespace fs = std::filesystem;

constexpr int kCacheRow = 2;  // the fixture's remote cache: agent row 2, client 6, release 16
constexpr int kCacheClient = 6;
constexpr const char* kFeatureRelease = "SP9_9465_R1";  // what the generator writes for --sp 9
constexpr const char* kMediaScope = "QDMedia/11.0.0/SP9_9465_R1";

class CacheRequestTest : public CatalogueTest {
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
        const fs::path caches = GeneratedCaches();
        ASSERT_FALSE(caches.empty());
        fs::copy(caches / "central", Central(), fs::copy_options::recursive);
        fs::copy(caches / "remote", Remote(), fs::copy_options::recursive);
        Exec("UPDATE PatchUpdateAgentInfo SET cachePath = ? WHERE id = 2",
             {platform::db::DBValue::Text(Remote())});
    }
    void TearDown() override {
        if (m_peer)
            m_peer->Stop(SIGKILL);
        QDPI_Focus::setFocus(nullptr);
        CatalogueTest::TearDown();
    }

    fs::path Work() const { return home().path() / "work"; }
    std::string Central() const { return (Work() / "central").string(); }
    std::string Remote() const { return (Work() / "remote").string(); }
    fs::path Record() const { return Work() / "received"; }

    // The two caches, written by the generator once per build of it (the same arguments write
    // the same files wherever the root is) and copied into each case's work folder.
    static fs::path GeneratedCaches() {
        return testsupport::PreparedFolder(
            "agents-request-caches", {UPD_SAMPLECACHE_BIN}, [](const fs::path& f) -> std::string {
                const auto made = testsupport::RunCommands({Sample((f / "central").string(), false),
                                                            Sample((f / "remote").string(), true)});
                for (const auto& r : made)
                    if (r.exitCode != 0)
                        return r.output;
                return "";
            });
    }
    static std::vector<std::string> Sample(const std::string& root, bool mutated) {
        std::vector<std::string> args{UPD_SAMPLECACHE_BIN,
                                      "--root",
                                      root,
                                      "--kind",
                                      "16",
                                      "--os",
                                      "3,16",
                                      "--sp",
                                      "9",
                                      "--updates",
                                      "1",
                                      "--files",
                                      "1",
                                      "--file-size",
                                      "16",
                                      "--sp-updates",
                                      "1"};
        if (mutated)
            args.insert(args.end(), {"--mutate", "5"});
        return args;
    }

    // Starts the peer as the remote cache and points the central server's client record at it
    // (its certificate names it peer-01).
    void StartRemoteCache() {
        const fs::path portFile = Work() / "peer.port";
        m_peer = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
            UPD_PEER_BIN, "serve", "--certs",
            (home().path() / "certs" / "clients" / "peer-01").string(), "--root",
            (Work() / "pushed").string(), "--cache-root", Remote(), "--cache-home",
            (Work() / "remote-home").string(), "--port-file", portFile.string(), "--record",
            Record().string()});
        ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(portFile).empty(); }))
            << m_peer->Output();
        std::string port = testsupport::ReadFile(portFile);
        port.erase(port.find_last_not_of(" \n") + 1);
        PointCentralAt(std::stoi(port));
    }
    // The central cache recorded in the database as upd-host sync-cache records it: the home's
    // cache folder ("Patch Directory", which init sets) is the central cache, and the library call
    // the command makes records the sides of its feature release as held, which is what a
    // baseline compares.
    void RecordCentralCache() {
        ASSERT_EQ(QDGlobalParam::set(QDGlobalParam::kPatchDirectory, Central()), 0);
        CQDPatchesUpdateDBServer server;
        ASSERT_TRUE(server.SyncCacheAndDB(true, SYNC_UPDATES_AND_PACKAGES, true, true))
            << LogText();
        for (const int os : {3, 16})
            ASSERT_TRUE(QDUpdateAgent::IsSideValidInMultiCache(2, 16, SP(), os)) << LogText();
    }
    // The peer as a mangled host name, for an update server made by a test.
    std::string QDClientHost() const { return "127.0.0.1*peer-01*" + std::to_string(m_port); }
    void PointCentralAt(int port) {
        m_port = port;
        Exec(
            "UPDATE APP_Client SET name = 'peer-01', net_hostname = '127.0.0.1', qddPort = ? "
            "WHERE id = 2",
            {platform::db::DBValue::Int(port)});
    }

    // The agent of the fixture's remote cache, its properties completed, syncing the feature
    // release of the generated caches.
    std::unique_ptr<QDUpdateAgent> Agent() {
        auto agent = AgentOfRow(kCacheRow);
        EXPECT_TRUE(agent);
        if (!agent)
            return nullptr;
        agent->SetProp();
        agent->setSPToBeSynced(SP());
        return agent;
    }
    static _SPVersion SP() {
        _SPVersion sp(9, 0, 9465, 1);
        sp.setReleaseVersion(11);
        return sp;
    }
    static EVGui::PatchUAContentConfig Content(int releaseId, int osId, int kind,
                                               const std::string& packages = "") {
        EVGui::PatchUAContentConfig entry;
        entry.SetInt(EVGui::PatchUAContentConfig::kUAClientId, kCacheClient);
        entry.SetInt(EVGui::PatchUAContentConfig::kRelId, releaseId);
        entry.SetInt(EVGui::PatchUAContentConfig::kOsId, osId);
        entry.SetInt(EVGui::PatchUAContentConfig::kSyncPackages, kind);
        entry.SetString(EVGui::PatchUAContentConfig::kPkgList, packages);
        return entry;
    }
    // A work item of one side of the remote cache, with the central cache's properties.
    std::unique_ptr<SyncupUA> Item(SyncupSideType side, bool additionalSwitch = false) {
        auto item = std::make_unique<SyncupUA>();
        auto prop = std::make_shared<CacheProp>();
        prop->m_cachePath = Central();
        prop->m_flag = additionalSwitch;
        prop->m_text1 = Central() + "/AdditionalSync";
        item->hvCacheProp = prop;
        item->jobId = 77;
        item->callerType = SyncUpCaller_PushInstall;
        item->requestText = "sync-up of cache6";
        item->sideType = side;
        item->hvVersion = FullVersion(SP());
        return item;
    }

    // Python's answers, one line each, about the cache request of job `job` the peer received (its
    // XML as `root`). One interpreter for all: it takes a second or more to start on a busy
    // machine.
    std::vector<std::string> AskRequest(const std::vector<std::string>& expressions,
                                        uint64_t job = 77) {
        std::string code =
            "import glob, os, sys, xml.etree.ElementTree as E\n"
            "roots = [E.parse(f).getroot() for f in glob.glob(sys.argv[1] + "
            "'/*-XML-0x17A9F8BB*')]\n"
            "R = {int(r.get('jobId')): r for r in roots}\n"
            "root = R.get(" +
            std::to_string(job) + ")\n";
        for (const std::string& expression : expressions) code += "print(" + expression + ")\n";
        auto r = testsupport::RunCommand({"python3", "-c", code, Record().string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines;
        std::istringstream text(r.output);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        lines.resize(expressions.size());
        return lines;
    }
    // diff -rq's lines between the two caches below `scope`: what a sync must send and delete.
    std::pair<int64_t, int64_t> Differences(const std::string& scope) {
        auto r = testsupport::RunCommand(
            {"diff", "-rq", Central() + "/" + scope, Remote() + "/" + scope});
        int64_t send = 0, remove = 0;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Only in " + Remote(), 0) == 0)
                ++remove;
            else if (!line.empty())
                ++send;
        }
        return {send, remove};
    }
    // How many messages the peer received (all its sessions).
    int MessagesReceived() const {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Record(), ec))
            count += entry.is_regular_file();
        return count;
    }

    std::string LogText() const {
        std::string text;
        for (const std::string& line : m_log.Lines()) text += line + "\n";
        return text;
    }

    std::unique_ptr<testsupport::ChildProcess> m_peer;
    int m_port = 0;
    platform::log::LogCapture m_log{10};
};

}  // namespace agenttest
