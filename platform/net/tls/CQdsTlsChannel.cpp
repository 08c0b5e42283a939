/*
 * Opens TCP connections and runs mutual TLS over them, as client or server, behind calls that
 * block until the work is done or a deadline passes. Connect goes through Resolve and Await, which
 * drive the channel's I/O context; from Handshake on, the engine works directly on the socket's
 * descriptor. Accept joins that path at Handshake with a socket already connected. The caller
 * receives a channel only after Handshake has checked the peer. Two members steer Close: m_open
 * says whether there is anything to close, m_resumeTarget whether the TLS session may be kept for
 * resuming.
 */
#include "platform/net/tls/CQdsTlsChannel.h"

#include <openssl/ssl.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/context.hpp>

#include <new>
#include <vector>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsSessionCache.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace platform::net {
namespace {

// These errors differ only in wording from other network errors: Await returns
// QDS_E_CONNECTION_LOST for both.
bool IsPeerGone(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::error::connection_aborted;
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string text =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return text + ":" + std::to_string(endpoint.port());
}

}  // namespace

// m_socket is made from *m_io, so m_io must stay declared before it: members are built in
// declaration order and destroyed in reverse.
CQdsTlsChannel::CQdsTlsChannel(std::shared_ptr<CQdsTlsContext> tls,
                               std::unique_ptr<asio::io_context> io)
    : m_io(std::move(io)), m_tls(std::move(tls)), m_socket(*m_io) {}

// Sends no TLS close notice; a caller that wants the peer to get one calls Shutdown first.
CQdsTlsChannel::~CQdsTlsChannel() {
    Close();
}

// The handler writes to `result` and `done` in this stack frame, so Await must not return before
// it has run. That is why the timeout path cancels and then runs the context without a deadline
// until no work is left.
template <typename Initiate>
QdsStatus CQdsTlsChannel::Await(Initiate&& initiate, QdsDeadline deadline, const char* what,
                                const std::function<void()>& cancel) {
    boost::system::error_code result;
    bool done = false;
    initiate([&](const boost::system::error_code& ec, auto&&...) {
        result = ec;
        done = true;
    });
    // A context that ran out of work stays stopped and would return from run_until at once;
    // connecting after a lookup depends on this restart.
    m_io->restart();
    m_io->run_until(deadline.at);
    if (!done) {
        // Let the cancelled operation finish before its buffers go away.
        boost::system::error_code ignored;
        m_socket.cancel(ignored);
        if (cancel)
            cancel();
        m_io->restart();
        m_io->run();
        m_resumeTarget.clear();
        Close();
        QdsStatus status = QdsStatus::Error(QDS_E_TIMEOUT, std::string("timed out while ") + what);
        status.timedOut = true;
        return status;
    }
    if (!result)
        return QdsStatus::Success();
    m_resumeTarget.clear();
    Close();
    if (IsPeerGone(result))
        return QdsStatus::Error(QDS_E_CONNECTION_LOST,
                                std::string("the peer closed the connection while ") + what);
    return QdsStatus::Error(QDS_E_CONNECTION_LOST,
                            std::string("network error while ") + what + ": " + result.message());
}

// The target is cleared before Close, which would otherwise keep the session of a failed
// connection for resuming.
QdsStatus CQdsTlsChannel::Failed(QdsStatus status) {
    m_resumeTarget.clear();
    Close();
    return status;
}

QdsStatus CQdsTlsChannel::Resolve(const std::string& host, uint16_t port, QdsDeadline deadline,
                                  std::vector<tcp::endpoint>& endpoints) {
    // A literal address is its own endpoint: the resolver would start a thread of its own for
    // each connection only to hand the same address back.
    boost::system::error_code ec;
    const auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints.assign(1, tcp::endpoint(literal, port));
        return QdsStatus::Success();
    }
    tcp::resolver resolver(*m_io);
    QdsStatus status = Await(
        [&](auto handler) {
            resolver.async_resolve(host, std::to_string(port),
                                   [&, handler](const boost::system::error_code& error,
                                                tcp::resolver::results_type results) mutable {
                                       endpoints.assign(results.begin(), results.end());
                                       handler(error);
                                   });
        },
        deadline, "resolving the host name", [&] { resolver.cancel(); });
    if (status.IsError()) {
        // A timeout keeps QDS_E_TIMEOUT, so callers can tell a slow lookup from a failed one.
        if (!status.timedOut)
            status.code = QDS_E_CONNECT;
        status.text = host + ": " + status.text;
    }
    return status;
}

QdsStatus CQdsTlsChannel::Connect(std::shared_ptr<CQdsTlsContext> tls, const std::string& host,
                                  uint16_t port, QdsDeadline deadline,
                                  std::unique_ptr<CQdsTlsChannel>& out) {
    std::unique_ptr<CQdsTlsChannel> channel;
    try {  // an I/O context needs a descriptor of its own, which may be out
        channel.reset(new CQdsTlsChannel(std::move(tls), std::make_unique<asio::io_context>()));
    } catch (const std::exception& e) {
        return QdsStatus::Error(QDS_E_CONNECT,
                                std::string("cannot set up a connection: ") + e.what());
    }
    std::vector<tcp::endpoint> endpoints;
    QdsStatus status = channel->Resolve(host, port, deadline, endpoints);
    if (status.IsError())
        return status;
    // The endpoints are tried in turn until one connects, all of them within the one deadline.
    status = channel->Await(
        [&](auto handler) {
            asio::async_connect(channel->m_socket, endpoints,
                                [handler](const boost::system::error_code& ec,
                                          const tcp::endpoint&) mutable { handler(ec); });
        },
        deadline, "connecting");
    if (status.IsError()) {
        if (!status.timedOut)
            status.code = QDS_E_CONNECT;
        status.text = host + ":" + std::to_string(port) + ": " + status.text;
        return status;
    }
    boost::system::error_code ec;
    channel->m_peerAddress = EndpointText(channel->m_socket.remote_endpoint(ec));
    // Set before Handshake, because Close does nothing while m_open is false and a failed
    // handshake must close the socket.
    channel->m_open = true;
    // The key is the host as the caller wrote it, so a name and its literal address keep separate
    // sessions.
    channel->m_resumeTarget = host + ":" + std::to_string(port);
    status = channel->Handshake(false, deadline);
    if (status.IsError()) {
        if (status.code == QDS_E_RESOURCES)
            status.code = QDS_E_CONNECT;
        return status;
    }
    out = std::move(channel);
    return QdsStatus::Success();
}

QdsStatus CQdsTlsChannel::Accept(std::shared_ptr<CQdsTlsContext> tls,
                                 std::unique_ptr<asio::io_context> io, Socket socket,
                                 QdsDeadline deadline, std::unique_ptr<CQdsTlsChannel>& out) {
    boost::system::error_code ec;
    const std::string peer = EndpointText(socket.remote_endpoint(ec));
    std::unique_ptr<CQdsTlsChannel> channel(new (std::nothrow)
                                                CQdsTlsChannel(std::move(tls), std::move(io)));
    if (!channel) {
        socket.close(ec);
        return QdsStatus::Error(QDS_E_RESOURCES, peer + ": cannot set up the TLS session");
    }
    channel->m_socket = std::move(socket);
    channel->m_peerAddress = peer;
    // m_resumeTarget stays empty on this side, so Close never hands a server's session to the
    // cache.
    channel->m_open = true;
    QdsStatus status = channel->Handshake(true, deadline);
    if (status.IsError()) {
        status.text = channel->m_peerAddress + ": " + status.text;
        return status;
    }
    out = std::move(channel);
    return QdsStatus::Success();
}

QdsStatus CQdsTlsChannel::Handshake(bool server, QdsDeadline deadline) {
    boost::system::error_code ec;
    // Only the result of the second call is checked. Non-blocking mode is essential: the engine
    // polls with the deadline only after send or recv reports EAGAIN, and a blocking socket would
    // wait past it.
    m_socket.set_option(tcp::no_delay(true), ec);
    m_socket.non_blocking(true, ec);
    if (ec)
        return Failed(
            QdsStatus::Error(QDS_E_CONNECTION_LOST,
                             "network error while completing the TLS handshake: " + ec.message()));
    // Comes before Offer, so that sessions from before a change of the revocation list are dropped
    // rather than offered.
    m_tls->BeforeHandshake();
    try {
        // The engine borrows the descriptor and does not close it; m_socket remains its owner.
        m_engine = std::make_unique<CQdsTlsEngine>(m_tls->Native().native_handle(),
                                                   m_socket.native_handle(), server);
    } catch (const std::bad_alloc&) {
        return Failed(QdsStatus::Error(QDS_E_RESOURCES, "cannot set up the TLS session: " +
                                                            TakeOpenSslError("out of memory")));
    }
    if (!server)
        m_tls->Sessions().Offer(m_engine->Native(), m_resumeTarget);
    QdsStatus status = m_engine->Handshake(deadline, "completing the TLS handshake");
    if (status.IsError()) {
        // A connection lost at this stage counts as a TLS failure, while a timeout keeps its own
        // code.
        if (status.code == QDS_E_CONNECTION_LOST)
            status.code = QDS_E_TLS;
        // Refused during the handshake (CQdsTlsContext), the peer told by an alert.
        if (SSL_get_verify_result(m_engine->Native()) == X509_V_ERR_CERT_REVOKED)
            status.text = "the peer's certificate is refused: it was revoked";
        return Failed(status);
    }
    SSL* ssl = m_engine->Native();
    X509* peer = SSL_get0_peer_certificate(ssl);
    // The null test is needed as well: OpenSSL also reports X509_V_OK when the peer presented no
    // certificate. The pointer is borrowed from the session and must not be freed.
    if (peer == nullptr || SSL_get_verify_result(ssl) != X509_V_OK) {
        m_resumeTarget.clear();
        Close();
        return QdsStatus::Error(QDS_E_TLS, "the peer presented no certificate of the instance CA");
    }
    // Checked at every handshake: a certificate revoked while the server runs is refused from
    // the next connection on.
    if (std::string why; m_tls->IsRevoked(peer, &why)) {
        // A resumed TLS 1.3 session sends no certificate, so the context's verify callback does
        // not run for it; this check covers that case.
        m_resumeTarget.clear();
        Close();
        return QdsStatus::Error(QDS_E_TLS, "the peer's certificate is refused: " + why);
    }
    // Filled only after the checks above, so a non-empty name also tells Close that the peer was
    // accepted.
    m_peerName = CertificateCommonName(peer);
    if (m_peerName.empty()) {
        m_resumeTarget.clear();
        Close();
        return QdsStatus::Error(QDS_E_TLS, "the peer's certificate names no valid client");
    }
    return QdsStatus::Success();
}

QdsStatus CQdsTlsChannel::ReadExact(void* buffer, std::size_t size, QdsDeadline deadline) {
    if (!m_open)
        return QdsStatus::Error(QDS_E_NOT_CONNECTED, "the connection is closed");
    QdsStatus status = m_engine->ReadExact(buffer, size, deadline, "receiving");
    // A failure, even a timeout, ends the connection: the status does not say how many bytes had
    // arrived, so the stream could not be picked up again.
    return status.IsSuccess() ? status : Failed(std::move(status));
}

QdsStatus CQdsTlsChannel::WriteAll(std::string_view first, std::string_view second,
                                   QdsDeadline deadline) {
    if (!m_open)
        return QdsStatus::Error(QDS_E_NOT_CONNECTED, "the connection is closed");
    // The engine joins the start of `second` to a short `first`. With a 16-byte header and a
    // 100,000-byte payload, 16,368 payload bytes fill the joined buffer to 16,384, and the other
    // 83,632 follow from `second` itself.
    QdsStatus status = m_engine->WriteAll(first, second, deadline, "sending");
    return status.IsSuccess() ? status : Failed(std::move(status));
}

void CQdsTlsChannel::Shutdown(QdsDeadline deadline) {
    if (!m_open)
        return;
    // The outcome is not reported, and Close follows either way; a client's session is still kept,
    // since m_resumeTarget is left set.
    if (m_engine)
        m_engine->Shutdown(deadline);
    Close();
}

// Still answers after Close, which leaves m_engine in place.
bool CQdsTlsChannel::Resumed() const {
    return m_engine != nullptr && SSL_session_reused(m_engine->Native()) == 1;
}

// May be called repeatedly; later calls return at once. The session is handed over here rather
// than after the handshake because TLS 1.3 tickets arrive later, while the client reads.
void CQdsTlsChannel::Close() {
    if (!m_open)
        return;
    m_open = false;
    // A client session that went well leaves its ticket for the next connection.
    if (!m_resumeTarget.empty() && m_engine && !m_peerName.empty())
        m_tls->Sessions().Keep(m_engine->Native(), m_resumeTarget);
    m_resumeTarget.clear();
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

}  // namespace platform::net
