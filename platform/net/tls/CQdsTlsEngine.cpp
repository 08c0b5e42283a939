#include "platform/net/tls/CQdsTlsEngine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace platform::net {
namespace {

// The most plain bytes of one TLS record.
constexpr std::size_t kRecordPlain = 16 * 1024;
// The read buffer's first size: a record and its overhead, enough for a conversation of messages.
constexpr std::size_t kFirstReadBuffer = 32 * 1024;

QdsStatus PeerGone(const char* what) {
    return QdsStatus::Error(QDS_E_CONNECTION_LOST,
                            std::string("the peer closed the connection while ") + what);
}

QdsStatus NetworkError(int error, const char* what) {
    if (error == ECONNRESET || error == EPIPE || error == ECONNABORTED)
        return PeerGone(what);
    return QdsStatus::Error(QDS_E_CONNECTION_LOST, std::string("network error while ") + what +
                                                       ": " + std::strerror(error));
}

}  // namespace

// OpenSSL's reads and writes of records land in the engine's buffers; a read finding them empty
// asks OpenSSL to try again once the engine has taken more from the socket.
struct QdsTlsEngineBio {
    static CQdsTlsEngine* Engine(BIO* bio) {
        return static_cast<CQdsTlsEngine*>(BIO_get_data(bio));
    }
    static int Write(BIO* bio, const char* data, int size) {
        BIO_clear_retry_flags(bio);
        return Engine(bio)->BioWrite(data, size);
    }
    static int Read(BIO* bio, char* out, int size) {
        BIO_clear_retry_flags(bio);
        const int n = Engine(bio)->BioRead(out, size);
        if (n > 0 || size <= 0)
            return n;
        BIO_set_retry_read(bio);
        return -1;
    }
    static long Control(BIO* bio, int command, long, void*) {
        switch (command) {
            case BIO_CTRL_FLUSH:  // the engine writes what is gathered when the call returns
                return 1;
            case BIO_CTRL_PENDING: {
                const CQdsTlsEngine* engine = Engine(bio);
                return static_cast<long>(engine->m_inEnd - engine->m_inStart);
            }
            case BIO_CTRL_WPENDING:
                return static_cast<long>(Engine(bio)->m_out.size());
            default:
                return 0;
        }
    }
    static int Create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }
    // Made once for the process and never changed; OpenSSL keeps a pointer in every BIO.
    static const BIO_METHOD* Method() {
        static BIO_METHOD* const method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "upd-tls");
            if (m != nullptr) {
                BIO_meth_set_write(m, Write);
                BIO_meth_set_read(m, Read);
                BIO_meth_set_ctrl(m, Control);
                BIO_meth_set_create(m, Create);
            }
            return m;
        }();
        return method;
    }
};

CQdsTlsEngine::CQdsTlsEngine(SSL_CTX* ctx, int fd, bool server) : m_fd(fd) {
    const BIO_METHOD* method = QdsTlsEngineBio::Method();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    m_ssl = bio != nullptr ? SSL_new(ctx) : nullptr;
    if (m_ssl == nullptr) {
        BIO_free(bio);
        ERR_clear_error();
        throw std::bad_alloc();
    }
    BIO_set_data(bio, this);
    SSL_set_bio(m_ssl, bio, bio);
    // Buffers stay with the session: fresh memory for every record costs more than it saves.
    SSL_set_mode(m_ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(m_ssl, 1);
    if (server)
        SSL_set_accept_state(m_ssl);
    else
        SSL_set_connect_state(m_ssl);
}

CQdsTlsEngine::~CQdsTlsEngine() {
    SSL_free(m_ssl);  // and the BIO with it
}

int CQdsTlsEngine::BioWrite(const char* data, int size) {
    if (size <= 0)
        return 0;
    try {
        m_out.append(data, static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return -1;  // OpenSSL reports the write as failed
    }
    return size;
}

int CQdsTlsEngine::BioRead(char* out, int size) {
    const std::size_t n = std::min(m_inEnd - m_inStart, static_cast<std::size_t>(size));
    if (n == 0)
        return 0;
    std::memcpy(out, m_in.get() + m_inStart, n);
    m_inStart += n;
    return static_cast<int>(n);
}

CQdsTlsEngine::Next CQdsTlsEngine::AfterCall(int result, QdsStatus& status, const char* what) {
    switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return Next::Read;
        case SSL_ERROR_WANT_WRITE:
            return Next::Write;
        case SSL_ERROR_ZERO_RETURN:
            status = PeerGone(what);
            return Next::Failed;
        default:
            status = QdsStatus::Error(QDS_E_TLS, std::string("TLS failure while ") + what + ": " +
                                                     TakeOpenSslError("unknown TLS error"));
            return Next::Failed;
    }
}

QdsStatus CQdsTlsEngine::Wait(short events, QdsDeadline deadline, const char* what) {
    for (;;) {
        const auto left = deadline.at - QdsClock::now();
        if (left <= QdsClock::duration::zero()) {
            QdsStatus status =
                QdsStatus::Error(QDS_E_TIMEOUT, std::string("timed out while ") + what);
            status.timedOut = true;
            return status;
        }
        // Rounded up, so that the wait never ends just before the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd entry{m_fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
        if (n > 0)
            return QdsStatus::Success();  // an error or hang-up shows in the next send or recv
        if (n < 0 && errno != EINTR)
            return NetworkError(errno, what);
    }
}

QdsStatus CQdsTlsEngine::Flush(QdsDeadline deadline, const char* what) {
    std::size_t sent = 0;
    while (sent < m_out.size()) {
        // send(2), not write(2): a peer gone must not raise SIGPIPE.
        const ssize_t n = ::send(m_fd, m_out.data() + sent, m_out.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return NetworkError(errno, what);
        QdsStatus status = Wait(POLLOUT, deadline, what);
        if (status.IsError())
            return status;
    }
    m_out.clear();
    return QdsStatus::Success();
}

QdsStatus CQdsTlsEngine::Fill(QdsDeadline deadline, const char* what) {
    if (m_inStart == m_inEnd) {
        m_inStart = m_inEnd = 0;
        // Larger while the peer keeps filling it, up to kQdsTlsReadBuffer; made while empty, so
        // nothing is copied.
        if (!m_in || m_growInput) {
            const std::size_t size =
                m_in ? std::min(2 * m_inSize, kQdsTlsReadBuffer) : kFirstReadBuffer;
            std::unique_ptr<char[]> next(new (std::nothrow) char[size]);
            if (!next && !m_in)
                return QdsStatus::Error(QDS_E_RESOURCES, std::string("no memory while ") + what);
            if (next) {
                m_in = std::move(next);
                m_inSize = size;
            }
            m_growInput = false;
        }
    } else if (m_inEnd == m_inSize) {  // OpenSSL asks for more than is left at the end
        std::memmove(m_in.get(), m_in.get() + m_inStart, m_inEnd - m_inStart);
        m_inEnd -= m_inStart;
        m_inStart = 0;
    }
    if (m_inEnd == m_inSize)  // OpenSSL takes all it is given: cannot happen
        return QdsStatus::Error(
            QDS_E_TLS, std::string("TLS failure while ") + what + ": the read buffer is full");
    for (;;) {
        const std::size_t room = m_inSize - m_inEnd;
        const ssize_t n = ::recv(m_fd, m_in.get() + m_inEnd, room, 0);
        if (n > 0) {
            m_inEnd += static_cast<std::size_t>(n);
            m_growInput = static_cast<std::size_t>(n) == room && m_inSize < kQdsTlsReadBuffer;
            return QdsStatus::Success();
        }
        if (n == 0)
            return PeerGone(what);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return NetworkError(errno, what);
        QdsStatus status = Wait(POLLIN, deadline, what);
        if (status.IsError())
            return status;
    }
}

QdsStatus CQdsTlsEngine::Handshake(QdsDeadline deadline, const char* what) {
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        if (result == 1)
            return Flush(deadline, what);
        QdsStatus status;
        const Next next = AfterCall(result, status, what);
        if (next == Next::Failed) {
            Flush(deadline, what);  // the alert telling the peer why, when there is one
            return status;
        }
        status = Flush(deadline, what);
        if (status.IsSuccess() && next == Next::Read)
            status = Fill(deadline, what);
        if (status.IsError())
            return status;
    }
}

QdsStatus CQdsTlsEngine::ReadExact(void* buffer, std::size_t size, QdsDeadline deadline,
                                   const char* what) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(m_ssl, at, size, &got);
        if (result == 1) {
            at += got;
            size -= got;
            continue;
        }
        QdsStatus status;
        const Next next = AfterCall(result, status, what);
        if (next == Next::Failed)
            return status;
        status = Flush(deadline, what);  // what reading made OpenSSL answer (a key update)
        if (status.IsSuccess() && next == Next::Read)
            status = Fill(deadline, what);
        if (status.IsError())
            return status;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsTlsEngine::Encrypt(std::string_view data, QdsDeadline deadline, const char* what) {
    while (!data.empty()) {
        // A batch at a time, so that the encrypted bytes are sent while still in the cache.
        const std::size_t n = std::min(data.size(), kQdsTlsWriteBatch);
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(m_ssl, data.data(), n, &written);
        QdsStatus status;
        if (result == 1) {
            data.remove_prefix(written);
            if (m_out.size() >= kQdsTlsWriteBatch)
                status = Flush(deadline, what);
        } else {
            const Next next = AfterCall(result, status, what);
            if (next == Next::Failed)
                return status;
            status = Flush(deadline, what);
            if (status.IsSuccess() && next == Next::Read)
                status = Fill(deadline, what);
        }
        if (status.IsError())
            return status;
    }
    return QdsStatus::Success();
}

QdsStatus CQdsTlsEngine::WriteAll(std::string_view first, std::string_view second,
                                  QdsDeadline deadline, const char* what) {
    QdsStatus status;
    if (!first.empty() && first.size() < kRecordPlain && !second.empty()) {
        // A frame header alone would cost a record of its own: it shares one with the payload.
        const std::size_t take = std::min(second.size(), kRecordPlain - first.size());
        m_joined.assign(first);
        m_joined.append(second.substr(0, take));
        status = Encrypt(m_joined, deadline, what);
        second.remove_prefix(take);
    } else {
        status = Encrypt(first, deadline, what);
    }
    if (status.IsSuccess())
        status = Encrypt(second, deadline, what);
    if (status.IsSuccess())
        status = Flush(deadline, what);
    return status;
}

void CQdsTlsEngine::Shutdown(QdsDeadline deadline) {
    const char* what = "closing the TLS session";
    ERR_clear_error();
    int result = SSL_shutdown(m_ssl);
    if (Flush(deadline, what).IsError() || result != 0) {
        ERR_clear_error();
        return;
    }
    // Our notice is out; the peer's is awaited until the deadline.
    for (;;) {
        ERR_clear_error();
        result = SSL_shutdown(m_ssl);
        if (result == 1 || SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ ||
            Fill(deadline, what).IsError())
            break;
    }
    ERR_clear_error();
}

}  // namespace platform::net
