/*
 * Checks the identity helpers that depend on settings rather than on a database: the physical node
 * name, the retry switch, and running as another user. The cases use a TestHome, which also
 * supplies the log they search. The retry switch keeps its first answer for the life of the
 * process, so its cases run in child processes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/identity/PlatformIdentity.h"
#include "src/shared/identity/UserLogon.h"
#include "tests/shared/SharedTestHome.h"

namespace {

TEST(Identity, PhysicalNodeNameUnderTheProductKey) {
    sharedtest::TestHome home;
    QDPI_Focus::setFocus("Instance001");
    EXPECT_EQ(GetProductKey(), "SOFTWARE\\Quindle_Systems\\Veltrane\\Instance001");
    // The old text shows that a missing setting clears the output as well as returning 0.
    std::string name = "stale";
    EXPECT_EQ(GetPhysicalNodeNameFromReg(name), 0);
    EXPECT_EQ(name, "");
    ASSERT_EQ(QDPlatformInfo::setString(GetProductKey().c_str(), "sPhysicalNodeName", "node-b"), 1);
    EXPECT_EQ(GetPhysicalNodeNameFromReg(name), 1);
    EXPECT_EQ(name, "node-b");
    // The focus is global to the process, so it is taken back before other tests run.
    QDPI_Focus::setFocus(nullptr);
}

// The switch is read once per process: each case runs in a freshly started copy of this program.
TEST(Identity, ConnectivityRetrySwitchIsReadOnce) {
    // In this style each EXPECT_EXIT starts the binary again. The child walks the loop up to its
    // own case and skips the earlier ones, so nothing has read the switch before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;  // null: not configured
        bool on;
    };
    // A number other than 0 switches it on, as 7 shows; text that is not a number counts as off,
    // just like no setting.
    for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"7", true}, Case{nullptr, false},
                          Case{"yes", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        // Failed expectations in the child would not reach the parent, so the checks are folded
        // into one flag and carried out by the exit code.
        EXPECT_EXIT(
            {
                sharedtest::TestHome home;
                if (c.value != nullptr)
                    QDPlatformInfo::setString("UpdateFlags", "nUseRetryForClientConnectivityCheck",
                                              c.value);
                bool ok = isConnectWithRetryRegistrySet() == c.on;
                ok = ok && home.log().Contains(c.on ? "will USE retry." : "will NOT USE retry.");
                ok = ok && home.log().Contains("UpdateFlags\\nUseRetryForClientConnectivityCheck");
                // Changing the setting afterwards does not change the answer.
                QDPlatformInfo::setString("UpdateFlags", "nUseRetryForClientConnectivityCheck",
                                          c.on ? "0" : "1");
                ok = ok && isConnectWithRetryRegistrySet() == c.on;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(Identity, ImpersonatingAUser) {
    sharedtest::TestHome home;
    // A non-null start value proves that the call itself clears the token. An empty password is
    // not a failure: the call returns true without a token.
    void* token = &home;
    EXPECT_TRUE(doImpersonateUser("backup", "", token));
    EXPECT_EQ(token, nullptr);
    EXPECT_TRUE(home.log().Contains("User name or Password is empty"));

    token = &home;
    EXPECT_FALSE(doImpersonateUser("backup", "s3cret-pw", token));
    EXPECT_EQ(token, nullptr);
    EXPECT_TRUE(home.log().Contains("CLoggedOnUser::Logon failed for user [backup], error ["));
    EXPECT_FALSE(home.log().Contains("s3cret-pw"));  // the password is never logged

    EXPECT_FALSE(QDImpersonateLoggedOnUser(nullptr));
    // Nothing can be started as another user here: a failure, never a made-up exit code.
    uint32_t exitCode = 77;
    EXPECT_FALSE(LaunchAppGetExitCode("/bin/true", true, &exitCode, nullptr));
    EXPECT_EQ(exitCode, 77u);
    EXPECT_TRUE(
        home.log().Contains("Starting [/bin/true] as another user is not supported on "
                            "this platform; nothing was started"));
}

}  // namespace
