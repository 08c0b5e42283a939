// How downloads reach their source: protocol, server or URL, credentials, transfer settings and the
// central server's local software cache folder. A value type, built on the caller's stack, filled,
// copied, destroyed. The media access objects (platform/suite/media/IMediaAccess.h) work with one
// of these for the download source and one for the hotfix configuration source.
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

enum eProtocolType : int {
    ePROTOCOL_FTP = 1,
    ePROTOCOL_HTTP = 2,
    ePROTOCOL_HTTPS = 3,
};

class CMediaConfiguration {
  public:
    // Protocol FTP, empty texts, passive, token on, 20 minutes between retries, the five settings
    // 120, 60, -1, 2, 91, no managed-domain id.
    CMediaConfiguration() = default;
    // The user name and password are wiped from memory when a record goes, so that no clear-text
    // copy outlives its use.
    ~CMediaConfiguration();
    CMediaConfiguration(const CMediaConfiguration&) = default;
    CMediaConfiguration& operator=(const CMediaConfiguration&) = default;

    // Minutes to milliseconds, in unsigned 32-bit arithmetic.
    static uint32_t smConvertRetryIntervalInMin(uint32_t minutes) { return minutes * 60000u; }

    // FTP form: the five fields named; protocol and everything else keep their values.
    void Reset(const std::string& localCache, const std::string& server, const std::string& user,
               const std::string& password, bool passive);
    // HTTP form: protocol, local cache, server, token and certificate flags; the rest kept.
    void Reset(const eProtocolType& protocol, const std::string& localCache,
               const std::string& server, bool useToken, bool ignoreCertificateErrors);
    void SetTrelloxID(int id) { m_trelloxId = id; }

    int GetProtocol() const { return m_protocol; }
    bool GetHTTPUseToken() const { return m_httpUseToken; }
    std::string GetServerName() const { return m_serverName; }
    std::string GetLocalCache() const { return m_localCache; }
    // Read by the media access objects; never written to a log.
    std::string GetUserName() const { return m_userName; }
    std::string GetPassword() const { return m_password; }
    bool GetPassive() const { return m_passive; }
    bool GetIgnoreCertificateErrors() const { return m_ignoreCertificateErrors; }
    uint32_t GetRetryInterval() const { return m_retryInterval; }
    int GetTrelloxID() const { return m_trelloxId; }

  private:
    eProtocolType m_protocol = ePROTOCOL_FTP;
    std::string m_serverName;
    std::string m_userName;
    std::string m_password;  // clear text (decrypted)
    bool m_passive = true;
    bool m_httpUseToken = true;
    uint32_t m_retryInterval = smConvertRetryIntervalInMin(20);
    [[maybe_unused]] bool m_flag1 = false;  // not set or read by this system
    [[maybe_unused]] bool m_flag2 = false;
    bool m_ignoreCertificateErrors = false;
    [[maybe_unused]] int32_t m_settings[5] = {120, 60, -1, 2,
                                              91};  // not set or read by this system
    std::string m_localCache;
    int32_t m_trelloxId = 0;
};

}  // namespace nPatchDownload
