// The session slots are shared out among peers: one certificate (whatever the case of its name)
// and one address hold at most their limit, the next one is refused at once with the reason, and
// other clients keep getting in. What a peer gives back is usable again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "tests/platform/net/SessionFixture.h"
#include "tests/support/Process.h"

using namespace platform::net;

namespace {

// Sessions that stay attached until the test lets them go: each waits for the client's end of
// conversation, as a client asking a question now and then keeps its session.
class PeerSessionLimit : public nettest::SessionFixture {
  protected:
    void SetUp() override {
        m_server->SetMaxSessions(16);
        m_server->RegisterHandler(
            nettest::kLibrary, nettest::kEntry, [this](CQdNetwork* session, uint64_t) {
                {
                    std::lock_guard lock(m_heldMutex);
                    ++m_held;
                }
                m_heldChanged.notify_all();
                uint32_t type = 0;
                bool timedOut = false;
                const bool ended =
                    session->ReceiveRawMessage(nullptr, &type, nullptr, nullptr, 30, &timedOut)
                        .IsSuccess() &&
                    type == QDS_MSG_DISCONNECT;
                {
                    std::lock_guard lock(m_heldMutex);
                    --m_held;
                }
                return ended && session->ReplyDisconnect(-1).IsSuccess();
            });
    }
    // Attaches and waits until the server's handler holds the session.
    std::unique_ptr<CQdNetwork> Hold(std::shared_ptr<CQdsTlsContext> tls) {
        std::size_t before = 0;
        {
            std::lock_guard lock(m_heldMutex);
            before = m_held;
        }
        auto session = Attach(std::move(tls));
        if (m_lastAttach.IsSuccess()) {
            std::unique_lock lock(m_heldMutex);
            EXPECT_TRUE(m_heldChanged.wait_for(lock, testsupport::kPatience,
                                               [&] { return m_held > before; }));
        }
        return session;
    }
    std::size_t Held() {
        std::lock_guard lock(m_heldMutex);
        return m_held;
    }
    // Whether the server reported `n` served sessions ended. It gives a session's share back
    // before it reports the session, and only after the handler returned: a handler's own count
    // (Held) drops before that, so a place is known to be free only from the report.
    bool ServedEnded(std::size_t n) {
        return testsupport::WaitFor([&] {
            std::size_t ended = 0;
            for (const auto& r : Reports()) ended += r.served ? 1 : 0;
            return ended == n;
        });
    }

    std::mutex m_heldMutex;
    std::condition_variable m_heldChanged;
    std::size_t m_held = 0;
};

// One certificate holds its limit; its next session is refused with the reason while another
// client still gets in; once it gives one back it may attach again. A certificate whose name
// differs only in case is the same client and shares the limit.
TEST_F(PeerSessionLimit, OneCertificateHoldsAtMostItsLimit) {
    platform::log::LogCapture log;
    m_server->SetPeerSessionLimits(3, 0);
    StartServer();
    // The fixture's client-01 in upper case (issued by the test CA, whose revocations this server
    // does not read, so both certificates stay valid here).
    auto shouting = m_certs.Context("CLIENT-01");
    std::vector<std::unique_ptr<CQdNetwork>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Hold(m_clientTls));
        ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    }
    held.push_back(Hold(shouting));
    ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    ASSERT_EQ(Held(), 3u);

    for (const auto& tls : {m_clientTls, shouting}) {
        auto refused = Attach(tls);
        EXPECT_EQ(m_lastAttach.GetErrorCode(), QDS_E_ATTACH_REFUSED);
        EXPECT_NE(m_lastAttach.GetErrorText().find("client 'client-01' holds 3 sessions"),
                  std::string::npos)
            << m_lastAttach.GetErrorText();
    }
    // A real client gets in meanwhile, and leaves again.
    auto other = Hold(m_certs.Context("client-02"));
    ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    EXPECT_TRUE(other->Disconnect(10).IsSuccess());

    // Given back, the place is usable again (the second round of the same state).
    EXPECT_TRUE(held.back()->Disconnect(10).IsSuccess());
    ASSERT_TRUE(ServedEnded(2));  // client-02's session and this one
    ASSERT_EQ(Held(), 2u);
    held.back() = Hold(m_clientTls);
    EXPECT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    for (auto& s : held) EXPECT_TRUE(s->Disconnect(10).IsSuccess());
    StopServer();
    EXPECT_EQ(log.Count("client 'client-01' holds 3 sessions"), 2u);
}

// One address holds at most its limit, whichever certificates its sessions carry; the refusals
// beyond it are folded in the log after the first few, so a peer cannot flood it.
TEST_F(PeerSessionLimit, OneAddressHoldsAtMostItsLimit) {
    platform::log::LogCapture log;
    m_server->SetPeerSessionLimits(0, 2);
    StartServer();
    std::vector<std::unique_ptr<CQdNetwork>> held;
    held.push_back(Hold(m_certs.Context("client-a")));
    held.push_back(Hold(m_certs.Context("client-b")));
    ASSERT_EQ(Held(), 2u);
    auto third = m_certs.Context("client-c");
    for (int i = 0; i < 30; ++i) {
        auto refused = Attach(third);
        EXPECT_EQ(m_lastAttach.GetErrorCode(), QDS_E_ATTACH_REFUSED);
        EXPECT_NE(m_lastAttach.GetErrorText().find("the address 127.0.0.1 holds 2 sessions"),
                  std::string::npos)
            << m_lastAttach.GetErrorText();
    }
    EXPECT_TRUE(held.front()->Disconnect(10).IsSuccess());
    ASSERT_TRUE(ServedEnded(1));
    ASSERT_EQ(Held(), 1u);
    held.front() = Hold(third);
    EXPECT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    for (auto& s : held) EXPECT_TRUE(s->Disconnect(10).IsSuccess());
    StopServer();
    m_server.reset();  // writes the count of the folded refusals
    EXPECT_EQ(log.Count("(client-c): the address 127.0.0.1 holds 2 sessions"), 20u);
    EXPECT_EQ(log.Count("Refused 10 more sessions over their peer's share of the sessions"), 1u);
}

}  // namespace
