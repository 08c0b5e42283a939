// Binary-set detection of a client: the name read from the detection tool's output, a Windows
// client answered without being asked, and a client that cannot be reached failing with the job
// event of the failed attach on each path.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "src/jobs/BinarySetOutput.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/jobs/JobsTestSupport.h"

namespace {

using jobstest::JobsDbTest;

TEST(BinarySetOutput, TheNameIsCutFromTheToolsOutput) {
    const struct {
        const char* output;
        const char* name;
    } cases[] = {
        {"REALPLAT_ID=linux-x8664 PACKPLAT_ID=linux-generic\n", "linux-x8664"},
        {"  linux-x8664 PACKPLAT_ID=a PACKPLAT_ID=b\n", "linux-x8664 PACKPLAT_ID=a"},
        {"\tsolaris-sparc \r\n", "solaris-sparc"},
        {"PACKPLAT_ID=x\nREALPLAT_ID=aix-ppc64\n", "aix-ppc64"},
        {"info\nREALPLAT_ID=hpux REALPLAT_ID=y\n", "hpux REALPLAT_ID=y"},
        {"", ""},
        {"REALPLAT_ID=  \n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upd::jobs::BinarySetNameFromOutput(c.output), c.name) << c.output;
}

class BinarySetDetectionTest : public JobsDbTest {
  protected:
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(BinarySetDetectionTest);

// A Windows client (update OS 3) is not asked: true, the name untouched. A Unix client that
// cannot be reached leaves the name untouched too, and the job says the client was not reached.
TEST_P(BinarySetDetectionTest, WindowsIsSkippedAndAnUnreachableClientFails) {
    platform::clock::ScopedTimeScale scale(0.001);
    CQDPatchesUpdateDBServer server("hv", 1, "127.0.0.1*client5*1", 0, nullptr, kJobId, 0, false);
    std::string name = "before";
    EXPECT_TRUE(server.computeBinarySetNameFromClientV11(kClient, 3, true, name, "/nowhere"));
    EXPECT_EQ(name, "before");
    EXPECT_TRUE(m_log.Contains("Skip binaryset check for non-Unix client Id [5]"));

    EXPECT_FALSE(server.computeBinarySetNameFromClientV11(kClient, 12, true, name, "/nowhere"));
    EXPECT_EQ(name, "before");
    EXPECT_TRUE(m_log.Contains("check if services are down on client"));
    EXPECT_EQ(StatusEvent(kClient), upd::events::kEventUninstallAttachFailed);

    EXPECT_FALSE(server.computeBinarySetNameFromClient(kClient, 12, TK_JOBTYPE_REMOVE_SOFTWARE,
                                                       name, "/nowhere", false));
    EXPECT_EQ(name, "before");
    EXPECT_TRUE(m_log.Contains("Failed to attach, check if services are down on client"));
    EXPECT_EQ(server.GetNetwork(), nullptr);
}

}  // namespace
