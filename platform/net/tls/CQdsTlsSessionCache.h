// Resumption of TLS sessions for one context (CQdsTlsContext), so that a peer that connects again
// skips the certificate exchange and its signatures: the costly part of a handshake.
//
// As server, the context keeps the sessions it made in its own memory: the ticket a client gets
// is only the session's id, nothing sealed with a key of the server, and it is taken at its use
// (a resumed session gets a new ticket). As client, the cache keeps the tickets it got, by the
// address they came from, and hands each out once.
//
// A resumed session carries the peer's certificate as it was verified at the full handshake, so
// that every check of a verified certificate still applies to it (the revocation list, the name).
// What could have changed since is kept out: a session lasts at most kQdsTlsSessionSecs and never
// past the end of the peer's certificate or of the CA's; and every session is forgotten, in both
// roles, when the revocation list changes, so that a certificate revoked meanwhile goes through a
// full handshake and is refused there, with the alert that tells the peer why.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace platform::net {

// The longest life of a resumable session, in seconds.
constexpr long kQdsTlsSessionSecs = 600;

class CQdsTlsSessionCache {
  public:
    // Sets resumption up on `ctx` (which must outlive the cache); `caNotAfter` is when the
    // context's CA certificates end.
    CQdsTlsSessionCache(SSL_CTX* ctx, std::time_t caNotAfter);
    ~CQdsTlsSessionCache();
    CQdsTlsSessionCache(const CQdsTlsSessionCache&) = delete;
    CQdsTlsSessionCache& operator=(const CQdsTlsSessionCache&) = delete;

    // Before each handshake: forgets every session when the revocation list was read again
    // since the last call (`listReads`, CQdsRevocationList::Reads).
    void BeforeHandshake(std::uint64_t listReads);
    // As client: offers a ticket kept for `target` ("host:port") on `ssl`, if one is.
    void Offer(SSL* ssl, const std::string& target);
    // As client, after a session that went well: keeps its ticket for `target`.
    void Keep(SSL* ssl, const std::string& target);

  private:
    static int OnNewSession(SSL* ssl, SSL_SESSION* session);
    // Until when the session may be resumed: its own timeout, capped by kQdsTlsSessionSecs from
    // now and by the ends of the peer's and the CA's certificates; 0 without a peer certificate.
    std::time_t Ends(const SSL_SESSION* session) const;
    void ForgetClientTicketsLocked();

    SSL_CTX* m_ctx;
    std::time_t m_caNotAfter;
    std::mutex m_mutex;
    std::uint64_t m_listReads = 0;
    bool m_listSeen = false;
    std::map<std::string, std::deque<SSL_SESSION*>> m_tickets;
};

// When a certificate ends (its notAfter), as a time; 0 when it cannot be read.
std::time_t CertificateEnd(const X509* cert);

}  // namespace platform::net
