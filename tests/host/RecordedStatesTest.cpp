// What `status` and `events` show of the jobs' recorded states: `events` lists the job states
// the update jobs recorded beside the events table, and `status` says when a client's newest job
// recorded no final state (the states are rows as the jobs write them, put in with sqlite3); and
// on a terminal of 80 columns `status` cuts no state a job command recorded.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/host/HostRecipe.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

TEST(RecordedStates, EventsAndStatusShowTheJobsRecordedStates) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home).failure, "");
    // No event and no job yet: said so, and no table of job states.
    auto events = RunCommand({UPD_HOST_BIN, "events", "--home", home});
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_EQ(events.output, "events: no events recorded\n");
    // Two jobs of client 2: an install that ended, then a remove-updates job whose last state is
    // its launch (0x440000D3).
    const auto sql = RunCommand(
        {"sqlite3", home + "/updatepatches.db",
         "INSERT INTO JMZulmarinUpdateStatus (jobId, clientId, jobStatus, messageId) VALUES "
         "(7, 2, 0, 1140850769), (8, 2, 0, 1140850899)"});
    ASSERT_EQ(sql.exitCode, 0) << sql.output;
    const auto runs = RunCommands(
        {{UPD_HOST_BIN, "events", "--home", home}, {UPD_HOST_BIN, "status", "--home", home}});
    events = runs[0];
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_NE(events.output.find("events: no events recorded\n\njob states the update jobs "
                                 "recorded (newest job first):\n"),
              std::string::npos)
        << events.output;
    const auto eight = events.output.find("\n  8  ");
    const auto seven = events.output.find("\n  7  ");
    ASSERT_NE(eight, std::string::npos) << events.output;
    ASSERT_LT(eight, seven) << events.output;
    EXPECT_NE(events.output.find("remove updates launched (0x440000D3)", eight), std::string::npos)
        << events.output;
    EXPECT_NE(events.output.find("updates installed (0x44000051)", seven), std::string::npos)
        << events.output;
    const auto& status = runs[1];
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("remove updates launched (0x440000D3, no final state recorded)"),
              std::string::npos)
        << status.output;
}

// Runs a program on a pseudo-terminal of 80 columns and gives back what it wrote there, line
// ends as the program wrote them.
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

// A remove-updates job whose client cannot be reached records its failed state; `status` on a
// terminal of 80 columns shows that state and the job's text whole, broken between words, and
// keeps every line within the 80 columns.
TEST(RecordedStates, NoStateIsCutOnATerminalOfEightyColumns) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home).failure, "");
    const auto added = RunCommand({UPD_HOST_BIN, "client", "add", "branch", "--release", "16",
                                   "--packages", "702", "--home", home});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const auto job = RunCommand(
        {UPD_HOST_BIN, "job", "remove-updates", "branch", "--peer", "127.0.0.1:1", "--home", home});
    ASSERT_EQ(job.exitCode, 1) << job.output;
    ASSERT_NE(job.output.find("remove updates failed (0x44000073)"), std::string::npos)
        << job.output;
    const auto status =
        RunCommand({"python3", "-c", kOnATerminal, UPD_HOST_BIN, "status", "--home", home});
    ASSERT_EQ(status.exitCode, 0) << status.output;
    // The table follows the progress line, which ends by clearing itself.
    const std::string table = status.output.substr(status.output.rfind("\033[K") + 3);
    std::istringstream lines(table);
    std::string words;
    for (std::string line; std::getline(lines, line);) {
        std::size_t columns = 0;  // characters: UTF-8 continuation bytes take none
        for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << line << "\n" << table;
        std::istringstream in(line);
        for (std::string word; in >> word;) words += word + " ";
    }
    EXPECT_EQ(table.find('~'), std::string::npos) << table;
    for (const char* text :
         {"remove updates failed (0x44000073) ", "Removing the updates failed on the client "})
        EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << table;
}

}  // namespace
