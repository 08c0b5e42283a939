// The handshake stage of the session server: connections that never complete their handshake
// must not keep a valid client out, neither by their number nor from one address.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <list>

#include "platform/net/frame/QdsControlIds.h"
#include "tests/platform/net/SessionFixture.h"
#include "tests/support/Process.h"

using namespace platform::net;
using nettest::kEntry;
using nettest::kLibrary;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

class HandshakeStage : public nettest::SessionFixture {
  protected:
    // Opens `count` TCP connections from `source` that never send a byte.
    void OpenIdle(asio::io_context& io, std::list<tcp::socket>& into, const char* source,
                  int count) {
        for (int i = 0; i < count; ++i) {
            tcp::socket& s = into.emplace_back(io);
            s.open(tcp::v4());
            s.bind({asio::ip::make_address(source), 0});
            s.connect({asio::ip::make_address("127.0.0.1"), m_server->Port()});
        }
    }
    std::size_t Dropped() {
        std::size_t n = 0;
        for (const auto& r : Reports()) n += r.reason.find("dropped") != std::string::npos;
        return n;
    }
    // A whole conversation of a valid client: attach, end of conversation, its answer.
    bool Ping() {
        auto session = Attach();
        return m_lastAttach.IsSuccess() && session->Disconnect(10).IsSuccess();
    }
};

bool AnswerDisconnect(CQdNetwork* session, uint64_t) {
    uint32_t type = 0;
    bool timedOut = false;
    if (session->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 10, &timedOut).IsError())
        return false;
    return type == QDS_MSG_DISCONNECT && session->ReplyDisconnect(-1).IsSuccess();
}

// 200 idle connections against 4 session slots and a handshake time-out far longer than the
// test: the valid client must get through at once, not after the idle ones time out. (No grace
// time here: the idle connections are dropped as soon as newer ones need their places.)
TEST_F(HandshakeStage, IdleConnectionsDoNotKeepAValidClientOut) {
    m_server->SetMaxSessions(4);
    m_server->SetHandshakeLimits(64, 256, std::chrono::minutes(10), std::chrono::milliseconds(0));
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    asio::io_context io;
    std::list<tcp::socket> idle;
    OpenIdle(io, idle, "127.0.0.1", 200);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_server->AcceptedCount() >= 200; }));
    EXPECT_TRUE(Ping());
    EXPECT_TRUE(Ping());
    // The oldest idle connections were dropped to make room; at most 64 are still waiting.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Dropped() >= 200 - 64; })) << Dropped();
}

// One address may hold only a few handshakes: its idle connections drop each other, and
// connections from other addresses keep their places.
TEST_F(HandshakeStage, OneAddressHoldsAtMostItsShare) {
    m_server->SetHandshakeLimits(64, 8, std::chrono::minutes(10), std::chrono::milliseconds(0));
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    asio::io_context io;
    std::list<tcp::socket> idle;
    OpenIdle(io, idle, "127.0.0.3", 5);
    OpenIdle(io, idle, "127.0.0.2", 50);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_server->AcceptedCount() >= 55; }));
    EXPECT_TRUE(testsupport::WaitFor([&] { return Dropped() >= 50 - 8; })) << Dropped();
    EXPECT_TRUE(Ping());
    EXPECT_EQ(Dropped(), 50u - 8u);  // none of 127.0.0.3's five, nor the valid client
}

// Within their grace time, handshakes are not dropped: a burst of connections from one address
// waits in the listen queue instead, and the valid client among them gets through.
TEST_F(HandshakeStage, ABurstWithinTheGraceTimeIsNotCutShort) {
    m_server->SetMaxSessions(4);
    m_server->SetHandshakeLimits(8, 2, std::chrono::minutes(10), std::chrono::milliseconds(300));
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    asio::io_context io;
    std::list<tcp::socket> idle;
    OpenIdle(io, idle, "127.0.0.1", 20);
    EXPECT_TRUE(Ping());
    EXPECT_GT(Dropped(), 0u);  // the idle ones made room once their grace time was over
}

// A connection that never completes its handshake is cut off at the handshake time-out.
TEST_F(HandshakeStage, HandshakeTimeOutEndsIdleConnections) {
    m_server->SetHandshakeLimits(64, 64, std::chrono::milliseconds(200));
    m_server->RegisterHandler(kLibrary, kEntry, AnswerDisconnect);
    StartServer();
    asio::io_context io;
    std::list<tcp::socket> idle;
    OpenIdle(io, idle, "127.0.0.1", 3);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Reports().size() >= 3; }));
    for (const auto& r : Reports())
        EXPECT_NE(r.reason.find("timed out"), std::string::npos) << r.reason;
}

}  // namespace
