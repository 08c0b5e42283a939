// An update agent's questions end to end over real TLS: upd-host serves, upd-peer cache-request
// plays the remote cache (cache-01, configured with upd-host agent add) or a client that holds no
// cache (client-01), and the replies are decoded by the peer apart from the library's filters.
// The cache settings carry the agent's password: only the agent itself may receive it, and no
// log line of the host ever holds it. They also carry what the agent's cache must hold: the
// releases and update OSes of the clients it serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/OutputText.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHome.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Cache-01-s3cret";

// The clients of the case with their certificates (cache-01 becomes the agent), and client-14
// that cache-01 serves too, registered side by side.
const HomeRecipe kAgentHome{
    "update-agent",
    {{"client", "add", "client-01", "--binary-set", "7", "--cert"},
     {"client", "add", "cache-01", "--cert"},
     {"client", "add", "client-14", "--release", "14", "--binary-set", "7"}},
    "",
    true};

class UpdateAgentSession : public testing::Test {
  protected:
    // One home and host for the case: a copy of a home prepared once with the clients
    // (tests/support/ServedHome.h). A sanitized program takes seconds to start on a busy machine,
    // so every command that does not wait for another runs side by side with it.
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        m_served = std::make_unique<ServedHome>(UPD_HOST_BIN, kAgentHome, m_dir->path() / "home");
        ASSERT_EQ(m_served->Copy(), "");
        ASSERT_EQ(m_served->SetDebugLevel(10), "");
        m_passwordFile = (m_dir->path() / "password").string();
        WriteFile(m_passwordFile, std::string(kPassword) + "\n");
        ASSERT_EQ(m_served->Serve(), "");
        m_server = &m_served->server();
        m_port = m_served->port();
    }
    void TearDown() override {
        m_served.reset();
        m_dir.reset();
    }

    std::string Home() const { return m_served->home(); }

    // The peer's command line for one request of `client`.
    std::vector<std::string> Ask(const std::string& client, const std::string& request) const {
        return {UPD_PEER_BIN,
                "cache-request",
                request,
                "--certs",
                Home() + "/certs/clients/" + client,
                "--port",
                m_port,
                "--timeout",
                PeerTimeout(),
                "--show-password"};
    }
    std::vector<std::string> AddAgent(const std::string& name) const {
        return {UPD_HOST_BIN,      "agent",        "add",    name,
                "--cache-path",    "/srv/cache01", "--user", "svc01",
                "--password-file", m_passwordFile, "--home", Home()};
    }

    // Every line of the home's logs.
    std::string Logs() const { return m_served->Logs(); }
    std::string Sql(const std::string& query) {
        const auto r =
            RunCommand({"sqlite3", (fs::path(Home()) / "updatepatches.db").string(), query});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ServedHome> m_served;
    ChildProcess* m_server = nullptr;
    std::string m_port;
    std::string m_passwordFile;
};

// Both questions on one host: starting a host is the dear part of these cases. The client that
// holds no cache asks while cache-01 is configured as an agent; the agent asks afterwards.
TEST_F(UpdateAgentSession, CacheSettingsAndSync) {
    const auto first = RunCommands({AddAgent("cache-01"), AddAgent("nosuch"),
                                    Ask("client-01", "settings"), Ask("client-01", "sync")});
    ASSERT_EQ(first[0].exitCode, 0) << first[0].output;
    // cache-01 serves client-01 (release 16) and client-14; binary set 7 is update OS 12 under
    // the old ids (release 14) and 22 under the new ones.
    Sql("INSERT INTO PatchUpdateOS (BinarySetID, UpdateOSID, NewUpdateOSID) VALUES (7, 12, 22)");
    Sql("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) SELECT C.id, "
        "'UpdateCacheAgentId', CAST(A.id AS TEXT) FROM APP_Client C, APP_Client AC JOIN "
        "PatchUpdateAgentInfo A ON A.clientId = AC.id WHERE C.name IN ('client-01', 'client-14') "
        "AND AC.name = 'cache-01'");
    // The central server asks as itself (client 2), with a certificate of the instance CA.
    const std::string central = Trimmed(Sql("SELECT name FROM APP_Client WHERE id = 2"));
    ASSERT_FALSE(central.empty());
    const auto issued = RunCommand({UPD_HOST_BIN, "cert", "issue", central, "--home", Home()});
    ASSERT_EQ(issued.exitCode, 0) << issued.output;
    const auto second = RunCommands(
        {Ask("cache-01", "settings"), Ask("cache-01", "sync"), Ask(central, "settings")});
    // A request the host refuses (a status other than 0) fails the peer with the host's reason.
    for (const CommandResult* request : {&first[2], &first[3], &second[0], &second[1]}) {
        const bool answered = Has(request->output, " status 0\n");
        EXPECT_EQ(request->exitCode, answered ? 0 : 1) << request->output << m_server->Output();
        EXPECT_EQ(Has(request->output, "cache-request: the host refused the request (status "),
                  !answered)
            << request->output;
    }
    EXPECT_EQ(second[0].exitCode, 0) << second[0].output;
    const std::string logs = Logs();
    {
        SCOPED_TRACE("cache settings");
        // The password is stored encrypted.
        EXPECT_FALSE(Has(Sql("SELECT passwd FROM PatchUpdateAgentInfo"), kPassword));

        // A client that holds no cache gets no settings and no password.
        const std::string other = first[2].output;
        EXPECT_TRUE(Has(other, "reply 0x3C000018 status 1")) << other;
        EXPECT_TRUE(Has(other, "password (none)")) << other;
        EXPECT_TRUE(Has(other, "cache path (none)")) << other;
        EXPECT_TRUE(Has(other, "text: Failed to read UpdateAgent Info for clientId[")) << other;

        // The agent itself: its settings, its password and what its cache must hold.
        const std::string agent = second[0].output;
        EXPECT_TRUE(Has(agent, "reply 0x3C000018 status 0")) << agent;
        EXPECT_TRUE(Has(agent, "cache path '/srv/cache01'")) << agent;
        EXPECT_TRUE(Has(agent, "user name 'svc01'")) << agent;
        EXPECT_TRUE(Has(agent, std::string("password '") + kPassword + "'")) << agent;
        // The record carries the releases up to 14 only: client-14's, under the old OS ids.
        // client-01 (release 16) is counted but not carried.
        EXPECT_TRUE(Has(agent, "cache-request: release 14 needs os [12]\n")) << agent;
        EXPECT_FALSE(Has(agent, "release 16")) << agent;
        EXPECT_TRUE(Has(logs,
                        "[client-01]\t[simosid : 0] [binary setId : 7] [releaseId : 16] "
                        "[updateOsId : 22]"))
            << logs;
        EXPECT_FALSE(Has(agent, "text:")) << agent;

        // The central server's own settings: its download folder (none is configured here), no
        // user or password, and what the clients of every agent and none need: client-14's OS.
        const std::string own = second[2].output;
        EXPECT_EQ(second[2].exitCode, 0) << own << m_server->Output();
        EXPECT_TRUE(Has(own, "reply 0x3C000018 status 0")) << own;
        EXPECT_TRUE(Has(own, "cache path (none)")) << own;
        EXPECT_TRUE(Has(own, "user name (none)")) << own;
        EXPECT_TRUE(Has(own, "password (none)")) << own;
        EXPECT_TRUE(Has(own, "cache-request: release 14 needs os [12]\n")) << own;
        EXPECT_FALSE(Has(own, "text:")) << own;
        EXPECT_TRUE(WaitFor([&] { return Has(m_server->Output(), ": failed"); }))
            << m_server->Output();
    }
    {
        SCOPED_TRACE("sync");
        // A client that is not registered cannot be configured as an agent.
        EXPECT_NE(first[1].exitCode, 0);
        EXPECT_TRUE(Has(first[1].output, "no client named 'nosuch'")) << first[1].output;

        // A client that holds no cache is told so, and the request counts as served.
        const std::string other = first[3].output;
        EXPECT_TRUE(Has(other, "reply 0x3C00001C status 2")) << other;
        EXPECT_TRUE(Has(other, "text: Warning!Client is not configured to have a secondary cache"))
            << other;
        EXPECT_TRUE(WaitFor([&] { return Has(m_server->Output(), ": served"); }))
            << m_server->Output();

        // The agent's sync runs the remote-cache sync-up. This home records no installed version
        // of the central server, so the run cannot start: the agent is told the sync failed, and
        // the host's log says why.
        const std::string agent = second[1].output;
        EXPECT_TRUE(Has(agent, "reply 0x3C00001C status 1")) << agent;
        EXPECT_TRUE(Has(agent,
                        "text: Syncup failed for software cache,Check qdd.log on client and "
                        "Havrel"))
            << agent;
        EXPECT_TRUE(Has(logs, "[SyncupUpdateAgents] Failed to get Havrel installed Version"))
            << logs;
    }
    // No log line of the host ever holds the password.
    EXPECT_FALSE(Has(Logs(), kPassword));
}

}  // namespace
