/*
 * Compares what FXProcess reports about a real child, this process and impossible ids, and checks
 * how CLoggedOnUser fails a logon. The name is kept from construction, while IsAlive looks at the
 * process again at each call, so one object can give both for a process that has ended.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/sync/CLoggedOnUser.h"
#include "platform/sync/FXProcess.h"
#include "tests/support/Process.h"

namespace {

TEST(FXProcess, DescribesARealChild) {
    testsupport::ChildProcess child({SYNC_HELPER_BIN, "sleep", "-jobid", "77"});
    // Once the child has printed, it is surely running the helper program, so its name and command
    // line are the helper's.
    ASSERT_TRUE(testsupport::WaitFor([&] { return child.Output() == "ready\n"; }));

    const FXProcess process(child.pid(), CTimeStamp());
    EXPECT_EQ(process.getProcessId(), child.pid());
    EXPECT_TRUE(process.IsAlive());
    EXPECT_EQ(process.getProcessName(), "sync_test_helpe");  // the kernel keeps 15 characters
    EXPECT_EQ(process.getProcessCmdLineParams(), std::string(SYNC_HELPER_BIN) + " sleep -jobid 77");

    EXPECT_EQ(child.Stop(SIGKILL), 128 + SIGKILL);
    EXPECT_FALSE(FXProcess(child.pid(), CTimeStamp()).IsAlive());
    EXPECT_FALSE(process.IsAlive());
    EXPECT_EQ(process.getProcessName(), "sync_test_helpe");  // read when it was built
}

TEST(FXProcess, ZeroMeansThisProcess) {
    const FXProcess self(0, CTimeStamp());
    EXPECT_EQ(self.getProcessId(), getpid());
    EXPECT_TRUE(self.IsAlive());
    EXPECT_EQ(self.getProcessName(), "sync_test");
    EXPECT_EQ(self.getTimeStamp().GetValue(), 0);
    EXPECT_NE(self.getProcessCmdLineParams().find("sync_test"), std::string::npos);
}

TEST(FXProcess, IdsNoProcessCanHave) {
    // INT_MAX + 1 does not fit a 32-bit pid, and LLONG_MAX cut to 32 bits would become -1. Ids
    // must therefore be checked before they are narrowed.
    for (long long pid : {-1LL, -4242LL, static_cast<long long>(INT_MAX) + 1, LLONG_MAX}) {
        const FXProcess process(pid, CTimeStamp());
        EXPECT_FALSE(process.IsAlive()) << pid;
        EXPECT_EQ(process.getProcessName(), "") << pid;
        EXPECT_EQ(process.getProcessCmdLineParams(), "") << pid;
    }
}

TEST(CLoggedOnUser, LogonWithCredentialsFailsOnThisPlatform) {
    CLoggedOnUser user;
    user.Init("backup", "secret", true);
    EXPECT_EQ(user.GetUserName(), "backup");
    // Cleared so that an old error cannot pass for the one Logon sets and returns.
    errno = 0;
    const int result = user.Logon();
    EXPECT_NE(result, 0);
    EXPECT_EQ(result, errno);
    EXPECT_EQ(user.GetToken(), nullptr);

    CLoggedOnUser nobody;
    // Null texts are taken as empty ones.
    nobody.Init(nullptr, nullptr, true);
    EXPECT_EQ(nobody.GetUserName(), "");
    EXPECT_NE(nobody.Logon(), 0);
}

}  // namespace
