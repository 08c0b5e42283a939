// Sessions between in-process endpoints over real TLS on loopback: attach, messages, peek,
// control messages, refusals and many sessions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/frame/QdsFrame.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "tests/platform/net/SessionFixture.h"

using namespace platform::net;
using nettest::kEntry;
using nettest::kLibrary;

namespace {

class Session : public nettest::SessionFixture {};

// Answers every message with type + 1 and the same payload, until the conversation ends.
bool EchoHandler(CQdNetwork* session, uint64_t) {
    for (;;) {
        qdsDataFormat format = qdsDataFormatNone;
        bool timedOut = false;
        if (session->PeekDataFormat(format, 10, &timedOut).IsError())
            return false;
        uint32_t type = 0;
        std::string payload;
        if (session->ReceiveRawMessage(&format, &type, &payload, nullptr, 10, &timedOut).IsError())
            return false;
        if (type == QDS_MSG_DISCONNECT)
            return session->ReplyDisconnect(-1).IsSuccess();
        if (IsQdsControlId(type))
            return session->AbortConnection(0, -1).IsSuccess() && false;
        if (session->SendRawMessage(format, type + 1, payload, -1).IsError())
            return false;
    }
}

TEST_F(Session, XdrAndXmlRoundTripsAndNamesFromCertificates) {
    std::string serverSawClient;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t id) {
        serverSawClient = s->GetRemoteClientName();
        EXPECT_EQ(s->GetAttachRequest().machine, "test-machine");
        return EchoHandler(s, id);
    });
    StartServer();
    auto session = Attach();
    ASSERT_TRUE(m_lastAttach.IsSuccess()) << m_lastAttach.GetErrorText();
    EXPECT_TRUE(session->IsConnected());
    EXPECT_TRUE(session->IsConnectionGood());
    EXPECT_EQ(session->GetRemoteClientName(), "central");

    session->SetSubSystemId(0x3C000000);
    struct Case {
        qdsDataFormat format;
        uint32_t type;
        std::string payload;
        bool compress;
    } cases[] = {
        {qdsDataFormatXDR, 0x3C000003, std::string("\0\0\0\4host", 8), false},
        {qdsDataFormatXML, 0x17124CE4, "<UAInfoReq a=\"1\"/>", false},
        {qdsDataFormatXDR, 0x3C000009, std::string(3 * 1024 * 1024, 'k'), true},
        {qdsDataFormatXML, 0x1717C038, "", false},
    };
    for (const auto& c : cases) {
        session->SetDataCompression(c.compress);
        ASSERT_TRUE(session->SendRawMessage(c.format, c.type, c.payload, -1).IsSuccess());
        qdsDataFormat format = qdsDataFormatNone;
        uint32_t type = 0;
        std::string payload;
        qdsHostProtocolHeader header;
        bool timedOut = true;
        // A deadline for the echo, not a wait: it ends when the echo comes, and a busy machine
        // (ThreadSanitizer beside other suites) once took longer than 10 s to answer.
        ASSERT_TRUE(session->ReceiveRawMessage(&format, &type, &payload, &header, 60, &timedOut)
                        .IsSuccess());
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(type, c.type + 1);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(header.messageType, c.type + 1);
        EXPECT_EQ(header.subsystem, 0u);  // the echo handler never set a subsystem
        EXPECT_EQ(header.payloadLength, c.payload.size());
    }
    ASSERT_TRUE(session->Disconnect(10).IsSuccess());
    EXPECT_FALSE(session->IsConnected());
    StopServer();
    EXPECT_EQ(serverSawClient, "client-01");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports()[0].handlerResult) << Reports()[0].reason;
}

TEST_F(Session, PeekLeavesTheFrameForTheNextReceive) {
    m_server->RegisterHandler(kLibrary, kEntry, [](CQdNetwork* s, uint64_t) {
        qdsDataFormat first = qdsDataFormatNone, second = qdsDataFormatNone;
        bool timedOut = false;
        s->PeekDataFormat(first, 10, &timedOut);
        s->PeekDataFormat(second, 10, &timedOut);
        uint32_t type = 0;
        std::string payload;
        qdsDataFormat format = qdsDataFormatNone;
        s->ReceiveRawMessage(&format, &type, &payload, nullptr, 10, &timedOut);
        const std::string report =
            std::to_string(first) + std::to_string(second) + std::to_string(format) + ":" + payload;
        return s->SendRawMessage(qdsDataFormatXML, type, report, -1).IsSuccess();
    });
    StartServer();
    auto session = Attach();
    ASSERT_TRUE(session->SendRawMessage(qdsDataFormatXML, 0x17DAD49C, "<r/>", -1).IsSuccess());
    std::string answer;
    ASSERT_TRUE(session->ReceiveRawMessage(nullptr, nullptr, &answer, nullptr, 10).IsSuccess());
    EXPECT_EQ(answer, "222:<r/>");
}

TEST_F(Session, EveryControlMessageInEitherKind) {
    struct Seen {
        uint32_t type = 0;
        qdsDataFormat format = qdsDataFormatNone;
        bool goodAfter = false;
        uint32_t abortStatus = 0;
    };
    std::mutex m;
    std::shared_ptr<std::promise<Seen>> pending;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t) {
        Seen what;
        s->ReceiveRawMessage(&what.format, &what.type, nullptr, nullptr, 10);
        what.goodAfter = s->IsConnectionGood();
        what.abortStatus = s->GetPeerAbortStatus();
        if (what.type == QDS_MSG_DISCONNECT)
            s->ReplyDisconnect(-1);
        std::lock_guard lock(m);
        pending->set_value(what);
        return true;
    });
    StartServer();
    struct Case {
        uint32_t id;
        qdsDataFormat format;
        bool goodAfter;
    } cases[] = {
        {QDS_MSG_DISCONNECT, qdsDataFormatXDR, true},
        {QDS_MSG_DISCONNECT, qdsDataFormatXML, true},
        {QDS_MSG_DISCONNECT_REPLY, qdsDataFormatXDR, false},
        {QDS_MSG_DISCONNECT_REPLY, qdsDataFormatXML, false},
        {QDS_MSG_ABORT, qdsDataFormatXDR, false},
        {QDS_MSG_ABORT, qdsDataFormatXML, false},
        {QDS_MSG_ABORT_REPLY, qdsDataFormatXDR, false},
        {QDS_MSG_ABORT_REPLY, qdsDataFormatXML, false},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(m);
            pending = std::make_shared<std::promise<Seen>>();
        }
        auto result = pending->get_future();
        auto session = Attach();
        ASSERT_TRUE(m_lastAttach.IsSuccess());
        const std::string payload = c.id == QDS_MSG_ABORT ? EncodeAbortStatus(0x44000191) : "";
        ASSERT_TRUE(session->SendRawMessage(c.format, c.id, payload, -1).IsSuccess());
        EXPECT_FALSE(session->IsConnectionGood());  // this side has ended the conversation
        const Seen got = result.get();
        EXPECT_EQ(got.type, c.id);
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.goodAfter, c.goodAfter) << std::hex << c.id;
        if (c.id == QDS_MSG_ABORT) {
            EXPECT_EQ(got.abortStatus, 0x44000191u);
        }
        if (c.id == QDS_MSG_DISCONNECT) {  // answered in the kind it came as
            qdsDataFormat format = qdsDataFormatNone;
            uint32_t type = 0;
            ASSERT_TRUE(
                session->ReceiveRawMessage(&format, &type, nullptr, nullptr, 10).IsSuccess());
            EXPECT_EQ(type, QDS_MSG_DISCONNECT_REPLY);
            EXPECT_EQ(format, c.format);
        }
    }
}

TEST_F(Session, TypedReceivesTakeControlMessagesOfEitherKindAndRefuseTheWrongKind) {
    std::promise<std::string> result;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t) {
        std::string seen;
        bool timedOut = false;
        qdsDatabuf_v2 buffer;
        unsigned long type = 0;
        // 1: an XML message offered to the XDR receive stays for the XML receive.
        CZuError e = s->ReceiveXDRMessage(&type, &buffer, nullptr, 0, 10, &timedOut);
        seen += std::to_string(e.GetErrorCode() == QDS_E_ENCODING) + ",";
        CNMessageBase* message = nullptr;
        e = s->ReceiveXMLMessage(&type, &message, nullptr, 0, 10, &timedOut);
        seen += e.IsSuccess() ? message->getTagName() + "," : e.GetErrorText();
        delete message;
        // 2: damaged XDR bytes fail to decode; the session goes on.
        e = s->ReceiveXDRMessage(&type, &buffer, nullptr, 0, 10, &timedOut);
        seen += std::to_string(e.GetErrorCode() == QDS_E_ENCODING) +
                std::to_string(s->IsConnectionGood()) + ",";
        // 3: an XML tag that is not the element's is refused.
        e = s->ReceiveXMLMessage(&message, 10);
        seen += std::to_string(e.GetErrorCode() == QDS_E_ENCODING && message == nullptr) + ",";
        // 4: the end of conversation sent as XDR, received as an XML message object.
        e = s->ReceiveXMLMessage(&type, &message, nullptr, 0, 10, &timedOut);
        seen += e.IsSuccess() ? message->getTagName() + "," : e.GetErrorText();
        delete message;
        s->ReplyDisconnect(-1);
        result.set_value(seen);
        return true;
    });
    StartServer();
    auto session = Attach();
    UpdatePatches::GenericResponse generic;
    generic.SetInt(2, 1);
    ASSERT_TRUE(session->SendXMLMessage(&generic, 0, -1).IsSuccess());
    ASSERT_TRUE(
        session->SendRawMessage(qdsDataFormatXDR, 0x3C000002, "\0\0\0\7ab", -1).IsSuccess());
    ASSERT_TRUE(
        session->SendRawMessage(qdsDataFormatXML, 0x17BD7318, "<CacheSyncRsp/>", -1).IsSuccess());
    ASSERT_TRUE(session->SendXDRMessage(QDS_MSG_DISCONNECT, nullptr, 0, -1).IsSuccess());
    qdsDatabuf_v2 buffer;
    uint32_t type = 0;
    bool timedOut = false;
    ASSERT_TRUE(session->ReceiveXDRMessage(&type, &buffer, nullptr, 0, 10, &timedOut).IsSuccess());
    EXPECT_EQ(type, QDS_MSG_DISCONNECT_REPLY);
    EXPECT_EQ(buffer.GetValidLength(), 0u);
    EXPECT_EQ(result.get_future().get(), "1,Tag_GenericResponse,11,1,Tag_Disconnect,");
}

TEST_F(Session, AbortAsAnXmlMessageCarriesItsStatus) {
    std::promise<std::string> result;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t) {
        unsigned long type = 0;
        bool timedOut = false;
        CZuError e = s->ReceiveXDRMessage(&type, nullptr, nullptr, 0, 10, &timedOut);
        result.set_value(std::to_string(type == QDS_MSG_ABORT) +
                         std::to_string(s->GetPeerAbortStatus()) +
                         std::to_string(s->IsConnectionGood()));
        s->AbortConnection(0, -1);
        return e.IsSuccess();
    });
    StartServer();
    auto session = Attach();
    CNSession::Abort abort;
    abort.SetInt(CNSession::Abort::kStatus, 7);
    ASSERT_TRUE(session->SendXMLMessage(&abort, 0, -1).IsSuccess());
    EXPECT_EQ(result.get_future().get(), "170");
    EXPECT_FALSE(session->IsConnectionGood());
}

TEST_F(Session, DisconnectFromAPeerThatOnlyChattersEndsAnyway) {
    std::promise<void> done;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t) {
        for (int i = 0;
             i < 100 && s->SendRawMessage(qdsDataFormatXDR, 5, "chatter", 10).IsSuccess(); ++i) {
        }
        done.set_value();
        s->ReceiveRawMessage(nullptr, nullptr, nullptr, nullptr, 10);
        return true;
    });
    StartServer();
    auto session = Attach();
    done.get_future().wait();
    CZuError e = session->Disconnect(10);
    EXPECT_EQ(e.GetErrorCode(), QDS_E_PROTOCOL) << e.GetErrorText();
    EXPECT_FALSE(session->IsConnected());
}

TEST_F(Session, DisconnectAndAbortEndBothSides) {
    std::atomic<int> results{0};
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t id) {
        const bool r = EchoHandler(s, id);
        results += r ? 1 : 100;
        EXPECT_FALSE(s->IsConnectionGood());
        return r;
    });
    StartServer();
    auto polite = Attach();
    bool timedOut = true;
    ASSERT_TRUE(polite->Disconnect(10, &timedOut).IsSuccess());
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(polite->IsConnected());
    EXPECT_TRUE(polite->Disconnect(10).IsSuccess());  // a second time: nothing left to end

    auto rude = Attach();
    ASSERT_TRUE(rude->AbortConnection(5, -1).IsSuccess());
    EXPECT_FALSE(rude->IsConnected());
    EXPECT_EQ(rude->SendRawMessage(qdsDataFormatXDR, 1, "x", -1).GetErrorCode(),
              QDS_E_NOT_CONNECTED);
    StopServer();
    EXPECT_EQ(results.load(), 101);  // the disconnect served, the abort failed
}

TEST_F(Session, AttachToUnknownEntryOrWithoutValidCertificateIsRefused) {
    platform::log::LogCapture log;
    m_server->RegisterHandler(kLibrary, kEntry, EchoHandler);
    m_server->RegisterPortHandler(EchoHandler);
    StartServer();

    CQdNetwork wrongEntry(m_clientTls);
    qdsExecuteRemoteDllType request;
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s", "libother");
    std::snprintf(request.entryName, sizeof request.entryName, "%s", "entry");
    bool timedOut = false;
    CZuError e = wrongEntry.Attach_RemoteDLL(Host().c_str(), &request, nullptr, 10, &timedOut);
    EXPECT_EQ(e.GetErrorCode(), QDS_E_ATTACH_REFUSED) << e.GetErrorText();
    EXPECT_FALSE(wrongEntry.IsConnected());

    nettest::TestCertificates stranger(m_dir.path(), "other-ca");
    auto intruder = Attach(stranger.Context("client-01"));
    EXPECT_TRUE(m_lastAttach.IsError());
    EXPECT_FALSE(intruder->IsConnected());
    EXPECT_EQ(intruder->GetRemoteClientName(), "");

    // The port handler still serves, after both refusals.
    CQdNetwork port(m_clientTls);
    ASSERT_TRUE(port.Attach_RemotePort("127.0.0.1",
                                       CSessionPort(m_server->Port(), m_server->Port()), "me", 10,
                                       &timedOut)
                    .IsSuccess());
    EXPECT_TRUE(port.Disconnect(10).IsSuccess());
    StopServer();
    EXPECT_TRUE(log.Contains("no handler for [libother]/[entry]"));
    EXPECT_TRUE(log.Contains("Refused session"));
    int served = 0;
    for (const auto& r : Reports()) served += r.served;
    EXPECT_EQ(served, 1);
}

TEST_F(Session, NoTlsMaterialInTheHomeFailsTheAttachCleanly) {
    StartServer();
    platform::base::SetInstanceHome(m_dir / "bare-home");
    CQdNetwork* session = new (std::nothrow) CQdNetwork();
    ASSERT_NE(session, nullptr);
    qdsExecuteRemoteDllType request;
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s", kLibrary);
    std::snprintf(request.entryName, sizeof request.entryName, "%s", kEntry);
    bool timedOut = false;
    CZuError e = session->Attach_RemoteDLL(Host().c_str(), &request, nullptr, 10, &timedOut);
    EXPECT_EQ(e.GetErrorCode(), QDS_E_CERTIFICATE);
    EXPECT_NE(e.GetErrorText().find("ca.crt is missing"), std::string::npos) << e.GetErrorText();
    EXPECT_FALSE(session->IsConnected());
    delete session;
    platform::base::SetInstanceHome({});

    // Unterminated names and bad hosts are refused before any connection is made.
    CQdNetwork other(m_clientTls);
    std::memset(request.libraryName, 'x', sizeof request.libraryName);
    EXPECT_EQ(
        other.Attach_RemoteDLL(Host().c_str(), &request, nullptr, 10, &timedOut).GetErrorCode(),
        QDS_E_ARGUMENT);
    EXPECT_EQ(
        other.Attach_RemoteDLL(Host().c_str(), nullptr, nullptr, 10, &timedOut).GetErrorCode(),
        QDS_E_ARGUMENT);
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s", kLibrary);
    EXPECT_EQ(other.Attach_RemoteDLL("", &request, nullptr, 10, &timedOut).GetErrorCode(),
              QDS_E_ARGUMENT);
    EXPECT_EQ(other.Attach_RemoteDLL("a b", &request, nullptr, 10, &timedOut).GetErrorCode(),
              QDS_E_ARGUMENT);
}

TEST_F(Session, MessageAboveTheCapIsRefusedAndTheSessionGoesOn) {
    // Made before the attach: filling 64 MiB can take seconds under the sanitizers on a busy
    // machine, and the server waits only so long for the session's first message.
    const std::string big(kQdsMaxFramePayload + 1, 'b');
    m_server->RegisterHandler(kLibrary, kEntry, EchoHandler);
    StartServer();
    auto session = Attach();
    EXPECT_EQ(session->SendRawMessage(qdsDataFormatXDR, 1, big, -1).GetErrorCode(), QDS_E_ARGUMENT);
    EXPECT_TRUE(session->IsConnectionGood());
    ASSERT_TRUE(session->SendRawMessage(qdsDataFormatXDR, 1, "ok", -1).IsSuccess());
    std::string back;
    ASSERT_TRUE(session->ReceiveRawMessage(nullptr, nullptr, &back, nullptr, 60).IsSuccess());
    EXPECT_EQ(back, "ok");
}

TEST_F(Session, ManyConcurrentSessions) {
    m_server->SetMaxSessions(16);  // more clients than workers: the rest wait their turn
    m_server->RegisterHandler(kLibrary, kEntry, EchoHandler);
    StartServer();
    constexpr int kClients = 50;
    constexpr int kRounds = 20;
    std::vector<std::future<int>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::async(std::launch::async, [&, c] {
            auto session = Attach();
            if (!session->IsConnected())
                return -1;
            int ok = 0;
            for (int r = 0; r < kRounds; ++r) {
                const std::string payload = std::to_string(c) + "/" + std::to_string(r);
                std::string back;
                uint32_t type = 0;
                if (session->SendRawMessage(qdsDataFormatXDR, 100, payload, 10).IsSuccess() &&
                    session->ReceiveRawMessage(nullptr, &type, &back, nullptr, 30).IsSuccess() &&
                    back == payload && type == 101)
                    ++ok;
            }
            return session->Disconnect(30).IsSuccess() ? ok : -2;
        }));
    for (auto& c : clients) EXPECT_EQ(c.get(), kRounds);
    StopServer();
    EXPECT_EQ(m_server->AcceptedCount(), static_cast<uint64_t>(kClients));
    int good = 0;
    for (const auto& r : Reports()) good += r.handlerResult;
    EXPECT_EQ(good, kClients);
}

TEST_F(Session, StopWaitsForSessionsInFlight) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> finished{false};
    std::promise<void> started;
    m_server->RegisterHandler(kLibrary, kEntry, [&](CQdNetwork* s, uint64_t) {
        started.set_value();
        released.wait();
        const bool ok = s->SendRawMessage(qdsDataFormatXDR, 7, "late answer", -1).IsSuccess();
        finished = true;
        return ok;
    });
    StartServer();
    auto session = Attach();
    started.get_future().wait();
    m_server->Stop();
    release.set_value();
    m_thread.join();
    EXPECT_TRUE(finished.load());
    std::string answer;
    ASSERT_TRUE(session->ReceiveRawMessage(nullptr, nullptr, &answer, nullptr, 10).IsSuccess());
    EXPECT_EQ(answer, "late answer");
    // No longer accepting.
    auto late = Attach();
    EXPECT_TRUE(m_lastAttach.IsError());
}

// A Stop that comes before Run, from another thread (as a signal thread's does while the program
// still starts), holds: Run returns at once instead of serving on, and nothing is accepted.
TEST_F(Session, StopBeforeRunMakesRunReturnAtOnce) {
    std::thread stopper([this] { m_server->Stop(); });
    stopper.join();
    ASSERT_TRUE(m_server->Listen("127.0.0.1", 0).IsSuccess());
    auto ran = std::async(std::launch::async, [this] { m_server->Run(); });
    if (ran.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The future would wait for Run for ever: end the program with the failure said.
        std::fprintf(stderr, "Run did not return after a Stop that came before it\n");
        std::_Exit(1);
    }
    EXPECT_EQ(m_server->AcceptedCount(), 0u);
}

}  // namespace
