// Patch-level reports end to end over real TLS, on SQLite and (when a server is up) PostgreSQL:
// upd-host serves, clients registered with upd-host client add report through upd-peer report or
// as bytes packed by Python's xdrlib, and the rows are read back with sqlite3 or psql.
//
// Every case has a home of its own, a copy of one made once by upd-host init and the registration
// of the clients alpha and beta. A sanitized program takes a second or more just to start on a
// busy machine, so what does not depend on each other (starting the server, registering the
// central server as a client, packing a report) runs side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HomeEngine.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHome.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The status line of the reply as upd-peer report prints it.
constexpr const char* kStored = "reply status 0 (stored)";
constexpr const char* kNotStored = "reply status 1 (not stored)";
constexpr const char* kSomeNotStored = "reply status 1 (some packages not stored)";
constexpr const char* kBelowBaseline = "reply status 100 (stored, below the baseline)";

// The clients of the cases, registered side by side in the prepared home: alpha with the Linux
// binary set and packages 1 and 702, beta with package 702 on the defaults.
const std::vector<std::vector<std::string>> kClients = {
    {"client", "add", "alpha", "--release", "16", "--os", "Linux", "--add-os", "--binary-set", "7",
     "--packages", "1,702", "--cert"},
    {"client", "add", "beta", "--packages", "702", "--cert"}};

class PatchLevelSession : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        UPD_SKIP_WITHOUT_ENGINE(GetParam());
        m_dir = std::make_unique<TempDir>();
        // A copy of a home prepared once, on PostgreSQL with a database of its own copied from a
        // template database (tests/support/ServedHome.h).
        m_served = std::make_unique<ServedHome>(
            UPD_HOST_BIN, HomeRecipe("patch-level", kClients, RecipeServer(GetParam()), true),
            m_dir->path() / "home");
        ASSERT_EQ(m_served->Copy(), "");
        m_connection = m_served->connection();
    }
    void TearDown() override {
        m_served.reset();
        m_dir.reset();
    }

    // Starts the server and meanwhile runs the upd-host commands of `alongside` (registering a
    // client); returns when they are done and the server listens.
    void Start(const std::vector<std::vector<std::string>>& alongside = {}) {
        ASSERT_EQ(m_served->Serve(alongside), "");
        for (const auto& done : m_served->alongside()) ASSERT_EQ(done.exitCode, 0) << done.output;
        m_server = &m_served->server();
        m_port = m_served->port();
    }

    // The central server's own level of package 702 is service pack 30 (what it reports of
    // itself is a case of its own).
    void CentralAtServicePack30() {
        Sql("INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "InstallState) VALUES (2, 702, 16, 30, 1)");
    }
    std::string Home() const { return m_served->home(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    // The answer of the engine's own client, rows on lines, columns separated by '|', no final
    // line break.
    std::string Sql(const std::string& query) {
        return EngineSql(GetParam(), Home(), m_connection, query);
    }
    // Sends a report of `client` (described as upd-peer report reads it); the peer's output.
    std::string Report(const std::string& client, const std::string& description) {
        return Reports(client, {description}).front();
    }
    // Sends the reports of `client` side by side, each in a session of its own; the peer's
    // outputs in their order.
    std::vector<std::string> Reports(const std::string& client,
                                     const std::vector<std::string>& descriptions) {
        std::vector<std::vector<std::string>> peers;
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            const std::string file =
                (m_dir->path() / (client + "-" + std::to_string(i) + ".report")).string();
            WriteFile(file, descriptions[i]);
            peers.push_back({UPD_PEER_BIN, "report", "--certs", Certs(client), "--port", m_port,
                             "--timeout", PeerTimeout(), file});
        }
        std::vector<std::string> outputs;
        for (const auto& r : RunCommands(peers)) {
            // A report the host did not store whole fails the peer, with the host's reason: for
            // the report, or for the packages it refused when it stored others. The status line
            // says so, of a status 1 and of a status 100 alike.
            const std::size_t at = r.output.find("reply status ");
            const std::string status =
                at == std::string::npos ? "" : r.output.substr(at, r.output.find('\n', at) - at);
            const bool stored = status.find("not stored") == std::string::npos;
            EXPECT_EQ(r.exitCode, stored ? 0 : 1) << r.output << m_server->Output();
            if (!stored) {
                const bool some = status.find("some packages not stored") != std::string::npos;
                EXPECT_NE(r.output.find(some ? "report: the host did not store package(s) "
                                             : "report: the host did not store the report: "),
                          std::string::npos)
                    << r.output;
            }
            outputs.push_back(r.output);
        }
        return outputs;
    }
    // Sends the XDR report in `file` in beta's name and waits for the reply, which goes to
    // `file` + ".reply".
    CommandResult Send(const std::string& file) {
        return RunCommand({UPD_PEER_BIN, "send", "--certs", Certs("beta"), "--port", m_port,
                           "--timeout", PeerTimeout(), "--xdr", "0x3C000012", "--payload",
                           "@" + file, "--wait-reply", "--reply-out", file + ".reply"});
    }
    // What the host answers `client` when asked for the central server's service pack
    // (HVPatchInfoReq); the peer's exit status says whether it was refused.
    CommandResult AskCentralServicePack(const std::string& client) {
        return RunCommand({UPD_PEER_BIN, "ask", "--certs", Certs(client), "--port", m_port,
                           "--timeout", PeerTimeout(), "HVPatchInfoReq"});
    }
    // The stored level of a client's package: HighestSP|AdditionalPatches|MissingPatches.
    std::string Stored(const std::string& client, int package) {
        return Sql(
            "SELECT p.HighestSP, p.AdditionalPatches, p.MissingPatches FROM SimInstalledPackages "
            "p JOIN APP_Client c ON c.id = p.ClientId WHERE c.name = '" +
            client + "' AND p.simPackageID = " + std::to_string(package));
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ServedHome> m_served;
    ChildProcess* m_server = nullptr;
    std::string m_port;
    std::string m_connection;
};

TEST_P(PatchLevelSession, TheCentralServerReportsItsOwnLevel) {
    // The central server reports like any client, with a certificate of its own name.
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    Start({{"client", "add", central, "--add-packages", "--packages", "702", "--cert"}});
    const std::string out = Report(central, "package 702 ServicePack:30\n");
    EXPECT_NE(out.find(kStored), std::string::npos) << out;
    EXPECT_EQ(Stored(central, 702), "30|None|None");
}

// The central server's service pack is the one its own records hold, whichever packages they are
// of: none before it reports (its registered packages name no service pack), then what its report
// says, then what the "central version" setting stores; a client asking is answered each time.
TEST_P(PatchLevelSession, TheCentralServersOwnLevelIsItsServicePack) {
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    Start({{"client", "add", central, "--add-packages", "--packages", "702", "--cert"}});
    const std::string noLevel =
        "errorCode=1\n  errorText=Failed to get the Feature Release level for HV";
    auto asked = AskCentralServicePack("alpha");
    EXPECT_EQ(asked.exitCode, 1) << asked.output;
    EXPECT_TRUE(Has(asked.output, noLevel)) << asked.output;

    const std::string out = Report(central, "package 702 ServicePack:24a\n");
    ASSERT_NE(out.find(kStored), std::string::npos) << out;
    // Nothing but the report made the central server's record: no package 0 row exists.
    EXPECT_EQ(Sql("SELECT simPackageID, HighestSP, SPMinorVersion FROM SimInstalledPackages "
                  "WHERE ClientId = 2"),
              "702|24|1");
    asked = AskCentralServicePack("alpha");
    EXPECT_EQ(asked.exitCode, 0) << asked.output << m_server->Output();
    EXPECT_TRUE(
        Has(asked.output, "hvSPNumber=24\n  hvMinorVersion=1\n  hvSPText=24a\n  errorCode=0"))
        << asked.output;

    const auto set = RunCommand(
        {UPD_HOST_BIN, "settings", "set", "central version", "SP30_7409_R2", "--home", Home()});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    asked = AskCentralServicePack("beta");
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    EXPECT_TRUE(
        Has(asked.output, "hvSPNumber=30\n  hvMinorVersion=0\n  hvSPText=30\n  errorCode=0"))
        << asked.output;
}

TEST_P(PatchLevelSession, AClientAtTheBaseline) {
    CentralAtServicePack30();
    Start();
    const std::string out =
        Report("alpha", "job 0 0\npackage 702 ServicePack:30;AdditionalUpdates:A(12),B(34)\n");
    EXPECT_NE(out.find(kStored), std::string::npos) << out;
    EXPECT_EQ(Stored("alpha", 702), "30|12,34,|None");
}

TEST_P(PatchLevelSession, AClientBelowTheBaseline) {
    CentralAtServicePack30();
    Start();
    const std::string out = Report("beta", "package 702 ServicePack:24;MissingUpdates:56\n");
    EXPECT_NE(out.find(kBelowBaseline), std::string::npos) << out;
    EXPECT_EQ(Stored("beta", 702), "24|None|56");

    // The status table shows beta below the baseline.
    const auto status = RunCommand({UPD_HOST_BIN, "status", "--home", Home()});
    ASSERT_EQ(status.exitCode, 0) << status.output;
    const auto beta = status.output.find("beta");
    ASSERT_NE(beta, std::string::npos) << status.output;
    EXPECT_NE(
        status.output.substr(beta, status.output.find('\n', beta) - beta).find("BELOW_BASELINE"),
        std::string::npos)
        << status.output;
}

TEST_P(PatchLevelSession, AFailingPackageLeavesTheOthersStored) {
    Start();
    // A package the client does not have installed is not stored and the client is told so;
    // package 702 before it is stored all the same.
    const std::string failed =
        Report("alpha", "package 702 ServicePack:31\npackage 999 ServicePack:31\n");
    // The status stays the host's 1; its words and the refusal line name what was not stored.
    EXPECT_NE(failed.find(kSomeNotStored), std::string::npos) << failed;
    EXPECT_NE(failed.find("report: the host did not store package(s) 999: Failed to get Client ID "
                          "associated with SIMPKGID [999]\n"),
              std::string::npos)
        << failed;
    EXPECT_EQ(failed.find("did not store the report"), std::string::npos) << failed;
    EXPECT_NE(failed.find("Failed to get Client ID associated with SIMPKGID [999]"),
              std::string::npos)
        << failed;
    EXPECT_EQ(Stored("alpha", 702).substr(0, 3), "31|") << Stored("alpha", 702);
    // The peer says which packages were stored and which refused and why.
    EXPECT_NE(failed.find("report: stored: 702\n"), std::string::npos) << failed;
    EXPECT_NE(failed.find("report: not stored: 999: package 999 is not registered on the client "
                          "(upd-host client add alpha --add-packages --packages 999 records it)"),
              std::string::npos)
        << failed;
    // Two refused packages are both named, each with its reason; the one between them is stored.
    const std::string two =
        Report("alpha",
               "package 998 ServicePack:32\npackage 702 ServicePack:32\npackage 999 "
               "ServicePack:32\n");
    EXPECT_NE(two.find(kSomeNotStored), std::string::npos) << two;
    EXPECT_NE(two.find("report: the host did not store package(s) 998, 999: "), std::string::npos)
        << two;
    EXPECT_NE(two.find("report: stored: 702\n"), std::string::npos) << two;
    EXPECT_NE(two.find("report: not stored: 998: package 998 is not registered"), std::string::npos)
        << two;
    EXPECT_NE(two.find("report: not stored: 999: package 999 is not registered"), std::string::npos)
        << two;
    EXPECT_EQ(Stored("alpha", 702).substr(0, 3), "32|") << Stored("alpha", 702);
    // A report refused as a whole says that nothing of it was stored.
    const std::string whole = Report("alpha", "package 702 ServicePack:33\nclient nobody\n");
    EXPECT_NE(whole.find(kNotStored), std::string::npos) << whole;
    EXPECT_NE(whole.find("report: stored: none (the report as a whole was refused)"),
              std::string::npos)
        << whole;
    // Every package refused: none stored, so the status says "not stored" as for the whole.
    const std::string none = Report("alpha", "package 999 ServicePack:34\n");
    EXPECT_NE(none.find(kNotStored), std::string::npos) << none;
    EXPECT_NE(none.find("report: stored: none\n"), std::string::npos) << none;
}

// A client below the baseline whose report was refused, whole or in part: the status stays 100,
// which takes precedence over 1, and its text names what was refused. The peer says which
// packages were stored (the client's level, below the baseline) and which refused, and fails as
// for a status 1. The baseline is the central server's own report.
TEST_P(PatchLevelSession, ARefusalBelowTheBaselineIsARefusal) {
    const std::string central = Sql("SELECT name FROM APP_Client WHERE id = 2");
    ASSERT_FALSE(central.empty());
    Start({{"client", "add", central, "--add-packages", "--packages", "702", "--cert"},
           {"client", "add", "d15", "--release", "15", "--packages", "702", "--cert"}});
    const std::string own = Report(central, "package 702 ServicePack:30\n");
    ASSERT_NE(own.find(kStored), std::string::npos) << own;

    // Package 703 is not registered on d15: nothing is stored.
    const std::string none = Report("d15", "package 703 ServicePack:5\n");
    EXPECT_NE(none.find("reply status 100 (not stored, below the baseline)\n"), std::string::npos)
        << none;
    EXPECT_NE(none.find("report: stored: none\n"), std::string::npos) << none;
    EXPECT_NE(none.find("report: not stored: 703: package 703 is not registered on the client "
                        "(upd-host client add d15 --add-packages --packages 703 records it)"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("report: the host did not store the report: Failed to get Client ID "
                        "associated with SIMPKGID [703]\n"),
              std::string::npos)
        << none;
    EXPECT_EQ(Stored("d15", 703), "");

    // Package 702 is stored beside the refused 703, and d15 stays below the baseline.
    const std::string some =
        Report("d15", "package 702 ServicePack:5\npackage 703 ServicePack:5\n");
    EXPECT_NE(some.find("reply status 100 (some packages not stored, below the baseline)\n"),
              std::string::npos)
        << some;
    EXPECT_NE(some.find("report: stored: 702 (the client is below the baseline)\n"),
              std::string::npos)
        << some;
    EXPECT_NE(some.find("report: not stored: 703: package 703 is not registered"),
              std::string::npos)
        << some;
    EXPECT_NE(some.find("report: the host did not store package(s) 703: "), std::string::npos)
        << some;
    EXPECT_EQ(Stored("d15", 702).substr(0, 2), "5|") << Stored("d15", 702);

    // Every package stored: status 100 alone, no text, and the peer succeeds.
    const std::string all = Report("d15", "package 702 ServicePack:6\n");
    EXPECT_NE(all.find(kBelowBaseline), std::string::npos) << all;
    EXPECT_NE(all.find("report: stored: 702 (the client is below the baseline)\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("error text"), std::string::npos) << all;
}

// A client of release id 13 reports its packages by component name; the host stores each under
// the SIM package id the legacy package table gives it and names a refused one by that id. The
// peer tells them apart by the same ids: the component of package 702 is stored, that of package
// 703 (not registered on the client) refused, and a component without a SIM package is taken
// without a record.
TEST_P(PatchLevelSession, AnOlderClientsComponentNamesAreToldApart) {
    Start({{"client", "add", "older", "--release", "13", "--packages", "702", "--cert"}});
    const std::string out = Report("older",
                                   "package QDRemoteCache ServicePack:5\npackage QDPatchClient "
                                   "ServicePack:5\npackage NDS ServicePack:5\n");
    EXPECT_NE(out.find(kSomeNotStored), std::string::npos) << out;
    EXPECT_NE(out.find("report: stored: QDRemoteCache\n"), std::string::npos) << out;
    EXPECT_NE(out.find("report: not stored: QDPatchClient: package QDPatchClient (SIM package "
                       "703) is not registered on the client (upd-host client add older "
                       "--add-packages --packages 703 records it); the host said: Failed to get "
                       "Client ID associated with SIMPKGID [703]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("report: not stored: NDS: the host keeps no record of it"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("report: the host did not store package(s) QDPatchClient: "),
              std::string::npos)
        << out;
    EXPECT_EQ(Stored("older", 702).substr(0, 2), "5|") << Stored("older", 702);
    EXPECT_EQ(Stored("older", 703), "");
}

TEST_P(PatchLevelSession, XdrlibReport) {
    // The report packed by Python's xdrlib: job 0, status 0, two unread ints, no local text,
    // host, client, one package, and the two unread trailing fields. The reply is read back by
    // xdrlib too.
    const std::string report = (m_dir->path() / "report.xdr").string();
    const std::string reply = (m_dir->path() / "reply.xdr").string();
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
    const std::string unpacker =
        "import sys, xdrlib\n"
        "u = xdrlib.Unpacker(open(sys.argv[1], 'rb').read())\n"
        "t = u.unpack_string().decode() if u.unpack_bool() else None\n"
        "s = u.unpack_int(); u.done()\n"
        "print(s, t)\n";
    ChildProcess pack({"python3", "-S", "-W", "ignore", "-c", packer, report, "beta"});
    Start();
    ASSERT_EQ(pack.Wait(), 0) << pack.Output();
    const auto sent = RunCommand({UPD_PEER_BIN, "send", "--certs", Certs("beta"), "--port", m_port,
                                  "--timeout", PeerTimeout(), "--xdr", "0x3C000012", "--payload",
                                  "@" + report, "--wait-reply", "--reply-out", reply});
    ASSERT_EQ(sent.exitCode, 0) << sent.output;
    EXPECT_NE(sent.output.find("reply XDR 0x3C000002"), std::string::npos) << sent.output;
    const auto read = RunCommand({"python3", "-S", "-W", "ignore", "-c", unpacker, reply});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "0 None\n");
    EXPECT_EQ(Stored("beta", 702), "30|7|None");
}

TEST_P(PatchLevelSession, AReportInAnotherClientsNameIsRefused) {
    // beta's session reports in alpha's name: refused with a reason, nothing of alpha written.
    Start();
    const std::string before = Stored("alpha", 702);
    const std::string out = Report("beta", "client alpha\npackage 702 ServicePack:30\n");
    EXPECT_NE(out.find(kNotStored), std::string::npos) << out;
    EXPECT_NE(out.find("error text: The report names client [alpha] but the session belongs to "
                       "client [beta]; it was not stored"),
              std::string::npos)
        << out;
    EXPECT_EQ(Stored("alpha", 702), before);
}

// Service-pack values that are no service-pack number are refused with the reason, not stored as
// service pack 0 (or -5); the stored level stays as it was. A valid one after them is stored.
TEST_P(PatchLevelSession, GarbledServicePacksAreRefused) {
    Start();
    const std::string before = Stored("beta", 702);
    // Each in a session of its own, side by side: none may be stored.
    const std::vector<std::string> values = {"abc", "4294967296", ";;;::,,", "-5"};
    std::vector<std::string> reports;
    for (const std::string& value : values)
        reports.push_back("package 702 ServicePack:" + value + "\n");
    const auto outs = Reports("beta", reports);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        EXPECT_NE(outs[i].find(kNotStored), std::string::npos) << value << "\n" << outs[i];
        EXPECT_NE(outs[i].find("names the service pack [" + value.substr(0, value.find(';')) +
                               "], which is not a service-pack number"),
                  std::string::npos)
            << value << "\n"
            << outs[i];
    }
    EXPECT_EQ(Stored("beta", 702), before);
    const std::string out = Report("beta", "package 702 ServicePack:31a\n");
    EXPECT_NE(out.find("reply status"), std::string::npos) << out;
    EXPECT_EQ(out.find(kNotStored), std::string::npos) << out;
    EXPECT_EQ(Stored("beta", 702).substr(0, 3), "31|") << Stored("beta", 702);
}

// A report packed with Python's struct: job 0 and status 0, two unread ints, no local text, host
// and client "beta", `count` entries of `package` and `update` (None: no text), the unread tail.
// Written to `file` by the returned command.
std::vector<std::string> PackReport(const std::string& file, int count, const char* package,
                                    const char* update) {
    const std::string packer =
        "import struct, sys\n"
        "def text(s):\n"
        "    if s is None: return struct.pack('>I', 0)\n"
        "    b = s.encode(); return struct.pack('>II', 1, len(b)) + b + b'\\0' * (-len(b) % 4)\n"
        "def report(n, package, update):\n"
        "    head = struct.pack('>iiii', 0, 0, 0, 0) + struct.pack('>I', 0) + text('beta') + "
        "text('beta') + struct.pack('>I', n)\n"
        "    return head + (text(package) + text(update)) * n + struct.pack('>iQ', 0, 0)\n"
        "open(sys.argv[1], 'wb').write(report(" +
        std::to_string(count) + ", " + package + ", " + update + "))\n";
    return {"python3", "-S", "-c", packer, file};
}

// A report listing a million packages (8 MB, a few KiB deflated) is refused at once with the reason
// instead of being stored for seconds.
TEST_P(PatchLevelSession, OverlongReportsAreRefused) {
    const std::string huge = (m_dir->path() / "huge.xdr").string();
    ChildProcess pack(PackReport(huge, 1000000, "None", "None"));
    Start();
    ASSERT_EQ(pack.Wait(), 0) << pack.Output();
    const std::string before = Stored("beta", 702);
    const auto refused = Send(huge);
    ASSERT_EQ(refused.exitCode, 0) << refused.output << m_server->Output();
    const std::string reply = ReadFile(huge + ".reply");
    EXPECT_NE(reply.find("lists 1000000 packages, more than the 4096 one report may list"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.substr(reply.size() - 4), std::string("\0\0\0\1", 4));  // status 1
    // Nothing of it was stored, nor logged as stored.
    EXPECT_EQ(Stored("beta", 702), before);
    EXPECT_EQ(ReadFile(Home() + "/Log Files/UpdatePatches.log")
                  .find("Successfully added update info for client [beta]"),
              std::string::npos);
}

// A report within the limit (1,100 entries of one package) is stored, and the log stays short:
// a few lines per package whole for the first twenty, the rest counted.
TEST_P(PatchLevelSession, LongReportsFoldTheirLogLines) {
    const std::string longer = (m_dir->path() / "long.xdr").string();
    ChildProcess pack(PackReport(longer, 1100, "'702'", "'ServicePack:30'"));
    Start();
    ASSERT_EQ(pack.Wait(), 0) << pack.Output();
    const auto stored = Send(longer);
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_EQ(Stored("beta", 702).substr(0, 3), "30|");
    const std::string text = ReadFile(Home() + "/Log Files/UpdatePatches.log");
    std::size_t whole = 0;
    for (auto at = text.find("Successfully added update info for client [beta]");
         at != std::string::npos;
         at = text.find("Successfully added update info for client [beta]", at + 1))
        ++whole;
    EXPECT_EQ(whole, 20u);
    EXPECT_NE(text.find("1000 more packages of client [beta] were added"), std::string::npos);
    EXPECT_NE(text.find("80 more packages of client [beta] were added"), std::string::npos);
}

UPD_HOME_ENGINES(PatchLevelSession);

}  // namespace
