/*
 * Turns OpenSSL's error queue into one line of text, and a certificate's subject into a peer name
 * that passes IsValidQdsPeerName or is empty.
 */
#include "platform/net/tls/QdsOpenSsl.h"

#include <openssl/err.h>

#include "platform/net/tls/QdsPeerName.h"

namespace platform::net {

std::string TakeOpenSslError(const char* fallback) {
    unsigned long code = ERR_get_error();
    if (code == 0)
        return fallback;
    unsigned long next = 0;
    while ((next = ERR_get_error()) != 0) code = next;  // the last one is the closest cause
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string CertificateCommonName(X509* cert) {
    if (cert == nullptr)
        return {};
    X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    // A second common name would make the holder's name ambiguous.
    if (X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0)
        return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // A negative length means the conversion failed and left no buffer to free.
    if (length < 0)
        return {};
    // The explicit length keeps a zero byte inside the name, so the check below rejects "a\0b"
    // instead of seeing just "a".
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return IsValidQdsPeerName(name) ? name : std::string();
}

}  // namespace platform::net
