#include "platform/suite/media/CMediaConfiguration.h"

namespace nPatchDownload {

void CMediaConfiguration::Reset(const std::string& localCache, const std::string& server,
                                const std::string& user, const std::string& password,
                                bool passive) {
    m_localCache = localCache;
    m_serverName = server;
    m_userName = user;
    m_password = password;
    m_passive = passive;
}

void CMediaConfiguration::Reset(const eProtocolType& protocol, const std::string& localCache,
                                const std::string& server, bool useToken,
                                bool ignoreCertificateErrors) {
    m_protocol = protocol;
    m_localCache = localCache;
    m_serverName = server;
    m_httpUseToken = useToken;
    m_ignoreCertificateErrors = ignoreCertificateErrors;
}

}  // namespace nPatchDownload
