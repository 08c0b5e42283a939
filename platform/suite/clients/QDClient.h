// One client of the managed domain as the client table (APP_Client) and its properties hold it.
// The row is read when the object is built; the getters answer from it.
//
// Results: 0 success, 1000 when the client does not exist or the database failed (logged).
// Installation directory kinds: 1 the client's installation folder (for the central server, client
// 2, the instance home); any other kind N its own property "Install Directory N" when set, else
// the folder of kind 1.
#pragma once

#include <string>
#include <vector>

class DBtran;

class QDClient {
  public:
    explicit QDClient(int clientId, DBtran* tran = nullptr);
    // By client name, or by network host name when `byHostName` is set (either compared without
    // regard to case); the lowest id wins when several clients match.
    QDClient(const char* name, bool byHostName, DBtran* tran = nullptr);

    bool exists() const { return m_id != 0; }
    int getClientId() const { return m_id; }
    int getName(std::string& name) const;
    // The name up to its first '.'.
    int getShortName(std::string& name) const;
    int getDisplayName(std::string& name) const;
    int getReleaseId(int& releaseId, DBtran* tran = nullptr) const;
    int getOperatingSystemId(int& osId) const;
    int getNetworkHostName(std::string& hostName) const;
    // MangleHostName(host name, client name, session port) (DemangleHostName.h).
    int getNetworkHostnameMangled(std::string& mangled) const;
    // DB_NODATA when the client has no GUID (NULL); an empty one is a GUID all the same.
    int getGUID(std::string& guid) const;
    int getInstallDirectory(std::string& folder, int kind, DBtran* tran = nullptr) const;
    // The OR of the client's platform types (property "PlatformTypes"); `types` receives them one
    // by one. 0 when the client has none.
    unsigned getORdPlatformTypes(bool refresh = false,
                                 std::vector<unsigned>* types = nullptr) const;

  private:
    void Load(const char* where, const char* column, const std::string& key, int id);
    int Missing(const char* function) const;

    DBtran* m_tran;
    int m_id = 0;
    std::string m_name;
    std::string m_displayName;
    std::string m_hostName;
    std::string m_guid;
    bool m_hasGuid = false;
    int m_releaseId = 0;
    int m_osId = 0;
    int m_port = 0;
};
