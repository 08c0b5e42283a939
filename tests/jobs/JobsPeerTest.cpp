// Software jobs against upd-peer serve playing a client's patch library over real TLS, on both
// database engines: uninstall jobs through the job pool (the Windows base package after the
// selection), the job manager's stop request between two packages, foreign packages left out of
// the request, older Unix clients (one input file per package; the packages never sent are still
// followed) and the push folder of a SIL client; remote remove-updates judged by the client's
// return code; binary-set detection answered by the client.
//
// The client's installer is played by a thread of the test (FakeInstaller): for each uninstall
// request the peer recorded it takes the named packages off the client's records and reports the
// uninstall done in the job manager's table, as the client's installer and the job manager would.
// The jobs' pauses are shortened through the test hook (the network's time-outs keep their
// lengths); every wait is for the event it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/jobs/QDJobCtrlClient.h"
#include "src/jobs/JobPausesForTesting.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace {

namespace fs = std::filesystem;
namespace ev = upd::events;
using platform::db::DBValue;
using remotetest::ReadFile;
using remotetest::WaitFor;

constexpr long long kJobId = 41;
constexpr int kClient = 5;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Xml(const CNMessageBase& message) {
    std::string text;
    EXPECT_EQ(message.serialize(text), 0);
    return text;
}

class JobsPeerTest : public remotetest::RemotePeerTest {
  protected:
    void SetUp() override {
        RemotePeerTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("DELETE FROM PatchClientStatus");
        for (int32_t id = ev::kFirstJobEvent; id <= ev::kLastJobEvent; ++id)
            Exec(
                "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) "
                "VALUES (?, ?, ?, 0)",
                {DBValue::Int(ev::JobStatusOfEvent(id)), DBValue::Int(id), DBValue::Text("s")});
        QDPlatformInfo::setString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, home().path().string());
        // Waits of polls and between packages that race nothing: the installer answers each
        // request at once. Sixty polls of 50 ms leave it three seconds.
        upd::jobs::JobPauseLengths pauses;
        pauses.pacingMs = 0;
        pauses.uninstallPollMs = 50;
        pauses.afterFollowedPackageMs = 0;
        pauses.afterOlderPackageMs = 0;
        upd::jobs::SetJobPausesForTesting(pauses);
    }
    void TearDown() override {
        StopInstaller();
        upd::jobs::ResetJobPausesForTesting();
        QDJobCtrlClient::ClearQuit(kJobId);
        RemotePeerTest::TearDown();
    }

    void InstallPackage(int packageId) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, Name, Baseline, InstallState) VALUES (?, ?, 16, 24, 1, 'p', 1, 1)",
            {DBValue::Int(kClient), DBValue::Int(packageId)});
    }
    std::string Installed() {
        std::string text = CliQuery(
            "SELECT simPackageID FROM SimInstalledPackages WHERE ClientId = 5 ORDER BY "
            "simPackageID");
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }
    int64_t StatusEvent() {
        return QueryInt(
            "SELECT COALESCE(MAX(messageId), 0) FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
            "clientId = ?",
            {DBValue::Int(kJobId), DBValue::Int(kClient)});
    }
    void SetRelease(int releaseId) {
        Exec("UPDATE APP_Client SET releaseId = ? WHERE id = 5", {DBValue::Int(releaseId)});
    }
    // The client's installation folder, relative: the peer stores pushed files below its root.
    void RelativeInstallFolder() {
        Exec(
            "UPDATE APP_ClientProp SET attrVal = 'client5' WHERE clientId = 5 AND attrName = "
            "'Install Directory'");
    }
    std::unique_ptr<CQDPatchesUpdateDBServer> Server() {
        return std::make_unique<CQDPatchesUpdateDBServer>("hv", 1, PeerHost().c_str(), 0, nullptr,
                                                          kJobId, 0, false);
    }

    // The recorded messages of a tag, in the order they arrived.
    std::vector<fs::path> Recorded(uint32_t tag) {
        std::vector<std::pair<int, fs::path>> found;
        std::error_code ec;
        const std::string marker = "-XML-" + Hex(tag);
        for (const auto& entry : fs::directory_iterator(m_peer->Record(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find(marker) == std::string::npos)
                continue;
            // "<session>-<n>-XML-<tag>.bin": sessions are numbered in the order they came.
            found.push_back({std::stoi(name.substr(0, name.find('-'))), entry.path()});
        }
        std::sort(found.begin(), found.end());
        std::vector<fs::path> paths;
        for (auto& [session, path] : found) paths.push_back(path);
        return paths;
    }
    // The package ids a request names: a newer Windows client's text, an older one's id, or the
    // packages of a Unix client's set-up.
    static std::vector<int> NamedPackages(const std::string& xml) {
        std::vector<int> ids;
        std::smatch m;
        if (std::regex_search(xml, m, std::regex("packageIds=\"([^\"]*)\""))) {
            std::istringstream in(m[1].str());
            for (int id = 0; in >> id;) ids.push_back(id);
            return ids;
        }
        const std::regex one("packageId=\"(\\d+)\"");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), one);
             it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoi((*it)[1].str()));
        return ids;
    }
    // Plays the client's installer for the requests of `tag`: the packages each names (or
    // `forBase` when it names none) leave the client's records and the job manager hears of the
    // completed uninstall; `onRequest` runs first, with the request's number.
    void StartInstaller(uint32_t tag, std::vector<int> forBase = {},
                        std::function<void(int)> onRequest = {}) {
        m_installing = true;
        // The requests of earlier runs were answered already.
        const auto earlier = Recorded(tag);
        m_installer = std::thread([this, tag, forBase, onRequest, earlier] {
            std::set<fs::path> seen(earlier.begin(), earlier.end());
            int handled = 0;
            while (m_installing) {
                for (const fs::path& request : Recorded(tag)) {
                    // The peer may still be writing the file: a request is taken once it reads
                    // as a whole message.
                    const std::string xml = ReadFile(request);
                    if (seen.count(request) != 0 || !XMLDecoder::Decode(xml))
                        continue;
                    seen.insert(request);
                    if (onRequest)
                        onRequest(++handled);
                    std::vector<int> ids = NamedPackages(xml);
                    if (ids.empty())
                        ids = forBase;
                    for (int id : ids)
                        Exec(
                            "DELETE FROM SimInstalledPackages WHERE ClientId = 5 AND "
                            "simPackageID = ?",
                            {DBValue::Int(id)});
                    Exec(
                        "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, clientName, "
                        "jobStatus, messageId, trelloxId, lastUpdateTime, clientState) VALUES "
                        "(?, 5, '', 4013, 0, 2, 0, 4) ON CONFLICT (jobId, clientId) DO UPDATE SET "
                        "jobStatus = 4013, clientState = 4",
                        {DBValue::Int(kJobId)});
                    ++m_requests;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void StopInstaller() {
        m_installing = false;
        if (m_installer.joinable())
            m_installer.join();
    }

    std::atomic<bool> m_installing{false};
    std::atomic<int> m_requests{0};
    std::thread m_installer;
};
UPD_DB_ENGINES(JobsPeerTest);

const uint32_t kRemoveSoftwareTag = UpdatePatches::RemoveSoftware().getTagID();

// A remove-software job queued on the job pool for a client asked one package at a time: the
// selection is uninstalled, and when only the base package is left and its removal was asked
// for, a second uninstall takes it; with another package left beside it nothing more runs. The
// caller's quit flag ends false.
TEST_P(JobsPeerTest, RemoveSoftwareThroughThePoolAndTheBasePackage) {
    SetRelease(15);
    StartPeer("on any * ignore\n");
    struct Case {
        std::vector<int> installedBeside;  // besides 1 and 702
        int requests;
        const char* left;
    } const cases[] = {{{}, 2, ""}, {{1003}, 1, "1 1003 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requests);
        m_log.Clear();
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        Exec("DELETE FROM SimInstalledPackages WHERE ClientId = 5");
        InstallPackage(1);
        InstallPackage(702);
        for (int id : c.installedBeside) InstallPackage(id);
        m_requests = 0;
        StartInstaller(kRemoveSoftwareTag);
        const auto before = Recorded(kRemoveSoftwareTag).size();

        auto server = Server();
        bool quit = true;
        RemoveSoftwareOP op;
        op.m_clientId = kClient;
        op.m_packageIds = {702};
        op.m_quit = &quit;
        op.m_removeBasePackage = true;
        op.m_binarySetId = 3;
        op.m_server = server.get();
        CQDPatchesUpdateDBServer dispatcher(nullptr, kJobId, nullptr);
        ASSERT_EQ(dispatcher.PerformOperationLocally(&op, TK_JOBTYPE_REMOVE_SOFTWARE), 1);
        ASSERT_TRUE(
            CQDPatchesUpdateDBServer::m_threadPool.waitForAllThreads(false, false, false, 60000));
        StopInstaller();

        const auto requests = Recorded(kRemoveSoftwareTag);
        ASSERT_EQ(requests.size() - before, static_cast<size_t>(c.requests))
            << m_peer->Output() << [&] {
                   std::string text;
                   for (const auto& line : m_log.Lines()) text += line + "\n";
                   return text;
               }();
        EXPECT_EQ(NamedPackages(ReadFile(requests[before])), std::vector<int>{702});
        if (c.requests == 2) {
            EXPECT_EQ(NamedPackages(ReadFile(requests[before + 1])), std::vector<int>{1});
            EXPECT_TRUE(
                m_log.Contains("All selected packages uninstalled from client [5], "
                               "removing base package..."));
        } else {
            EXPECT_FALSE(m_log.Contains("removing base package"));
        }
        EXPECT_EQ(Installed(), c.left);
        EXPECT_EQ(StatusEvent(), ev::kEventUninstallDone);
        EXPECT_FALSE(m_log.Contains("Failed to Uninstall"));
        EXPECT_FALSE(quit);
    }
}

// Foreign packages (6000 to 7000) never reach the client: the request names only the suite's
// packages, in the order of the selection, each followed by a blank.
TEST_P(JobsPeerTest, ForeignPackagesAreLeftOutOfTheRequest) {
    SetRelease(16);
    for (int id : {702, 703, 6000, 7000}) InstallPackage(id);
    StartPeer("on any * ignore\n");
    StartInstaller(kRemoveSoftwareTag);
    auto server = Server();
    bool quit = false;
    EXPECT_TRUE(server->RemoveSoftwareWrapper(kClient, {6000, 703, 7000, 702}, quit, false))
        << m_peer->Output();
    StopInstaller();
    const auto requests = Recorded(kRemoveSoftwareTag);
    ASSERT_EQ(requests.size(), 1u);
    std::smatch m;
    const std::string xml = ReadFile(requests[0]);
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("packageIds=\"([^\"]*)\""))) << xml;
    EXPECT_EQ(m[1].str(), "703 702 ");
    EXPECT_EQ(Installed(), "1 6000 7000 ");
    EXPECT_EQ(StatusEvent(), ev::kEventUninstallDone);
}

// The job manager asks the job to stop while an older client's first package is uninstalled:
// the second package is never asked for, the job stops with its quit flag set, and the first
// package keeps its event.
TEST_P(JobsPeerTest, AStopRequestEndsTheJobBeforeTheNextPackage) {
    SetRelease(15);
    for (int id : {702, 703}) InstallPackage(id);
    StartPeer("on any * ignore\n");
    StartInstaller(kRemoveSoftwareTag, {},
                   [](int) { ASSERT_TRUE(QDJobCtrlClient::RequestQuit(kJobId)); });
    auto server = Server();
    QDJobCtrlClient control(kJobId);
    server->SetJobControl(&control);
    bool quit = false;
    RemoveSoftwareOP op;
    op.m_clientId = kClient;
    op.m_packageIds = {702, 703};
    op.m_quit = &quit;
    op.m_binarySetId = 3;
    op.m_server = server.get();
    EXPECT_EQ(HandleRemoveSWReqONHV(&op), 1);
    StopInstaller();
    EXPECT_TRUE(quit);
    EXPECT_EQ(Recorded(kRemoveSoftwareTag).size(), 1u);
    EXPECT_EQ(Installed(), "1 703 ");
    EXPECT_EQ(StatusEvent(), ev::kEventPackageUninstalled);
    EXPECT_TRUE(m_log.Contains("Failed to Uninstall Selected Packages"));
}

const uint32_t kUnixRequestTag = UpdatePatches::PerformOperationOnRemoteClient().getTagID();

// The request of a Unix uninstall as the job service hands it over: the set-up with one client
// composition, and the client's description.
UpdatePatches::PerformOperationOnRemoteClient UnixRequest(int releaseId,
                                                          const std::string& cachePath) {
    QDInstallManager::ClientSetUp setUp;
    QDInstallManager::ClientsComposition composition;
    composition.SetString(QDInstallManager::ClientsComposition::kClientName, "client5");
    composition.SetObject(QDInstallManager::ClientsComposition::kPackageSelection,
                          QDInstallManager::PackageSelection());
    setUp.AppendObject(QDInstallManager::ClientSetUp::kClientComposition, composition);
    UpdatePatches::RemClientInfo info;
    info.SetString(UpdatePatches::RemClientInfo::kHostName, "127.0.0.1*client5*1");
    info.SetInt(UpdatePatches::RemClientInfo::kClientId, kClient);
    info.SetInt(UpdatePatches::RemClientInfo::kReleaseId, releaseId);
    info.SetString(UpdatePatches::RemClientInfo::kCachePath, cachePath);
    UpdatePatches::PerformOperationOnRemoteClient request;
    request.SetInt(UpdatePatches::PerformOperationOnRemoteClient::kJobId, kJobId);
    request.SetObject(UpdatePatches::PerformOperationOnRemoteClient::kClientSetUp, setUp);
    request.SetObject(UpdatePatches::PerformOperationOnRemoteClient::kRemClientInfo, info);
    return request;
}

// An older Unix client gets one request, with its own input file, per package it has; a package
// that is never sent to a Unix client is still followed (gone at once when the client no longer
// lists it). A SIL client of a newer release finds its input file in its own patch location.
TEST_P(JobsPeerTest, UnixClientsGetAnInputFilePerRequest) {
    RelativeInstallFolder();
    for (int id : {702, 703, 1101}) InstallPackage(id);
    UpdatePatches::GenericResponse ok;
    ok.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    StartPeer("on xml " + Hex(kUnixRequestTag) + " reply xml " + Hex(ok.getTagID()) + " " +
              Payload("ok.xml", Xml(ok)) + "\n");
    StartInstaller(kUnixRequestTag);
    SetRelease(15);
    auto server = Server();
    bool quit = false;
    EXPECT_TRUE(server->RemoveSoftwareUnixWrapper(kClient, {702, 1112, 703, 1101},
                                                  UnixRequest(15, ""), quit, false))
        << m_peer->Output();
    const auto requests = Recorded(kUnixRequestTag);
    ASSERT_EQ(requests.size(), 3u) << m_peer->Output();
    const int sent[] = {702, 703, 1101};
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(NamedPackages(ReadFile(requests[i])), std::vector<int>{sent[i]});
    const std::string peer = m_peer->Output();
    std::size_t pushed = 0;
    for (std::size_t at = peer.find("stored file "); at != std::string::npos;
         at = peer.find("stored file ", at + 1))
        ++pushed;
    EXPECT_EQ(pushed, 3u) << peer;
    EXPECT_TRUE(fs::exists(m_peer->Root() / "client5" / "client5-input.xml")) << peer;
    EXPECT_TRUE(m_log.Contains("1112 ] on client [5]"));
    EXPECT_EQ(Installed(), "1 ");
    EXPECT_EQ(StatusEvent(), ev::kEventUninstallDone);

    // A SIL client of release 16: one request for the selection, its file where it keeps its
    // patches.
    StopInstaller();
    Exec("DELETE FROM JMZulmarinUpdateStatus");
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (5, 'SilType', '2')");
    InstallPackage(702);
    SetRelease(16);
    StartInstaller(kUnixRequestTag);
    EXPECT_TRUE(server->RemoveSoftwareUnixWrapper(kClient, {702}, UnixRequest(16, "sil/patches"),
                                                  quit, false))
        << m_peer->Output();
    EXPECT_TRUE(
        m_log.Contains("This is SIL client, setting answer file path to client's local "
                       "patch location at [sil/patches]"));
    EXPECT_TRUE(
        fs::exists(m_peer->Root() / "sil" / "patches" / "PushInstall" / "client5-input.xml"))
        << m_peer->Output();
    EXPECT_EQ(Recorded(kUnixRequestTag).size(), 4u);
    EXPECT_EQ(Installed(), "1 ");
    EXPECT_FALSE(quit);
}

// A remote client's answer to a remove-updates request decides the job: return code 0 launched
// it (the text is logged, and the job's end is recorded as its success), another code failed it
// with its text, a status without a code fails
// the exchange itself, and an answer that is no status at all leaves no code to read. The record
// is released in every case.
TEST_P(JobsPeerTest, ARemoteRemovalEndsByTheClientsReturnCode) {
    const auto status = [](std::optional<int> code) {
        UpdatePatches::RemoveUpdatesJobStatus reply;
        if (code)
            reply.SetInt(UpdatePatches::RemoveUpdatesJobStatus::kReturnCode, *code);
        reply.SetString(UpdatePatches::RemoveUpdatesJobStatus::kErrorStr, "said the client");
        return CNMessageBase(reply);
    };
    UpdatePatches::GenericResponse generic;
    generic.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    struct Case {
        const char* what;
        CNMessageBase reply;
        int64_t result;
        int32_t event;
        const char* line;
    } const cases[] = {
        {"launched", status(0), 0, ev::kEventRemoveUpdatesSucceeded,
         "RemoveUpdates launch status on client [5]::[said the client]"},
        {"refused", status(3), -1, ev::kEventRemoveUpdatesFailed, "ERROR: said the client"},
        {"nocode", status(std::nullopt), -1, ev::kEventRemoveUpdatesFailed,
         "Error in netowrk operation while sending undo updates request to client [5]"},
        {"generic", generic, -1, ev::kEventRemoveUpdatesNoReturnCode,
         "Failed to perform RemoveUpdates"},
    };
    fs::create_directories(Dir());
    std::vector<std::string> scripts;
    for (const Case& c : cases)
        scripts.push_back("on xml * reply xml " + Hex(c.reply.getTagID()) + " " +
                          Payload(std::string(c.what) + ".xml", Xml(c.reply)) + "\n");
    StartPeers(scripts);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        m_log.Clear();
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        RemoveUpdatesOptions options;
        options.m_removeBinaryUpdates = true;
        auto* op = new InstallRemoveUpdatesOP;
        op->m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
        op->m_clientInfo.m_clientId = kClient;
        op->m_clientInfo.m_options = &options;
        op->m_localHostName = CopyJobText("hv");
        op->m_remoteHostName = CopyJobText(HostOf(*m_peers[i]));
        EXPECT_EQ(HandleUpdateReqONHV(op), c.result);
        EXPECT_EQ(StatusEvent(), c.event);
        EXPECT_TRUE(m_log.Contains(c.line));
        EXPECT_TRUE(
            m_peers[i]->Received("XML", Hex(UpdatePatches::RemoveUpdatesJobReq().getTagID())));
    }
}

// The client's binary set as the client tells it: through the session port, the detection tool
// pushed beside the installation and run by the client (its output cut to the name); or through
// the patch library's answer to the OS information request. A Windows OS id on the older path
// still asks.
TEST_P(JobsPeerTest, TheBinarySetIsTheClientsAnswer) {
    RelativeInstallFolder();
    const fs::path tools = home().path() / "tools";
    fs::create_directories(tools);
    testsupport::WriteFile(tools / "detect", "#!/bin/sh\n");
    testsupport::WriteFile(tools / "support", "support\n");
    UpdatePatches::OSInfoResp answer;
    answer.SetString(UpdatePatches::OSInfoResp::kBinarySetName, "aix-ppc64");
    StartPeer(
        "on exec reply 0 \"info\\nREALPLAT_ID=linux-x8664 PACKPLAT_ID=linux\\n\" \"\"\n"
        "on xml " +
        Hex(UpdatePatches::OSInfoReq().getTagID()) + " reply xml " + Hex(answer.getTagID()) + " " +
        Payload("osinfo.xml", Xml(answer)) + "\n");
    auto server = Server();
    std::string name = "before";
    EXPECT_TRUE(server->computeBinarySetNameFromClientV11(kClient, 12, false, name, tools.string()))
        << m_peer->Output();
    EXPECT_EQ(name, "linux-x8664");
    EXPECT_TRUE(m_log.Contains("Remote command is [client5/tmp/detect -pfinfo] on client Id [5]"));
    for (const char* file : {"detect", "support"})
        EXPECT_TRUE(fs::exists(m_peer->Root() / "client5" / "tmp" / file)) << file;

    for (const int osId : {12, 3}) {
        SCOPED_TRACE(osId);
        name = "before";
        EXPECT_TRUE(server->computeBinarySetNameFromClient(
            kClient, osId, TK_JOBTYPE_REMOVE_SOFTWARE, name, tools.string(), false))
            << m_peer->Output();
        EXPECT_EQ(name, "aix-ppc64");
        EXPECT_EQ(server->GetNetwork(), nullptr);
    }
    EXPECT_TRUE(fs::exists(m_peer->Root() / "client5" / "temp" / "detect"));
    EXPECT_EQ(Recorded(UpdatePatches::OSInfoReq().getTagID()).size(), 2u);
}

}  // namespace
