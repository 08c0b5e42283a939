// Install jobs on the central server: the job pool's dispatch by job type (its pacing, an install
// run at once on the caller's thread, the records a body releases), the install-updates request
// to an update agent as filled and as refused before anything is sent, and the additional
// packages: which installers the central cache is missing and the commands an install package
// list is given, on each database engine.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/suite/packages/HandleInstallUpdateReqONHV.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/jobs/JobsTestSupport.h"
#include "tests/support/Process.h"

namespace {

using jobstest::JobsDbTest;
using platform::db::DBValue;
namespace fs = std::filesystem;

// The line the dispatch writes before its pause after a queued job.
constexpr const char* kPacingPause = "Wait for 10 seconds before processing next client.";

class InstallJobsTest : public JobsDbTest {
  protected:
    void TearDown() override {
        platform::suite::SetInstallUpdateHandler({});
        JobsDbTest::TearDown();
    }
    static InstallUpdatesOP* NewInstall(int32_t runMode, int32_t value) {
        auto* op = new InstallUpdatesOP;
        op->m_runMode = runMode;
        op->m_details = new InstallUpdateDetails;
        op->m_details->m_value = value;
        for (char*& text : op->m_details->m_texts) text = strdup("text");
        op->m_text = strdup("own text");
        return op;
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(InstallJobsTest);

// Job types the pool does not serve are refused at once, with nothing run; an install of run
// mode 2 runs on the caller's thread, without the pause, and stays the caller's either way.
TEST_P(InstallJobsTest, DispatchRefusesOtherTypesAndRunsModeTwoAtOnce) {
    platform::clock::ScopedTimeScale scale(0.001);
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    bool answer = true;
    platform::suite::SetInstallUpdateHandler([&](InstallUpdatesOP* op, long long value) {
        ++calls;
        ranOn = std::this_thread::get_id();
        EXPECT_EQ(value, 77);
        EXPECT_STREQ(op->m_text, "own text");
        return answer;
    });
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    InstallUpdatesOP* op = NewInstall(2, 77);
    for (TK_JOBTYPE type : {TK_JOBTYPE_GENERIC, TK_JOBTYPE_INSTALL_SOFTWARE})
        EXPECT_EQ(server.PerformOperationLocally(op, type), -1);
    EXPECT_EQ(m_log.Count("Unknown job type ["), 2u);
    EXPECT_EQ(server.PerformOperationLocally(op, TK_JOBTYPE_INSTALL_UPDATES), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    answer = false;
    EXPECT_EQ(server.PerformOperationLocally(op, TK_JOBTYPE_INSTALL_UPDATES), -1);
    EXPECT_EQ(m_log.Count(kPacingPause), 0u) << "mode 2 runs without the pause";
    EXPECT_EQ(calls.load(), 2);
    // The record is still the caller's after both runs (a release would make this a double free).
    EXPECT_STREQ(op->m_details->m_texts[9], "text");
    ReleaseInstallUpdatesOP(op);
    EXPECT_EQ(server.PerformOperationLocally(nullptr, TK_JOBTYPE_INSTALL_UPDATES), -1);
}

// Queued work runs on a pool thread and costs the caller the pause (10 s, scaled here to 100 ms);
// a successful install's record is released by the body (the leak checker would see it stay),
// a failed one stays; a remove-updates record whose options name another job runs nothing and is
// released.
TEST_P(InstallJobsTest, QueuedJobsRunOnThePoolAfterThePause) {
    platform::clock::ScopedTimeScale scale(0.01);
    std::atomic<int> done{0};
    std::atomic<bool> onOtherThread{true};
    const auto caller = std::this_thread::get_id();
    platform::suite::SetInstallUpdateHandler([&](InstallUpdatesOP* op, long long) {
        onOtherThread = onOtherThread && std::this_thread::get_id() != caller;
        const bool ok = op->m_details->m_value == 1;
        ++done;
        return ok;
    });
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    InstallUpdatesOP* failing = NewInstall(0, 0);
    size_t queued = 0;
    for (InstallUpdatesOP* op : {NewInstall(0, 1), failing}) {
        EXPECT_EQ(server.PerformOperationLocally(op, TK_JOBTYPE_INSTALL_UPDATES), 1);
        EXPECT_EQ(m_log.Count(kPacingPause), ++queued) << "each queued job pauses the caller";
    }
    RemoveUpdatesOptions options;
    options.m_jobType = TK_JOBTYPE_INSTALL_UPDATES;
    auto* removal = new InstallRemoveUpdatesOP;
    removal->m_clientInfo.m_options = &options;
    removal->m_localHostName = CopyJobText("hv");
    removal->m_remoteHostName = CopyJobText("client5");
    EXPECT_EQ(server.PerformOperationLocally(removal, TK_JOBTYPE_REMOVE_UPDATES), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return done.load() == 2; }));
    EXPECT_TRUE(
        CQDPatchesUpdateDBServer::m_threadPool.waitForAllThreads(false, false, false, 10000));
    EXPECT_TRUE(onOtherThread.load());
    EXPECT_TRUE(CQDPatchesUpdateDBServer::m_threadPoolIntialised);
    EXPECT_EQ(m_log.Count("Failed to process InstallUpdatesOP request"), 1u);
    EXPECT_EQ(m_log.Count("Failed to perform RemoveUpdates"), 0u);
    EXPECT_EQ(m_log.Count(kPacingPause), 3u);
    ReleaseInstallUpdatesOP(failing);
}

// The pause after each queued client is fixed: the variables through which the test build's host
// shortens it (UPD_JOB_PACING_MS, UPD_TIME_SCALE) change nothing in the library. At the scale
// here the 10 seconds are 10 ms, and the caller waits at least that long whatever they say.
TEST_P(InstallJobsTest, TheEnvironmentCannotShortenThePause) {
    std::atomic<int> done{0};
    platform::suite::SetInstallUpdateHandler([&](InstallUpdatesOP*, long long) {
        ++done;
        return true;
    });
    platform::clock::ScopedTimeScale scale(0.001);
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    int queued = 0;
    for (const char* value : {"0", "1", "abc"}) {
        SCOPED_TRACE(value);
        setenv("UPD_JOB_PACING_MS", value, 1);
        setenv("UPD_TIME_SCALE", "0.000001", 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(server.PerformOperationLocally(NewInstall(0, 1), TK_JOBTYPE_INSTALL_UPDATES), 1);
        const auto waited = std::chrono::steady_clock::now() - start;
        unsetenv("UPD_JOB_PACING_MS");
        unsetenv("UPD_TIME_SCALE");
        ++queued;
        ASSERT_TRUE(testsupport::WaitFor([&] { return done.load() == queued; }));
        ASSERT_TRUE(
            CQDPatchesUpdateDBServer::m_threadPool.waitForAllThreads(false, false, false, 10000));
        EXPECT_GE(waited, std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m_log.Count(kPacingPause), static_cast<size_t>(queued));
}

// The job pool takes the size the settings give (their low 32 bits), the largest one too, as the
// sync-up pool does; it is sized once per process, by the first job queued.
TEST_P(InstallJobsTest, ThePoolTakesTheSizeOfTheSettings) {
    if (CQDPatchesUpdateDBServer::m_threadPoolIntialised)
        GTEST_SKIP() << "the pool was sized by an earlier case of this process";
    ASSERT_EQ(QDPlatformInfo::setNumber(platform::settings::kUpdateFlagsSection,
                                        platform::settings::kThreadPoolSizeValue, 0x7FFFFFFFull),
              1);
    platform::clock::ScopedTimeScale scale(0.001);
    std::atomic<int> done{0};
    platform::suite::SetInstallUpdateHandler([&](InstallUpdatesOP*, long long) {
        ++done;
        return true;
    });
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    EXPECT_EQ(server.PerformOperationLocally(NewInstall(0, 1), TK_JOBTYPE_INSTALL_UPDATES), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return done.load() == 1; }));
    EXPECT_EQ(CQDPatchesUpdateDBServer::m_threadPool.getMaxThreads(), 0x7FFFFFFF);
    EXPECT_TRUE(
        m_log.Contains("Overriding thread pool size with value from registry : 2147483647"));
    EXPECT_TRUE(
        CQDPatchesUpdateDBServer::m_threadPool.waitForAllThreads(false, false, false, 10000));
}

// The request record as filled: each text in its field, null for empty texts 7 and 8, the
// patches in list order (a patch without a name as a null text); a copy that cannot be made is
// not a question here.
TEST_P(InstallJobsTest, TheAgentRequestCarriesEachValueInItsField) {
    CQDPatchesUpdateDBServer server("hv-local", 1, "agenthost*cache6*4100", 0, nullptr, kJobId, 0,
                                    false);
    ZulmarinUpdateClientUAInfo info;
    info.m_jobId = 41;
    info.m_value4 = 4;
    info.m_value5 = 5;
    info.m_text1 = "t1";
    info.m_text2 = "t2";
    info.m_text3 = "t3";
    info.m_text4 = "t4";
    info.m_text5 = "t5";
    info.m_text6 = "t6";
    info.m_flag1 = 1;
    info.m_flag3 = 1;
    char names[3][4] = {"21", "22", "23"};
    PInfo patches[3] = {{1, names[0]}, {0, names[1]}, {1, names[2]}};
    for (PInfo& p : patches) info.m_patches.push_back(&p);
    PInfo unnamed{1, nullptr};  // goes as a null text, not as an empty one
    info.m_patches.push_back(&unnamed);
    QDSP_UARemoteUpdateReq request;
    ASSERT_TRUE(server.prepareInstallUpdatesReq(info, 1, &request));
    const char* expected[QDSP_UA_TEXTS] = {"t2", "t1",    "t4",    "agenthost", "hv-local",
                                           "t3", nullptr, nullptr, "t5",        "t6"};
    for (int i = 0; i < QDSP_UA_TEXTS; ++i) {
        if (expected[i] == nullptr)
            EXPECT_EQ(request.texts[i], nullptr) << "field " << i + 1;
        else
            EXPECT_STREQ(request.texts[i], expected[i]) << "field " << i + 1;
    }
    EXPECT_EQ(request.flag1, 1);
    ASSERT_EQ(request.patchCount, 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(request.patches[i].name, names[i]);
        EXPECT_EQ(request.patches[i].flag, static_cast<uint32_t>(patches[i].flag));
    }
    EXPECT_EQ(request.patches[3].name, nullptr);
    EXPECT_EQ(request.patches[3].flag, 1u);
    EXPECT_EQ(request.flag2, 0);
    EXPECT_EQ(request.flag3, 1);
    EXPECT_EQ(request.jobId, 41);
    EXPECT_EQ(request.mode, 1);
    EXPECT_EQ(request.value4, 4);
    EXPECT_EQ(request.value5, 5);
    for (char* text : request.texts) std::free(text);
    for (uint32_t i = 0; i < request.patchCount; ++i) std::free(request.patches[i].name);
    std::free(request.patches);

    // Texts 7 and 8 given, no patches: the texts are sent and the array stays null.
    info.m_text7 = "t7";
    info.m_text8 = "t8";
    info.m_patches.clear();
    ASSERT_TRUE(server.prepareInstallUpdatesReq(info, 0, &request));
    EXPECT_STREQ(request.texts[6], "t7");
    EXPECT_STREQ(request.texts[7], "t8");
    EXPECT_EQ(request.patchCount, 0u);
    EXPECT_EQ(request.patches, nullptr);
    for (char* text : request.texts) std::free(text);
}

// Nothing to send in mode 0 is a success without a connection, even without a local name; with
// something to send the local name is required; an agent that cannot be reached fails with its
// name in the error text and the job event of the failed attach.
TEST_P(InstallJobsTest, TheAgentRequestIsRefusedOrFailsWithItsReason) {
    platform::clock::ScopedTimeScale scale(0.001);
    ZulmarinUpdateClientUAInfo info;
    info.m_jobId = static_cast<int32_t>(kJobId);
    info.m_clientId = kClient;
    CQDPatchesUpdateDBServer nameless("", 1, "127.0.0.1*cache6*1", 0, nullptr, kJobId, 0, false);
    EXPECT_EQ(nameless.SendRequestToUA(info, 0), 1);
    EXPECT_EQ(nameless.GetNetwork(), nullptr);
    EXPECT_EQ(nameless.SendRequestToUA(info, 1), 0);
    EXPECT_TRUE(m_log.Contains("Null Local Host name passed"));

    CQDPatchesUpdateDBServer server("hv", 1, "127.0.0.1*cache6*1", 0, nullptr, kJobId, 0, false);
    info.m_text3 = "upgrade";
    EXPECT_EQ(server.SendRequestToUA(info, 0), 0);
    CZuString why;
    server.GetErrorMsg(why);
    EXPECT_STREQ(why.c_str(), "Failed to send update request to cache6");
    EXPECT_TRUE(m_log.Contains("Sending Update Request to UA [cache6] to Update/Upgrade client"));
    EXPECT_EQ(StatusEvent(kClient), upd::events::kEventAttachFailed);
}

class AdditionalPackagesTest : public InstallJobsTest {
  protected:
    void SetUp() override {
        InstallJobsTest::SetUp();
        Exec(
            "INSERT INTO simPackage (id, Name, DisplayName) VALUES (6000, 'a', 'A'), (6001, 'b', "
            "'B'), (6002, 'c', 'C'), (6003, 'd', 'D'), (7000, 'e', 'E')");
    }
    void CentralBinarySet(int id) {
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'BinarySetID', "
            "?)",
            {DBValue::Text(std::to_string(id))});
    }
    void Row(int packageId, int binarySet, const char* name, const char* install = "",
             const char* postInstall = "") {
        Exec(
            "INSERT INTO simAdditionalPackage (PkgId, Name, BinarySetId, OSName, InstallCmd, "
            "PostInstallCmd, UnInstallCmd) VALUES (?, ?, ?, 'win32', ?, ?, 'remove.exe /q')",
            {DBValue::Int(packageId), DBValue::Text(name), DBValue::Int(binarySet),
             DBValue::Text(install), DBValue::Text(postInstall)});
    }
    void Installer(const char* processor, const char* name, const std::string& bytes) {
        const fs::path folder = home().path() / "SoftwareCache/AdditionalPackages" / processor;
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
};
UPD_DB_ENGINES(AdditionalPackagesTest);

// A 64-bit central server (binary set 3) looks in WinX64 first and Win32 second: a package without
// a row, or whose installer is absent or empty in both, is missing; 7000 is never looked at. The
// answer is the same on the second call.
TEST_P(AdditionalPackagesTest, MissingInstallersOfTheCentralBinarySet) {
    CentralBinarySet(3);
    Row(6001, 3, "b.exe");  // empty in WinX64, present in Win32
    Row(6002, 3, "c.exe");  // empty in both
    Row(6003, 3, "d.exe");  // present in WinX64
    Row(6000, 1, "a.exe");  // a row of another binary set only
    Installer("WinX64", "b.exe", "");
    Installer("Win32", "b.exe", "installer");
    Installer("WinX64", "c.exe", "");
    Installer("Win32", "c.exe", "");
    Installer("WinX64", "d.exe", "installer");
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    for (int run = 0; run < 2; ++run) {
        std::list<int> missing;
        EXPECT_EQ(server.ComputeMissingAdditionalPackages(missing), 1);
        EXPECT_EQ(missing, (std::list<int>{6000, 6002})) << "run " << run;
    }
    EXPECT_EQ(server.AddNewAdditionalPackages(), 1);
}

// The commands of the rows of the central server's binary set go into the package list; an empty
// command leaves the one the package carried, a package without a row is left alone. A Unix
// central server's rows are keyed by its binary set (7) as the missing-package scan reads them,
// not by its update OS (12).
TEST_P(AdditionalPackagesTest, InstallCommandsOfTheCentralBinarySet) {
    CentralBinarySet(7);
    Row(6001, 7, "b.sh", "sh b.sh --quiet", "");
    Row(6002, 12, "c.sh", "sh c.sh", "sh c-post.sh");
    using Info = TMMsg::InstallPackageInfo;
    TMMsg::InstallPackageListResp response;
    for (int id : {6001, 6002}) {
        Info package;
        package.SetInt(Info::kPackageId, id);
        package.SetString(Info::kPostInstallCmd, "kept");
        response.AppendObject(TMMsg::InstallPackageListResp::kPackages, package);
    }
    CQDPatchesUpdateDBServer server(nullptr, kJobId, nullptr);
    EXPECT_EQ(server.insertInstAndPostInstCmds(response), 1);
    const auto& packages = *response.GetObjectList(TMMsg::InstallPackageListResp::kPackages);
    EXPECT_EQ(packages[0].GetStringOr(Info::kInstallCmd), "sh b.sh --quiet");
    EXPECT_EQ(packages[0].GetStringOr(Info::kPostInstallCmd), "kept");
    EXPECT_EQ(packages[0].GetStringOr(Info::kUninstallCmd), "remove.exe /q");
    EXPECT_FALSE(packages[1].isSet(Info::kInstallCmd));
    EXPECT_EQ(packages[1].GetStringOr(Info::kPostInstallCmd), "kept");

    TMMsg::InstallPackageListResp empty;
    EXPECT_EQ(server.insertInstAndPostInstCmds(empty), 1);
    EXPECT_EQ(empty.GetObjectList(TMMsg::InstallPackageListResp::kPackages), nullptr);
}

}  // namespace
