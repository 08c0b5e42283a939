// Broken input on a session: each case ends that session with a logged reason, and the server
// goes on serving other sessions.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/platform/net/RawPeer.h"
#include "tests/platform/net/SessionFixture.h"
#include "tests/support/Process.h"

using namespace platform::net;
using nettest::kEntry;
using nettest::kLibrary;
using nettest::RawHeader;
using nettest::RawPeer;

namespace {

// The helper needs a started server with AnswerDisconnect registered, as each test here does
// first. Every call adds one successful session to the server's reports, which the first test
// counts.
class BadInput : public nettest::SessionFixture {
  protected:
    // A served session that ends the conversation properly.
    void ExpectStillServing() {
        // The outcome of the attach is kept in m_lastAttach and is checked before the session is
        // used. A failed ASSERT leaves only this helper; the calling test carries on and is still
        // marked as failed.
        auto session = Attach();
        ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
        EXPECT_TRUE(session->Disconnect(10).IsSuccess());
    }
};

// Takes one message, of which only the type matters, and succeeds only if it is a disconnect that
// could be answered. The result ends up as handlerResult in the session's report.
bool AnswerDisconnect(CQdNetwork* s, uint64_t) {
    uint32_t type = 0;
    if (s->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 10).IsError())
        return false;
    return type == QDS_MSG_DISCONNECT && s->ReplyDisconnect(-1).IsSuccess();
}

TEST_F(BadInput, BrokenFirstFramesAreRefusedWithAReason) {
    platform::log::LogCapture log;
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    // The arguments of RawHeader that matter here are the magic, the kind, the flags and, last,
    // the payload length. A length may promise more than is sent: the truncated case announces 100
    // bytes and delivers 13.
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {RawHeader("QDSX", 3, 0, 1, 0), "bad frame magic"},
        {RawHeader("QDS1", 9, 0, 1, 0), "unknown frame kind 9"},
        {RawHeader("QDS1", 3, 0, 1, kQdsMaxFramePayload + 1), "above the cap"},
        {RawHeader("QDS1", 3, 0, 1, 100) + "only a little", "truncated frame"},
        {RawHeader("QDS1", 1, 0, 0x3C000012, 3) + "abc", "not an attach"},
        {RawHeader("QDS1", 3, 0, 1, 3) + "abc", "malformed attach payload"},
        {"QDS", "closed the connection"},
    };
    for (const auto& c : cases) {
        RawPeer peer(m_clientTls, m_server->Port());
        ASSERT_TRUE(peer.Write(c.bytes).IsSuccess());
        peer.Channel()->Close();  // ends the truncated cases
        ExpectStillServing();
    }
    StopServer();
    for (const auto& c : cases) EXPECT_TRUE(log.Contains(c.reason)) << c.reason;
    // One refusal for each of the seven cases; more are tolerated.
    EXPECT_GE(log.Count("Refused session"), 7u);
    int served = 0;
    for (const auto& r : Reports()) served += r.handlerResult;
    // One good session was served after each of the seven broken ones. The refused sessions add
    // nothing to the sum.
    EXPECT_EQ(served, 7);
}

TEST_F(BadInput, SilentConnectionsAreCutOff) {
    // 30 s to handshake and attach, 3 s at this scale: time enough for the quiet peer's handshake
    // on a busy machine, which must end before the server gives up on it.
    m_server->SetHandshakeLimits(256, 64, std::chrono::seconds(30));
    // Held by pointer so that the scale can be ended in the middle of the test, before the closing
    // session runs.
    auto fast = std::make_unique<platform::clock::ScopedTimeScale>(0.1);
    platform::log::LogCapture log;
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    {
        // Two kinds of silence: this peer finishes the TLS handshake and never attaches, while the
        // plain socket below connects and never starts a handshake. Both stay open during the
        // wait, so it is the server's time limit that ends them and not a close from this side.
        RawPeer quietAfterHandshake(m_clientTls, m_server->Port());
        ASSERT_TRUE(quietAfterHandshake.ConnectStatus().IsSuccess());
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket plain(io);
        plain.connect({boost::asio::ip::make_address("127.0.0.1"), m_server->Port()});
        ASSERT_TRUE(testsupport::WaitFor([&] { return log.Count("timed out while") >= 2; },
                                         std::chrono::seconds(60)))
            << log.Lines().size();
    }
    // Back to normal time, so the closing session gets its full limits and not a tenth of them.
    fast.reset();
    ExpectStillServing();
    StopServer();
    EXPECT_TRUE(log.Contains("timed out while receiving"));
    EXPECT_TRUE(log.Contains("timed out while completing the TLS handshake"));
}

// Broken frames are refused as soon as they arrive: their handler waits up to 120 s, a time no
// busy machine needs for bytes on loopback. Silence and a trickle go to a handler that waits 1 s.
TEST_F(BadInput, BrokenFramesAfterTheAttachEndTheSession) {
    std::promise<void> gateOpen;
    std::shared_future<void> gate = gateOpen.get_future().share();
    std::mutex m;
    std::vector<std::string> errors;
    auto peekFor = [&](int seconds) {
        // The number of seconds is copied because peekFor has returned by the time a handler runs.
        // Everything else is taken by reference and lives in the test body until the server has
        // stopped.
        return [&, seconds](CQdNetwork* s, uint64_t) {
            // Holds every handler until all peers are attached. Without it, the one second of the
            // silent sessions could run out while later peers are still connecting.
            gate.wait();
            qdsDataFormat format = qdsDataFormatNone;
            bool timedOut = false;
            CZuError e = s->PeekDataFormat(format, seconds, &timedOut);
            std::lock_guard lock(m);
            // The two marks turn the flags into text the checks below can search: a timeout must
            // be reported as one, and no failed session may still call its connection good.
            errors.push_back(e.GetErrorText() + (timedOut ? " [timed out]" : "") +
                             (s->IsConnectionGood() ? " [still good]" : ""));
            return e.IsSuccess();
        };
    };
    m_server->RegisterHandler("test", "broken", peekFor(120));
    m_server->RegisterHandler("test", "silent", peekFor(1));
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();

    const std::string header100 = RawHeader("QDS1", 1, 0, 7, 100);
    struct Case {
        std::string bytes;
        bool trickle;
        const char* reason;
    } cases[] = {
        {RawHeader("XXXX", 1, 0, 7, 0), false, "bad frame magic"},
        {RawHeader("QDS1", 0, 0, 7, 0), false, "unknown frame kind 0"},
        {RawHeader("QDS1", 2, 0, 7, 0x7FFFFFFF), false, "above the cap"},
        {RawHeader("QDS1", 2, 0x8000, 7, 0), false, "unknown frame flags"},
        {header100 + "cut", false, "truncated frame"},
        {"", false, "timed out while receiving [timed out]"},
        {header100, true, "timed out while receiving [timed out]"},
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        peers.push_back(std::make_unique<RawPeer>(m_clientTls, m_server->Port()));
        // The expected reason also picks the handler: cases that end in a timeout go to the one
        // that waits 1 s, the others to the one that waits 120 s.
        const bool silent = std::string(cases[i].reason).find("[timed out]") != std::string::npos;
        ASSERT_TRUE(peers.back()->Attach("test", silent ? "silent" : "broken"));
    }
    gateOpen.set_value();
    // Each peer writes from its own thread, since the trickle goes on until its connection fails
    // and would hold up the others.
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        writers.emplace_back([&, i] {
            RawPeer& peer = *peers[i];
            if (peer.Write(cases[i].bytes).IsError())
                return;
            // At 20 ms a byte, about 50 of the 100 announced bytes can be sent in the one second
            // allowed. The frame stays incomplete although data keeps arriving, so the limit must
            // cover the whole wait and not restart with each byte.
            if (cases[i].trickle) {  // one byte at a time, until the receiver gives up
                while (peer.Write("x").IsSuccess())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            // Only the cut frame goes on to close its channel. Peers with a complete header stay
            // connected, so their refusal must come from the header itself; the one that sends
            // nothing also stays open, to run into the timeout.
            if (!cases[i].bytes.empty() && cases[i].bytes != header100 + "cut")
                return;
            if (!cases[i].bytes.empty())
                peer.Channel()->Close();
        });
    }
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            std::lock_guard lock(m);
            return errors.size() == peers.size();
        },
        std::chrono::seconds(60)));
    for (auto& w : writers) w.join();
    ExpectStillServing();
    StopServer();
    for (const auto& c : cases) {
        bool found = false;
        // Sessions end in any order, so each reason is searched for among all the errors and not
        // at its own index.
        for (const auto& e : errors) found = found || e.find(c.reason) != std::string::npos;
        EXPECT_TRUE(found) << c.reason;
    }
    for (const auto& e : errors) EXPECT_EQ(e.find("[still good]"), std::string::npos) << e;
}

}  // namespace
