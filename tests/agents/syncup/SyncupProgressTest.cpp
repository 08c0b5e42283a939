// The progress thread of a sync run against upd-peer serve playing the central server, on both
// engines: invalid arguments, the increase of the transferred-file count handed to the progress
// client, a negative count, and the stop that ends the wait between two polls. Every wait is for
// an event (a counter reached, a line logged, the thread joined), never for a period.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "platform/sync/QdThread.h"
#include "src/agents/syncup/SyncupProgress.h"
#include "tests/agents/syncup/SyncupTestSupport.h"

namespace {

void* RunProgress(void* arg) {
    RCTransferGUIFunc(static_cast<RCTransferThreadArg*>(arg));
    return nullptr;
}

class SyncupProgressTest : public agenttest::SyncupTest {
  protected:
    // A peer script that answers transfer-count requests with this count.
    std::string CountScript(long long count, const std::string& name) {
        UpdatePatches::RCTransferInfoReq reply;
        reply.SetUInt64(UpdatePatches::RCTransferInfoReq::kJobId, 77);
        reply.SetInt(UpdatePatches::RCTransferInfoReq::kFilesCount, count);
        std::string xml;
        EXPECT_EQ(reply.serialize(xml), 0);
        return "on xml * reply xml 0x17C58C34 " + Payload(name, xml) + "\n";
    }
    RCTransferThreadArg Arg() {
        RCTransferThreadArg arg;
        arg.jobId = 77;
        arg.stopFlag = &m_stop;
        arg.progressClient = &m_progress;
        arg.log = &m_runLog;
        return arg;
    }

    SyncupStopFlag m_stop;
    QDPatchUpdateClnt m_progress{77};
    EvDebug m_runLog;
};
UPD_DB_ENGINES(SyncupProgressTest);

TEST_P(SyncupProgressTest, InvalidArgumentsEndAtOnce) {
    SyncupStopFlag stop;
    QDPatchUpdateClnt progress(77);
    EvDebug log;
    struct Case {
        const char* what;
        RCTransferThreadArg arg;
    } cases[] = {
        {"no stop flag", {77, nullptr, &progress, &log}},
        {"no progress client", {77, &stop, nullptr, &log}},
        {"no log", {77, &stop, &progress, nullptr}},
        {"job 0", {0, &stop, &progress, &log}},
        {"negative job", {-123456, &stop, &progress, &log}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        EXPECT_EQ(RCTransferGUIFunc(&c.arg), 0);
        EXPECT_TRUE(m_log.Contains("Input param is invalid"));
    }
    m_log.Clear();
    EXPECT_EQ(RCTransferGUIFunc(nullptr), 0);
    EXPECT_TRUE(m_log.Contains("Input param is invalid"));
    EXPECT_EQ(progress.getFilesDownloaded(), 0);
}

// 10 files, then 25 on the last pass after the stop: 10 and 15 are reported.
TEST_P(SyncupProgressTest, IncreaseIsReportedUntilTheLastPass) {
    StartPeers({CountScript(10, "ten.xml"), CountScript(25, "twentyfive.xml")});
    CentralServerAt(*m_peers[0]);
    RCTransferThreadArg arg = Arg();
    QdThread thread;
    ASSERT_EQ(thread.createThread(&RunProgress, &arg), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_progress.getFilesDownloaded() == 10; }));
    CentralServerAt(*m_peers[1]);
    m_stop.Set();  // ends the wait between two polls at once
    ASSERT_EQ(thread.joinThread(), 0);
    EXPECT_EQ(m_progress.getFilesDownloaded(), 25);
    EXPECT_TRUE(m_log.Contains("Add files count [10], previously transferred [0]"));
    EXPECT_TRUE(m_log.Contains("Stop signal received, stop file count update"));
    EXPECT_TRUE(m_log.Contains("Add files count [25], previously transferred [10]"));
    long long downloaded = 0, total = 0;
    EXPECT_TRUE(QDPatchUpdateClnt::ReadProgress(77, downloaded, total));
    EXPECT_EQ(downloaded, 25);
}

TEST_P(SyncupProgressTest, NegativeCountReportsNothing) {
    StartPeer(CountScript(-3, "negative.xml"));
    CentralServerAt(*m_peer);
    RCTransferThreadArg arg = Arg();
    QdThread thread;
    ASSERT_EQ(thread.createThread(&RunProgress, &arg), 0);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_log.Contains("Error detected when query files count [-3]"); }));
    m_stop.Set();
    ASSERT_EQ(thread.joinThread(), 0);
    EXPECT_EQ(m_progress.getFilesDownloaded(), 0);
}

TEST_P(SyncupProgressTest, UnreachableCentralServerIsLoggedAndPollingGoesOn) {
    // No peer listens there: each pass fails and the thread keeps going until stopped.
    Exec("UPDATE APP_Client SET net_hostname = '127.0.0.1*peer-01*1' WHERE id = 2");
    RCTransferThreadArg arg = Arg();
    QdThread thread;
    ASSERT_EQ(thread.createThread(&RunProgress, &arg), 0);
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return m_log.Contains("Cannot receive XML response"); }));
    m_stop.Set();
    ASSERT_EQ(thread.joinThread(), 0);
    EXPECT_EQ(m_log.Count("Stop signal received, stop file count update"), 1u);
}

}  // namespace
