// An operator's day by command alone, on both engines, with the real programs: the settings the
// system reads from the database are shown and changed by 'upd-host settings' (a value the
// system cannot use is refused and nothing is written), the installed version of the central
// server re-evaluates the baselines, 'client add' refuses what the catalogue does not hold,
// events and job statuses show the system's text beside their code, and the peer's requests
// that the host refuses end the peer with a non-zero status and the host's reason. The rows are
// read back with the engine's own client.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

class OperatorDay : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        // alpha: a client of release 15 with package 702; its certificate, and one of a client
        // the host never registers.
        m_recipe = HomeRecipe(
            "operator-day",
            {{"client", "add", "alpha", "--release", "15", "--packages", "702", "--cert"},
             {"cert", "issue", "stranger"}},
            RecipeServer(GetParam()), true);
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
    }
    void TearDown() override {
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    std::vector<std::string> Host(std::vector<std::string> args) const {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        return args;
    }
    // What the settings commands write: the global parameters' count and the central server's
    // address and port, as one text.
    std::string StoredSettings() {
        return Sql("SELECT COUNT(*) FROM VtGlobalParam") + "|" +
               Sql("SELECT COALESCE(net_hostname, '') || '|' || COALESCE(CAST(qddPort AS TEXT), "
                   "'null') FROM APP_Client WHERE id = 2");
    }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }

    struct Refused {
        std::vector<std::string> args;
        int exitCode;
        std::string line;
    };
    // Each of `refused` is refused with its reason and leaves the database as it was.
    void ExpectRefusedAndNothingChanged(const std::vector<Refused>& refused) {
        const std::string before = StoredSettings();
        std::vector<std::vector<std::string>> commands;
        for (const Refused& r : refused) commands.push_back(Host(r.args));
        const auto results = RunCommands(commands);
        for (std::size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(results[i].exitCode, refused[i].exitCode) << results[i].output;
            EXPECT_NE(results[i].output.find("settings: "), std::string::npos) << results[i].output;
            EXPECT_NE(results[i].output.find(refused[i].line), std::string::npos)
                << results[i].output;
        }
        EXPECT_EQ(StoredSettings(), before);
    }

    std::unique_ptr<TempDir> m_dir;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
};

// Each refused value of the download model and the central version is refused with its reason
// and leaves the database as it was.
TEST_P(OperatorDay, RefusedModelAndVersionChangeNothing) {
    ExpectRefusedAndNothingChanged({
        {{"settings", "set", "Use New Download", "2"}, 2, "is 0 (the old download model) or 1"},
        {{"settings", "set", "Use New Download", "yes"}, 2, "not 'yes'"},
        {{"settings", "set", "central version", "SP10"}, 2, "not 'SP10'"},
        {{"settings", "set", "central version", "SP0_1_R1"}, 2, "not 'SP0_1_R1'"},
        {{"settings", "set", "central version", "SP10_1_R1"}, 1, "no installed-package record"},
    });
}

// So are the central server's refused addresses and ports and the names of no setting.
TEST_P(OperatorDay, RefusedAddressesPortsAndNamesChangeNothing) {
    ExpectRefusedAndNothingChanged({
        {{"settings", "set", "central address", "a b"}, 2, "host name or an IP address"},
        {{"settings", "set", "central address", "host*client"}, 2, "host name or an IP address"},
        {{"settings", "set", "central port", "0"}, 2, "from 1 to 65535 or 'default'"},
        {{"settings", "set", "central port", "65536"}, 2, "from 1 to 65535 or 'default'"},
        {{"settings", "set", "Patch Directory", "/x"}, 2, "no setting named 'Patch Directory'"},
        {{"settings", "show", "nothing"}, 2, "no setting named 'nothing'"},
    });
}

// Each accepted value is read back by the engine's client and shown again by a later process.
TEST_P(OperatorDay, AcceptedSettingsAreStoredAndShown) {
    for (const auto& r : RunCommands({Host({"settings", "set", "use new download", "1"}),
                                      Host({"settings", "set", "central address", "10.1.2.3"})}))
        ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(RunCommand(Host({"settings", "set", "central port", "8411"})).exitCode, 0);
    EXPECT_EQ(Sql("SELECT value FROM VtGlobalParam WHERE name = 'Use New Download'"), "1");
    EXPECT_EQ(Sql("SELECT net_hostname, qddPort FROM APP_Client WHERE id = 2"), "10.1.2.3|8411");
    const auto shown = RunCommand(Host({"settings", "show"}));
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(LineWith(shown.output, "Use New Download").find(" 1 "), std::string::npos)
        << shown.output;
    EXPECT_NE(LineWith(shown.output, "central port").find("8411"), std::string::npos)
        << shown.output;
}

// The central port goes back to the system's default: the column holds nothing again.
TEST_P(OperatorDay, TheCentralPortGoesBackToTheDefault) {
    ASSERT_EQ(RunCommand(Host({"settings", "set", "central port", "8411"})).exitCode, 0);
    EXPECT_EQ(Sql("SELECT qddPort FROM APP_Client WHERE id = 2"), "8411");
    ASSERT_EQ(RunCommand(Host({"settings", "set", "central port", "default"})).exitCode, 0);
    EXPECT_EQ(Sql("SELECT COALESCE(CAST(qddPort AS TEXT), 'null') FROM APP_Client WHERE id = 2"),
              "null");
    const auto value = RunCommand(Host({"settings", "show", "central port", "--value"}));
    EXPECT_EQ(value.output, "default\n");
}

// The central server's installed version is the baseline: setting it re-evaluates every client's
// baseline at once, below and then above it.
TEST_P(OperatorDay, TheCentralVersionReevaluatesTheBaselines) {
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_EQ(RunCommand(Host({"client", "add", central, "--add-packages", "--packages", "702"}))
                  .exitCode,
              0);
    // alpha, a client of release 15, reports service pack 11 of package 702 (with its transaction
    // and revision, as a folder names them) to upd-host serve.
    {
        ChildProcess server(Host({"serve"}));
        const auto portFile = m_dir->path() / "home" / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
        WriteFile(m_dir->path() / "alpha.report", "package 702 ServicePack:11_5_R1\n");
        const auto reported =
            RunCommand({UPD_PEER_BIN, "report", "--certs", Certs("alpha"), "--port",
                        Trimmed(ReadFile(portFile)), (m_dir->path() / "alpha.report").string()});
        ASSERT_EQ(reported.exitCode, 0) << reported.output << server.Output();
        EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
    }
    ASSERT_EQ(Sql("SELECT ReleaseId, HighestSP, SPText FROM SimInstalledPackages WHERE ClientId = "
                  "(SELECT id FROM APP_Client WHERE name = 'alpha') AND simPackageID = 702"),
              "15|11|SP11_5_R1");
    const std::string alphaBaseline =
        "SELECT Baseline FROM SimInstalledPackages WHERE ClientId = (SELECT id FROM APP_Client "
        "WHERE name = 'alpha') AND simPackageID = 702";
    const auto higher = RunCommand(Host({"settings", "set", "central version", "SP12_40_R3"}));
    ASSERT_EQ(higher.exitCode, 0) << higher.output;
    EXPECT_NE(higher.output.find("re-evaluated"), std::string::npos) << higher.output;
    EXPECT_EQ(
        Sql("SELECT ReleaseId, HighestSP, SPText FROM SimInstalledPackages WHERE ClientId = 2"),
        "16|12|SP12_40_R3");
    EXPECT_EQ(Sql(alphaBaseline), "2");  // below
    ASSERT_EQ(RunCommand(Host({"settings", "set", "central version", "SP10a_7_R2"})).exitCode, 0);
    EXPECT_EQ(Sql("SELECT HighestSP, SPMinorVersion FROM SimInstalledPackages WHERE ClientId = 2"),
              "10|1");
    EXPECT_EQ(Sql(alphaBaseline), "4");  // above
    const auto shown = RunCommand(Host({"settings", "show", "central version", "--value"}));
    EXPECT_EQ(shown.output, "SP10a_7_R2\n");
}

// A release, an operating system or a package the catalogue does not know is refused before
// anything is written.
TEST_P(OperatorDay, ClientAddRefusesWhatTheCatalogueDoesNotHold) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> refused = {
        {{"client", "add", "c1", "--release", "17"}, "client: release 17 is not known"},
        {{"client", "add", "c1", "--release", "5"}, "client: release 5 is not known"},
        {{"client", "add", "c1", "--os", "Plan9"},
         "client: no operating system 'Plan9' in the catalogue"},
        {{"client", "add", "c1", "--packages", "702,999"},
         "client: package 999 is not in the package catalogue"},
        {{"client", "add", "alpha", "--add-packages", "--packages", "4242"},
         "client: package 4242 is not in the package catalogue"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const Case& c : refused) commands.push_back(Host(c.args));
    const auto results = RunCommands(commands);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 1) << results[i].output;
        EXPECT_EQ(results[i].output.rfind(refused[i].line, 0), 0u) << results[i].output;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM APP_Client WHERE name = 'c1'"), "0");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM simOperatingSystem"), "0");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SimInstalledPackages WHERE simPackageID = 4242"), "0");
}

// Asked to, client add adds an operating system the catalogue does not hold; an older release
// than those served is a legacy client.
TEST_P(OperatorDay, ClientAddAddsAnOperatingSystemWhenAskedTo) {
    for (const auto& r :
         RunCommands({Host({"client", "add", "c1", "--os", "Plan9", "--add-os", "--packages", "1"}),
                      Host({"client", "add", "c2", "--release", "10"})}))
        EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Sql("SELECT name FROM simOperatingSystem"), "Plan9");
    EXPECT_EQ(Sql("SELECT name, releaseId FROM APP_Client WHERE name IN ('c1', 'c2') ORDER BY "
                  "name"),
              "c1|16\nc2|10");
    // The operating system is in the catalogue now, in any case.
    EXPECT_EQ(RunCommand(Host({"client", "add", "c3", "--os", "PLAN9"})).exitCode, 0);
}

// Events and job statuses show the text of their message from the message table, the event's
// arguments (or the job's failure-reason parameters) in its placeholders.
TEST_P(OperatorDay, EventsAndJobStatusesShowTheSystemsText) {
    const std::string alpha = Sql("SELECT id FROM APP_Client WHERE name = 'alpha'");
    Sql("INSERT INTO UpdEvents (eventTime, messageId, jobId, severity, flags, arguments) VALUES "
        "(1700000000, 1140850758, 77, 'Major', 0, '[http://src/a.bin][/cache/a.bin]')");
    Sql("INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, clientName, jobStatus, messageId, "
        "trelloxId, lastUpdateTime) VALUES (77, " +
        alpha + ", 'alpha', 18, 1140850706, 2, 1700000000)");
    Sql("INSERT INTO JMFailureReasonMsg (id, messageId, paramNum, jobId) VALUES (5, 1140850706, "
        "3, 77)");
    Sql("INSERT INTO JMFailureReasonMsgParam (msgId, eventid, position, type, size, data) VALUES "
        "(5, 1140850706, 2, 2, 4, '4096'), (5, 1140850706, 1, 2, 8, '/cache/x'), (5, "
        "1140850706, 3, 2, 2, '12')");
    const auto runs = RunCommands({Host({"events"}), Host({"status"})});
    ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
    EXPECT_NE(LineWith(runs[0].output, "0x44000046")
                  .find("Cannot fetch http://src/a.bin to "
                        "/cache/a.bin"),
              std::string::npos)
        << runs[0].output;
    ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
    EXPECT_NE(LineWith(runs[1].output, "alpha").find("0x44000012"), std::string::npos)
        << runs[1].output;
    const std::string job = LineWith(runs[1].output, "Not enough space");
    EXPECT_NE(job.find("77  alpha"), std::string::npos) << runs[1].output;
    EXPECT_NE(job.find("for /cache/x (needed 4096, free 12 KB)"), std::string::npos)
        << runs[1].output;
}

// What the host refuses ends the peer with status 1 and the host's reason on its last line: a
// report of a client the host has not registered, the cache
// settings of a client that holds no cache, a question the host cannot answer, and the settings
// of a cache whose stored password this instance's key cannot read.
TEST_P(OperatorDay, ThePeerEndsWithTheHostsRefusal) {
    const std::string password = (m_dir->path() / "password").string();
    WriteFile(password, "cache-secret\n");
    WriteFile(m_dir->path() / "report", "package 702 ServicePack:30\n");
    // The server reads the cache's row when it is asked, so the row is added while it starts.
    ChildProcess server(Host({"serve"}));
    const auto added = RunCommand(Host({"agent", "add", "alpha", "--cache-path", "/srv/alpha",
                                        "--user", "u", "--password-file", password}));
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const auto portFile = m_dir->path() / "home" / "run" / "serve.port";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
    const std::string port = Trimmed(ReadFile(portFile));
    auto peer = [&](const std::string& client, std::vector<std::string> args) {
        std::vector<std::string> argv = {UPD_PEER_BIN,  args[0],  "--certs",
                                         Certs(client), "--port", port};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        return argv;
    };
    const auto runs = RunCommands(
        {peer("stranger", {"report", (m_dir->path() / "report").string()}),
         peer("stranger", {"cache-request", "settings"}), peer("alpha", {"ask", "HVPatchInfoReq"}),
         peer("alpha", {"cache-request", "settings"})});
    const std::string lastLines[] = {
        "report: the host did not store the report: Failed to get release Id of client "
        "[stranger]",
        "cache-request: the host refused the request (status 1): Failed to read UpdateAgent Info",
        "ask: refused: UpdatePatches::HVPatchInfoResp error 1: Failed to get the Feature Release "
        "level for HV",
        ""};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].exitCode, 1) << runs[i].output;
        EXPECT_NE(runs[i].output.find(lastLines[i]), std::string::npos) << runs[i].output;
    }
    EXPECT_EQ(runs[3].exitCode, 0) << runs[3].output;
    EXPECT_NE(runs[3].output.find("password set (12 characters)"), std::string::npos)
        << runs[3].output;

    // Another key: the stored password no longer decrypts, and the cache is told so rather than
    // given no password.
    const auto key = m_dir->path() / "home" / "certs" / "password.key";
    ASSERT_EQ(RunShell("head -c 32 /dev/urandom > '" + key.string() + "'").exitCode, 0);
    const auto unreadable = RunCommand(peer("alpha", {"cache-request", "settings"}));
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable.output;
    EXPECT_NE(unreadable.output.find("cannot be decrypted with this instance's password key"),
              std::string::npos)
        << unreadable.output;
    EXPECT_NE(unreadable.output.find("reply 0x3C000018 status 1"), std::string::npos)
        << unreadable.output;
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
}

UPD_HOME_ENGINES(OperatorDay);

}  // namespace
