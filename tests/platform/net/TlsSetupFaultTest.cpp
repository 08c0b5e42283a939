// A TLS session that cannot even be allocated: SSL_new is made to fail (this program's own
// definition stands in front of OpenSSL's), and both ends must answer with an error, never end
// the process with an exception.
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "tests/platform/net/LoopbackAcceptor.h"
#include "tests/platform/net/TestCertificates.h"
#include "tests/support/TempDir.h"

namespace {
std::atomic<bool> g_failSslNew{false};
}  // namespace

// Every SSL_new of this program comes here; while the flag is set it fails as OpenSSL's does
// when memory runs out (null, with the cause on the error queue), else it hands on to OpenSSL's.
extern "C" SSL* SSL_new(SSL_CTX* context) {
    if (g_failSslNew) {
        ERR_raise(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    using RealSslNew = SSL* (*)(SSL_CTX*);
    static const auto real = reinterpret_cast<RealSslNew>(::dlsym(RTLD_NEXT, "SSL_new"));
    return real(context);
}

namespace {

using namespace platform::net;

// Sets the failure for the life of the object.
class FailingSslNew {
  public:
    FailingSslNew() { g_failSslNew = true; }
    ~FailingSslNew() { g_failSslNew = false; }
    FailingSslNew(const FailingSslNew&) = delete;
    FailingSslNew& operator=(const FailingSslNew&) = delete;
};

TEST(TlsSetupFault, AcceptAnswersAnErrorWhenNoSessionCanBeMade) {
    testsupport::TempDir dir;
    nettest::TestCertificates certs(dir.path());
    auto tls = certs.Context("central");
    nettest::LoopbackAcceptor acceptor;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket client(io);
    client.connect({boost::asio::ip::make_address("127.0.0.1"), acceptor.Port()});

    std::unique_ptr<CQdsTlsChannel> channel;
    QdsStatus status;
    {
        FailingSslNew failing;
        status = acceptor.AcceptOne(tls, channel);
    }
    EXPECT_TRUE(status.IsError());
    EXPECT_EQ(status.code, QDS_E_RESOURCES);
    EXPECT_NE(status.text.find("127.0.0.1:"), std::string::npos) << status.text;
    EXPECT_EQ(channel, nullptr);
    // The accepted socket went with the failure: the client sees the connection end.
    char byte;
    boost::system::error_code ec;
    client.read_some(boost::asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST(TlsSetupFault, ConnectAnswersAnErrorWhenNoSessionCanBeMade) {
    testsupport::TempDir dir;
    nettest::TestCertificates certs(dir.path());
    auto tls = certs.Context("client-01");
    nettest::LoopbackAcceptor acceptor;
    std::unique_ptr<CQdsTlsChannel> channel;
    QdsStatus status;
    {
        FailingSslNew failing;
        status = CQdsTlsChannel::Connect(tls, "127.0.0.1", acceptor.Port(),
                                         QdsDeadline::In(std::chrono::seconds(5)), channel);
    }
    EXPECT_EQ(status.code, QDS_E_CONNECT);
    EXPECT_EQ(channel, nullptr);
}

TEST(TlsSetupFault, SessionsWorkAgainOnceAllocationSucceeds) {
    testsupport::TempDir dir;
    nettest::TestCertificates certs(dir.path());
    auto tls = certs.Context("client-01");
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls->Native().native_handle()));
    ASSERT_NE(ssl, nullptr) << "the stand-in hands on to OpenSSL";
    SSL_free(ssl);
}

}  // namespace
