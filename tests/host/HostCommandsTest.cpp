// The host program run as a real process: init makes a home once (with its CA and certificate),
// cert issue signs client certificates, serve answers TLS sessions on loopback and stops cleanly
// on SIGTERM. The cases about init run it; the others start from a copy of a home init made once
// (tests/support/PreparedHome.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

std::string Home(const TempDir& dir) {
    return (dir / "home").string();
}

// Gives `dir` the home "home" as the host tests' recipe makes it.
void CopyHome(const TempDir& dir) {
    const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), dir / "home");
    ASSERT_EQ(copy.failure, "");
}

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
    auto r = RunShell("UPD_HOME='" + Home(dir) + "' " + std::string(UPD_HOST_BIN) + " init");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / "settings.ini"));
    auto none = RunShell("unset UPD_HOME; " + std::string(UPD_HOST_BIN) + " init");
    EXPECT_EQ(none.exitCode, 2);
}

unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(HostInit, MakesTheInstanceCaAndHostCertificateOnce) {
    TempDir dir;
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir)}).exitCode, 0);
    const auto certs = dir / "home" / "certs";
    EXPECT_EQ(Mode(certs), 0700u);
    EXPECT_EQ(Mode(certs / "ca.key"), 0600u);
    EXPECT_EQ(Mode(certs / "identity.key"), 0600u);
    auto verify = RunCommand({"openssl", "verify", "-CAfile", (certs / "ca.crt").string(),
                              (certs / "identity.crt").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    const std::string ca = ReadFile(certs / "ca.crt");
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "init", "--home", Home(dir), "--force"}).exitCode, 0);
    EXPECT_EQ(ReadFile(certs / "ca.crt"), ca);  // a refresh keeps the CA
}

TEST(HostCert, IssuesClientCertificatesOfTheInstanceCa) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    auto issued = RunCommand({UPD_HOST_BIN, "cert", "issue", "client-01", "--home", Home(dir)});
    ASSERT_EQ(issued.exitCode, 0) << issued.output;
    const auto folder = dir / "home" / "certs" / "clients" / "client-01";
    EXPECT_EQ(Mode(folder / "identity.key"), 0600u);
    auto verify = RunCommand({"openssl", "verify", "-CAfile", (dir / "home/certs/ca.crt").string(),
                              (folder / "identity.crt").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    auto subject = RunCommand(
        {"openssl", "x509", "-noout", "-subject", "-in", (folder / "identity.crt").string()});
    EXPECT_NE(subject.output.find("CN = client-01"), std::string::npos) << subject.output;

    // The refusals and the issue into another folder do not depend on one another: they run
    // side by side.
    TempDir empty;
    const std::vector<const char*> bad = {"../x", "a b", "", "-rf"};
    std::vector<std::vector<std::string>> commands = {
        {UPD_HOST_BIN, "cert", "issue", "client-01", "--home", Home(dir)},
        {UPD_HOST_BIN, "cert", "issue", "client-02", "--home", Home(dir), "--out",
         (dir / "handover").string()},
        {UPD_HOST_BIN, "cert", "issue", "c", "--home", Home(empty)}};
    for (const char* name : bad)
        commands.push_back({UPD_HOST_BIN, "cert", "issue", name, "--home", Home(dir)});
    const auto results = RunCommands(commands);
    const auto& again = results[0];
    EXPECT_EQ(again.exitCode, 1) << again.output;
    const auto& elsewhere = results[1];
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "handover" / "ca.crt"));
    EXPECT_EQ(results[2].exitCode, 2) << results[2].output;
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ(results[3 + i].exitCode, 2) << bad[i] << "\n" << results[3 + i].output;
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / "certs" / "x"));

    auto forced =
        RunCommand({UPD_HOST_BIN, "cert", "issue", "client-01", "--home", Home(dir), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
}

TEST(HostServe, AnswersPeerAndStopsOnSigterm) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    const std::string certs = (dir / "home" / "certs" / "clients" / "client-01").string();
    // The client's certificate is issued while the server starts: the server checks a peer's
    // certificate against the instance CA, which the issue does not change.
    ChildProcess server({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    const auto issued =
        RunCommand({UPD_HOST_BIN, "cert", "issue", "client-01", "--home", Home(dir)});
    ASSERT_EQ(issued.exitCode, 0) << issued.output;
    const auto portFile = dir / "home" / "run" / "serve.port";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
    const std::string port = Trimmed(ReadFile(portFile));

    // Three sessions at once.
    const std::vector<std::string> ping = {UPD_PEER_BIN, "ping", "--certs", certs, "--port", port};
    for (const auto& pinged : RunCommands({ping, ping, ping})) {
        EXPECT_EQ(pinged.exitCode, 0) << pinged.output;
        EXPECT_NE(pinged.output.find("answered the end of conversation"), std::string::npos)
            << pinged.output;
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
    EXPECT_NE(server.Output().find("serve: stopped after 3 sessions"), std::string::npos)
        << server.Output();
    EXPECT_NE(server.Output().find("(client client-01)"), std::string::npos) << server.Output();
    EXPECT_FALSE(std::filesystem::exists(portFile));
}

// The host's serve and the peer's each count the sessions they served when they stop: one
// session is "1 session".
TEST(HostServe, ServersCountASingleSessionAsOne) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    const auto issued =
        RunCommand({UPD_HOST_BIN, "cert", "issue", "client-01", "--home", Home(dir)});
    ASSERT_EQ(issued.exitCode, 0) << issued.output;
    const std::string certs = (dir / "home" / "certs" / "clients" / "client-01").string();
    const auto hostPortFile = dir / "home" / "run" / "serve.port";
    const auto peerPortFile = dir / "peer.port";
    ChildProcess host({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    ChildProcess peer({UPD_PEER_BIN, "serve", "--certs", certs, "--root", (dir / "root").string(),
                       "--port-file", peerPortFile.string()});
    const struct {
        ChildProcess* server;
        std::filesystem::path portFile;
        std::vector<std::string> attach;  // where the ping attaches: the server's entry
        const char* said;
    } servers[] = {{&host, hostPortFile, {}, "serve: stopped after 1 session\n"},
                   {&peer,
                    peerPortFile,
                    {"--library", "sLNPATCHUPDATECLIENT", "--entry", "sLPUPDATEPATCHES"},
                    "peer: stopped after 1 session\n"}};
    for (const auto& s : servers) {
        SCOPED_TRACE(s.said);
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(s.portFile).empty(); })) << s.server->Output();
        std::vector<std::string> ping = {UPD_PEER_BIN, "ping",   "--certs",
                                         certs,        "--port", Trimmed(ReadFile(s.portFile))};
        ping.insert(ping.end(), s.attach.begin(), s.attach.end());
        const auto pinged = RunCommand(ping);
        EXPECT_EQ(pinged.exitCode, 0) << pinged.output;
        EXPECT_EQ(s.server->Stop(SIGTERM), 0) << s.server->Output();
        EXPECT_TRUE(Has(s.server->Output(), s.said)) << s.server->Output();
    }
}

// serve tells the signal that stopped it in the words of every other stopped command, and still
// ends as a server is meant to: exit 0 once the sessions in flight are done. One home per server
// (one server per home), both started side by side.
TEST(HostServe, SaysWhichSignalStoppedItAsEveryCommandDoes) {
    const struct {
        int signal;
        const char* said;
    } cases[] = {
        {SIGTERM, "serve: stopped (SIGTERM): no new sessions, waiting for those in flight\n"},
        {SIGINT, "serve: interrupted (Ctrl-C): no new sessions, waiting for those in flight\n"},
    };
    TempDir dirs[2];
    std::vector<std::unique_ptr<ChildProcess>> servers;
    for (const TempDir& dir : dirs) {
        ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
        servers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home(dir)}));
    }
    for (size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE(cases[i].said);
        ChildProcess& server = *servers[i];
        ASSERT_TRUE(WaitFor([&] { return Has(server.Output(), "serve: listening on "); }))
            << server.Output();
        EXPECT_EQ(server.Stop(cases[i].signal), 0) << server.Output();
        EXPECT_TRUE(Has(server.Output(), cases[i].said)) << server.Output();
        EXPECT_TRUE(Has(server.Output(), "serve: stopped after 0 sessions\n")) << server.Output();
        EXPECT_FALSE(Has(server.Output(), "signal ")) << server.Output();
    }
}

TEST(HostServe, RefusesMissingHome) {
    TempDir dir;
    auto r = RunCommand({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(HostEvents, PrintsTheNewestEventsAsATable) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    auto none = RunCommand({UPD_HOST_BIN, "events", "--home", Home(dir)});
    EXPECT_EQ(none.exitCode, 0) << none.output;
    EXPECT_NE(none.output.find("no events recorded"), std::string::npos) << none.output;

    const std::string db = (dir / "home" / "updatepatches.db").string();
    auto insert = RunCommand(
        {"sqlite3", db,
         "INSERT INTO UpdEvents (eventTime, messageId, jobId, severity, flags, arguments) VALUES "
         "(1700000000, 1140850968, 5, 'Info', 256, '[oldest]'), "
         "(1700000060, 1140850969, 77, 'Info', 256, '[client-a][3]'), "
         "(1700000120, 1140850970, 0, 'Major', 0, '[x \\] y]')"});
    ASSERT_EQ(insert.exitCode, 0) << insert.output;

    auto r = RunShell("TZ=UTC " + std::string(UPD_HOST_BIN) + " events --home '" + Home(dir) +
                      "' --last 2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each event's text from the message table, its arguments in their places.
    EXPECT_EQ(r.output,
              "id  time                 severity  event       job  message\n"
              " 3  2023-11-14 22:15:20  Major     0x4400011a    0  Failed to restart the services "
              "on client x ] y\n"
              " 2  2023-11-14 22:14:20  Info      0x44000119   77  Services restarted on client "
              "client-a\n");

    EXPECT_EQ(RunCommand({UPD_HOST_BIN, "events", "--home", Home(dir), "--last", "0"}).exitCode, 2);
    EXPECT_EQ(RunCommand({UPD_HOST_BIN, "events", "--home", (dir / "none").string()}).exitCode, 2);
}

// client5, registered with packages 1 and 702, reports service packs 32 and 30 of them to serve
// while the central server runs service pack 31 of package 702: status prints its stored
// baseline, below the central server's.
TEST(HostStatus, PrintsBaselineAndJobStatusOfEveryClient) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"client", "add", CentralName(), "--add-packages", "--packages",
                                   "702"},
          {"settings", "set", "central version", "SP31_1_R1"},
          {"client", "add", "client5", "--release", "16", "--packages", "1,702", "--cert"}}) {
        std::vector<std::string> argv{UPD_HOST_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--home", Home(dir)});
        const auto done = RunCommand(argv);
        ASSERT_EQ(done.exitCode, 0) << done.output;
    }
    {
        ChildProcess server({UPD_HOST_BIN, "serve", "--home", Home(dir)});
        const auto portFile = dir / "home" / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << server.Output();
        WriteFile(dir / "client5.report", "package 1 ServicePack:32\npackage 702 ServicePack:30\n");
        const auto reported =
            RunCommand({UPD_PEER_BIN, "report", "--certs", Home(dir) + "/certs/clients/client5",
                        "--port", Trimmed(ReadFile(portFile)), (dir / "client5.report").string()});
        EXPECT_NE(reported.output.find("report: stored: 1, 702"), std::string::npos)
            << reported.output << server.Output();
        EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Output();
    }
    const auto stored = RunCommand(
        {"sqlite3", (dir / "home" / "updatepatches.db").string(),
         "SELECT p.HighestSP, p.Baseline FROM SimInstalledPackages p JOIN APP_Client c ON c.id = "
         "p.ClientId WHERE c.name = 'client5' AND p.simPackageID = 702"});
    EXPECT_EQ(stored.output, "30|2\n");  // below the central server's service pack 31
    auto r = RunCommand({UPD_HOST_BIN, "status", "--home", Home(dir)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("stored baseline"), std::string::npos) << r.output;
    const auto line = r.output.find("client5");
    ASSERT_NE(line, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("BELOW_BASELINE", line), std::string::npos) << r.output;
    EXPECT_EQ(RunCommand({UPD_HOST_BIN, "status", "--home", (dir / "none").string()}).exitCode, 2);
}

}  // namespace

namespace {

// The job launch-install command: a job for a named client is created in the home's database; a
// request file that holds another message is refused before anything is asked, and a request
// that the library refuses (a host without credentials, a password of another form) fails with
// its reason on the first line, as the home's log holds it.
TEST(HostJobLaunch, CreatesASoftwareInstallJobOrSaysWhyNot) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    auto r = RunCommand({UPD_HOST_BIN, "job", "launch-install", "lab-1", "--packages", "1,702",
                         "--home", Home(dir)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(r.output.rfind("job ", 0), 0u) << r.output;
    const std::string jobId = r.output.substr(4, r.output.find(':') - 4);
    EXPECT_EQ(r.output, "job " + jobId + ": software install job created\n");
    const std::string db = (dir / "home" / "updatepatches.db").string();
    auto row =
        RunCommand({"sqlite3", db,
                    "SELECT j.opType, j.subOpType, s.taskType, instr(s.jobOptions, "
                    "'clientName=\"lab-1\"') > 0 "
                    "FROM JMJobInfo j JOIN UpdJobSchedule s ON s.jobId = j.jobId WHERE j.jobId = " +
                        jobId});
    EXPECT_EQ(row.output, "4026|1|1|1\n");

    WriteFile(dir / "other.xml", "<UAInfoReq clientName=\"lab-1\"/>");
    auto other = RunCommand({UPD_HOST_BIN, "job", "launch-install", "--request",
                             (dir / "other.xml").string(), "--home", Home(dir)});
    EXPECT_EQ(other.exitCode, 2) << other.output;
    EXPECT_NE(other.output.find("holds no LaunchInstallRequest"), std::string::npos)
        << other.output;

    WriteFile(dir / "host.xml",
              "<LaunchInstallRequest hostName=\"host9\"><packageIds><i v=\"702\"/></packageIds>"
              "</LaunchInstallRequest>");
    // A password of another form than the clear text cannot be stored: refused as well. Each
    // refusal's first line is the reason the library logged for it.
    WriteFile(dir / "typed.xml",
              "<LaunchInstallRequest hostName=\"host9\"><credentials><ClientAuthentication "
              "userName=\"admin\" domain=\"LAB\" password=\"abc\" password.enc=\"3\"/>"
              "</credentials><packageIds><i v=\"702\"/></packageIds></LaunchInstallRequest>");
    const struct {
        const char* file;
        const char* reason;
    } refusals[] = {
        {"host.xml", "User authentication not passed."},
        {"typed.xml",
         "The password is given with the encryption type 3, which cannot be stored; give it in "
         "the clear (type 0)"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.file);
        auto refused = RunCommand({UPD_HOST_BIN, "job", "launch-install", "--request",
                                   (dir / refusal.file).string(), "--home", Home(dir)});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_EQ(refused.output.substr(0, refused.output.find('\n')),
                  std::string("job launch-install: no job was created: ") + refusal.reason);
        auto log = RunShell("grep -hF '" + std::string(refusal.reason) + "' '" + Home(dir) +
                            "/Log Files/'*.log");
        EXPECT_EQ(log.exitCode, 0) << log.output;
    }
    auto count = RunCommand({"sqlite3", db, "SELECT count(*) FROM UpdJobSchedule"});
    EXPECT_EQ(count.output, "1\n");
}

// A client named twice in one install job is refused before anything is queued: its one row in
// the job cannot hold two outcomes. No job row is written.
TEST(HostJobInstall, RefusesAClientNamedTwice) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CopyHome(dir));
    const auto r = RunCommand({UPD_HOST_BIN, "job", "install", "lab-1,lab-1", "--updates", "21",
                               "--job", "5", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("client 'lab-1' is named twice"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("install queued"), std::string::npos) << r.output;
    const auto rows = RunCommand({"sqlite3", (dir / "home" / "updatepatches.db").string(),
                                  "SELECT count(*) FROM JMZulmarinUpdateStatus WHERE jobId = 5"});
    EXPECT_EQ(rows.output, "0\n");
}

}  // namespace
