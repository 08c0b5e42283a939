// A listening socket on 127.0.0.1 with a free port, accepting TLS channels one at a time.
#pragma once

#include <boost/asio.hpp>

#include <memory>

#include "platform/net/tls/CQdsTlsChannel.h"

namespace nettest {

class LoopbackAcceptor {
  public:
    LoopbackAcceptor()
        : m_acceptor(
              m_io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    }

    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

    // Blocks until a connection arrives, then completes the handshake before the deadline.
    platform::net::QdsStatus AcceptOne(
        std::shared_ptr<platform::net::CQdsTlsContext> tls,
        std::unique_ptr<platform::net::CQdsTlsChannel>& out,
        std::chrono::milliseconds handshakeLimit = std::chrono::seconds(10)) {
        auto io = std::make_unique<boost::asio::io_context>();
        boost::asio::ip::tcp::socket socket = m_acceptor.accept(*io);
        return platform::net::CQdsTlsChannel::Accept(
            std::move(tls), std::move(io), std::move(socket),
            platform::net::QdsDeadline::In(handshakeLimit), out);
    }

  private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
};

}  // namespace nettest
