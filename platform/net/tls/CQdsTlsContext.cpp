#include "platform/net/tls/CQdsTlsContext.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include <algorithm>

#include "platform/base/access/ReadAccessText.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsRevocationList.h"
#include "platform/net/tls/CQdsTlsSessionCache.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace platform::net {
namespace {

QdsStatus Fail(const std::filesystem::path& file, const boost::system::error_code& ec) {
    return QdsStatus::Error(QDS_E_CERTIFICATE,
                            file.string() + ": " + TakeOpenSslError(ec.message().c_str()));
}

// When the first of the trusted certificates ends; 0 when there is none.
std::time_t TrustEnd(SSL_CTX* ctx) {
    std::time_t end = 0;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        const X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (cert == nullptr)
            continue;
        const std::time_t certEnd = CertificateEnd(cert);
        if (certEnd == 0)
            return 0;
        end = end == 0 ? certEnd : std::min(end, certEnd);
    }
    return end;
}

// OpenSSL decodes a certificate's extensions on first use, under a lock of that certificate.
// Doing it here, while the context has one user, keeps the handshakes that later share the
// trusted certificates to reads.
void WarmTrustedCertificates(SSL_CTX* ctx) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_check_purpose(cert, -1, 0);
    if (X509* own = SSL_CTX_get0_certificate(ctx))
        X509_check_purpose(own, -1, 0);
}

}  // namespace

CQdsTlsContext::CQdsTlsContext()
    : m_context(std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls)) {}

CQdsTlsContext::~CQdsTlsContext() = default;

bool CQdsTlsContext::IsRevoked(X509* peer, std::string* why) const {
    return m_revoked != nullptr && m_revoked->IsRevoked(peer, why);
}

void CQdsTlsContext::BeforeHandshake() {
    m_sessions->BeforeHandshake(m_revoked->Reads());
}

QdsStatus CQdsTlsContext::Load(const std::filesystem::path& folder,
                               std::shared_ptr<CQdsTlsContext>& out) {
    try {
        return LoadOnce(folder, out);
    } catch (const std::exception& e) {  // OpenSSL could not make a context
        return QdsStatus::Error(QDS_E_CERTIFICATE,
                                "cannot set up TLS for " + folder.string() + ": " + e.what());
    }
}

QdsStatus CQdsTlsContext::LoadOnce(const std::filesystem::path& folder,
                                   std::shared_ptr<CQdsTlsContext>& out) {
    std::shared_ptr<CQdsTlsContext> tls(new CQdsTlsContext());
    tls->m_folder = folder;
    tls->m_revoked = std::make_unique<CQdsRevocationList>(folder);
    SSL_CTX* ctx = tls->m_context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // Sessions resume from the server's memory: a ticket is only the session's id.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_X509_STRICT);

    boost::system::error_code ec;
    const auto ca = folder / kQdsCaCertFile;
    const auto cert = folder / kQdsIdentityCertFile;
    const auto key = folder / kQdsIdentityKeyFile;
    for (const auto& file : {ca, cert, key}) {
        // A file this user may not open (its own mode, or a folder on the way that keeps the
        // user out, which makes it look missing) is told as such: the fix is another user or
        // other modes, not a new certificate.
        if (const auto why = platform::base::WhyFileCannotBeOpened(file))
            return QdsStatus::Error(QDS_E_CERTIFICATE, *why);
        std::error_code ec;
        const auto status = std::filesystem::status(file, ec);
        if (!std::filesystem::exists(status))
            return QdsStatus::Error(QDS_E_CERTIFICATE, file.string() + " is missing");
        if (!std::filesystem::is_regular_file(status))
            return QdsStatus::Error(QDS_E_CERTIFICATE, file.string() + " is not a file");
    }
    tls->m_context->load_verify_file(ca.string(), ec);
    if (ec)
        return Fail(ca, ec);
    tls->m_context->use_certificate_chain_file(cert.string(), ec);
    if (ec)
        return Fail(cert, ec);
    tls->m_context->use_private_key_file(key.string(), boost::asio::ssl::context::pem, ec);
    if (ec)
        return Fail(key, ec);
    if (SSL_CTX_check_private_key(ctx) != 1)
        return QdsStatus::Error(QDS_E_CERTIFICATE,
                                key.string() + " does not match " + cert.string());
    tls->m_context->set_verify_mode(
        boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert, ec);
    if (ec)
        return Fail(folder, ec);
    // A revoked certificate fails the handshake itself rather than a check after it, so that
    // the peer receives the "certificate revoked" alert and can say so, instead of finding the
    // connection closed. The context owns the callback, so `self` outlives it.
    CQdsTlsContext* self = tls.get();
    tls->m_context->set_verify_callback(
        [self](bool preverified, boost::asio::ssl::verify_context& verify) {
            X509_STORE_CTX* store = verify.native_handle();
            if (!preverified || X509_STORE_CTX_get_error_depth(store) != 0 ||
                !self->IsRevoked(X509_STORE_CTX_get_current_cert(store), nullptr))
                return preverified;
            X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REVOKED);
            return false;
        },
        ec);
    if (ec)
        return Fail(folder, ec);

    WarmTrustedCertificates(ctx);
    tls->m_sessions = std::make_unique<CQdsTlsSessionCache>(ctx, TrustEnd(ctx));

    tls->m_ownName = CertificateCommonName(SSL_CTX_get0_certificate(ctx));
    if (tls->m_ownName.empty())
        return QdsStatus::Error(QDS_E_CERTIFICATE, cert.string() + " names no valid peer name");
    out = std::move(tls);
    return QdsStatus::Success();
}

}  // namespace platform::net
