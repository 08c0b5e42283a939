// Mutual TLS on loopback between in-process endpoints, and against the openssl tool.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <openssl/pem.h>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsRevocationList.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "platform/net/tls/QdsCertificateFiles.h"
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

// A plain OpenSSL peer (Python's ssl module) with mutual TLS 1.3: several megabytes written in
// batches of records per system call, and read back in large pieces, arrive unchanged both ways.
TEST(TlsChannel, LargeTransfersInteroperateWithAPlainOpensslPeer) {
    TempDir dir;
    TestCertificates certs(dir.path());
    const auto serverFolder = certs.Issue("central");
    auto clientTls = certs.Context("client-01");
    constexpr std::size_t kBytes = 3 * 1024 * 1024 + 77;
    const auto portFile = dir.path() / "port";
    const std::string script = R"(
import socket, ssl, sys
folder, port_file, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_3
context.verify_mode = ssl.CERT_REQUIRED
context.load_verify_locations(folder + "/ca.crt")
context.load_cert_chain(folder + "/identity.crt", folder + "/identity.key")
listener = socket.create_server(("127.0.0.1", 0))
open(port_file + ".tmp", "w").write(str(listener.getsockname()[1]))
import os; os.rename(port_file + ".tmp", port_file)
listener.settimeout(20)
conn, _ = listener.accept()
tls = context.wrap_socket(conn, server_side=True)
data = bytearray()
while len(data) < size:
    chunk = tls.recv(size - len(data))
    if not chunk:
        break
    data += chunk
tls.sendall(bytes(data))
subject = dict(x[0] for x in tls.getpeercert()["subject"])
print(subject["commonName"], len(data))
tls.unwrap()
)";
    auto peer = std::async(std::launch::async, [&] {
        return testsupport::RunCommand({"python3", "-c", script, serverFolder.string(),
                                        portFile.string(), std::to_string(kBytes)});
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(portFile); }));
    const auto port = static_cast<uint16_t>(std::stoi(testsupport::ReadFile(portFile)));
    std::unique_ptr<CQdsTlsChannel> client;
    QdsStatus s = CQdsTlsChannel::Connect(clientTls, "127.0.0.1", port, Soon(), client);
    ASSERT_TRUE(s.IsSuccess()) << s.text;
    EXPECT_EQ(client->PeerName(), "central");
    std::string payload(kBytes - 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string header(20, 'h');
    s = client->WriteAll(header, payload, Soon());
    ASSERT_TRUE(s.IsSuccess()) << s.text;
    std::string back(kBytes, '\0');
    s = client->ReadExact(back.data(), back.size(), Soon());
    ASSERT_TRUE(s.IsSuccess()) << s.text;
    EXPECT_TRUE(back == header + payload);
    client->Shutdown(Soon());
    const auto result = peer.get();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "client-01 " + std::to_string(kBytes) + "\n");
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

// A client that connects again resumes its session: both ends still know the other by its
// certificate's name. Once the server's revocation list changes, no session resumes: a client
// revoked meanwhile goes through a full handshake and is refused there, with the alert.
TEST(TlsChannel, AReturningClientResumesUntilTheRevocationListChanges) {
    TempDir dir;
    TestCertificates certs(dir.path());
    auto hostTls = certs.Context("central");
    const auto clientFolder = certs.Issue("client-01");
    std::shared_ptr<CQdsTlsContext> clientTls;
    ASSERT_TRUE(CQdsTlsContext::Load(clientFolder, clientTls).IsSuccess());
    LoopbackAcceptor acceptor;
    struct Seen {
        std::string text;  // the peer's name, or why the handshake failed
        bool resumed = false;
    };
    // One exchange a connection: a byte each way, which also brings the client its ticket.
    auto serveOne = [&] {
        return std::async(std::launch::async, [&] {
            std::unique_ptr<CQdsTlsChannel> channel;
            QdsStatus s = acceptor.AcceptOne(hostTls, channel);
            if (s.IsError())
                return Seen{s.text, false};
            char c = 0;
            s = channel->ReadExact(&c, 1, Soon());
            if (s.IsSuccess())
                s = channel->WriteAll("!", {}, Soon());
            Seen seen{s.IsError() ? s.text : channel->PeerName(), channel->Resumed()};
            channel->Shutdown(Soon());
            return seen;
        });
    };
    auto connectOnce = [&](Seen& client) {
        std::unique_ptr<CQdsTlsChannel> channel;
        QdsStatus s =
            CQdsTlsChannel::Connect(clientTls, "127.0.0.1", acceptor.Port(), Soon(), channel);
        char c = 0;
        if (s.IsSuccess())
            s = channel->WriteAll("?", {}, Soon());
        if (s.IsSuccess())
            s = channel->ReadExact(&c, 1, Soon());
        client = Seen{s.IsError() ? s.text : channel->PeerName(), channel && channel->Resumed()};
        if (channel)
            channel->Shutdown(Soon());
    };
    // Rows: connection, whether each end resumed, the names they learnt.
    for (int i = 0; i < 3; ++i) {
        auto server = serveOne();
        Seen client;
        connectOnce(client);
        const Seen host = server.get();
        EXPECT_EQ(client.text, "central") << i;
        EXPECT_EQ(host.text, "client-01") << i;
        EXPECT_EQ(client.resumed, i > 0) << i;
        EXPECT_EQ(host.resumed, i > 0) << i;
    }

    // The server's list revokes the client's certificate.
    X509* cert = nullptr;
    if (FILE* f = std::fopen((clientFolder / kQdsIdentityCertFile).c_str(), "r")) {
        cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    ASSERT_NE(cert, nullptr);
    std::size_t count = 0;
    QdsStatus revoked =
        CQdsRevocationList::RevokeName(hostTls->Folder(), "client-01", cert, "", &count);
    X509_free(cert);
    ASSERT_TRUE(revoked.IsSuccess()) << revoked.text;
    ASSERT_EQ(count, 1u);
    auto server = serveOne();
    Seen client;
    connectOnce(client);
    const Seen host = server.get();
    EXPECT_NE(host.text.find("revoked"), std::string::npos) << host.text;
    EXPECT_NE(client.text.find("certificate revoked"), std::string::npos) << client.text;
    EXPECT_FALSE(client.resumed);
}

}  // namespace
