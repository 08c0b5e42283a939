// The host program against a careless operator and a hostile peer: bad settings, stray database
// paths, missing databases, loose command lines, umasks, revoked certificates and control
// characters from peers. Each runs the real programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/OtherUser.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

std::string Home(const TempDir& dir) {
    return (dir / "home").string();
}

unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Gives `dir` the home "home" as upd-host init and then the commands of the host tests' recipe make
// it: a copy of a home made once (tests/support/PreparedHome.h). The cases about init itself run
// it.
void Init(const TempDir& dir, const std::filesystem::path& home = {}) {
    const auto copy =
        CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), home.empty() ? dir / "home" : home);
    ASSERT_EQ(copy.failure, "");
}

// A running 'upd-host serve' of a home and the port it listens on. The constructor only starts it
// (a sanitized server takes seconds to start on a busy machine, so a test does what does not need
// it meanwhile); ready() waits until it listens.
class Server {
  public:
    explicit Server(const TempDir& dir)
        : m_portFile(dir / "home" / "run" / "serve.port"),
          m_child({UPD_HOST_BIN, "serve", "--home", Home(dir)}) {}
    bool ready() {
        if (!m_ready) {
            m_ready = WaitFor([&] { return !ReadFile(m_portFile).empty(); });
            m_port = Trimmed(ReadFile(m_portFile));
        }
        return m_ready;
    }
    const std::string& port() const { return m_port; }
    ChildProcess& child() { return m_child; }

  private:
    std::filesystem::path m_portFile;
    ChildProcess m_child;
    bool m_ready = false;
    std::string m_port;
};

CommandResult Ping(const TempDir& dir, const std::string& client, const std::string& port) {
    const std::string certs = (dir / "home" / "certs" / "clients" / client).string();
    return RunCommand({UPD_PEER_BIN, "ping", "--certs", certs, "--port", port, "--timeout", "10"});
}

// A settings value that cannot be read must not stop the server: it once deadlocked while the
// default log was being opened (the warning about the value needed the lock the opening held).
TEST(HostHardening, ServeWithAnUnreadableLevelSettingListensAndStops) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const auto settings = dir / "home" / "settings.ini";
    std::string text = ReadFile(settings);
    const auto at = text.find("nDebugLevel=1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 13, "nDebugLevel=abc");
    WriteFile(settings, text);

    Server server(dir);
    ASSERT_TRUE(server.ready()) << server.child().Output();
    EXPECT_EQ(server.child().Stop(SIGTERM), 0) << server.child().Output();
    const std::string log = ReadFile(dir / "home" / "Log Files" / "upd-host.log");
    std::size_t warnings = 0;
    for (const auto& line : Lines(log))
        warnings += line.find("[EvDebug\\nDebugLevel] value [abc]") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << log;
}

// A relative SQLite path names a file in the home, not in the folder the command started in.
TEST(HostHardening, RelativeDatabasePathIsInTheHome) {
    TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    auto init =
        RunShell("cd '" + (dir / "elsewhere").string() + "' && " + std::string(UPD_HOST_BIN) +
                 " init --home '" + Home(dir) + "' --database rel.db");
    ASSERT_EQ(init.exitCode, 0) << init.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / "rel.db"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "rel.db"));
    auto events = RunShell("cd '" + (dir / "elsewhere").string() + "' && UPD_DB=rel.db " +
                           std::string(UPD_HOST_BIN) + " events --home '" + Home(dir) + "'");
    EXPECT_EQ(events.exitCode, 0) << events.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "rel.db"));
}

// Only init makes a database: a read command on a home whose database is gone fails with one
// line and makes no file.
TEST(HostHardening, ReadCommandsDoNotRecreateADeletedDatabase) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const auto db = dir / "home" / "updatepatches.db";
    std::filesystem::remove(db);
    auto r = RunCommand({UPD_HOST_BIN, "events", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Lines(r.output).size(), 1u) << r.output;
    EXPECT_NE(r.output.find("does not exist"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(db));
}

// Read commands open the database read-only: they change nothing in it, not even its journal.
TEST(HostHardening, EventsOpensTheDatabaseReadOnly) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const auto db = dir / "home" / "updatepatches.db";
    ASSERT_EQ(RunCommand({"sqlite3", db.string(), "PRAGMA journal_mode=DELETE"}).exitCode, 0);
    auto r = RunCommand({UPD_HOST_BIN, "events", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A writer would have switched the file back to WAL.
    auto mode = RunCommand({"sqlite3", db.string(), "PRAGMA journal_mode"});
    EXPECT_EQ(mode.output, "delete\n");
}

// An operator may let others read a home: 'events' then works for a user who can write nothing in
// it (it once failed with "attempt to write a readonly database").
TEST(HostHardening, EventsWorksForAUserWhoMayOnlyRead) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    ASSERT_EQ(
        RunShell("chmod 0755 '" + dir.path().string() + "' && chmod -R a+rX '" + Home(dir) + "'")
            .exitCode,
        0);
    OtherUserCommand host = CopyForOtherUser(dir / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    host.command.insert(host.command.end(), {"events", "--home", Home(dir)});
    auto r = RunCommand(host.command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no events recorded"), std::string::npos) << r.output;
}

// Every command refuses what it cannot use, with one line and exit status 2.
TEST(HostHardening, CommandLinesAreCheckedTheSameWayEverywhere) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const std::string home = Home(dir);
    // The number checks are the same code for every option (HostOptions), so each kind of
    // refusal is tried once or twice rather than on every option.
    const std::vector<std::vector<std::string>> refused = {
        {UPD_HOST_BIN, "serve", "--home", home, "--port", "-1"},
        {UPD_HOST_BIN, "serve", "--home", home, "--port", "65536"},
        {UPD_HOST_BIN, "serve", "--home", home, "--max-sessions", "-1"},
        {UPD_HOST_BIN, "serve", "--home", home, "extra"},
        {UPD_HOST_BIN, "events", "--home", home, "--last", "-1"},
        {UPD_HOST_BIN, "events", "--home", home, "--last", "18446744073709551617"},
        {UPD_HOST_BIN, "events", "--home", home, "--last", "2x"},
        {UPD_HOST_BIN, "init", "--home", home, "extra"},
        {UPD_HOST_BIN, "init", "--home", home, "--database", ""},
        {UPD_HOST_BIN, "cert", "issue", "a", "b", "--home", home},
        {UPD_PEER_BIN, "serve", "--certs", "x", "--root", "y", "--idle", "-1"},
        {UPD_PEER_BIN, "serve", "--root", "y"},
        {UPD_PEER_BIN, "ping", "--certs", "x", "--port", "1", "--timeout", "-5"},
    };
    const auto results = RunCommands(refused);
    for (std::size_t n = 0; n < refused.size(); ++n) {
        const auto& argv = refused[n];
        std::string shown;
        for (std::size_t i = 1; i < argv.size(); ++i) shown += " '" + argv[i] + "'";
        const auto& r = results[n];
        EXPECT_EQ(r.exitCode, 2) << shown << "\n" << r.output;
        EXPECT_EQ(Lines(r.output).size(), 1u) << shown << "\n" << r.output;
    }
    // No server listened on a wrapped port meanwhile.
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / "run" / "serve.port"));
}

// upd-peer serve says why it cannot record the messages it receives.
TEST(HostHardening, PeerServeRefusesARecordFolderItCannotUse) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const std::string certs = (dir / "home" / "certs" / "clients" / "agent").string();
    WriteFile(dir / "afile", "x");
    const std::vector<std::string> records = {"/proc/nope", (dir / "afile" / "sub").string()};
    std::vector<std::vector<std::string>> serves;
    for (const std::string& record : records)
        serves.push_back({UPD_PEER_BIN, "serve", "--certs", certs, "--root",
                          (dir / "root").string(), "--record", record, "--sessions", "1"});
    const auto results = RunCommands(serves);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = results[i];
        EXPECT_EQ(r.exitCode, 2) << records[i] << "\n" << r.output;
        EXPECT_NE(r.output.find("cannot record"), std::string::npos) << r.output;
    }
}

// Modes are set explicitly: under a umask of 000 nothing in the home is world-writable, and the
// settings, the database and the keys are the owner's alone.
TEST(HostHardening, ModesDoNotFollowTheUmask) {
    TempDir dir;
    auto init = RunShell("umask 000 && " + std::string(UPD_HOST_BIN) + " init --home '" +
                         Home(dir) + "' && " + std::string(UPD_HOST_BIN) +
                         " cert issue alice --home '" + Home(dir) + "'");
    ASSERT_EQ(init.exitCode, 0) << init.output;
    const auto home = dir / "home";
    EXPECT_EQ(Mode(home / "settings.ini"), 0600u);
    EXPECT_EQ(Mode(home / "updatepatches.db"), 0600u);
    EXPECT_EQ(Mode(home / "certs" / "password.key"), 0600u);
    EXPECT_EQ(Mode(home), 0750u);
    EXPECT_EQ(Mode(home / "Log Files"), 0750u);
    EXPECT_EQ(Mode(home / "certs"), 0700u);
    EXPECT_EQ(Mode(home / "certs" / "clients"), 0700u);
    EXPECT_EQ(Mode(home / "certs" / "clients" / "alice"), 0700u);
    auto loose = RunShell("find '" + home.string() + "' -perm -o+w -o -perm -o+r -name '*.key'");
    EXPECT_EQ(loose.output, "") << loose.output;
    // A server started under umask 000 writes its files (port file, logs) no looser.
    {
        ChildProcess serve({"/bin/sh", "-c",
                            "umask 000 && exec " + std::string(UPD_HOST_BIN) + " serve --home '" +
                                Home(dir) + "'"});
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(home / "run" / "serve.port").empty(); }))
            << serve.Output();
        EXPECT_EQ(Mode(home / "run" / "serve.port") & 0007, 0u);
        EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.Output();
    }
    auto worldWritable = RunShell("find '" + home.string() + "' -perm -o+w");
    EXPECT_EQ(worldWritable.output, "") << worldWritable.output;
}

// SIGTERM ends both servers at any moment of their start. Most are signalled the moment their
// port file appears: a signal there was once lost (the server was handed to the signal thread
// only after it wrote the file, so nothing stopped it and serve ran on). One host is signalled
// while still starting, where the default action may end them before they take signals. Each
// must end within the deadline; those that wrote their port file end cleanly and remove it.
TEST(HostHardening, ServersEndOnASignalAtAnyMomentOfTheirStart) {
    TempDir dir;
    struct Start {
        std::string name;
        std::chrono::milliseconds delay;  // after the start; negative: at the port file
        bool peer;
    };
    const auto atPortFile = std::chrono::milliseconds(-1);
    const std::vector<Start> starts = {{"host-a", atPortFile, false},
                                       {"host-b", atPortFile, false},
                                       {"host-c", std::chrono::milliseconds(0), false},
                                       {"peer-a", atPortFile, true}};
    std::vector<std::filesystem::path> portFiles;
    for (const Start& start : starts) {
        const auto home = dir / start.name;
        if (!start.peer) {
            ASSERT_NO_FATAL_FAILURE(Init(dir, home));
        }
        portFiles.push_back(start.peer ? dir / (start.name + ".port")
                                       : home / "run" / "serve.port");
    }
    const std::string certs = (dir / "host-a" / "certs" / "clients" / "agent").string();
    std::vector<std::unique_ptr<ChildProcess>> servers;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto home = dir / starts[i].name;
        servers.push_back(std::make_unique<ChildProcess>(
            starts[i].peer
                ? std::vector<std::string>{UPD_PEER_BIN, "serve", "--certs", certs, "--root",
                                           home.string(), "--port-file", portFiles[i].string()}
                : std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", home.string()}));
    }
    // Polls every millisecond, so that the signal follows the port file closely.
    const auto began = std::chrono::steady_clock::now();
    std::vector<bool> signalled(starts.size(), false);
    while (std::find(signalled.begin(), signalled.end(), false) != signalled.end()) {
        ASSERT_LT(std::chrono::steady_clock::now() - began, kPatience);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const bool due = starts[i].delay < std::chrono::milliseconds(0)
                                 ? !ReadFile(portFiles[i]).empty()
                                 : std::chrono::steady_clock::now() - began >= starts[i].delay;
            if (!signalled[i] && due)
                signalled[i] = ::kill(servers[i]->pid(), SIGTERM) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const int exit = servers[i]->Wait(kPatience);
        const std::string& name = starts[i].name;
        if (starts[i].delay < std::chrono::milliseconds(0)) {
            EXPECT_EQ(exit, 0) << name << "\n" << servers[i]->Output();
            EXPECT_NE(servers[i]->Output().find("stopped after 0 sessions"), std::string::npos)
                << name << "\n"
                << servers[i]->Output();
        } else {
            EXPECT_TRUE(exit == 0 || exit == 128 + SIGTERM) << name << " " << exit << "\n"
                                                            << servers[i]->Output();
        }
        if (!starts[i].peer && exit == 0) {
            EXPECT_FALSE(std::filesystem::exists(portFiles[i])) << name;
        }
    }
}

// The command that issues the certificate of `name` in the home of `dir`, with `extra` options.
std::vector<std::string> Issue(const TempDir& dir, const std::string& name,
                               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {UPD_HOST_BIN, "cert", "issue", name, "--home", Home(dir)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Issuing a name again revokes its earlier certificate, at the next handshake of a server that
// was running when it was issued.
TEST(HostHardening, IssuingANameAgainRevokesItsEarlierCertificate) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    // The server runs from before the first certificate: every change below reaches a server
    // that was running when it was made.
    Server server(dir);
    ASSERT_EQ(RunCommand(Issue(dir, "alice")).exitCode, 0);
    const std::string handedOver = (dir / "handover").string();
    ASSERT_EQ(RunCommand(Issue(dir, "alice", {"--out", handedOver})).exitCode,
              0);  // revokes the first
    ASSERT_TRUE(server.ready()) << server.child().Output();
    const std::vector<std::string> handedOverPing = {
        UPD_PEER_BIN, "ping", "--certs", handedOver, "--port", server.port(), "--timeout", "10"};
    const std::vector<std::string> alicePing = {
        UPD_PEER_BIN, "ping",        "--certs",   (dir / "home/certs/clients/alice").string(),
        "--port",     server.port(), "--timeout", "10"};
    auto pings = RunCommands({handedOverPing, alicePing});
    EXPECT_EQ(pings[0].exitCode, 0) << pings[0].output;
    EXPECT_NE(pings[1].exitCode, 0) << pings[1].output;  // the first one, replaced

    auto forced = RunCommand(Issue(dir, "alice", {"--force"}));
    ASSERT_EQ(forced.exitCode, 0) << forced.output;
    pings = RunCommands({handedOverPing, alicePing});
    EXPECT_NE(pings[0].exitCode, 0) << pings[0].output;
    EXPECT_EQ(pings[1].exitCode, 0) << pings[1].output;
}

// A revoked certificate is refused at the next handshake, by a server that was running when it
// was revoked, and the list of revoked serials names it.
TEST(HostHardening, RevokedCertificatesAreRefused) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    // The certificate is issued while the server starts; it is revoked once the server listens.
    Server server(dir);
    ASSERT_EQ(RunCommand(Issue(dir, "alice")).exitCode, 0);
    ASSERT_TRUE(server.ready()) << server.child().Output();
    auto revoke = RunCommand({UPD_HOST_BIN, "cert", "revoke", "alice", "--home", Home(dir)});
    EXPECT_EQ(revoke.exitCode, 0) << revoke.output;
    // The handshake itself fails, with the alert that tells the client why.
    const auto refused = Ping(dir, "alice", server.port());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("certificate revoked"), std::string::npos) << refused.output;
    EXPECT_EQ(server.child().Stop(SIGTERM), 0);
    EXPECT_NE(server.child().Output().find("revoked"), std::string::npos)
        << server.child().Output();
    // openssl agrees on the serials the list names.
    auto serial = RunCommand({"openssl", "x509", "-noout", "-serial", "-in",
                              (dir / "home/certs/clients/alice/identity.crt").string()});
    const std::string revoked = ReadFile(dir / "home" / "certs" / "revoked.txt");
    EXPECT_NE(revoked.find(serial.output.substr(serial.output.find('=') + 1, 16)),
              std::string::npos)
        << serial.output << revoked;
}

// The host's own certificate shares its name with the central server's client, which gets a
// client certificate of its own (to report as the central server): issuing or revoking that
// name never revokes the host's identity, which still opens sessions.
TEST(HostHardening, TheHostsIdentityOutlivesItsNamesClientCertificates) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const auto certs = dir / "home" / "certs";
    auto subject = RunCommand({"openssl", "x509", "-noout", "-subject", "-nameopt", "RFC2253",
                               "-in", (certs / "identity.crt").string()});
    ASSERT_NE(subject.output.find("CN="), std::string::npos) << subject.output;
    std::string name = subject.output.substr(subject.output.find("CN=") + 3);
    name.erase(name.find_first_of(",\n"));
    auto serial = RunCommand(
        {"openssl", "x509", "-noout", "-serial", "-in", (certs / "identity.crt").string()});
    ASSERT_EQ(serial.exitCode, 0) << serial.output;
    // A middle part of the serial: openssl may print a leading zero that the list leaves out.
    const std::string hostSerial = serial.output.substr(serial.output.find('=') + 2, 16);
    for (const std::vector<std::string>& step : {std::vector<std::string>{"cert", "issue", name},
                                                 {"cert", "issue", name, "--force"},
                                                 {"cert", "revoke", name}}) {
        std::vector<std::string> argv = {UPD_HOST_BIN};
        argv.insert(argv.end(), step.begin(), step.end());
        argv.insert(argv.end(), {"--home", Home(dir)});
        const auto r = RunCommand(argv);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    EXPECT_EQ(ReadFile(certs / "revoked.txt").find(hostSerial), std::string::npos)
        << hostSerial << "\n"
        << ReadFile(certs / "revoked.txt");
    Server server(dir);
    ASSERT_TRUE(server.ready()) << server.child().Output();
    const auto pings =
        RunCommands({{UPD_PEER_BIN, "ping", "--certs", certs.string(), "--port", server.port(),
                      "--timeout", "10"},
                     {UPD_PEER_BIN, "ping", "--certs", (certs / "clients" / name).string(),
                      "--port", server.port(), "--timeout", "10"}});
    EXPECT_EQ(pings[0].exitCode, 0) << pings[0].output;
    EXPECT_NE(pings[1].exitCode, 0) << "the client certificate was revoked";
}

// One server per home: a second serve on it is refused before it listens, and leaves the first
// one's port file alone; once the first has stopped, a new one starts.
TEST(HostHardening, OneServerPerHome) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    Server first(dir);
    ASSERT_TRUE(first.ready()) << first.child().Output();
    const auto second = RunCommand({UPD_HOST_BIN, "serve", "--home", Home(dir)});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_EQ(Lines(second.output).size(), 1u) << second.output;
    EXPECT_NE(second.output.find("is served already by process " +
                                 std::to_string(first.child().pid()) + " on port " + first.port()),
              std::string::npos)
        << second.output;
    EXPECT_EQ(ReadFile(dir / "home" / "run" / "serve.port"), first.port() + "\n");
    EXPECT_EQ(Ping(dir, "agent", first.port()).exitCode, 0);
    EXPECT_EQ(first.child().Stop(SIGTERM), 0);
    Server again(dir);
    EXPECT_TRUE(again.ready()) << again.child().Output();
}

// Texts from outside are shown with their control characters escaped: event arguments in
// 'events', and names a peer sends in the server's lines.
TEST(HostHardening, ControlCharactersFromOutsideAreEscaped) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const std::string db = (dir / "home" / "updatepatches.db").string();
    auto insert = RunCommand(
        {"sqlite3", db,
         "INSERT INTO UpdEvents (eventTime, messageId, jobId, severity, flags, arguments) VALUES "
         "(1700000000, 1140850968, 5, 'Info', 256, '[a' || char(10) || "
         "'3       2023-11-14 forged][' || char(27) || '[2J]')"});
    ASSERT_EQ(insert.exitCode, 0) << insert.output;
    // events runs while the server starts and the peer pings it: neither needs the other.
    ChildProcess events({UPD_HOST_BIN, "events", "--home", Home(dir)});
    Server server(dir);
    ASSERT_TRUE(server.ready()) << server.child().Output();
    const std::string certs = (dir / "home" / "certs" / "clients" / "agent").string();
    RunCommand({UPD_PEER_BIN, "ping", "--certs", certs, "--port", server.port(), "--timeout", "10",
                "--library", "lib\x1b[31m\nserve: forged", "--entry", "e"});
    ASSERT_EQ(events.Wait(), 0) << events.Output();
    const std::string listed = events.Output();
    EXPECT_EQ(Lines(listed).size(), 2u) << listed;
    // (a "[" inside an argument is written "\\[", as the table always did)
    EXPECT_NE(listed.find("[a\\x0a3       2023-11-14 forged][\\x1b\\[2J]"), std::string::npos)
        << listed;
    EXPECT_EQ(listed.find('\x1b'), std::string::npos);

    EXPECT_EQ(server.child().Stop(SIGTERM), 0);
    const std::string out = server.child().Output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("lib\\x1b[31m\\x0aserve: forged"), std::string::npos) << out;
    const std::string log = ReadFile(dir / "home" / "Log Files" / "upd-host.log");
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

}  // namespace
