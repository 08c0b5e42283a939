// Software jobs on clients as real processes, on SQLite and (when a server is up) PostgreSQL:
// upd-host serve as the central server, upd-peer serve as the clients' patch libraries on
// installations that upd-samplecache generated, and upd-host job driving a remove-updates or an
// uninstall job to its end. The client carries the job out on its installation and reports back
// to upd-host serve, so every job ends through what the client said (or, for a client whose
// installer says nothing, through the time-out). Rows are read back with sqlite3 or psql, the
// Unix input file with Python's XML parser.
//
// upd-host job runs on the real clock with its fixed pauses set through the environment (which only
// the test build's host, upd-host-testing, takes; an operator's upd-host keeps them): no pause
// between packages (but for the case that reads the state the report leaves), and a completed
// uninstall waits on the client's report with 60 polls of 0.3 s before it would time out, far
// beyond the second the peer takes; the time-out case has no report to wait for at all, so its
// polls of 10 ms race nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The generated installations' base time: update k of a package was installed k days later.
constexpr long long kInstalledAt = 1700000000;
constexpr long long kDay = 86400;
// Job events as the job manager's table holds them (decimal).
const std::string kRemoveUpdatesSucceeded = "1140850900";  // 0x440000D4
const std::string kUninstallDone = "1140850905";           // 0x440000D9
const std::string kUninstallTimedOut = "1140850859";       // 0x440000AB
const std::string kStoppedByTheOperator = "1140850785";    // 0x44000061
// The pauses between the polls of an uninstall, in milliseconds: one that waits for the client's
// report, one that lets a job with no report coming time out at once.
const std::string kPollForReport = "300";
const std::string kPollToTimeOut = "10";
// The pause after each package: none, or long enough for `job`'s follower (it reads the job's
// state every 20 ms) to see the state the client's report left before the job moves on.
const std::string kNoPacing = "0";
const std::string kPacingToShowEachState = "2000";

class SoftwareJobs : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        // The Unix client's installation directory is relative: its patch library stores what
        // the central server pushes below its own root.
        m_recipe = {
            "software-jobs",
            {{"client", "add", "win-16", "--release", "16", "--packages", "702,703", "--cert"},
             {"client", "add", "win-15", "--release", "15", "--packages", "702,703", "--cert"},
             {"client", "add", "nix-16", "--release", "16", "--os", "Linux", "--add-os",
              "--binary-set", "6", "--install-dir", "nix-16", "--cert"}},
            RecipeServer(GetParam()),
            true};
        m_copy = CopyPreparedHome(UPD_HOST_BIN, m_recipe, Home());
        ASSERT_EQ(m_copy.failure, "");
        // The server starts while the case generates its client's installation.
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
    }
    // The port of upd-host serve, once it listens.
    const std::string& ServerPort() {
        if (m_port.empty()) {
            const auto portFile = fs::path(Home()) / "run" / "serve.port";
            EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
            m_port = Trimmed(ReadFile(portFile));
        }
        return m_port;
    }
    void TearDown() override {
        m_peer.reset();
        if (m_server && HasFailure())
            std::cout << "upd-host serve said:\n" << m_server->Output();
        if (m_server)
            m_server->Stop(SIGKILL);
        m_server.reset();
        DropCopiedDatabase(m_recipe, m_copy);
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    std::string Installation(const std::string& client) const {
        return (m_dir->path() / client).string();
    }
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_copy.connection, query);
    }
    std::string Installed(const std::string& client) {
        return Sql(
            "SELECT p.simPackageID FROM SimInstalledPackages p JOIN APP_Client c ON c.id = "
            "p.ClientId WHERE c.name = '" +
            client + "' ORDER BY p.simPackageID");
    }
    std::string JobEvent(const std::string& client, int job) {
        return Sql(
            "SELECT j.messageId FROM JMZulmarinUpdateStatus j JOIN APP_Client c ON c.id = "
            "j.clientId WHERE c.name = '" +
            client + "' AND j.jobId = " + std::to_string(job));
    }

    // The Unix client's packages: its base packages come into the package catalogue as the
    // suite's Unix media bring them (init knows the Windows media's only), then nix-16 records
    // them with 702 as installed.
    void RecordUnixPackages() {
        Sql("INSERT INTO simPackage (id, Name, DisplayName) VALUES (1002, 'UnixBase', 'Unix "
            "Base'), (1003, 'UnixBase2', 'Unix Base 2')");
        const auto r = RunCommand({UPD_HOST_BIN, "client", "add", "nix-16", "--packages",
                                   "1002,1003,702", "--add-packages", "--home", Home()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // Generates the client's installation.
    void Install(const std::string& client, const std::string& packages, int updates) {
        const auto r = RunCommand({UPD_SAMPLECACHE_BIN, "--client-folder", Installation(client),
                                   "--client-packages", packages, "--client-updates",
                                   std::to_string(updates), "--client-installed-at",
                                   std::to_string(kInstalledAt), "--file-size", "16"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Plays the client's patch library on its installation; its root (where pushed files go) is
    // the folder that holds the installations. `misbehaviour` adds serve options that make the
    // library fail.
    void Play(const std::string& client, const std::string& outcome = "done",
              const std::vector<std::string>& misbehaviour = {}) {
        m_peer.reset();
        const std::string portFile =
            (m_dir->path() /
             (client + "-" + outcome + std::to_string(misbehaviour.size()) + ".port"))
                .string();
        std::vector<std::string> argv{UPD_PEER_BIN,
                                      "serve",
                                      "--certs",
                                      Certs(client),
                                      "--root",
                                      m_dir->path().string(),
                                      "--client-folder",
                                      Installation(client),
                                      "--report-port",
                                      ServerPort(),
                                      "--uninstall-outcome",
                                      outcome,
                                      "--port-file",
                                      portFile,
                                      "--idle",
                                      "20"};
        argv.insert(argv.end(), misbehaviour.begin(), misbehaviour.end());
        m_peer = std::make_unique<ChildProcess>(argv);
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_peer->Output();
        m_peerAddress = "127.0.0.1:" + Trimmed(ReadFile(portFile));
    }
    CommandResult Job(std::vector<std::string> args, const std::string& pollMs = kPollForReport,
                      const std::string& pacingMs = kNoPacing) {
        std::vector<std::string> argv{"env", "UPD_UNINSTALL_POLL_MS=" + pollMs,
                                      "UPD_UNINSTALL_PACING_MS=" + pacingMs, UPD_HOST_TESTING_BIN,
                                      "job"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--peer", m_peerAddress, "--poll-ms", "20", "--home", Home()});
        return RunCommand(argv);
    }
    // The line of `events`' job states table that holds the job; "" when none does.
    static std::string JobStateLine(const std::string& events, int jobId) {
        std::istringstream lines(events.substr(events.find("job states the update jobs")));
        const std::string job = std::to_string(jobId) + " ";
        for (std::string line; std::getline(lines, line);)
            if (line.find_first_not_of(' ') != std::string::npos &&
                line.compare(line.find_first_not_of(' '), job.size(), job) == 0)
                return line;
        return "";
    }
    // The job's recorded end, the same on the console (`job`'s output), in `status` and among the
    // job states of `events`: the state's name beside its event, and the event's text.
    void ExpectRecordedEnd(const CommandResult& job, const std::string& client, int jobId,
                           const std::string& state, const std::string& event,
                           const std::string& text) {
        const std::string prefix = "job " + std::to_string(jobId) + " " + client + ": ";
        const std::string named = state + " (" + event + ")";
        EXPECT_EQ(job.exitCode, 1) << job.output;
        EXPECT_NE(job.output.find(prefix + named + "\n" + prefix +
                                  "uninstall failed (recorded as: " + state + ")\n"),
                  std::string::npos)
            << job.output;
        EXPECT_EQ(JobEvent(client, jobId), std::to_string(std::stoll(event, nullptr, 16)));
        const auto shown =
            RunCommands({{UPD_HOST_BIN, "status", "--client", client, "--home", Home()},
                         {UPD_HOST_BIN, "events", "--home", Home()}});
        EXPECT_NE(shown[0].output.find(named), std::string::npos) << shown[0].output;
        EXPECT_EQ(shown[0].output.find("no final state recorded"), std::string::npos)
            << shown[0].output;
        const std::string line = JobStateLine(shown[1].output, jobId);
        EXPECT_NE(line.find(named), std::string::npos) << shown[1].output;
        EXPECT_NE(line.find(text), std::string::npos) << shown[1].output;
    }
    bool PeerSaid(const std::string& text) {
        return WaitFor([&] { return m_peer->Output().find(text) != std::string::npos; });
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_peer;
    std::string m_port;
    std::string m_peerAddress;
    HomeRecipe m_recipe;
    CopiedHome m_copy;
};

// The client removes what it was asked to and reports its level: the level stored for it goes
// down, first back to a point in time, then on the next day's job to no additional update at all.
TEST_P(SoftwareJobs, RemoveUpdatesLowersThePatchLevelInTheDatabase) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 3));
    const auto reported = RunCommand({UPD_PEER_BIN, "report", "--certs", Certs("win-16"), "--port",
                                      ServerPort(), Installation("win-16")});
    ASSERT_EQ(reported.exitCode, 0) << reported.output;
    const std::string levels =
        "SELECT p.simPackageID, p.HighestSP, p.AdditionalPatches FROM "
        "SimInstalledPackages p JOIN APP_Client c ON c.id = p.ClientId "
        "WHERE c.name = 'win-16' ORDER BY p.simPackageID";
    ASSERT_EQ(Sql(levels), "702|30|11,12,13\n703|30|11,12,13");
    ASSERT_NO_FATAL_FAILURE(Play("win-16"));

    // Back to a time between the first and the second update.
    const auto pit = Job({"remove-updates", "win-16", "--job", "7", "--retract-till",
                          std::to_string(kInstalledAt + kDay + kDay / 2)});
    EXPECT_EQ(pit.exitCode, 0) << pit.output << m_peer->Output();
    // The client accepted the removal: the job ends in a recorded state that says so, the same
    // on the console, in the status table and among the events' job states.
    EXPECT_NE(pit.output.find("job 7 win-16: remove updates succeeded (0x440000D4)\n"
                              "job 7 win-16: remove-updates succeeded\n"),
              std::string::npos)
        << pit.output;
    ASSERT_TRUE(PeerSaid("removed 4 update(s) installed after " +
                         std::to_string(kInstalledAt + kDay + kDay / 2)))
        << m_peer->Output();
    ASSERT_TRUE(PeerSaid("reported the patch level: reply status 0")) << m_peer->Output();
    EXPECT_EQ(Sql(levels), "702|30|11\n703|30|11");
    EXPECT_EQ(JobEvent("win-16", 7), kRemoveUpdatesSucceeded);
    const auto shown =
        RunCommands({{UPD_HOST_BIN, "status", "--client", "win-16", "--home", Home()},
                     {UPD_HOST_BIN, "events", "--home", Home()}});
    EXPECT_NE(shown[0].output.find("remove updates succeeded (0x440000D4)"), std::string::npos)
        << shown[0].output;
    EXPECT_EQ(shown[0].output.find("no final state recorded"), std::string::npos)
        << shown[0].output;
    EXPECT_NE(shown[1].output.find("remove updates succeeded (0x440000D4)"), std::string::npos)
        << shown[1].output;
    EXPECT_NE(
        shown[1].output.find("The removal of updates was launched and the client accepted it"),
        std::string::npos)
        << shown[1].output;

    // The next job removes every update that is left.
    const auto all = Job({"remove-updates", "win-16", "--job", "8"});
    EXPECT_EQ(all.exitCode, 0) << all.output << m_peer->Output();
    ASSERT_TRUE(PeerSaid("job 8: removed 2 update(s)\n")) << m_peer->Output();
    EXPECT_TRUE(WaitFor([&] { return Sql(levels) == "702|30|None\n703|30|None"; }))
        << Sql(levels) << m_peer->Output();
    const auto files = RunShell("find '" + Installation("win-16") + "' -name '*.upd' | wc -l");
    EXPECT_EQ(Trimmed(files.output), "0");
}

// An uninstall ends when the client's installer reports the package gone.
// The pause between packages stays (it shows the state the first package's report left), and
// follows only a package that another one follows.
TEST_P(SoftwareJobs, UninstallEndsByTheClientsReport) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16"));
    const auto started = std::chrono::steady_clock::now();
    const auto done = Job({"uninstall", "win-16", "--job", "11", "--packages", "703,702"},
                          kPollForReport, kPacingToShowEachState);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(done.exitCode, 0) << done.output << m_peer->Output();
    EXPECT_NE(done.output.find("job 11 win-16: uninstall started (0x4400010E)"), std::string::npos)
        << done.output;
    EXPECT_NE(done.output.find("job 11 win-16: uninstalled on the client (status 4013)"),
              std::string::npos)
        << done.output;
    EXPECT_NE(done.output.find("job 11 win-16: uninstall done (0x440000D9)"), std::string::npos)
        << done.output;
    EXPECT_NE(done.output.find("uninstall succeeded"), std::string::npos) << done.output;
    EXPECT_TRUE(PeerSaid("job 11: reported package 703 uninstalled")) << m_peer->Output();
    EXPECT_TRUE(PeerSaid("job 11: reported package 702 uninstalled")) << m_peer->Output();
    EXPECT_EQ(Installed("win-16"), "");
    EXPECT_EQ(JobEvent("win-16", 11), kUninstallDone);
    EXPECT_FALSE(fs::exists(Installation("win-16") + "/Packages/703"));
    EXPECT_FALSE(fs::exists(Installation("win-16") + "/Packages/702"));
    // The status table names the job's state beside its event.
    const auto status =
        RunCommand({UPD_HOST_BIN, "status", "--client", "win-16", "--home", Home()});
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("uninstall done (0x440000D9)"), std::string::npos)
        << status.output;
}

// The job's last package has no next one to wait for: an uninstall of one package ends when the
// client's report is in, not after the pause between packages (a minute here).
TEST_P(SoftwareJobs, LastPackageIsNotFollowedByThePauseBetweenPackages) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16"));
    const auto started = std::chrono::steady_clock::now();
    const auto done =
        Job({"uninstall", "win-16", "--job", "15", "--packages", "703"}, kPollForReport, "60000");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    EXPECT_EQ(done.exitCode, 0) << done.output << m_peer->Output();
    EXPECT_EQ(JobEvent("win-16", 15), kUninstallDone);
    EXPECT_EQ(Installed("win-16"), "702");
}

// Ctrl-C on a followed job: the job ran in the host's process, so the client's state in it is
// recorded as stopped by the operator (not as a failure of the client's uninstall), the same in
// `status` and `events`, and the operator is told what goes on without it.
TEST_P(SoftwareJobs, InterruptedJobRecordsItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16", "silent"));
    ChildProcess job({"env", "UPD_UNINSTALL_POLL_MS=" + kPollForReport, UPD_HOST_TESTING_BIN, "job",
                      "uninstall", "win-16", "--job", "16", "--packages", "702", "--peer",
                      m_peerAddress, "--poll-ms", "20", "--home", Home()});
    ASSERT_TRUE(WaitFor([&] {
        return job.Output().find("job 16 win-16: uninstall started") != std::string::npos;
    })) << job.Output();
    EXPECT_EQ(job.Stop(SIGINT), 130) << job.Output();
    const std::string output = job.Output();
    EXPECT_NE(output.find("job 16 win-16: uninstall interrupted (Ctrl-C): recorded as stopped by "
                          "the operator (0x44000061) before the job ended"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("the job ran in this process and does not go on"), std::string::npos)
        << output;
    EXPECT_EQ(JobEvent("win-16", 16), kStoppedByTheOperator);
    const auto shown =
        RunCommands({{UPD_HOST_BIN, "status", "--client", "win-16", "--home", Home()},
                     {UPD_HOST_BIN, "events", "--home", Home()}});
    EXPECT_NE(shown[0].output.find("stopped by the operator (0x44000061)"), std::string::npos)
        << shown[0].output;
    EXPECT_EQ(shown[0].output.find("no final state recorded"), std::string::npos)
        << shown[0].output;
    EXPECT_EQ(shown[0].output.find("uninstall failed"), std::string::npos) << shown[0].output;
    EXPECT_NE(shown[1].output.find("stopped by the operator (0x44000061)"), std::string::npos)
        << shown[1].output;
    EXPECT_EQ(shown[1].output.find("stayed installed"), std::string::npos) << shown[1].output;
}

// The records an uninstall reads cannot be read (their table is away for a moment): the client's
// installed packages, which the uninstall does not then take for gone, or the client's release,
// which chooses the request for its generation. The recorded end says the uninstall failed and
// why, the same on the console, in `status` and in `events`. With the table back, the next run
// uninstalls the package.
TEST_P(SoftwareJobs, UninstallThatCannotReadItsRecordsEndsFailedWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16"));
    const struct {
        const char* table;
        const char* state;
        const char* event;
        const char* text;
    } cases[] = {
        {"SimInstalledPackages", "uninstall failed: installed packages unreadable", "0x440000DA",
         "The uninstall failed: the client's installed packages could not be read from the "
         "database"},
        {"simAllVeltraneRel", "uninstall failed: client release unreadable", "0x440000DC",
         "The uninstall failed: the client's release could not be read from the database"},
    };
    int job = 18;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string table = c.table;
        ++job;
        Sql("ALTER TABLE " + table + " RENAME TO " + table + "Away");
        const auto failed =
            Job({"uninstall", "win-16", "--job", std::to_string(job), "--packages", "702"});
        Sql("ALTER TABLE " + table + "Away RENAME TO " + table);
        ExpectRecordedEnd(failed, "win-16", job, c.state, c.event, c.text);
        EXPECT_EQ(Installed("win-16"), "702\n703");
        EXPECT_TRUE(fs::exists(Installation("win-16") + "/Packages/702"));
    }

    const auto again = Job({"uninstall", "win-16", "--job", "30", "--packages", "702"});
    EXPECT_EQ(again.exitCode, 0) << again.output << m_peer->Output();
    EXPECT_EQ(JobEvent("win-16", 30), kUninstallDone);
    EXPECT_EQ(Installed("win-16"), "703");
}

// A Unix client's uninstall that fails on its way to the client ends in a recorded state that
// says why, the same on the console, in `status` and in `events`: a patch library that drops the
// session once attached never gets the input file (the exchange failed); an input file that the
// central server cannot write (a file stands where its folder goes) is never sent. The package
// stays on the client and in its records.
TEST_P(SoftwareJobs, UnixUninstallThatFailsOnItsWayToTheClientRecordsWhy) {
    ASSERT_NO_FATAL_FAILURE(RecordUnixPackages());
    ASSERT_NO_FATAL_FAILURE(Install("nix-16", "1002,1003,702", 1));
    const struct {
        bool drops;  // the patch library drops the session once attached
        const char* state;
        const char* event;
        const char* text;
    } cases[] = {
        {true, "exchange with the client failed", "0x440001EE",
         "Sending to or receiving from the remote client failed"},
        {false, "uninstall failed: input file not written", "0x440000DD",
         "The uninstall failed: the input file of the client's installer could not be written"},
    };
    int job = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ++job;
        if (!c.drops) {
            fs::remove_all(Home() + "/Deployment");
            WriteFile(Home() + "/Deployment", "in the way\n");
        }
        ASSERT_NO_FATAL_FAILURE(Play("nix-16", "done",
                                     c.drops ? std::vector<std::string>{"--drop-after-attach"}
                                             : std::vector<std::string>{}));
        const auto failed = Job(
            {"uninstall", "nix-16", "--unix", "--job", std::to_string(job), "--packages", "702"});
        ExpectRecordedEnd(failed, "nix-16", job, c.state, c.event, c.text);
        if (c.drops) {
            EXPECT_TRUE(PeerSaid("dropped after the attach, nothing read")) << m_peer->Output();
        }
        EXPECT_EQ(Installed("nix-16"), "702\n1002\n1003");
        EXPECT_TRUE(fs::exists(Installation("nix-16") + "/Packages/702"));
        EXPECT_FALSE(fs::exists(Installation("nix-16") + "/PushInstall/nix-16-input.xml"));
    }
}

// A client may report a job status that names no event (one the job status table does not hold):
// `events` says so in words beside the status instead of leaving its text empty.
TEST_P(SoftwareJobs, EventsSayThatAReportedStatusNamesNoEvent) {
    const auto asked =
        RunCommand({UPD_PEER_BIN, "ask", "--certs", Certs("win-16"), "--port", ServerPort(),
                    "ClientJobStatus", "statusJobId=31", "clientName=win-16", "jmJobStatus=3"});
    ASSERT_EQ(asked.exitCode, 0) << asked.output;
    ASSERT_EQ(Sql("SELECT jobStatus, messageId FROM JMZulmarinUpdateStatus WHERE jobId = 31"),
              "3|0");
    const auto events = RunCommand({UPD_HOST_BIN, "events", "--home", Home()});
    EXPECT_EQ(events.exitCode, 0) << events.output;
    const std::string line = JobStateLine(events.output, 31);
    EXPECT_NE(line.find("win-16"), std::string::npos) << events.output;
    EXPECT_NE(line.find("status 3"), std::string::npos) << events.output;
    EXPECT_NE(line.find("The client reported job status 3, which names no event"),
              std::string::npos)
        << events.output;
}

// The progress line (client, state, time elapsed) is drawn on a terminal only: the job run on a
// pseudo-terminal by script(1) shows it, a job whose output is a pipe never does.
TEST_P(SoftwareJobs, ProgressLineOnATerminalOnly) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16", "silent"));
    const std::string command = "env UPD_UNINSTALL_POLL_MS=" + kPollToTimeOut + " '" +
                                UPD_HOST_TESTING_BIN +
                                "' job uninstall win-16 --job 17 --packages 702 --peer " +
                                m_peerAddress + " --poll-ms 20 --home '" + Home() + "'";
    const auto onTerminal = RunCommand({"script", "-qec", command, "/dev/null"});
    EXPECT_EQ(onTerminal.exitCode, 1) << onTerminal.output;
    EXPECT_NE(onTerminal.output.find("\rjob 17 win-16: uninstall started, 0:0"), std::string::npos)
        << onTerminal.output;
    EXPECT_NE(onTerminal.output.find("job 17 win-16: uninstall timed out (0x440000AB)"),
              std::string::npos)
        << onTerminal.output;
    const auto inPipe =
        Job({"uninstall", "win-16", "--job", "18", "--packages", "703"}, kPollToTimeOut);
    EXPECT_EQ(inPipe.exitCode, 1) << inPipe.output;
    EXPECT_EQ(inPipe.output.find('\r'), std::string::npos) << inPipe.output;
    EXPECT_EQ(inPipe.output.find("elapsed"), std::string::npos) << inPipe.output;
}

// A client of release 15 is sent one request per package and each package ends on its own
// before the next is asked for.
TEST_P(SoftwareJobs, OlderClientIsAskedOnePackageAtATime) {
    ASSERT_NO_FATAL_FAILURE(Install("win-15", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-15"));
    const auto done = Job({"uninstall", "win-15", "--job", "14", "--packages", "702,703"});
    EXPECT_EQ(done.exitCode, 0) << done.output << m_peer->Output();
    EXPECT_NE(done.output.find("job 14 win-15: package uninstalled (0x4400012F)"),
              std::string::npos)
        << done.output;
    EXPECT_NE(done.output.find("job 14 win-15: uninstall done (0x440000D9)"), std::string::npos)
        << done.output;
    EXPECT_TRUE(PeerSaid("job 14: reported package 703 uninstalled")) << m_peer->Output();
    EXPECT_EQ(Installed("win-15"), "");
    EXPECT_EQ(JobEvent("win-15", 14), kUninstallDone);
    // The request of 703 went out only once 702 had ended.
    const std::string peer = m_peer->Output();
    EXPECT_LT(peer.find("job 14: reported package 702 uninstalled"),
              peer.find("job 14: uninstalled package 703"))
        << peer;
    const auto log =
        RunShell("cat '" + Home() +
                 "/Log Files/'*.log | grep -c -E 'Uninstalling Package \\[(FileSystemCore "
                 "702|FileSystem 703)\\] on client'");
    EXPECT_EQ(Trimmed(log.output), "2") << log.output;
}

// An installer that needs a reboot says so in its report: the job ends with the reboot.
TEST_P(SoftwareJobs, UninstallThatNeedsARebootEndsSo) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16", "reboot"));
    const auto done = Job({"uninstall", "win-16", "--job", "13", "--packages", "702,703"});
    EXPECT_EQ(done.exitCode, 0) << done.output << m_peer->Output();
    EXPECT_NE(done.output.find("job 13 win-16: uninstall done, reboot needed (0x44000198)"),
              std::string::npos)
        << done.output;
    EXPECT_EQ(Installed("win-16"), "");
    EXPECT_EQ(JobEvent("win-16", 13), "1140851096");  // 0x44000198
    // Each line names the package with its catalogue name.
    const auto log = RunShell("cat '" + Home() +
                              "/Log Files/'*.log | grep -c -E 'Uninstalled package \\[ "
                              "(FileSystemCore 702|FileSystem 703) \\] requires reboot'");
    EXPECT_EQ(Trimmed(log.output), "2") << log.output;
}

// A client whose installer hangs takes the package off but never reports: the job ends in the
// time-out, the package still recorded.
TEST_P(SoftwareJobs, UninstallTimesOutWhenTheClientSaysNothing) {
    ASSERT_NO_FATAL_FAILURE(Install("win-16", "702,703", 1));
    ASSERT_NO_FATAL_FAILURE(Play("win-16", "silent"));
    const auto silent =
        Job({"uninstall", "win-16", "--job", "12", "--packages", "702"}, kPollToTimeOut);
    EXPECT_EQ(silent.exitCode, 1) << silent.output << m_peer->Output();
    EXPECT_NE(silent.output.find("job 12 win-16: uninstall timed out (0x440000AB)"),
              std::string::npos)
        << silent.output;
    EXPECT_NE(silent.output.find("uninstall failed"), std::string::npos) << silent.output;
    EXPECT_TRUE(PeerSaid("job 12: the installer reports nothing")) << m_peer->Output();
    EXPECT_EQ(Installed("win-16"), "702\n703");
    EXPECT_EQ(JobEvent("win-16", 12), kUninstallTimedOut);
    const auto log = RunShell("grep -h 'Timeout while trying to uninstall package \\[ 702 \\]' '" +
                              Home() + "/Log Files/'*.log");
    EXPECT_EQ(log.exitCode, 0) << log.output;
}

// The Python script that reads an input file: its root element, the client compositions' names
// and the ids of the packages it names ("-" for none).
const char* const kParseInputFile =
    "import sys, xml.etree.ElementTree as ET\n"
    "root = ET.parse(sys.argv[1]).getroot()\n"
    "names = [c.get('clientName') for c in root.iter('ClientsComposition')]\n"
    "ids = [p.get('packageId') for p in root.iter('PackageInformation')]\n"
    "print(root.tag, ','.join(names), ','.join(ids) or '-')\n";

// A Unix client receives its set-up as an input file beside its installation and uninstalls
// what the file names; Python's XML parser reads the file the client got.
TEST_P(SoftwareJobs, UnixUninstallReadsThePushedInputFile) {
    ASSERT_NO_FATAL_FAILURE(RecordUnixPackages());
    ASSERT_NO_FATAL_FAILURE(Install("nix-16", "1002,1003,702", 1));
    ASSERT_NO_FATAL_FAILURE(Play("nix-16"));
    const auto job = Job({"uninstall", "nix-16", "--unix", "--job", "21", "--packages", "702"});
    EXPECT_EQ(job.exitCode, 0) << job.output << m_peer->Output();
    EXPECT_NE(job.output.find("job 21 nix-16: uninstall done (0x440000D9)"), std::string::npos)
        << job.output;
    EXPECT_EQ(Installed("nix-16"), "1002\n1003");
    EXPECT_FALSE(fs::exists(Installation("nix-16") + "/Packages/702"));

    const auto parsed = RunCommand({"python3", "-c", kParseInputFile,
                                    Installation("nix-16") + "/PushInstall/nix-16-input.xml"});
    EXPECT_EQ(Trimmed(parsed.output), "ClientSetUp nix-16 702");
    // The central server's own copy is private to it.
    const auto mode = fs::status(Home() + "/Deployment/Uninstall/nix-16-input.xml").permissions();
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
}

// Removing a Unix client's base packages sends an input file that names no package; the client
// takes both base packages off, and the job follows them as one.
TEST_P(SoftwareJobs, UnixBasePackagesGoTogether) {
    ASSERT_NO_FATAL_FAILURE(RecordUnixPackages());
    ASSERT_NO_FATAL_FAILURE(Install("nix-16", "1002,1003,702", 1));
    ASSERT_NO_FATAL_FAILURE(Play("nix-16"));
    const auto base = Job({"uninstall", "nix-16", "--unix", "--job", "22", "--packages",
                           "1002,1003", "--remove-base"});
    EXPECT_EQ(base.exitCode, 0) << base.output << m_peer->Output();
    EXPECT_TRUE(PeerSaid("job 22: reported package 1003 uninstalled")) << m_peer->Output();
    EXPECT_EQ(Installed("nix-16"), "702");
    const auto parsed = RunCommand({"python3", "-c", kParseInputFile,
                                    Installation("nix-16") + "/PushInstall/nix-16-input.xml"});
    EXPECT_EQ(Trimmed(parsed.output), "ClientSetUp nix-16 -");
    EXPECT_EQ(JobEvent("nix-16", 22), kUninstallDone);
}

UPD_HOME_ENGINES(SoftwareJobs);

}  // namespace
