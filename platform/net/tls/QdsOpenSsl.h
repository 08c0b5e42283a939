// Owning handles for the OpenSSL objects the session layer creates, and the reason text of the
// thread's last OpenSSL error.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace platform::net {

struct QdsOpenSslFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};

using QdsPKey = std::unique_ptr<EVP_PKEY, QdsOpenSslFree>;
using QdsX509 = std::unique_ptr<X509, QdsOpenSslFree>;
using QdsBio = std::unique_ptr<BIO, QdsOpenSslFree>;
using QdsX509Ext = std::unique_ptr<X509_EXTENSION, QdsOpenSslFree>;

// The last error of this thread's OpenSSL queue (and clears the queue); `fallback` when empty.
std::string TakeOpenSslError(const char* fallback);

// The common name of a certificate's subject; empty when it has none or it is not a valid name.
std::string CertificateCommonName(X509* cert);

}  // namespace platform::net
