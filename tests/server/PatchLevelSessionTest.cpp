// Patch-level reports end to end over real TLS, on SQLite and (when a server is up) PostgreSQL:
// upd-host serves, clients registered with upd-host client add report through upd-peer report or
// as bytes packed by Python's xdrlib, and the rows are read back with sqlite3 or psql.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// Drives the real upd-host and upd-peer programs through patch-level reports, and runs each test
// once per database engine. SetUp prepares a fresh home (and for PostgreSQL a fresh database),
// registers alpha and beta, starts the server and waits for its port. A test then sends reports
// over TLS, checks the reply text and reads the stored rows with the engine's own command-line
// client, apart from the programs under test. TearDown stops the server before it drops the
// database and removes the home.
enum class Engine { SQLite, PostgreSQL };

// Gives an empty string when UPD_TEST_PG is unset, which SetUp takes as the sign to skip the
// PostgreSQL runs.
std::string PgConnection() {
    const char* pg = std::getenv("UPD_TEST_PG");
    return pg != nullptr ? pg : "";
}

class PatchLevelSession : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::PostgreSQL && PgConnection().empty())
            GTEST_SKIP() << "no PostgreSQL server (UPD_TEST_PG)";
        m_dir = std::make_unique<TempDir>();
        std::vector<std::string> init = {UPD_HOST_BIN, "init", "--home", Home()};
        if (GetParam() == Engine::PostgreSQL) {
            // The process id and the fixture's address make the name differ between test processes
            // running at once on the same server. It is kept before the database is created, so
            // TearDown tries the drop even if creation failed.
            m_database = "road_" + std::to_string(getpid()) + "_" +
                         std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
            const auto made =
                RunCommand({"psql", "-At", PgConnection(), "-c", "CREATE DATABASE " + m_database});
            ASSERT_EQ(made.exitCode, 0) << made.output;
            m_connection = PgConnection();
            const auto at = m_connection.find("dbname=");
            ASSERT_NE(at, std::string::npos);
            // Swaps only the database name: "host=h dbname=postgres user=u" becomes "host=h
            // dbname=road_12_345 user=u". When dbname is the last setting, find gives npos and the
            // replacement runs to the end of the string.
            m_connection.replace(at, m_connection.find(' ', at) - at, "dbname=" + m_database);
            init.insert(init.end(), {"--database", m_connection});
        }
        const auto made = RunCommand(init);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // The central server's name is read from its row, client 2, because the tests need it to
        // register its package and to find its certificates.
        m_central = Sql("SELECT name FROM APP_Client WHERE id = 2");
        ASSERT_FALSE(m_central.empty());
        Host({"client", "add", "alpha", "--release", "16", "--os", "Linux", "--binary-set", "7",
              "--packages", "1,702", "--cert"});
        Host({"client", "add", "beta", "--packages", "702", "--cert"});
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", Home()});
        const auto portFile = fs::path(Home()) / "run" / "serve.port";
        // A non-empty port file is the sign that the server can be asked. The output is printed on
        // a timeout, as it may tell why the start failed.
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }, std::chrono::seconds(60)))
            << m_server->Output();
        m_port = ReadFile(portFile);
        m_port.erase(m_port.find_last_not_of("\n") + 1);
    }
    // The central server's own level of package 702 becomes service pack 30: it reports it like
    // any client, with a certificate of its own name.
    void CentralAtServicePack30() {
        // The central server already has its client row, so package 702 is added to it. This must
        // come before the report, because a report on a package the client does not have is
        // refused.
        Host({"client", "add", m_central, "--add-packages", "--packages", "702", "--cert"});
        EXPECT_NE(Report(m_central, "package 702 ServicePack:30\n").find("reply status 0"),
                  std::string::npos);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, so the server may be null and the
        // database name empty here.
        if (m_server)
            m_server->Stop(SIGTERM);
        m_server.reset();
        // Connects through the original connection string, since PostgreSQL does not let a session
        // drop the database it is connected to. FORCE ends connections that are still open, and IF
        // EXISTS covers a failed creation.
        if (!m_database.empty())
            RunCommand({"psql", "-At", PgConnection(), "-c",
                        "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)"});
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    // Runs one upd-host command on this test's home. The arguments are taken by value, so the
    // program and the home can be added around them.
    void Host(std::vector<std::string> args) {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.insert(args.end(), {"--home", Home()});
        const auto r = RunCommand(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The answer of the engine's own client, rows on lines, columns separated by '|', no final
    // line break.
    std::string Sql(const std::string& query) {
        // sqlite3 in its default mode and psql with -At both print bare rows with '|' between
        // columns, so one expected string serves both engines.
        const auto r =
            GetParam() == Engine::SQLite
                ? RunCommand({"sqlite3", (fs::path(Home()) / "updatepatches.db").string(), query})
                : RunCommand({"psql", "-At", m_connection, "-c", query});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::string out = r.output;
        // Cuts after the last character that is not a line break. For an empty answer
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the result is an empty string.
        out.erase(out.find_last_not_of("\n") + 1);
        return out;
    }
    // Sends a report of `client` (described as upd-peer report reads it); the peer's output.
    std::string Report(const std::string& client, const std::string& description) {
        const std::string file = (m_dir->path() / (client + ".report")).string();
        WriteFile(file, description);
        const auto r = RunCommand({UPD_PEER_BIN, "report", "--certs", Certs(client), "--port",
                                   m_port, "--timeout", "20", file});
        // The peer exits with 0 even when the host answers that a report was not stored, so
        // callers must check the reply status in the returned text.
        EXPECT_EQ(r.exitCode, 0) << r.output << m_server->Output();
        return r.output;
    }
    // Gives the package's level as "HighestSP|AdditionalPatches|MissingPatches", or an empty
    // string when the client has no such row.
    std::string Stored(const std::string& client, int package) {
        return Sql(
            "SELECT p.HighestSP, p.AdditionalPatches, p.MissingPatches FROM SimInstalledPackages "
            "p JOIN APP_Client c ON c.id = p.ClientId WHERE c.name = '" +
            client + "' AND p.simPackageID = " + std::to_string(package));
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
    std::string m_central;
    std::string m_database;
    std::string m_connection;
};

TEST_P(PatchLevelSession, ClientsAtAndBelowTheBaseline) {
    CentralAtServicePack30();
    // Level 30 equals the baseline, which counts as reaching it. From A(12),B(34) only the numbers
    // in brackets are stored, as "12,34,", and the list that was not sent is stored as None.
    EXPECT_NE(Report("alpha", "job 0 0\npackage 702 ServicePack:30;AdditionalUpdates:A(12),B(34)\n")
                  .find("reply status 0 (stored)"),
              std::string::npos);
    EXPECT_EQ(Stored("alpha", 702), "30|12,34,|None");
    // 24 is below 30, so the reply is 100, yet the row is written all the same.
    EXPECT_NE(Report("beta", "package 702 ServicePack:24;MissingUpdates:56\n")
                  .find("reply status 100 (stored, below the baseline)"),
              std::string::npos);
    EXPECT_EQ(Stored("beta", 702), "24|None|56");
    // A package the client does not have installed fails the report as a whole.
    const std::string failed = Report("alpha", "package 702 ServicePack:31\npackage 999 x\n");
    EXPECT_NE(failed.find("reply status 1 (not stored)"), std::string::npos) << failed;
    EXPECT_NE(failed.find("Failed to get Client ID associated with SIMPKGID [999]"),
              std::string::npos);
    // The valid first entry named service pack 31. The level still being 30 shows that it was not
    // kept once package 999 failed.
    EXPECT_EQ(Stored("alpha", 702), "30|12,34,|None");

    const auto status = RunCommand({UPD_HOST_BIN, "status", "--home", Home()});
    ASSERT_EQ(status.exitCode, 0) << status.output;
    const auto beta = status.output.find("beta");
    ASSERT_NE(beta, std::string::npos) << status.output;
    // Looks only at the text from "beta" to the end of that line, so a mark on another client's
    // line cannot satisfy the check.
    EXPECT_NE(
        status.output.substr(beta, status.output.find('\n', beta) - beta).find("BELOW_BASELINE"),
        std::string::npos)
        << status.output;
}

TEST_P(PatchLevelSession, XdrlibReportAndAForeignClaim) {
    // The report packed by Python's xdrlib: job 0, status 0, two unread ints, no local text,
    // host, client, one package, and the two unread trailing fields.
    const std::string report = (m_dir->path() / "report.xdr").string();
    const std::string reply = (m_dir->path() / "reply.xdr").string();
    // Each text is an optional string: a flag, then the string only if the flag is true. With
    // python3 -c the first argument after the script is argv[1], here the output file, and argv[2]
    // is the claimed client name.
    const std::string packer =
        "import sys, xdrlib\n"
        "p = xdrlib.Packer()\n"
        "def text(s):\n"
        "    p.pack_bool(s is not None)\n"
        "    if s is not None: p.pack_string(s.encode())\n"
        "for v in (0, 0, 0, 0): p.pack_int(v)\n"
        "text(None); text(sys.argv[2] + '.example.com'); text(sys.argv[2])\n"
        "p.pack_uint(1); text('702'); text('ServicePack:30;AdditionalUpdates:7')\n"
        "p.pack_int(0); p.pack_uhyper(0)\n"
        "open(sys.argv[1], 'wb').write(p.get_buffer())\n";
    // done() raises an error if bytes are left over, so the reply must be exactly one optional
    // text and one status. They are printed in reverse order, status first.
    const std::string unpacker =
        "import sys, xdrlib\n"
        "u = xdrlib.Unpacker(open(sys.argv[1], 'rb').read())\n"
        "t = u.unpack_string().decode() if u.unpack_bool() else None\n"
        "s = u.unpack_int(); u.done()\n"
        "print(s, t)\n";
    // certsOf picks the certificates the session is opened with and claimed the name written in
    // the report, so the two can be made to differ. Returns the decoded reply as "status text".
    auto send = [&](const std::string& certsOf, const std::string& claimed) {
        const auto made = RunCommand({"python3", "-W", "ignore", "-c", packer, report, claimed});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const auto sent = RunCommand({UPD_PEER_BIN, "send", "--certs", Certs(certsOf), "--port",
                                      m_port, "--timeout", "20", "--xdr", "0x3C000012", "--payload",
                                      "@" + report, "--wait-reply", "--reply-out", reply});
        EXPECT_EQ(sent.exitCode, 0) << sent.output;
        EXPECT_NE(sent.output.find("reply XDR 0x3C000002"), std::string::npos) << sent.output;
        // Warnings are silenced because importing xdrlib can raise a deprecation warning, and
        // callers compare this output as a whole.
        const auto read = RunCommand({"python3", "-W", "ignore", "-c", unpacker, reply});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return read.output;
    };
    EXPECT_EQ(send("beta", "beta"), "0 None\n");
    // A bare number is stored as sent, "7", without the trailing comma that the bracketed form
    // gets in the other test.
    EXPECT_EQ(Stored("beta", 702), "30|7|None");
    // beta's session reports in alpha's name: refused, nothing of alpha written.
    const std::string before = Stored("alpha", 702);
    EXPECT_EQ(send("beta", "alpha"),
              "1 The report names client [alpha] but the session belongs to client [beta]; it "
              "was not stored\n");
    EXPECT_EQ(Stored("alpha", 702), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, PatchLevelSession,
                         testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const testing::TestParamInfo<Engine>& info) {
                             // Ends the test names with the engine's name instead of an index, so
                             // that a filter or a failure message shows which engine ran.
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
