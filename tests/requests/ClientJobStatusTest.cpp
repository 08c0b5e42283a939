// A job status handed to the update server by the library's own callers, without a session: no
// session check, and a client that cannot be resolved is handed on under client id 0.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using Status = UpdatePatches::ClientJobStatus;

class ClientJobStatusTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    // Hands one status to a server without a session; the handler answers true in every case.
    void Handle(Status& status) {
        CQDPatchesUpdateDBServer server(nullptr, 0, &status);
        EXPECT_TRUE(server.UpdateJMTable());
    }
    std::string Rows() {
        return CliQuery(
            "SELECT jobId, clientId, jobStatus FROM JMZulmarinUpdateStatus ORDER BY jobId");
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ClientJobStatusTest);

TEST_P(ClientJobStatusTest, InProcessStatusesAreNotCheckedAgainstASession) {
    struct Case {
        const char* name;
        int jobId;
        int clientId;  // 0: not set
        const char* clientName;
        const char* line;  // a line the handler must log
    };
    const Case cases[] = {
        {"by name", 90, 0, "client5",
         "set successfully in JMZulmarinUpdateStatus Table  for "
         "client [ 5] [ client5 ]"},
        // Any client may be named: the caller is the library itself.
        {"another client by id", 91, 6, "", "for client [ 6] [  ]"},
        // Resolved nowhere: handed to the job manager under client id 0, which refuses it.
        {"unresolved", 92, 0, "ghost",
         "Failed to update the ZulmarinUpdate status for client [ghost], JobId [92]"},
        {"no client at all", 93, 0, "",
         "Given JobID[93] clientID [0] clientName [] cannot be used to update "
         "JMZulmarinUpdateStatus table"},
    };
    for (const Case& c : cases) {
        Status status;
        status.SetInt(Status::kJobId, c.jobId);
        if (c.clientId != 0)
            status.SetInt(Status::kClientId, c.clientId);
        status.SetString(Status::kClientName, c.clientName);
        status.SetInt(Status::kJobStatus, 5);
        Handle(status);
        EXPECT_TRUE(m_log.Contains(c.line)) << c.name;
    }
    EXPECT_TRUE(m_log.Contains("Failed to compute ClientID for [ ghost ]"));
    EXPECT_EQ(Rows(), "90|5|5\n91|6|5\n");

    // Job 0 records nothing, but the failed install is still told.
    Status failed;
    failed.SetInt(Status::kJobId, 0);
    failed.SetString(Status::kClientName, "client5");
    failed.SetInt(Status::kJobType, 3);
    failed.SetString(Status::kErrorText, "disk full");
    Handle(failed);
    EXPECT_TRUE(
        m_log.Contains("Install on client [client5] failed or is pending with error [disk "
                       "full]"));
    EXPECT_EQ(Rows(), "90|5|5\n91|6|5\n");
}

}  // namespace
