// Mutual TLS on loopback between in-process endpoints, and against the openssl tool.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "tests/platform/net/LoopbackAcceptor.h"
#include "tests/platform/net/TestCertificates.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace platform::net;
using nettest::LoopbackAcceptor;
using nettest::TestCertificates;
using testsupport::TempDir;

namespace {

QdsDeadline Soon() {
    return QdsDeadline::In(std::chrono::seconds(10));
}

TEST(TlsChannel, BothEndsLearnTheOthersCertificateName) {
    TempDir dir;
    TestCertificates certs(dir.path());
    auto hostTls = certs.Context("central");
    auto clientTls = certs.Context("client-01");
    LoopbackAcceptor acceptor;

    auto server = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        QdsStatus s = acceptor.AcceptOne(hostTls, channel);
        if (s.IsError())
            return s.text;
        char buf[5];
        s = channel->ReadExact(buf, sizeof buf, Soon());
        if (s.IsError())
            return s.text;
        s = channel->WriteAll(std::string_view(buf, sizeof buf), "!", Soon());
        return s.IsError() ? s.text : channel->PeerName();
    });
    std::unique_ptr<CQdsTlsChannel> client;
    QdsStatus s = CQdsTlsChannel::Connect(clientTls, "127.0.0.1", acceptor.Port(), Soon(), client);
    ASSERT_TRUE(s.IsSuccess()) << s.text;
    EXPECT_EQ(client->PeerName(), "central");
    ASSERT_TRUE(client->WriteAll("hel", "lo", Soon()).IsSuccess());
    char back[6];
    ASSERT_TRUE(client->ReadExact(back, sizeof back, Soon()).IsSuccess());
    EXPECT_EQ(std::string(back, 6), "hello!");
    EXPECT_EQ(server.get(), "client-01");
    client->Shutdown(QdsDeadline::In(std::chrono::seconds(1)));
    EXPECT_FALSE(client->IsOpen());
}

TEST(TlsChannel, RefusesAClientOfAnotherCa) {
    TempDir dir;
    TestCertificates certs(dir.path());
    TestCertificates stranger(dir.path(), "other-ca");
    auto hostTls = certs.Context("central");
    auto intruderTls = stranger.Context("client-01");  // same name, wrong signer
    LoopbackAcceptor acceptor;

    auto server = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        return acceptor.AcceptOne(hostTls, channel);
    });
    std::unique_ptr<CQdsTlsChannel> client;
    QdsStatus s =
        CQdsTlsChannel::Connect(intruderTls, "127.0.0.1", acceptor.Port(), Soon(), client);
    if (s.IsSuccess()) {  // TLS 1.3: the client learns of the refusal at its first read
        char c;
        s = client->ReadExact(&c, 1, Soon());
    }
    EXPECT_TRUE(s.IsError());
    QdsStatus serverSide = server.get();
    EXPECT_EQ(serverSide.code, QDS_E_TLS) << serverSide.text;
    EXPECT_NE(serverSide.text.find("127.0.0.1"), std::string::npos) << serverSide.text;
}

TEST(TlsChannel, ClientRefusesAServerOfAnotherCa) {
    TempDir dir;
    TestCertificates certs(dir.path());
    TestCertificates stranger(dir.path(), "other-ca");
    auto fakeHost = stranger.Context("central");
    auto clientTls = certs.Context("client-01");
    LoopbackAcceptor acceptor;
    auto server = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        return acceptor.AcceptOne(fakeHost, channel);
    });
    std::unique_ptr<CQdsTlsChannel> client;
    QdsStatus s = CQdsTlsChannel::Connect(clientTls, "127.0.0.1", acceptor.Port(), Soon(), client);
    EXPECT_EQ(s.code, QDS_E_TLS) << s.text;
    EXPECT_TRUE(server.get().IsError());
}

TEST(TlsChannel, RefusesOpensslClientWithoutCertificateAndPlainTcp) {
    TempDir dir;
    TestCertificates certs(dir.path());
    auto hostTls = certs.Context("central");
    LoopbackAcceptor acceptor;
    const std::string port = std::to_string(acceptor.Port());

    auto server = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        return acceptor.AcceptOne(hostTls, channel);
    });
    auto r = testsupport::RunShell("openssl s_client -connect 127.0.0.1:" + port + " -CAfile '" +
                                   (certs.CaFolder() / "ca.crt").string() + "' </dev/null 2>&1");
    QdsStatus noCert = server.get();
    EXPECT_EQ(noCert.code, QDS_E_TLS) << noCert.text << "\n" << r.output;

    auto plain = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        return acceptor.AcceptOne(hostTls, channel);
    });
    testsupport::RunShell(
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | python3 -c \"import socket,sys; "
        "s=socket.create_connection(('127.0.0.1'," +
        port + ")); s.sendall(sys.stdin.buffer.read()); s.recv(100)\"");
    EXPECT_EQ(plain.get().code, QDS_E_TLS);
}

TEST(TlsChannel, SilentPeerRunsIntoTheDeadline) {
    TempDir dir;
    TestCertificates certs(dir.path());
    auto hostTls = certs.Context("central");
    auto clientTls = certs.Context("client-01");
    LoopbackAcceptor acceptor;
    auto server = std::async(std::launch::async, [&] {
        std::unique_ptr<CQdsTlsChannel> channel;
        QdsStatus s = acceptor.AcceptOne(hostTls, channel);
        if (s.IsError())
            return s;
        char c;
        s = channel->ReadExact(&c, 1, QdsDeadline::In(std::chrono::milliseconds(50)));
        if (channel->IsOpen())
            s.text += " (left open)";
        return s;
    });
    std::unique_ptr<CQdsTlsChannel> client;
    ASSERT_TRUE(CQdsTlsChannel::Connect(clientTls, "127.0.0.1", acceptor.Port(), Soon(), client)
                    .IsSuccess());
    QdsStatus s = server.get();
    EXPECT_EQ(s.code, QDS_E_TIMEOUT) << s.text;
    EXPECT_TRUE(s.timedOut);
    EXPECT_EQ(s.text.find("left open"), std::string::npos);
    char c;
    EXPECT_EQ(client->ReadExact(&c, 1, Soon()).code, QDS_E_CONNECTION_LOST);
}

TEST(TlsChannel, ConnectFailsCleanlyWhenNothingListens) {
    TempDir dir;
    TestCertificates certs(dir.path());
    uint16_t port = 0;
    {
        LoopbackAcceptor closed;
        port = closed.Port();
    }
    std::unique_ptr<CQdsTlsChannel> client;
    QdsStatus s = CQdsTlsChannel::Connect(certs.Context("c"), "127.0.0.1", port, Soon(), client);
    EXPECT_EQ(s.code, QDS_E_CONNECT) << s.text;
    s = CQdsTlsChannel::Connect(certs.Context("d"), "no-such-host.invalid", 1, Soon(), client);
    EXPECT_TRUE(s.IsError());
}

}  // namespace
