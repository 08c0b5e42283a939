/*
 * Fills a download configuration through two Reset forms, each replacing its own group of fields,
 * and overwrites the user name and password buffers when a record is destroyed.
 */
#include "platform/suite/media/CMediaConfiguration.h"

#include <string.h>

namespace nPatchDownload {
namespace {

// Overwrites the whole buffer of a text, also what a shorter later value left behind.
void WipeText(std::string& text) {
    ::explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace

// The body runs before the strings release their buffers, so the wipe reaches memory the record
// still owns.
CMediaConfiguration::~CMediaConfiguration() {
    WipeText(m_userName);
    WipeText(m_password);
}

void CMediaConfiguration::Reset(const std::string& localCache, const std::string& server,
                                const std::string& user, const std::string& password,
                                bool passive) {
    m_localCache = localCache;
    m_serverName = server;
    m_userName = user;
    m_password = password;
    m_passive = passive;
}

// A user name and password set earlier through the FTP form stay in the record.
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
