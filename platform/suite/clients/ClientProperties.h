// The properties of one client that the library reads and writes: binary set, update-cache agent,
// cluster (virtual client and its physical nodes), baseline status and version texts. They are
// rows of APP_ClientProp; the physical nodes of a virtual client are rows of APP_VMToPMMap.
//
// Results: 0 success, 100 the client has no such value (outputs unchanged), 1000 a database error
// (logged).
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"

class DBtran;

class ClientProperties {
  public:
    explicit ClientProperties(int clientId, DBtran* tran = nullptr)
        : m_clientId(clientId), m_tran(tran) {}

    int getBinarySetID(int& binarySetId, DBtran* tran = nullptr) const;
    // 0 (the central server's own cache) when the client names no agent.
    int getUpdateCacheAgentId(int& agentId, DBtran* tran = nullptr) const;
    int setUpdateCacheAgentId(int agentId, DBtran* tran = nullptr) const;
    // False when the client has no such property.
    int isVirtualClient(bool& isVirtual, DBtran* tran = nullptr) const;
    int getPhysicalNodes(std::vector<int>& nodeIds, DBtran* tran = nullptr) const;
    // The client id of the node that runs a virtual client now.
    int getCurrentPhysicalNode(int& nodeId, DBtran* tran = nullptr) const;
    // The same for the central server (client 2), whatever client this object is for.
    int getHavrelCurrentPhysicalNode(int& nodeId, DBtran* tran = nullptr) const;
    int setBaselineInfo(int status, DBtran* tran = nullptr) const;
    UPD_EXPORT int getBaselineInfo(int& status, DBtran* tran = nullptr) const;
    int getVersionAndPatchInfo(std::string& text, DBtran* tran = nullptr) const;
    int getVersionInfo(std::string& text, DBtran* tran = nullptr) const;
    int setVersionInfo(const std::string& versionAndPatch, const std::string& version,
                       DBtran* tran = nullptr) const;

    int getClientId() const { return m_clientId; }

  private:
    DBtran* Tran(DBtran* t) const { return t ? t : m_tran; }
    int GetInt(const char* function, const char* name, int* out, DBtran* tran) const;

    int m_clientId;
    DBtran* m_tran;
};
