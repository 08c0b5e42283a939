// One TCP connection inside mutual TLS, driven synchronously: name resolution and connecting run
// the channel's own I/O context, the TLS session runs over the non-blocking socket
// (CQdsTlsEngine), each until the operation ends or its deadline passes. A deadline that passes
// or an error closes the connection; the channel is then no longer usable.
// Used by one thread at a time.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/frame/CQdsByteStream.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "platform/net/tls/CQdsTlsEngine.h"

namespace platform::net {

class CQdsTlsChannel final : public CQdsByteStream {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    ~CQdsTlsChannel() override;
    CQdsTlsChannel(const CQdsTlsChannel&) = delete;
    CQdsTlsChannel& operator=(const CQdsTlsChannel&) = delete;

    // Resolves `host`, connects to `port` and completes the handshake as the TLS client.
    static QdsStatus Connect(std::shared_ptr<CQdsTlsContext> tls, const std::string& host,
                             uint16_t port, QdsDeadline deadline,
                             std::unique_ptr<CQdsTlsChannel>& out);
    // Completes the handshake as the TLS server on a socket accepted on `io`.
    static QdsStatus Accept(std::shared_ptr<CQdsTlsContext> tls,
                            std::unique_ptr<boost::asio::io_context> io, Socket socket,
                            QdsDeadline deadline, std::unique_ptr<CQdsTlsChannel>& out);

    QdsStatus ReadExact(void* buffer, std::size_t size, QdsDeadline deadline) override;
    QdsStatus WriteAll(std::string_view first, std::string_view second,
                       QdsDeadline deadline) override;

    // Sends the TLS close notice (waiting for the peer's at most until the deadline) and closes.
    void Shutdown(QdsDeadline deadline);
    void Close();
    bool IsOpen() const { return m_open; }

    // The client name in the peer's certificate, checked against the instance CA.
    const std::string& PeerName() const { return m_peerName; }
    // "address:port" of the other end.
    const std::string& PeerAddress() const { return m_peerAddress; }
    // Whether the handshake resumed an earlier session (CQdsTlsSessionCache.h).
    bool Resumed() const;

  private:
    // Takes `io` over; the socket is made on it.
    CQdsTlsChannel(std::shared_ptr<CQdsTlsContext> tls,
                   std::unique_ptr<boost::asio::io_context> io);

    // Runs one asynchronous operation to its end or its deadline; `cancel` stops operations
    // that closing the socket does not stop.
    template <typename Initiate>
    QdsStatus Await(Initiate&& initiate, QdsDeadline deadline, const char* what,
                    const std::function<void()>& cancel = {});
    // The endpoints of `host` (a literal address or a name looked up) on the channel's context.
    QdsStatus Resolve(const std::string& host, uint16_t port, QdsDeadline deadline,
                      std::vector<boost::asio::ip::tcp::endpoint>& endpoints);
    // Makes the TLS session on the connected socket and completes its handshake.
    QdsStatus Handshake(bool server, QdsDeadline deadline);
    // Closes the connection after a failed operation and passes its failure on.
    QdsStatus Failed(QdsStatus status);

    std::unique_ptr<boost::asio::io_context> m_io;
    std::shared_ptr<CQdsTlsContext> m_tls;
    Socket m_socket;
    std::unique_ptr<CQdsTlsEngine> m_engine;
    bool m_open = false;
    std::string m_peerName;
    std::string m_peerAddress;
    // As client: where the session's ticket is kept for the next connection; cleared when an
    // operation fails.
    std::string m_resumeTarget;
};

}  // namespace platform::net
