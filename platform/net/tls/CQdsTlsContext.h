// The TLS set-up of one certificate folder (QdsCertificateFiles.h): this holder's certificate
// and key, and the instance CA as the only trust anchor. Both ends of every session present a
// certificate and check the other's (mutual TLS 1.3), so a peer is always the holder of a
// certificate the instance CA signed; a peer that connects again may resume its session, which
// carries the certificate verified at its full handshake (CQdsTlsSessionCache.h). One context
// serves any number of sessions at once, in either role.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Export.h"
#include "platform/net/frame/QdsStatus.h"
#include "platform/net/tls/QdsOpenSsl.h"

namespace boost::asio::ssl {
class context;
}

namespace platform::net {

class CQdsRevocationList;
class CQdsTlsSessionCache;

class CQdsTlsContext {
  public:
    ~CQdsTlsContext();
    CQdsTlsContext(const CQdsTlsContext&) = delete;
    CQdsTlsContext& operator=(const CQdsTlsContext&) = delete;

    // Reads ca.crt, identity.crt and identity.key from `folder`; fails (QDS_E_CERTIFICATE) when
    // one is missing or unreadable, the key does not match, or the certificate names no valid
    // peer name.
    UPD_EXPORT static QdsStatus Load(const std::filesystem::path& folder,
                                     std::shared_ptr<CQdsTlsContext>& out);

    boost::asio::ssl::context& Native() { return *m_context; }
    // The common name of this holder's own certificate.
    const std::string& OwnName() const { return m_ownName; }
    const std::filesystem::path& Folder() const { return m_folder; }
    // Whether a peer's certificate is on the folder's revocation list (CQdsRevocationList.h),
    // read again whenever it changed; `why` says why it is refused.
    bool IsRevoked(X509* peer, std::string* why) const;
    // The sessions to resume; BeforeHandshake is called before each handshake, and forgets them
    // all when the revocation list changed.
    CQdsTlsSessionCache& Sessions() { return *m_sessions; }
    void BeforeHandshake();

  private:
    CQdsTlsContext();
    static QdsStatus LoadOnce(const std::filesystem::path& folder,
                              std::shared_ptr<CQdsTlsContext>& out);

    std::unique_ptr<boost::asio::ssl::context> m_context;  // kept out of this header's users
    std::string m_ownName;
    std::filesystem::path m_folder;
    std::unique_ptr<CQdsRevocationList> m_revoked;
    std::unique_ptr<CQdsTlsSessionCache> m_sessions;  // goes before the SSL context it serves
};

}  // namespace platform::net
