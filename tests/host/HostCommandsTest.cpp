// The host program run as a real process: init makes a home once, serve answers on loopback and
// stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

std::string Home(const TempDir& dir) { return (dir / "home").string(); }

TEST(HostInit, CreatesHomeAndRefusesSecondInitUnlessForced) {
    TempDir dir;
    auto first = RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir)});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    for (const char* sub : {"settings.ini", "Log Files", "Deployment", "Temp", "run", "certs"})
        EXPECT_TRUE(std::filesystem::exists(dir / "home" / sub)) << sub;

    WriteFile(dir / "home" / "marker", "kept");
    auto second = RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir)});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("already an instance home"), std::string::npos) << second.output;

    auto forced = RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_EQ(ReadFile(dir / "home" / "marker"), "kept");
}

TEST(HostInit, FinishesAHomeThatAnEarlierInitLeftIncomplete) {
    TempDir dir;
    WriteFile(dir / "home" / "settings.ini", "[Base]\n");
    auto r = RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / ".home-ready"));
}

TEST(HostInit, UsesEnvironmentWhenNoHomeOption) {
    TempDir dir;
    auto r = RunShell("UPD_HOME='" + Home(dir) + "' " UPD_HOST_BIN " init");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / "settings.ini"));
    auto none = RunShell("unset UPD_HOME; " UPD_HOST_BIN " init");
    EXPECT_EQ(none.exitCode, 2);
}

TEST(HostCommands, EveryCommandHasHelp) {
    for (const char* cmd : {"init", "serve"}) {
        auto r = RunCommand({UPD_HOST_BIN, cmd, "--help"});
        EXPECT_EQ(r.exitCode, 0) << cmd;
        EXPECT_NE(r.output.find("--home"), std::string::npos) << r.output;
    }
    EXPECT_EQ(RunCommand({UPD_HOST_BIN, "bogus"}).exitCode, 2);
}

TEST(HostServe, AnswersPeerAndStopsOnSigterm) {
    TempDir dir;
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir)}).exitCode, 0);
    ChildProcess server({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    const auto portFile = dir / "home" / "run" / "serve.port";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
    std::string port = ReadFile(portFile);
    port.erase(port.find_last_not_of("\n") + 1);

    for (int i = 0; i < 3; ++i) {
        auto ping = RunCommand({UPD_PEER_BIN, "ping", "--port", port});
        EXPECT_EQ(ping.exitCode, 0) << ping.output;
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
    EXPECT_NE(server.Output().find("serve: stopped"), std::string::npos) << server.Output();
    EXPECT_FALSE(std::filesystem::exists(portFile));
}

TEST(HostServe, RefusesMissingHome) {
    TempDir dir;
    auto r = RunCommand({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
