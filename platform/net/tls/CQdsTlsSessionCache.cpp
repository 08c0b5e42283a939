#include "platform/net/tls/CQdsTlsSessionCache.h"

#include <openssl/x509.h>

#include <algorithm>
#include <climits>

namespace platform::net {
namespace {

// Tickets kept for one address, and addresses kept: a client talks to few servers.
constexpr std::size_t kTicketsPerTarget = 4;
constexpr std::size_t kTargets = 64;
// Sessions a server keeps at once; the oldest go first.
constexpr long kServerSessions = 4096;

// The ex-data slot of an SSL_CTX that points to its cache.
int CacheIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

std::time_t CertificateEnd(const X509* cert) {
    const ASN1_TIME* end = cert != nullptr ? X509_get0_notAfter(cert) : nullptr;
    struct tm tm {};
    if (end == nullptr || ASN1_TIME_to_tm(end, &tm) != 1)
        return 0;
    return timegm(&tm);
}

CQdsTlsSessionCache::CQdsTlsSessionCache(SSL_CTX* ctx, std::time_t caNotAfter)
    : m_ctx(ctx), m_caNotAfter(caNotAfter) {
    SSL_CTX_set_ex_data(ctx, CacheIndex(), this);
    // The server checks that a session offered was made for this purpose; a resumption
    // without it would fail the handshake instead of falling back to a full one.
    static const unsigned char kContext[] = "upd-qds";
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(ctx, kServerSessions);
    SSL_CTX_set_timeout(ctx, kQdsTlsSessionSecs);
    SSL_CTX_sess_set_new_cb(ctx, &CQdsTlsSessionCache::OnNewSession);
    SSL_CTX_set_num_tickets(ctx, 1);
}

CQdsTlsSessionCache::~CQdsTlsSessionCache() {
    std::lock_guard lock(m_mutex);
    ForgetClientTicketsLocked();
}

std::time_t CQdsTlsSessionCache::Ends(const SSL_SESSION* session) const {
    X509* peer = SSL_SESSION_get0_peer(const_cast<SSL_SESSION*>(session));
    const std::time_t peerEnd = CertificateEnd(peer);
    if (peer == nullptr || peerEnd == 0 || m_caNotAfter == 0)
        return 0;
    const std::time_t started = static_cast<std::time_t>(SSL_SESSION_get_time(session));
    return std::min({started + static_cast<std::time_t>(SSL_SESSION_get_timeout(session)),
                     std::time(nullptr) + kQdsTlsSessionSecs, peerEnd, m_caNotAfter});
}

int CQdsTlsSessionCache::OnNewSession(SSL* ssl, SSL_SESSION* session) {
    SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
    auto* self = static_cast<CQdsTlsSessionCache*>(SSL_CTX_get_ex_data(ctx, CacheIndex()));
    if (self == nullptr)
        return 0;
    // Kept as server: its life ends with the certificates that were verified to make it.
    const std::time_t started = static_cast<std::time_t>(SSL_SESSION_get_time(session));
    const std::time_t ends = self->Ends(session);
    if (ends <= std::time(nullptr) || ends <= started)
        SSL_CTX_remove_session(ctx, session);
    else
        SSL_SESSION_set_timeout(session, static_cast<long>(ends - started));
    return 0;  // the context keeps its own reference
}

void CQdsTlsSessionCache::BeforeHandshake(std::uint64_t listReads) {
    std::lock_guard lock(m_mutex);
    if (m_listSeen && listReads == m_listReads)
        return;
    const bool changed = m_listSeen;
    m_listSeen = true;
    m_listReads = listReads;
    if (!changed)
        return;
    SSL_CTX_flush_sessions(m_ctx, LONG_MAX);  // every session the server kept
    ForgetClientTicketsLocked();
}

void CQdsTlsSessionCache::Offer(SSL* ssl, const std::string& target) {
    SSL_SESSION* ticket = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tickets.find(target);
        while (it != m_tickets.end() && !it->second.empty() && ticket == nullptr) {
            SSL_SESSION* next = it->second.back();
            it->second.pop_back();
            if (Ends(next) > std::time(nullptr))
                ticket = next;
            else
                SSL_SESSION_free(next);
        }
        if (it != m_tickets.end() && it->second.empty())
            m_tickets.erase(it);
    }
    if (ticket == nullptr)
        return;
    SSL_set_session(ssl, ticket);  // a ticket the server no longer knows: a full handshake
    SSL_SESSION_free(ticket);
}

void CQdsTlsSessionCache::Keep(SSL* ssl, const std::string& target) {
    SSL_SESSION* ticket = SSL_get1_session(ssl);
    if (ticket == nullptr)
        return;
    if (SSL_SESSION_is_resumable(ticket) != 1 || Ends(ticket) <= std::time(nullptr)) {
        SSL_SESSION_free(ticket);
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_tickets.size() >= kTargets && m_tickets.count(target) == 0)
        ForgetClientTicketsLocked();
    auto& kept = m_tickets[target];
    if (std::find(kept.begin(), kept.end(), ticket) != kept.end()) {
        SSL_SESSION_free(ticket);
        return;
    }
    if (kept.size() >= kTicketsPerTarget) {
        SSL_SESSION_free(kept.front());
        kept.pop_front();
    }
    kept.push_back(ticket);
}

void CQdsTlsSessionCache::ForgetClientTicketsLocked() {
    for (auto& [target, kept] : m_tickets)
        for (SSL_SESSION* ticket : kept) SSL_SESSION_free(ticket);
    m_tickets.clear();
}

}  // namespace platform::net
