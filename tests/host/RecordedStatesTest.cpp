// What `status` and `events` show of the jobs' recorded states, made by the job commands
// themselves: `events` lists the job states the update jobs recorded beside the events table,
// newest job first, and `status` says when a client's newest job recorded no final state. A job
// that ended records so (the central server's own removal of updates, which needs no peer); one
// the operator stops with Ctrl-C records the stop; only a job killed outright is left at the
// state it had (its launch), and that is what `status` then says. On a terminal of 80 columns
// neither `status` nor `events` cuts a state a job command recorded.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

class RecordedStates : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), Home()).failure, "");
    }
    std::string Home() const { return (m_dir->path() / "home").string(); }
    // A remove-updates job on the client "agent", whose patch library (upd-peer serve without a
    // script) takes the request and never answers; the job is followed until it has recorded
    // its launch, then ended by `signal`. The job's output.
    std::string RemoveUpdatesEndedBy(const std::string& job, int signal) {
        const std::string portFile = (m_dir->path() / ("peer-" + job + ".port")).string();
        ChildProcess peer({UPD_PEER_BIN, "serve", "--certs", Home() + "/certs/clients/agent",
                           "--root", (m_dir->path() / "peer-root").string(), "--port-file",
                           portFile, "--idle", "60"});
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << peer.Output();
        std::string port = ReadFile(portFile);
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
        ChildProcess run({UPD_HOST_BIN, "job", "remove-updates", "agent", "--job", job, "--peer",
                          "127.0.0.1:" + port, "--poll-ms", "20", "--home", Home()});
        EXPECT_TRUE(WaitFor([&] {
            return run.Output().find("remove updates launched (0x440000D3)") != std::string::npos;
        })) << run.Output();
        EXPECT_EQ(run.Stop(signal), signal == SIGINT ? 130 : 128 + signal) << run.Output();
        return run.Output();
    }

    std::unique_ptr<TempDir> m_dir;
};

TEST_F(RecordedStates, EventsAndStatusShowTheJobsRecordedStates) {
    // No event and no job yet: said so, and no table of job states.
    auto events = RunCommand({UPD_HOST_BIN, "events", "--home", Home()});
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_EQ(events.output, "events: no events recorded\n");

    const auto runs = RunCommands(
        {{UPD_HOST_BIN, "client", "add", "agent", "--home", Home()},
         {UPD_HOST_BIN, "job", "remove-updates", CentralName(), "--job", "7", "--home", Home()}});
    ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
    // Job 7: the central server writes its own answer file; the job ends and says so.
    const auto& central = runs[1];
    EXPECT_EQ(central.exitCode, 0) << central.output;
    EXPECT_NE(central.output.find(": remove updates succeeded (0x440000D4)\njob 7 "),
              std::string::npos)
        << central.output;
    EXPECT_NE(central.output.find(": remove-updates succeeded\n"), std::string::npos)
        << central.output;
    // Job 8: the operator stops it; job 9: killed, it records nothing more than its launch.
    const std::string stopped = RemoveUpdatesEndedBy("8", SIGINT);
    EXPECT_NE(stopped.find("job 8 agent: remove-updates interrupted (Ctrl-C): recorded as stopped "
                           "by the operator (0x44000061) before the job ended"),
              std::string::npos)
        << stopped;
    RemoveUpdatesEndedBy("9", SIGKILL);

    const auto shown = RunCommands(
        {{UPD_HOST_BIN, "events", "--home", Home()}, {UPD_HOST_BIN, "status", "--home", Home()}});
    events = shown[0];
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_NE(events.output.find("events: no events recorded\n\njob states the update jobs "
                                 "recorded (newest job first):\n"),
              std::string::npos)
        << events.output;
    const auto nine = events.output.find("\n  9  ");
    const auto eight = events.output.find("\n  8  ");
    const auto seven = events.output.find("\n  7  ");
    ASSERT_NE(nine, std::string::npos) << events.output;
    ASSERT_LT(nine, eight) << events.output;
    ASSERT_LT(eight, seven) << events.output;
    EXPECT_NE(events.output.find("remove updates launched (0x440000D3)", nine), std::string::npos)
        << events.output;
    EXPECT_NE(events.output.find("stopped by the operator (0x44000061)", eight), std::string::npos)
        << events.output;
    EXPECT_NE(events.output.find("remove updates succeeded (0x440000D4)", seven), std::string::npos)
        << events.output;
    const auto& status = shown[1];
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("remove updates succeeded (0x440000D4)"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("remove updates launched (0x440000D3, no final state recorded)"),
              std::string::npos)
        << status.output;
    EXPECT_EQ(status.output.find("no final state recorded"),
              status.output.rfind("no final state recorded"))
        << "only the killed job ends without one\n"
        << status.output;
}

// SIGTERM (a service manager's stop) ends a followed job as Ctrl-C does, told as such and in the
// lines every stopped command gives, with its own exit status (143), and records the stop.
TEST_F(RecordedStates, SigtermEndsAJobAsCtrlCDoesToldAsSuch) {
    const auto added = RunCommand({UPD_HOST_BIN, "client", "add", "agent", "--home", Home()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const std::string terminated = RemoveUpdatesEndedBy("8", SIGTERM);
    for (const char* line :
         {"job 8 agent: remove-updates stopped (SIGTERM): recorded as stopped by the operator "
          "(0x44000061) before the job ended\n",
          "job 8 agent: the job ran in this process and does not go on;",
          "job 8 agent: run the job again to carry it out\n"})
        EXPECT_NE(terminated.find(line), std::string::npos) << line << terminated;
    const auto events = RunCommand({UPD_HOST_BIN, "events", "--home", Home()});
    EXPECT_NE(events.output.find("stopped by the operator (0x44000061)"), std::string::npos)
        << events.output;
}

// Runs a program on a pseudo-terminal of 80 columns and gives back what it wrote there (the
// terminal's line ends made plain line feeds again), exiting as the program did.
const char* const kOnATerminal = R"PY(
import fcntl, os, pty, struct, sys, termios
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
    os.execv(sys.argv[1], sys.argv[1:])
out = b''
while True:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out.replace(b'\r\n', b'\n'))
sys.exit(os.waitstatus_to_exitcode(status))
)PY";

// A remove-updates job whose client cannot be reached records its failed state; on a terminal of
// 80 columns `status` and `events` each show that state and the job's text whole, broken between
// words, and keep every line within the 80 columns, the note under the remote caches' table too
// (the client also holds a remote cache, whose packages are not checked yet).
TEST_F(RecordedStates, NoStateIsCutOnATerminalOfEightyColumns) {
    const std::string home = Home();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"client", "add", "branch", "--release", "16", "--packages", "702"},
             {"agent", "add", "branch", "--cache-path", "/srv/b"}}) {
        std::vector<std::string> command = {UPD_HOST_BIN};
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.end(), {"--home", home});
        const auto done = RunCommand(command);
        ASSERT_EQ(done.exitCode, 0) << done.output;
    }
    const auto job = RunCommand(
        {UPD_HOST_BIN, "job", "remove-updates", "branch", "--peer", "127.0.0.1:1", "--home", home});
    ASSERT_EQ(job.exitCode, 1) << job.output;
    ASSERT_NE(job.output.find("remove updates failed (0x44000073)"), std::string::npos)
        << job.output;
    // What each command shows whole: status all of its tables (which follow the progress line,
    // ended by clearing itself), events its table of job states (the events' own messages may be
    // cut at their end). A cell broken between words may share its lines with the next column's:
    // each word is looked for on its own, and none is cut.
    const struct {
        const char* command;
        const char* from;
        const char* note;
    } cases[] = {{"status", "", "packages \"invalid\": the cache's packages were not checked"},
                 {"events", "job states the update jobs recorded", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto shown =
            RunCommand({"python3", "-c", kOnATerminal, UPD_HOST_BIN, c.command, "--home", home});
        ASSERT_EQ(shown.exitCode, 0) << shown.output;
        const std::size_t cleared = shown.output.rfind("\033[K");
        const std::string output =
            cleared == std::string::npos ? shown.output : shown.output.substr(cleared + 3);
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::size_t columns = 0;  // characters: UTF-8 continuation bytes take none
            for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line << "\n" << output;
        }
        const std::size_t at = output.find(c.from);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string table = output.substr(at);
        EXPECT_EQ(table.find('~'), std::string::npos) << table;
        std::istringstream in(table);
        std::set<std::string> words;
        for (std::string word; in >> word;) words.insert(word);
        for (const char* text : {"remove updates failed (0x44000073)",
                                 "Removing the updates failed on the client", c.note}) {
            std::istringstream wanted(text);
            for (std::string word; wanted >> word;)
                EXPECT_EQ(words.count(word), 1u) << word << " of " << text << "\n" << table;
        }
    }
}

}  // namespace
