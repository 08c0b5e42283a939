// upd-host serve shares its session slots out: a certificate that holds its limit (sessions that
// stay attached, as a client asking a question now and then keeps them) is refused further
// sessions with the reason, while a real client still gets in; once it lets one go it may attach
// again. And certificate names follow the rule of client names: without regard to case.
#include <gtest/gtest.h>
#include <signal.h>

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

namespace fs = std::filesystem;

class ServeSessionShare : public testing::Test {
  protected:
    void SetUp() override {
        const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), m_dir / "home");
        ASSERT_EQ(copy.failure, "");
    }
    std::string Home() const { return (m_dir / "home").string(); }
    std::string Certs(const std::string& client) const {
        return Home() + "/certs/clients/" + client;
    }
    // Starts upd-host serve with `options` and waits until it listens.
    void Serve(std::vector<std::string> options) {
        std::vector<std::string> argv = {UPD_HOST_BIN, "serve", "--home", Home()};
        argv.insert(argv.end(), options.begin(), options.end());
        m_server = std::make_unique<ChildProcess>(argv);
        const fs::path portFile = m_dir / "home" / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); })) << m_server->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    std::vector<std::string> Ping(const std::string& certs) const {
        return {UPD_PEER_BIN, "ping", "--certs", certs, "--port", m_port, "--timeout", "20"};
    }
    // A session of `client` that attaches and then stays silent, waiting for a reply that never
    // comes (the server waits for its question meanwhile).
    std::unique_ptr<ChildProcess> Hold(const std::string& client) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_PEER_BIN, "send", "--certs", Certs(client), "--port",
                                     m_port, "--timeout", "60", "--wait-reply"});
    }
    // Sessions of `client` the server's log shows attached.
    std::size_t Attached(const std::string& client) {
        const std::string log = ReadFile(m_dir / "home" / "Log Files" / "upd-host.log");
        const std::string mark = "(" + client + ") attached to";
        std::size_t n = 0;
        for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
        return n;
    }

    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
};

TEST_F(ServeSessionShare, OneCertificateCannotHoldEverySlot) {
    const auto issued = RunCommands({{UPD_HOST_BIN, "cert", "issue", "hostile", "--home", Home()},
                                     {UPD_HOST_BIN, "cert", "issue", "honest", "--home", Home()}});
    for (const auto& r : issued) ASSERT_EQ(r.exitCode, 0) << r.output;
    // Six slots, two per client; one address takes half of them by default.
    ASSERT_NO_FATAL_FAILURE(Serve({"--max-sessions", "6", "--max-client-sessions", "2"}));
    std::vector<std::unique_ptr<ChildProcess>> held;
    held.push_back(Hold("hostile"));
    held.push_back(Hold("hostile"));
    ASSERT_TRUE(WaitFor([&] { return Attached("hostile") == 2; })) << m_server->Output();

    const auto pings = RunCommands({Ping(Certs("hostile")), Ping(Certs("honest"))});
    EXPECT_EQ(pings[0].exitCode, 1) << pings[0].output;
    EXPECT_NE(pings[0].output.find("client 'hostile' holds 2 sessions already"), std::string::npos)
        << pings[0].output;
    EXPECT_EQ(pings[1].exitCode, 0) << pings[1].output;

    // A third session from the same address passes the per-client limit but not the address's
    // share (half of six): even many certificates on one machine leave the others room.
    held.push_back(Hold("agent"));
    ASSERT_TRUE(WaitFor([&] { return Attached("agent") == 1; })) << m_server->Output();
    const auto full = RunCommand(Ping(Certs("honest")));
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("the address 127.0.0.1 holds 3 sessions already"), std::string::npos)
        << full.output;

    // What is given back is usable again.
    held.front()->Stop(SIGKILL);
    held.back()->Stop(SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return RunCommand(Ping(Certs("hostile"))).exitCode == 0; }))
        << m_server->Output();
    held.clear();
    EXPECT_EQ(m_server->Stop(SIGTERM), 0) << m_server->Output();
}

// The settings refuse what cannot be meant, in one line.
TEST_F(ServeSessionShare, LimitsAreCheckedLikeEveryOption) {
    const auto runs =
        RunCommands({{UPD_HOST_BIN, "serve", "--home", Home(), "--max-client-sessions", "0"},
                     {UPD_HOST_BIN, "serve", "--home", Home(), "--max-address-sessions", "-3"}});
    for (const auto& r : runs) {
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// A name in another case is the same client: its certificate goes to the same folder (and needs
// --force there), and issuing it revokes the other case's certificate.
TEST_F(ServeSessionShare, CertificateNamesCompareWithoutCase) {
    auto issue = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {UPD_HOST_BIN, "cert",   "issue",
                                         "BRANCH-15",  "--home", Home()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunCommand(argv);
    };
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "cert", "issue", "branch-15", "--home", Home()}).exitCode,
              0);
    ASSERT_NO_FATAL_FAILURE(Serve({}));
    const std::string lower = Certs("branch-15");
    const auto refused = issue({});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("exists already"), std::string::npos) << refused.output;
    EXPECT_EQ(RunCommand(Ping(lower)).exitCode, 0);

    // --force replaces it in the same folder; the old certificate is revoked.
    const auto serialOf = [](const std::string& folder) {
        auto r =
            RunCommand({"openssl", "x509", "-noout", "-serial", "-in", folder + "/identity.crt"});
        return r.output.substr(r.output.find('=') + 1, 16);
    };
    const std::string first = serialOf(lower);
    const auto forced = issue({"--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_FALSE(fs::exists(Certs("BRANCH-15")));
    const auto subject =
        RunCommand({"openssl", "x509", "-noout", "-subject", "-in", lower + "/identity.crt"});
    EXPECT_NE(subject.output.find("BRANCH-15"), std::string::npos) << subject.output;
    EXPECT_NE(ReadFile(m_dir / "home" / "certs" / "revoked.txt").find(first), std::string::npos);
    EXPECT_EQ(m_server->Stop(SIGTERM), 0) << m_server->Output();
}

// Handed over elsewhere under a name in a third case, a certificate revokes the one in the folder;
// then revoking the name in lower case revokes the handed-over one too. A server that runs through
// all of it refuses what was revoked.
TEST_F(ServeSessionShare, RevokingANameRevokesItsEveryCase) {
    ASSERT_EQ(RunCommand({UPD_HOST_BIN, "cert", "issue", "branch-15", "--home", Home()}).exitCode,
              0);
    ASSERT_NO_FATAL_FAILURE(Serve({}));
    const std::string lower = Certs("branch-15");
    const std::string handover = (m_dir / "handover").string();
    ASSERT_EQ(RunCommand(
                  {UPD_HOST_BIN, "cert", "issue", "Branch-15", "--home", Home(), "--out", handover})
                  .exitCode,
              0);
    auto pings = RunCommands({Ping(lower), Ping(handover)});
    EXPECT_NE(pings[0].exitCode, 0) << pings[0].output;
    EXPECT_EQ(pings[1].exitCode, 0) << pings[1].output;
    const auto revoked =
        RunCommand({UPD_HOST_BIN, "cert", "revoke", "branch-15", "--home", Home()});
    EXPECT_EQ(revoked.exitCode, 0) << revoked.output;
    EXPECT_NE(revoked.output.find("revoked 1 certificate(s)"), std::string::npos) << revoked.output;
    EXPECT_NE(RunCommand(Ping(handover)).exitCode, 0);
    EXPECT_EQ(m_server->Stop(SIGTERM), 0) << m_server->Output();
}

}  // namespace
