// The instance's certificate authority: it signs the certificates by which the host and its
// clients know each other. Its key never leaves the host's certificate folder (mode 0600).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Export.h"
#include "platform/net/frame/QdsStatus.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace platform::net {

class CQdsCertificateAuthority {
  public:
    UPD_EXPORT ~CQdsCertificateAuthority();
    CQdsCertificateAuthority(const CQdsCertificateAuthority&) = delete;
    CQdsCertificateAuthority& operator=(const CQdsCertificateAuthority&) = delete;

    // Makes a new CA (EC P-256 key, self-signed certificate named `caName`) and writes ca.key
    // (0600) and ca.crt into `folder`. Refuses when either file exists.
    UPD_EXPORT static QdsStatus Create(const std::filesystem::path& folder,
                                       const std::string& caName, int validDays = 3650);
    // Reads the CA's key and certificate from `folder`.
    UPD_EXPORT static QdsStatus Load(const std::filesystem::path& folder,
                                     std::unique_ptr<CQdsCertificateAuthority>& out);

    // Makes a key and a certificate whose common name is `name` (a valid peer name), usable for
    // both ends of a session, and writes identity.key (0600), identity.crt and a copy of ca.crt
    // into `outFolder` (created 0700 when missing). Existing files are replaced only with
    // `replace`. The certificate is recorded in the CA folder's register, and every earlier
    // certificate of the name (in the register, or the one replaced in `outFolder`) is revoked:
    // a name has one valid certificate at a time (names compared without case: "BRANCH-15"
    // replaces the certificate of "branch-15").
    UPD_EXPORT QdsStatus IssueIdentity(const std::string& name,
                                       const std::filesystem::path& outFolder, bool replace = false,
                                       int validDays = 825) const;

    // Revokes every certificate issued for `name` (CQdsRevocationList.h); `count` receives how
    // many were newly revoked.
    UPD_EXPORT QdsStatus Revoke(const std::string& name, std::size_t* count) const;

    // The folder below the CA's own where the certificate of `name` is issued by default:
    // clients/<name>, or the folder there whose name is `name` in another case (one client, one
    // folder, as names compare without case).
    UPD_EXPORT std::filesystem::path IdentityFolder(const std::string& name) const;

    X509* Certificate() const { return m_cert.get(); }

  private:
    CQdsCertificateAuthority(QdsPKey key, QdsX509 cert, std::filesystem::path folder)
        : m_key(std::move(key)), m_cert(std::move(cert)), m_folder(std::move(folder)) {}

    QdsPKey m_key;
    QdsX509 m_cert;
    std::filesystem::path m_folder;
};

}  // namespace platform::net
