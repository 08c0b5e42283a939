/*
 * Creates, loads and uses the key pair that signs peer certificates. Create writes the CA's files,
 * Load turns them into an object, and IssueIdentity and Revoke then work on that object's folder.
 * Both the self-signed CA certificate and the issued ones come from MakeCertificate. Issuing
 * writes the new files first, then records the certificate in the register, and then revokes the
 * name's earlier ones through CQdsRevocationList.
 */
#include "platform/net/tls/CQdsCertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <system_error>

#include "platform/base/FolderModes.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsRevocationList.h"
#include "platform/net/tls/QdsCertificateFiles.h"
#include "platform/net/tls/QdsPeerName.h"
#include "platform/net/tls/QdsPemFiles.h"

namespace platform::net {
namespace {

// For failed OpenSSL calls, whose cause TakeOpenSslError supplies; folder and argument errors
// build their own text.
QdsStatus Fail(const std::string& what) {
    return QdsStatus::Error(QDS_E_CERTIFICATE, TakeOpenSslError(what.c_str()));
}

QdsPKey NewKey() {
    return QdsPKey(EVP_EC_gen("P-256"));
}

// Sixteen random bytes make at most 32 hex digits, well within the 64 that the revocation lists
// accept for a serial.
bool SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // With the top bit clear the number also fits 16 bytes in DER, which would otherwise need a
    // leading zero byte.
    bytes[0] &= 0x7F;  // a positive serial
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (bn == nullptr)
        return false;
    const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

// The context gives OpenSSL the certificates from which it works out key identifiers: "hash" is
// taken from the subject's public key, "keyid" from the issuer's subject key identifier. The
// public key must therefore be set before this is called. X509_add_ext stores a copy, so ext still
// frees its own.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    QdsX509Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `subjectKey` named `name`, issued by `issuer` (null: self-signed) and signed
// with `signingKey`.
QdsX509 MakeCertificate(const std::string& name, EVP_PKEY* subjectKey, X509* issuer,
                        EVP_PKEY* signingKey, bool isCa, int validDays) {
    QdsX509 cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()))
        return nullptr;
    X509_NAME* subject = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                                   0) != 1)
        return nullptr;
    // A self-signed certificate is its own issuer, which works because its subject name has been
    // filled in above.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // The start lies 3600 seconds back, so a peer whose clock is up to an hour slow accepts a new
    // certificate at once. The end counts from now: 825 days are 71,280,000 seconds.
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * validDays) == nullptr ||
        X509_set_pubkey(cert.get(), subjectKey) != 1)
        return nullptr;
    // With pathlen:0 the CA can sign peer certificates but no further CA below it. Peer
    // certificates carry both serverAuth and clientAuth, as the same identity serves at either end
    // of a session. The chain stops at the first extension that fails.
    const bool extended =
        isCa
            ? AddExtension(cert.get(), signer, NID_basic_constraints,
                           "critical,CA:TRUE,pathlen:0") &&
                  AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
            : AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                  AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                  AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth,clientAuth") &&
                  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
                  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's size, so zero or less is a failure.
    if (!extended || X509_sign(cert.get(), signingKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

QdsStatus MakeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // A folder that exists is taken as it is; its mode isn't changed.
    if (std::filesystem::is_directory(folder, ec))
        return QdsStatus::Success();
    // Every folder made on the way holds keys or leads to them: the owner's alone.
    ec = platform::base::CreateFolderWithExactMode(folder, 0700);
    if (ec)
        return QdsStatus::Error(QDS_E_CERTIFICATE,
                                "cannot create " + folder.string() + ": " + ec.message());
    return QdsStatus::Success();
}

}  // namespace

CQdsCertificateAuthority::~CQdsCertificateAuthority() = default;

QdsStatus CQdsCertificateAuthority::Create(const std::filesystem::path& folder,
                                           const std::string& caName, int validDays) {
    // 64 is also the upper bound X.509 sets for a common name.
    if (caName.empty() || caName.size() > 64)
        return QdsStatus::Error(QDS_E_ARGUMENT, "a CA name has 1 to 64 characters");
    QdsStatus status = MakeFolder(folder);
    if (status.IsError())
        return status;
    std::error_code ec;
    // Either file alone is enough to refuse, and this is settled before a key is made. A new key
    // beside an old certificate would give a pair that Load rejects.
    for (const char* file : {kQdsCaKeyFile, kQdsCaCertFile})
        if (std::filesystem::exists(folder / file, ec))
            return QdsStatus::Error(QDS_E_CERTIFICATE,
                                    (folder / file).string() + " exists already");
    QdsPKey key = NewKey();
    if (!key)
        return Fail("cannot make the CA key");
    QdsX509 cert = MakeCertificate(caName, key.get(), nullptr, key.get(), true, validDays);
    if (!cert)
        return Fail("cannot make the CA certificate");
    status = WritePemKey(folder / kQdsCaKeyFile, key.get(), false);
    if (status.IsSuccess())
        status = WritePemCertificate(folder / kQdsCaCertFile, cert.get(), false);
    return status;
}

QdsStatus CQdsCertificateAuthority::Load(const std::filesystem::path& folder,
                                         std::unique_ptr<CQdsCertificateAuthority>& out) {
    QdsPKey key;
    QdsX509 cert;
    QdsStatus status = ReadPemKey(folder / kQdsCaKeyFile, key);
    if (status.IsSuccess())
        status = ReadPemCertificate(folder / kQdsCaCertFile, cert);
    if (status.IsError())
        return status;
    // Compares the certificate's public key with the private one. Signing with a mismatched pair
    // would give certificates that don't verify against ca.crt.
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        return QdsStatus::Error(QDS_E_CERTIFICATE,
                                "the CA key in " + folder.string() + " does not match ca.crt");
    // Reached only when both files were read and match, so out keeps its earlier value on failure.
    // The constructor is private, which rules out std::make_unique.
    out.reset(new CQdsCertificateAuthority(std::move(key), std::move(cert), folder));
    return QdsStatus::Success();
}

QdsStatus CQdsCertificateAuthority::IssueIdentity(const std::string& name,
                                                  const std::filesystem::path& outFolder,
                                                  bool replace, int validDays) const {
    if (!IsValidQdsPeerName(name))
        return QdsStatus::Error(QDS_E_ARGUMENT,
                                "'" + name +
                                    "' is not a valid name (1 to 64 letters, digits, "
                                    "'.', '_' or '-', not starting with '.' or '-')");
    QdsStatus status = MakeFolder(outFolder);
    if (status.IsError())
        return status;
    std::error_code ec;
    // Only the identity's own two files count here; a ca.crt in the folder is no obstacle, since
    // it is written again below.
    if (!replace)
        for (const char* file : {kQdsIdentityKeyFile, kQdsIdentityCertFile})
            if (std::filesystem::exists(outFolder / file, ec))
                return QdsStatus::Error(QDS_E_CERTIFICATE,
                                        (outFolder / file).string() + " exists already");
    // The certificate being replaced, which the register may not know (issued before it).
    QdsX509 replaced;
    // This must be read before the new certificate overwrites it. A certificate that can't be
    // read, or that carries another name, is dropped, so issuing for one name doesn't revoke
    // another's.
    if (std::filesystem::exists(outFolder / kQdsIdentityCertFile, ec) &&
        ReadPemCertificate(outFolder / kQdsIdentityCertFile, replaced).IsSuccess() &&
        !SameQdsPeerName(CertificateCommonName(replaced.get()), name))
        replaced.reset();
    QdsPKey key = NewKey();
    if (!key)
        return Fail("cannot make a key");
    QdsX509 cert = MakeCertificate(name, key.get(), m_cert.get(), m_key.get(), false, validDays);
    if (!cert)
        return Fail("cannot make the certificate");
    status = WritePemKey(outFolder / kQdsIdentityKeyFile, key.get(), true);
    if (status.IsSuccess())
        status = WritePemCertificate(outFolder / kQdsIdentityCertFile, cert.get(), true);
    // The holder needs the CA's certificate to check its peers; in the CA's own folder this
    // rewrites the same certificate.
    if (status.IsSuccess())
        status = WritePemCertificate(outFolder / kQdsCaCertFile, m_cert.get(), true);
    if (status.IsSuccess())
        status = CQdsRevocationList::RecordIssued(m_folder, cert.get(), name);
    std::size_t revoked = 0;
    // The register already holds the new certificate, so its serial is passed as the one to keep.
    // If the name had serials A1 and B2 and the new one is C3, A1 and B2 are revoked and C3 stays
    // valid.
    if (status.IsSuccess())
        status = CQdsRevocationList::RevokeName(m_folder, name, replaced.get(),
                                                CertificateSerial(cert.get()), &revoked);
    return status;
}

// The count must not be null, as RevokeName writes to it. It stays untouched when the name is
// refused.
QdsStatus CQdsCertificateAuthority::Revoke(const std::string& name, std::size_t* count) const {
    if (!IsValidQdsPeerName(name))
        return QdsStatus::Error(QDS_E_ARGUMENT, "'" + name + "' is not a valid name");
    // A certificate issued before the register was kept is found where it was issued to.
    QdsX509 old;
    std::error_code ec;
    const auto file = IdentityFolder(name) / kQdsIdentityCertFile;
    // The name in the certificate decides, not the folder it lies in: a file with another common
    // name is left out.
    if (!std::filesystem::exists(file, ec) || ReadPemCertificate(file, old).IsError() ||
        !SameQdsPeerName(CertificateCommonName(old.get()), name))
        old.reset();
    return CQdsRevocationList::RevokeName(m_folder, name, old.get(), "", count);
}

std::filesystem::path CQdsCertificateAuthority::IdentityFolder(const std::string& name) const {
    const std::filesystem::path issued = m_folder / kQdsIssuedFolder;
    std::error_code ec;
    // The exact spelling wins, which also avoids the scan in the usual case.
    if (std::filesystem::is_directory(issued / name, ec))
        return issued / name;
    // A missing or unreadable folder sets ec and ends the scan, leaving the default path below.
    // That path need not exist yet.
    for (std::filesystem::directory_iterator it(issued, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Entries that are symbolic links are passed over, so the scan yields only real folders.
        if (SameQdsPeerName(entry, name) && !it->is_symlink(ec) && it->is_directory(ec))
            return it->path();
    }
    return issued / name;
}

}  // namespace platform::net
