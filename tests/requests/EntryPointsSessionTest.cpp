// The network entry over real TLS: upd-host serve hands each session to
// RemoteSPUpdateMessageHandler, and upd-peer plays the client. The host prints one report line per
// session with the entry's result ("served" for true, "failed" for false); the update server's log
// lines land in the home's "Log Files".
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class EntryPointsSession : public testing::Test {
  protected:
    // Each case has a home and a host of its own (ctest runs every case as a process of its own,
    // so nothing would be shared anyway), and a set-up failure fails the case. The home is a copy
    // of one that upd-host init and cert issue made once (tests/support/PreparedHome.h).
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        const std::string home = Home();
        const auto copy =
            CopyPreparedHome(UPD_HOST_BIN, {"entry-points", {{"cert", "issue", "client-01"}}},
                             m_dir->path() / "home");
        ASSERT_EQ(copy.failure, "");
        // Every line of the update server's log, details included.
        const fs::path settings = fs::path(home) / "settings.ini";
        std::string text = ReadFile(settings);
        const size_t at = text.find("nDebugLevel=");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, text.find('\n', at) - at, "nDebugLevel=10");
        WriteFile(settings, text);
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{UPD_HOST_BIN, "serve", "--home", home});
        const auto portFile = fs::path(home) / "run" / "serve.port";
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(portFile).empty(); }, std::chrono::seconds(60)))
            << m_server->Output();
        m_port = Trimmed(ReadFile(portFile));
    }
    void TearDown() override {
        // Nothing of the server's own end is checked here: a kill spares the seconds a
        // sanitized program takes to end.
        if (m_server)
            m_server->Stop(SIGKILL);
        m_server.reset();
        m_dir.reset();
    }

    std::string Home() const { return (m_dir->path() / "home").string(); }
    std::string Certs() const { return Home() + "/certs/clients/client-01"; }

    // Runs the peer's send with the extra arguments and waits until the host reported the
    // session; returns the host's report line of that session.
    std::string Send(const std::vector<std::string>& extra, CommandResult* peerResult = nullptr) {
        const size_t before = Reports();
        std::vector<std::string> argv = {UPD_PEER_BIN, "send", "--certs",   Certs(),
                                         "--port",     m_port, "--timeout", "20"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        CommandResult result = RunCommand(argv);
        if (peerResult != nullptr)
            *peerResult = result;
        EXPECT_TRUE(WaitFor([&] { return Reports() > before; }, std::chrono::seconds(20)))
            << result.output << m_server->Output();
        std::istringstream lines(m_server->Output());
        std::string line, last;
        while (std::getline(lines, line))
            if (line.find("serve: session ") == 0)
                last = line;
        return last + "\npeer: " + result.output;
    }

    size_t Reports() const { return CountOf(m_server->Output(), "serve: session "); }

    // Every line of the home's logs.
    std::string Logs() const {
        std::string all;
        for (const auto& entry : fs::directory_iterator(fs::path(Home()) / "Log Files"))
            all += ReadFile(entry.path());
        return all;
    }

    std::string XdrFile(const std::string& name, const std::string& packer) {
        const std::string path = (m_dir->path() / name).string();
        const auto made = RunCommand({"python3", "-W", "ignore", "-c",
                                      "import sys, xdrlib\np = xdrlib.Packer()\n" + packer +
                                          "\nopen(sys.argv[1], 'wb').write(p.get_buffer())",
                                      path});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return "@" + path;
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
};

TEST_F(EntryPointsSession, DisconnectAsFirstMessageIsServed) {
    const auto ping = RunCommand({UPD_PEER_BIN, "ping", "--certs", Certs(), "--port", m_port});
    EXPECT_EQ(ping.exitCode, 0) << ping.output;
    EXPECT_NE(ping.output.find("answered the end of conversation"), std::string::npos);
    const std::string report = Send({"--xdr", "0x09000102", "--wait-reply", "--end", "none"});
    EXPECT_NE(report.find(": served"), std::string::npos) << report;
}

TEST_F(EntryPointsSession, AbortFails) {
    const std::string report = Send({"--end", "abort"});
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(Logs().find("Received ABORT message from client"), std::string::npos);
}

TEST_F(EntryPointsSession, UnknownXdrTypesEndTheConversationWithFalse) {
    // A record the session decodes but the update server does not serve.
    std::string report =
        Send({"--xdr", "0x3C000016", "--payload", XdrFile("copy-rsp.xdr", "p.pack_int(0)")});
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(Logs().find("Got an unknown message type <3c000016>"), std::string::npos);
    // A type the session cannot decode at all.
    report = Send({"--xdr", "0x3C0000FF", "--payload", "hex:00000000"});
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(Logs().find("Failed to receive message from client"), std::string::npos);
}

// A client that holds no software cache asking for cache settings: the request fails.
TEST_F(EntryPointsSession, CacheSettingsOfAClientWithoutCacheFail) {
    const std::string report =
        Send({"--xdr", "0x3C000017", "--payload", XdrFile("cache-info.xdr", "p.pack_int(0)")});
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(Logs().find("Failed to process message <3c000017>"), std::string::npos);
}

TEST_F(EntryPointsSession, TwoXmlRequestsOnOneSession) {
    const size_t before = CountOf(Logs(), "Received XML message, calling XML message dispatcher");
    const std::string report =
        Send({"--xml-class", "UpdatePatches::GenericResponse", "--times", "2"});
    EXPECT_NE(report.find(": served"), std::string::npos) << "ended by the peer's disconnect\n"
                                                          << report;
    const std::string logs = Logs();
    EXPECT_EQ(CountOf(logs, "Received XML message, calling XML message dispatcher"), before + 2);
    EXPECT_NE(logs.find("Ignoring XML message [Tag_GenericResponse] with unknown tag 0x17BD7318"),
              std::string::npos);
}

TEST_F(EntryPointsSession, XmlRequestIsAnsweredByTheHandlerOfItsTag) {
    // A content-delivery result that names no remote cache is refused in a generic response.
    CommandResult peer;
    const std::string report =
        Send({"--xml-class", "UpdatePatches::AkamaiDownloadResp", "--wait-reply"}, &peer);
    EXPECT_NE(report.find(": served"), std::string::npos) << report;
    EXPECT_NE(peer.output.find("reply XML 0x17BD7318"), std::string::npos) << peer.output;
}

TEST_F(EntryPointsSession, XmlAbortEndsTheCallWithTheDispatchersTrue) {
    const std::string report = Send({"--xml", "0x09000103", "--end", "none"});
    EXPECT_NE(report.find(": served"), std::string::npos) << report;
    EXPECT_NE(Logs().find("Received [Tag_PAbortRequest]"), std::string::npos);
}

TEST_F(EntryPointsSession, XmlDisconnectIsAnswered) {
    CommandResult peer;
    const std::string report =
        Send({"--xml", "0x09000102", "--wait-reply", "--end", "none"}, &peer);
    EXPECT_NE(report.find(": served"), std::string::npos) << report;
    EXPECT_NE(peer.output.find("reply XML 0x09000202"), std::string::npos) << peer.output;
    EXPECT_NE(Logs().find("Received [Tag_Disconnect]"), std::string::npos);
}

// A dispatcher that got no message ends the call with its false at once: the session is not
// peeked again (the peer, still waiting for a reply, sees the host close).
TEST_F(EntryPointsSession, DispatcherThatReceivedNothingEndsTheCall) {
    CommandResult peer;
    const std::string report =
        Send({"--xml", "0x17BD7318", "--payload", "\"not an XML message\"", "--wait-reply"}, &peer);
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(peer.exitCode, 0) << peer.output;
    EXPECT_NE(Logs().find("receiveObject failed to get XML message object. Error:"),
              std::string::npos);
}

TEST_F(EntryPointsSession, PeerThatClosesDuringThePeek) {
    const std::string report = Send({"--end", "none"});
    EXPECT_NE(report.find(": failed"), std::string::npos) << report;
    EXPECT_NE(Logs().find("CQDNetwork::peekDataFormat failed. retCode="), std::string::npos);
}

}  // namespace
