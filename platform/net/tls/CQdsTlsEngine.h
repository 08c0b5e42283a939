// The TLS side of one connection, driven over a non-blocking socket with deadlines. OpenSSL
// reads and writes records through memory buffers that this class moves to and from the socket
// in large pieces: the records of a large write leave in batches of up to kQdsTlsWriteBatch bytes
// per system call instead of one call per 16 KiB record, and a read takes whatever the socket
// holds, up to kQdsTlsReadBuffer bytes. What goes on the wire is plain TLS, record for record as
// OpenSSL makes it. Used by one thread at a time.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/QdsDeadline.h"
#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

// Encrypted bytes gathered before they are written to the socket.
constexpr std::size_t kQdsTlsWriteBatch = 256 * 1024;
// The most encrypted bytes taken from the socket at a time; the buffer grows to it only while
// the peer sends that much.
constexpr std::size_t kQdsTlsReadBuffer = 256 * 1024;

class CQdsTlsEngine {
  public:
    // A session of `ctx` over the connected socket `fd` (which the caller owns, keeps open while
    // the engine is used, and has made non-blocking). Throws std::bad_alloc when OpenSSL cannot
    // make the session.
    CQdsTlsEngine(SSL_CTX* ctx, int fd, bool server);
    ~CQdsTlsEngine();
    CQdsTlsEngine(const CQdsTlsEngine&) = delete;
    CQdsTlsEngine& operator=(const CQdsTlsEngine&) = delete;

    // Each operation ends when done, on a failure (the peer gone, a TLS or network error) or at
    // the deadline (QDS_E_TIMEOUT with timedOut set); `what` names it in the failure's text.
    // After a failure the engine is no longer usable.
    QdsStatus Handshake(QdsDeadline deadline, const char* what);
    QdsStatus ReadExact(void* buffer, std::size_t size, QdsDeadline deadline, const char* what);
    QdsStatus WriteAll(std::string_view first, std::string_view second, QdsDeadline deadline,
                       const char* what);
    // Sends the close notice and waits for the peer's until the deadline; failures are ignored.
    void Shutdown(QdsDeadline deadline);

    SSL* Native() const { return m_ssl; }

  private:
    friend struct QdsTlsEngineBio;

    // What an OpenSSL call that did not succeed asks for next.
    enum class Next { Read, Write, Done, Failed };
    Next AfterCall(int result, QdsStatus& status, const char* what);
    // Writes all gathered encrypted bytes.
    QdsStatus Flush(QdsDeadline deadline, const char* what);
    // Takes more encrypted bytes from the socket (waiting for them until the deadline).
    QdsStatus Fill(QdsDeadline deadline, const char* what);
    // Waits until the socket is ready for `events` (poll(2)).
    QdsStatus Wait(short events, QdsDeadline deadline, const char* what);
    QdsStatus Encrypt(std::string_view data, QdsDeadline deadline, const char* what);

    // What OpenSSL's reads and writes see (QdsTlsEngineBio).
    int BioRead(char* out, int size);
    int BioWrite(const char* data, int size);

    SSL* m_ssl = nullptr;
    int m_fd = -1;
    // Encrypted bytes waiting to be sent; the capacity is kept between writes.
    std::string m_out;
    // Encrypted bytes received and not yet taken by OpenSSL: [m_inStart, m_inEnd) of m_in.
    std::unique_ptr<char[]> m_in;
    std::size_t m_inSize = 0;
    std::size_t m_inStart = 0;
    std::size_t m_inEnd = 0;
    bool m_growInput = false;  // the last read filled the buffer
    // A short first part and the start of the second, sealed into one record.
    std::string m_joined;
};

}  // namespace platform::net
