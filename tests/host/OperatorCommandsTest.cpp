// What an operator meets at the command line of upd-host and upd-peer, with the real programs:
// every command has --help; bad input (no home, a home of a newer schema, a database that cannot
// be reached, an unknown client or option) ends with a non-zero status and exactly one line on
// standard error, never a stack trace; tables stay aligned within 100 columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One command line, the exit status it must end with and how its one line of standard error
// must begin.
struct Refusal {
    std::string environment;  // "NAME=value ..." put before the command, or ""
    std::vector<std::string> argv;
    int exitCode;
    std::string firstLine;
};

// Runs the cases side by side (a sanitized program takes a second or more to start on a busy
// machine), each with standard error alone captured, and checks status and line.
void ExpectRefusals(const std::vector<Refusal>& cases) {
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> shells;
    for (const Refusal& c : cases) {
        std::string line = "unset UPD_HOME UPD_DB; " + c.environment;
        for (const auto& word : c.argv) line += " " + Quote(word);
        lines.push_back(line);
        shells.push_back({"/bin/sh", "-c", line + " 2>&1 >/dev/null"});
    }
    const auto results = RunCommands(shells);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Refusal& c = cases[i];
        const CommandResult& r = results[i];
        EXPECT_EQ(r.exitCode, c.exitCode) << lines[i] << "\n" << r.output;
        EXPECT_EQ(Lines(r.output).size(), 1u) << lines[i] << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(c.firstLine, 0), 0u)
            << lines[i] << "\nexpected: " << c.firstLine << "\ngot: " << r.output;
    }
}

// A ready home, and one whose database a newer program wrote, each made on first use (ctest runs
// every test in a process of its own, so a test makes only the homes it names).
class OperatorCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_dir = new TempDir(); }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string Path(const std::string& name) { return (*s_dir / name).string(); }
    // A copy of a home upd-host init made once (tests/support/PreparedHome.h).
    static std::string Home(const std::string& name) {
        const std::string home = Path(name);
        if (!std::filesystem::exists(*s_dir / name)) {
            const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home);
            EXPECT_EQ(copy.failure, "");
            if (name == "newer") {
                const auto up = RunCommand({"sqlite3", home + "/updatepatches.db",
                                            "UPDATE UpdSchemaVersion SET version = version + 1"});
                EXPECT_EQ(up.exitCode, 0) << up.output;
            }
        }
        return home;
    }

    static TempDir* s_dir;
};
TempDir* OperatorCommands::s_dir = nullptr;

// The commands a program lists in its own help ("commands:" and two-space indented names), so
// that a command added later is checked too.
std::vector<std::string> ListedCommands(const std::string& program) {
    const auto usage = RunShell(Quote(program) + " --help 2>/dev/null");
    EXPECT_EQ(usage.exitCode, 0) << usage.output;
    std::vector<std::string> commands;
    bool listing = false;
    for (const auto& line : Lines(usage.output)) {
        if (line == "commands:") {
            listing = true;
        } else if (listing && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (listing && line.rfind("  ", 0) != 0) {
            listing = false;
        }
    }
    return commands;
}

// Every listed command (and sub-command) answers --help with its options and status 0. One shell
// starts them all side by side, so that a busy machine pays one start of the program, not one per
// command in a row.
void ExpectHelp(const std::string& program, std::vector<std::string> commands) {
    std::string script;
    for (const auto& command : commands) {
        script += "(" + Quote(program) + " " + command +
                  " --help >/dev/null 2>&1 || echo \"no help: " + command + "\") & ";
    }
    const auto r = RunShell(script + "wait");
    EXPECT_EQ(r.exitCode, 0) << program;
    EXPECT_EQ(r.output, "") << program;
}

// Every command the programs list answers --help on standard output with status 0.
TEST_F(OperatorCommands, EveryHostCommandHasHelp) {
    auto commands = ListedCommands(UPD_HOST_BIN);
    ASSERT_GE(commands.size(), 6u);
    for (const char* sub :
         {"cert issue", "cert revoke", "client add", "client address", "client appliance"})
        commands.push_back(sub);
    ExpectHelp(UPD_HOST_BIN, commands);
}

TEST_F(OperatorCommands, EveryPeerCommandHasHelp) {
    const auto commands = ListedCommands(UPD_PEER_BIN);
    ASSERT_GE(commands.size(), 4u);
    ExpectHelp(UPD_PEER_BIN, commands);
}

TEST_F(OperatorCommands, HostCommandLinesItCannotUse) {
    const std::string host = UPD_HOST_BIN;
    ExpectRefusals({
        {"", {host}, 2, "upd-host: no command given (see 'upd-host --help')"},
        {"", {host, "bogus"}, 2, "upd-host: unknown command 'bogus' (see 'upd-host --help')"},
        {"", {host, "cert"}, 2, "cert: no subcommand given (see 'upd-host cert --help')"},
        {"", {host, "cert", "frob"}, 2, "cert: unknown subcommand 'frob'"},
        {"", {host, "client", "frob"}, 2, "client: unknown subcommand 'frob'"},
        {"",
         {host, "status", "--home", Path("none"), "--bogus"},
         2,
         "status: unrecognised option '--bogus' (see 'upd-host status --help')"},
        {"", {host, "events", "--home", Path("none"), "--last"}, 2, "events: "},
    });
}

TEST_F(OperatorCommands, PeerCommandLinesItCannotUse) {
    const std::string peer = UPD_PEER_BIN;
    ExpectRefusals({
        {"", {peer}, 2, "upd-peer: no command given (see 'upd-peer --help')"},
        {"", {peer, "bogus"}, 2, "upd-peer: unknown command 'bogus'"},
        {"", {peer, "ping", "--bogus"}, 2, "ping: unrecognised option '--bogus'"},
        {"", {peer, "ping", "--certs", Path("no-certs"), "--port", "1"}, 1, "ping: "},
        {"", {peer, "serve", "--certs", Path("no-certs"), "--root", Path("root")}, 1, "serve: "},
    });
}

TEST_F(OperatorCommands, AMissingHome) {
    const std::string host = UPD_HOST_BIN;
    const std::string none = Path("none");
    ExpectRefusals({
        {"", {host, "events"}, 2, "events: no home given (--home DIR or UPD_HOME)"},
        {"", {host, "events", "--home", none}, 2, "events: no instance home at " + none},
        {"UPD_HOME=" + Quote(none), {host, "status"}, 2, "status: no instance home at " + none},
        {"", {host, "serve", "--home", none}, 2, "serve: no instance home at " + none},
        {"", {host, "client", "add", "c1", "--home", none}, 2, "client: no instance home at"},
        {"", {host, "cert", "issue", "c1", "--home", none}, 2, "cert: no instance home at"},
        {"", {host, "cert", "revoke", "c1", "--home", none}, 2, "cert: no instance home at"},
    });
}

// A database a newer program wrote is neither read nor written; nothing changed in it.
TEST_F(OperatorCommands, AHomeOfANewerSchema) {
    const std::string host = UPD_HOST_BIN;
    const std::string newer = Home("newer");
    const std::string line = "the database " + newer + "/updatepatches.db has schema version ";
    ExpectRefusals({
        {"", {host, "events", "--home", newer}, 1, "events: " + line},
        {"", {host, "status", "--home", newer}, 1, "status: " + line},
        {"", {host, "serve", "--home", newer}, 1, "serve: " + line},
        {"", {host, "client", "add", "c1", "--home", newer}, 1, "client: " + line},
    });
    const auto rows = RunCommand({"sqlite3", newer + "/updatepatches.db",
                                  "SELECT count(*) FROM APP_Client WHERE name = 'c1'"});
    EXPECT_EQ(rows.output, "0\n");
}

// A PostgreSQL server that does not answer (nothing listens on port 1), and a SQLite file that
// is not a database.
TEST_F(OperatorCommands, ADatabaseItCannotReach) {
    const std::string host = UPD_HOST_BIN;
    const std::string pg = "UPD_DB='host=127.0.0.1 port=1 dbname=none user=none'";
    const std::string home = Home("home");
    WriteFile(*s_dir / "garbage.db", "this is not a database\n");
    const std::string garbage = "UPD_DB=" + Quote(Path("garbage.db"));
    ExpectRefusals({
        {pg, {host, "events", "--home", home}, 1, "events: cannot reach the PostgreSQL database"},
        {pg, {host, "status", "--home", home}, 1, "status: cannot reach the PostgreSQL database"},
        {pg, {host, "serve", "--home", home}, 1, "serve: cannot reach the PostgreSQL database"},
        {pg, {host, "client", "add", "c1", "--home", home}, 1, "client: cannot reach"},
        {garbage, {host, "events", "--home", home}, 1, "events: cannot reach the database"},
        {"",
         {host, "init", "--home", Path("pg-home"), "--database",
          "host=127.0.0.1 port=1 dbname=none user=none"},
         1,
         "init: database: cannot connect"},
    });
}

// The refused and the answered question run side by side.
TEST_F(OperatorCommands, AnUnknownClient) {
    const std::string home = Home("home");
    // The central server's client, named by init after the machine.
    auto central = RunCommand(
        {"sqlite3", home + "/updatepatches.db", "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    central.output = Trimmed(central.output);
    ChildProcess known({UPD_HOST_BIN, "status", "--home", home, "--client", central.output});
    ExpectRefusals({
        {"",
         {UPD_HOST_BIN, "status", "--home", home, "--client", "nobody"},
         1,
         "status: no client named 'nobody'"},
    });
    EXPECT_EQ(known.Wait(), 0) << known.Output();
    EXPECT_EQ(Lines(known.Output()).size(), 2u) << known.Output();
}

// A client's address is set by command: the row holds it on a second run too, "default" clears
// the port, and names or ports the system cannot use, or an unknown client, change nothing.
TEST_F(OperatorCommands, AClientsAddress) {
    const std::string home = Home("address");
    const std::string db = home + "/updatepatches.db";
    const auto row = [&] {
        return RunCommand({"sqlite3", db,
                           "SELECT net_hostname || '|' || COALESCE(qddPort, 'NULL') FROM "
                           "APP_Client WHERE id = 2"})
            .output;
    };
    const auto central = RunCommand({"sqlite3", db, "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    const std::string name = central.output.substr(0, central.output.find('\n'));
    const std::vector<std::string> set = {UPD_HOST_BIN, "client", "address", name,     "--host",
                                          "127.0.0.1",  "--port", "40123",   "--home", home};
    for (int run = 0; run < 2; ++run) {
        const auto done = RunCommand(set);
        EXPECT_EQ(done.exitCode, 0) << done.output;
        EXPECT_EQ(row(), "127.0.0.1|40123\n");
    }
    const std::string before = row();
    ExpectRefusals({
        {"",
         {UPD_HOST_BIN, "client", "address", name, "--host", "a b", "--home", home},
         2,
         "client: --host is a host name or an IP address, not 'a b'"},
        {"",
         {UPD_HOST_BIN, "client", "address", name, "--host", "h", "--port", "70000", "--home",
          home},
         2,
         "client: --port is a port number from 1 to 65535 or 'default', not '70000'"},
        {"",
         {UPD_HOST_BIN, "client", "address", "nobody", "--host", "h", "--home", home},
         1,
         "client: no client named 'nobody'"},
    });
    EXPECT_EQ(row(), before);
    const auto cleared = RunCommand({UPD_HOST_BIN, "client", "address", name, "--host", "vm",
                                     "--port", "default", "--home", home});
    EXPECT_EQ(cleared.exitCode, 0) << cleared.output;
    EXPECT_EQ(row(), "vm|NULL\n");
}

// A client's appliance edition is recorded by command: a second run leaves the one row (its type
// replaced), and an unknown type, an edition with a control character or an unknown client change
// nothing.
TEST_F(OperatorCommands, AClientsApplianceEdition) {
    const std::string home = Home("appliance");
    const std::string db = home + "/updatepatches.db";
    const auto rows = [&] {
        return RunCommand({"sqlite3", db,
                           "SELECT clientId || '|' || OSNameVersion || '|' || MainOSType FROM "
                           "simClientApplianceOS ORDER BY OSNameVersion"})
            .output;
    };
    const auto central = RunCommand({"sqlite3", db, "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    const std::string name = central.output.substr(0, central.output.find('\n'));
    for (const char* type : {"sql", "windows"}) {
        const auto done = RunCommand({UPD_HOST_BIN, "client", "appliance", name, "--os",
                                      "Windows Server 2019", "--type", type, "--home", home});
        EXPECT_EQ(done.exitCode, 0) << done.output;
    }
    EXPECT_EQ(rows(), "2|Windows Server 2019|2\n");
    ExpectRefusals({
        {"",
         {UPD_HOST_BIN, "client", "appliance", name, "--os", "x", "--type", "mac", "--home", home},
         2,
         "client: --type is windows, sql or unix, not 'mac'"},
        {"",
         {UPD_HOST_BIN, "client", "appliance", name, "--os", "Windows\nServer", "--home", home},
         2,
         "client: --os is an appliance edition name of 1 to 256 printable characters"},
        {"",
         {UPD_HOST_BIN, "client", "appliance", "nobody", "--os", "SQL Server 2019", "--type", "sql",
          "--home", home},
         1,
         "client: no client named 'nobody'"},
    });
    EXPECT_EQ(rows(), "2|Windows Server 2019|2\n");
}

// The status command recomputes every client's baseline with a progress line on a terminal (a
// pseudo-terminal made by script(1)), erased before the table; in a pipe there is none.
TEST_F(OperatorCommands, ProgressOnlyOnATerminal) {
    const std::string command = std::string(UPD_HOST_BIN) + " status --home " + Quote(Home("home"));
    const auto terminal = RunCommand({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.output;
    EXPECT_NE(terminal.output.find("\rstatus: 1 of 1 clients (100%)"), std::string::npos)
        << terminal.output;
    EXPECT_NE(terminal.output.find("\r\033[K"), std::string::npos) << terminal.output;
    const auto piped = RunShell(command + " | cat");
    ASSERT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_EQ(piped.output.find("clients ("), std::string::npos) << piped.output;
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
    EXPECT_EQ(piped.output.rfind("id  client", 0), 0u) << piped.output;
}

// On a terminal (a pseudo-terminal made by script(1), 100 columns wide) long
// names and texts are cut rather than pushing the lines past its width, and the columns stay
// aligned; in a pipe every cell is whole, for the scripts that read it.
TEST_F(OperatorCommands, TablesAreCutToATerminalAndWholeInAPipe) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home).failure, "");
    const std::string longName(64, 'n');
    for (const auto& r : RunCommands({{UPD_HOST_BIN, "client", "add", longName, "--home", home},
                                      {UPD_HOST_BIN, "client", "add", "c2", "--home", home}}))
        ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string longArgument(300, 'a');
    const auto insert = RunCommand(
        {"sqlite3", home + "/updatepatches.db",
         "INSERT INTO UpdEvents (eventTime, messageId, jobId, severity, flags, arguments) VALUES "
         "(1700000000, 1140850968, 5, 'Info', 256, '[" +
             longArgument + "]'), (1700000001, 1140850969, 123456, 'Major', 0, '[b]')"});
    ASSERT_EQ(insert.exitCode, 0) << insert.output;
    const char* commands[] = {"status", "events"};
    auto onTerminal = [&](const char* command) {
        return std::vector<std::string>{"script", "-qec",
                                        "stty cols 100; " + std::string(UPD_HOST_BIN) + " " +
                                            command + " --home " + Quote(home),
                                        "/dev/null"};
    };
    const auto runs = RunCommands({onTerminal(commands[0]),
                                   onTerminal(commands[1]),
                                   {UPD_HOST_BIN, "events", "--home", home}});
    for (int k = 0; k < 2; ++k) {
        const std::string command = commands[k];
        const CommandResult& r = runs[k];
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines;
        for (std::string line : Lines(r.output)) {
            // The pseudo-terminal ends lines with "\r\n"; the status progress line is erased.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (const auto erased = line.rfind("\033[K"); erased != std::string::npos)
                line.erase(0, erased + 3);
            if (!line.empty())
                lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), command == "status" ? 4u : 3u) << r.output;
        for (const auto& line : lines) EXPECT_LE(line.size(), 100u) << line;
        // The third column starts at one offset in every line: after the second column's gap.
        const auto third = [](const std::string& line) {
            std::size_t at = line.find_first_not_of(' ');
            for (int column = 0; column < 2; ++column) {
                at = line.find("  ", at);
                at = line.find_first_not_of(' ', at);
            }
            return at;
        };
        const std::size_t header = lines[0].find(command == "status" ? "release" : "severity");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            EXPECT_LE(third(line), header + 7) << r.output;
            EXPECT_GE(third(line) + 7, header) << r.output;
        }
    }
    ASSERT_EQ(runs[2].exitCode, 0) << runs[2].output;
    EXPECT_NE(runs[2].output.find("[" + longArgument + "]\n"), std::string::npos) << runs[2].output;
}

}  // namespace
