// A failed command tells the operator why: the cause the library logged, a full disk, and where
// the log is (or why none could be written); nothing of the log itself reaches the console. Each
// case runs the real program: a download source that is down or whose host is not found, a home
// the user may only read (root runs it as "nobody"), a full disk (a small tmpfs mounted over the
// home in a private mount namespace; root only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/host/HostRecipe.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

class FailureCause : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), m_dir / "home");
        ASSERT_EQ(copy.failure, "");
    }
    std::string Home() const { return (m_dir / "home").string(); }
    CommandResult Host(std::vector<std::string> args) const {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.push_back("--home");
        args.push_back(Home());
        return RunCommand(args);
    }
    TempDir m_dir;
};

// A line of the library's log: "pid tid date time jobid function text".
bool HasLogLine(const std::string& output) {
    static const std::regex line(R"((^|\n)\d+ \d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} -?\d+ )");
    return std::regex_search(output, line);
}

TEST_F(FailureCause, ADownloadSourceThatIsDownOrNotFoundIsNamedWithTheLog) {
    auto central = RunCommand(
        {"sqlite3", Home() + "/updatepatches.db", "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    while (!central.output.empty() && central.output.back() == '\n') central.output.pop_back();
    ASSERT_EQ(
        Host({"client", "add", central.output, "--add-packages", "--packages", "702"}).exitCode, 0);
    ASSERT_EQ(Host({"settings", "set", "central version", "SP10_7409_R2"}).exitCode, 0);
    const struct {
        const char* server;
        const char* cause;
    } cases[] = {
        {"127.0.0.1:1", "Couldn't connect"},
        {"no-such-host.invalid", "Could not resolve host"},
    };
    const std::string log = Home() + "/Log Files/upd-host.log";
    for (const auto& c : cases) {
        ASSERT_EQ(
            Host({"download", "source", "--protocol", "https", "--server", c.server}).exitCode, 0);
        const auto r = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const auto cause = r.output.find("download: cause (logged): ");
        ASSERT_NE(cause, std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.cause, cause), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("download: log: " + log + "\n"), std::string::npos) << r.output;
        EXPECT_FALSE(HasLogLine(r.output)) << r.output;
        // The log holds the line the console named.
        EXPECT_EQ(RunCommand({"grep", "-q", c.cause, log}).exitCode, 0);
    }
}

// A failure the command explains with a reason line of its own (exit 1) names the log after it
// when the log holds more (the reason points there, or the run logged an error), and nothing the
// library logged (the reason is the cause; the last error lines need not belong to it):
// installed-package rows that cannot be read. A reason that says it all (an unknown client,
// nothing logged) and a refused command line (exit 2) stay one line.
TEST_F(FailureCause, AReasonLineIsFollowedByWhereTheLogIs) {
    const auto added = Host({"client", "add", "alpha", "--packages", "702"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const auto moved =
        RunCommand({"sqlite3", Home() + "/updatepatches.db",
                    "ALTER TABLE SimInstalledPackages RENAME COLUMN SPText TO SPTextMoved"});
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    const std::string log = "log: " + Home() + "/Log Files/upd-host.log\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"status", "--client", "nobody"},
         1,
         "status: no client named 'nobody' (see 'upd-host status' for the clients)\n"},
        {{"client", "show", "alpha"},
         1,
         "client show: cannot read the installed updates of 'alpha' (see the log)\nclient show: " +
             log},
        {{"status", "--bogus"},
         2,
         "status: unrecognised option '--bogus' (see 'upd-host status --help')\n"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = {UPD_HOST_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--home", Home()});
        runs.push_back(args);
    }
    const auto results = RunCommands(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode) << results[i].output;
        EXPECT_EQ(results[i].output, cases[i].output);
    }
    // The log holds what the console did not repeat.
    EXPECT_NE(ReadFile(fs::path(Home()) / "Log Files" / "upd-host.log").find("SPText"),
              std::string::npos);
}

TEST_F(FailureCause, NoLogLinesForAUserWhoMayOnlyRead) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    ASSERT_EQ(RunShell("chmod 0755 '" + m_dir.path().string() + "' && chmod -R a+rX '" + Home() +
                       "' && chmod 0755 '" + Home() + "/Log Files'")
                  .exitCode,
              0);
    const OtherUserCommand host = CopyForOtherUser(m_dir / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const std::vector<std::string>& asNobody = host.command;
    auto args = asNobody;
    args.insert(args.end(), {"client", "add", "branch", "--release", "15", "--packages", "702",
                             "--home", Home()});
    const auto add = RunCommand(args);
    EXPECT_EQ(add.exitCode, 1) << add.output;
    EXPECT_NE(add.output.find("readonly database"), std::string::npos) << add.output;
    // The reason line is followed by why no log could be written, not by a line of it.
    EXPECT_NE(add.output.find("\nclient: log: none could be written: cannot write " + Home() +
                              "/Log Files ("),
              std::string::npos)
        << add.output;
    EXPECT_EQ(add.output.find("cause (logged)"), std::string::npos) << add.output;
    EXPECT_FALSE(HasLogLine(add.output)) << add.output;
    args = asNobody;
    args.insert(args.end(), {"status", "--home", Home()});
    const auto status = RunCommand(args);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("stored baseline"), std::string::npos) << status.output;
    EXPECT_FALSE(HasLogLine(status.output)) << status.output;
}

TEST_F(FailureCause, AFullDiskSaysSo) {
    if (::geteuid() != 0 || RunCommand({"unshare", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    const std::string small = (m_dir / "small").string();
    const std::string home = Home();
    const std::string script =
        "set -e\n"
        "mount --make-rprivate / 2>/dev/null || true\n"
        "mkdir -p '" +
        small +
        "'\n"
        "mount -t tmpfs -o size=4m tmpfs '" +
        small +
        "' || exit 77\n"
        "cp -a '" +
        home + "/.' '" + small +
        "/'\n"
        "mount --bind '" +
        small + "' '" + home +
        "'\n"
        "dd if=/dev/zero of='" +
        home +
        "/fill' bs=4k 2>/dev/null || true\n"
        "set +e\n"
        "echo '== add'; " +
        std::string(UPD_HOST_BIN) + " client add branch --release 15 --packages 702 --home '" +
        home +
        "'; echo \"exit $?\"\n"
        "echo '== status'; " +
        std::string(UPD_HOST_BIN) + " status --home '" + home + "'; echo \"exit $?\"\n";
    const auto r = RunCommand({"unshare", "--mount", "sh", "-c", script});
    if (r.exitCode == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto status = r.output.find("== status");
    ASSERT_NE(status, std::string::npos) << r.output;
    const std::string add = r.output.substr(0, status);
    EXPECT_NE(add.find("exit 1"), std::string::npos) << r.output;
    EXPECT_NE(add.find("client: the disk holding " + home + " is full (0 bytes free)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(add.find("client: log: " + home + "/Log Files/upd-host.log\n"), std::string::npos)
        << r.output;
    EXPECT_FALSE(HasLogLine(r.output)) << r.output;
    EXPECT_NE(r.output.find("exit 0", status), std::string::npos) << r.output;
}

}  // namespace
