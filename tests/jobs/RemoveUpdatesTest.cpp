// Remove-updates jobs: the central server's answer file for each kind of removal, a replaced
// file and a refused point-in-time removal without a time (which empties an earlier file); a
// remote client is refused a database-only removal and a retract time that does not fit the
// request, before anything is sent, and its job status says so; a removal that fails after its
// request is set up leaves no message behind.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/TkJobType.h"
#include "tests/jobs/JobsTestSupport.h"

namespace {

using jobstest::JobsDbTest;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct AnswerCase {
    int32_t pointInTime;
    int64_t time;
    bool binary;
    bool db;
    bool reboot;
    bool delayed;
    const char* tail;  // the lines after "SILENT:YES"
};

class RemoveUpdatesTest : public JobsDbTest {
  protected:
    // Runs one removal on the central server through the job body; its result.
    static int64_t RemoveOnCentralServer(const AnswerCase& c) {
        RemoveUpdatesOptions options;
        options.m_pointInTime = c.pointInTime;
        options.m_retractTillTime = c.time;
        options.m_removeBinaryUpdates = c.binary;
        options.m_removeDBUpdates = c.db;
        auto* op = new InstallRemoveUpdatesOP;
        op->m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
        op->m_clientInfo.m_clientId = 2;
        op->m_clientInfo.m_rebootRequired = c.reboot;
        op->m_clientInfo.m_delayedReboot = c.delayed;
        op->m_clientInfo.m_options = &options;
        op->m_localHostName = CopyJobText("hv.example.com");
        op->m_remoteHostName = CopyJobText("hv.example.com");
        // Every text the job service may fill: the body releases them all (the leak checker
        // would see one that stayed).
        for (char*& text : op->m_texts) text = CopyJobText("unread");
        for (char** text :
             {&op->m_clientInfo.m_clientName, &op->m_clientInfo.m_hostName,
              &op->m_clientInfo.m_text3, &op->m_clientInfo.m_text4, &op->m_clientInfo.m_text5})
            *text = CopyJobText("client text");
        return HandleUpdateReqONHV(op);
    }
    std::filesystem::path AnswerFile() const {
        return home().path() / "Updates/RemoveUpdates.answer";
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(RemoveUpdatesTest);

TEST_P(RemoveUpdatesTest, TheCentralServerGetsItsAnswerFile) {
    const AnswerCase cases[] = {
        {0, 0, true, false, true, false,
         "REBOOTREQD:YES\nDELAYEDREBOOT:NO\nOPTYPE:ALL\nMODE:BINARY\n"},
        {0, 0, false, false, false, true,
         "REBOOTREQD:NO\nDELAYEDREBOOT:YES\nOPTYPE:ALL\nMODE:BINARY\n"},
        {0, 0, false, true, false, false, "REBOOTREQD:NO\nDELAYEDREBOOT:NO\nOPTYPE:ALL\nMODE:DB\n"},
        {1, 6000000000LL, true, true, false, false,
         "REBOOTREQD:NO\nDELAYEDREBOOT:NO\nOPTYPE:PIT\nRETRACTTILLTIME:6000000000\nMODE:MIXED\n"},
    };
    const std::string head = "INSTANCE:" + QDPI_Focus::getFocus() + "\nJOBID:41\nSILENT:YES\n";
    // The first removal makes the "Updates" folder: writable by its owner alone whatever the
    // process's umask lets through. The installation root ends in a backslash here, which is
    // dropped before "/Updates/" is added.
    ASSERT_FALSE(std::filesystem::exists(AnswerFile().parent_path()));
    QDPlatformInfo::setString(platform::settings::kBaseSection,
                              platform::settings::kVeltraneHomeValue,
                              home().path().string() + "\\");
    const mode_t umaskBefore = ::umask(0);
    const int64_t first = RemoveOnCentralServer(cases[0]);
    ::umask(umaskBefore);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ReadFile(AnswerFile()), head + cases[0].tail);
    struct stat info {};
    ASSERT_EQ(::stat(AnswerFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "the Updates folder is not writable by others";

    // A longer file of an earlier removal is replaced, never appended to.
    std::ofstream(AnswerFile()) << std::string(500, 'x');
    for (const AnswerCase& c : cases) {
        EXPECT_EQ(RemoveOnCentralServer(c), 0) << c.tail;
        EXPECT_EQ(ReadFile(AnswerFile()), head + c.tail);
        // Launched with the file written, then ended: the job's last state says it succeeded.
        EXPECT_EQ(StatusEvent(2), upd::events::kEventRemoveUpdatesSucceeded);
    }
    EXPECT_TRUE(m_log.Contains("Mode of  removal is  not selected.Setting to binary"));
}

TEST_P(RemoveUpdatesTest, APointInTimeRemovalWithoutATimeFails) {
    RemoveUpdatesOptions options;
    options.m_pointInTime = 1;
    options.m_removeBinaryUpdates = true;
    InstallRemoveUpdatesOP op;
    op.m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
    op.m_clientInfo.m_clientId = 2;
    op.m_clientInfo.m_options = &options;
    // The file of an earlier removal is emptied: it must not be carried out again.
    std::filesystem::create_directories(AnswerFile().parent_path());
    std::ofstream(AnswerFile()) << "INSTANCE:Instance001\nJOBID:40\nSILENT:YES\n";
    CQDPatchesUpdateDBServer server("hv.example.com", 1, "hv.example.com", 0, nullptr, kJobId, 0,
                                    false);
    EXPECT_EQ(server.RemoveUpdates(&op), -1);
    EXPECT_TRUE(m_log.Contains("Point In Time update removal mode requires time input"));
    ASSERT_TRUE(std::filesystem::exists(AnswerFile()));
    EXPECT_EQ(ReadFile(AnswerFile()), "");
    EXPECT_EQ(StatusEvent(2), 0x44000073);
}

TEST_P(RemoveUpdatesTest, ARemoteClientIsRefusedWhatTheRequestCannotCarry) {
    struct Case {
        bool binary;
        bool db;
        int32_t pointInTime;
        int64_t time;
        const char* line;
    } cases[] = {
        {false, true, 0, 0,
         "There are no DB updates installed on remote clients; skipping this client"},
        {true, false, 1, 4294967296LL + 5, "does not fit the request to client [5]"},
        {true, false, 1, 2147483648LL, "does not fit the request to client [5]"},
        // A point in time without a time is refused as it is for the central server.
        {true, false, 1, 0, "Point In Time update removal mode requires time input"},
        {true, false, 7, -5, "Point In Time update removal mode requires time input"},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        RemoveUpdatesOptions options;
        options.m_pointInTime = c.pointInTime;
        options.m_retractTillTime = c.time;
        options.m_removeBinaryUpdates = c.binary;
        options.m_removeDBUpdates = c.db;
        InstallRemoveUpdatesOP op;
        op.m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
        op.m_clientInfo.m_clientId = kClient;
        op.m_clientInfo.m_options = &options;
        // Nothing listens there: a request that went out would fail otherwise.
        CQDPatchesUpdateDBServer server("hv.example.com", 1, "client5.example.com", 0, nullptr,
                                        kJobId, 0, false);
        EXPECT_EQ(server.RemoveUpdates(&op), -1) << c.line;
        EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
        EXPECT_EQ(StatusEvent(kClient), 0x44000073);
        EXPECT_FALSE(m_log.Contains("Successfully sent undo updates request"));
        EXPECT_FALSE(m_log.Contains("Error in netowrk operation"));
    }
}

// A removal that fails once its request is set up leaves no message in the server, whatever it
// held before: a request of the wrong kind, and one that went out to a client where nothing
// listens.
TEST_P(RemoveUpdatesTest, AFailedRemovalLeavesNoMessageBehind) {
    struct Case {
        int32_t jobType;
        const char* line;
    } cases[] = {
        {TK_JOBTYPE_GENERIC, "Invalid send object type received"},
        {TK_JOBTYPE_REMOVE_UPDATES,
         "Error in netowrk operation while sending undo updates request to client [5]"},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        RemoveUpdatesOptions options;
        options.m_jobType = c.jobType;
        options.m_removeBinaryUpdates = true;
        InstallRemoveUpdatesOP op;
        op.m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
        op.m_clientInfo.m_clientId = kClient;
        op.m_clientInfo.m_options = &options;
        CQDPatchesUpdateDBServer server("hv.example.com", 1, "client5.example.com", 0, nullptr,
                                        kJobId, 0, false);
        ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));
        EXPECT_EQ(server.RemoveUpdates(&op), -1) << c.line;
        EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
        EXPECT_EQ(server.GetXMLSendMessage(), nullptr) << c.line;
        EXPECT_EQ(server.GetXMLReceiveMessage(), nullptr) << c.line;
    }
}

// A record without its options cannot say what to remove: the job fails for the client with the
// reason, nothing is sent or written, and the record is released as always.
TEST_P(RemoveUpdatesTest, ARecordWithoutOptionsFails) {
    for (const int client : {2, kClient}) {
        SCOPED_TRACE(client);
        m_log.Clear();
        auto* op = new InstallRemoveUpdatesOP;
        op->m_clientInfo.m_jobId = static_cast<int32_t>(kJobId);
        op->m_clientInfo.m_clientId = client;
        op->m_localHostName = CopyJobText("hv.example.com");
        op->m_remoteHostName = CopyJobText("client5.example.com");
        EXPECT_EQ(HandleUpdateReqONHV(op), -1);
        EXPECT_TRUE(m_log.Contains("No remove-updates options for client [" +
                                   std::to_string(client) + "]; nothing removed"));
        EXPECT_EQ(StatusEvent(client), 0x44000073);
        EXPECT_FALSE(std::filesystem::exists(AnswerFile()));
    }
}

}  // namespace
