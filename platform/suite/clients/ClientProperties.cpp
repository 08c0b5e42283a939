/*
 * Gives typed access to the named properties of one client, on top of the text values kept by the
 * property store. Integer getters go through GetInt, which reads the text as a number and narrows
 * it; setters turn numbers into decimal text that GetInt can read back. Tran picks the transaction
 * for each call: the one passed in wins, otherwise the one given to the constructor is used.
 * Physical nodes are the exception, as they come from a mapping table with a query of their own.
 */
#include "platform/suite/clients/ClientProperties.h"

#include <limits>

#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ClientPropertyStore.h"

using namespace platform::db;
using namespace platform::suite;

int ClientProperties::GetInt(const char* function, const char* name, int* out, DBtran* tran) const {
    int64_t v = 0;
    const int rc = GetClientPropertyInt(function, m_clientId, name, &v, Tran(tran));
    if (rc != DB_SUCCESS)
        return rc;
    // The store yields 64 bits, so a value that does not fit an int is refused instead of cut:
    // 2147483648 gives DB_ERROR and leaves *out as it was.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return DB_ERROR;
    }
    *out = static_cast<int>(v);
    return DB_SUCCESS;
}

int ClientProperties::getBinarySetID(int& binarySetId, DBtran* tran) const {
    return GetInt("ClientProperties::getBinarySetID", kPropBinarySetId, &binarySetId, tran);
}

int ClientProperties::getUpdateCacheAgentId(int& agentId, DBtran* tran) const {
    int id = 0;
    const int rc =
        GetInt("ClientProperties::getUpdateCacheAgentId", kPropUpdateCacheAgentId, &id, tran);
    if (rc == DB_ERROR)
        return rc;
    // Only an error is passed on; a missing property becomes agent 0, so callers never see
    // DB_NODATA here. The local id keeps agentId untouched when the read fails.
    agentId = rc == DB_SUCCESS ? id : 0;
    return DB_SUCCESS;
}

int ClientProperties::setUpdateCacheAgentId(int agentId, DBtran* tran) const {
    // Agent 0 is stored as the text "0" and the row stays; the getter reports that the same way as
    // a missing property.
    return SetClientProperty("ClientProperties::setUpdateCacheAgentId", m_clientId,
                             kPropUpdateCacheAgentId, std::to_string(agentId), Tran(tran));
}

int ClientProperties::isVirtualClient(bool& isVirtual, DBtran* tran) const {
    int flag = 0;
    const int rc = GetInt("ClientProperties::isVirtualClient", kPropIsVirtualClient, &flag, tran);
    if (rc == DB_ERROR)
        return rc;
    // Any nonzero number counts as true, and a missing property as false with DB_SUCCESS.
    isVirtual = rc == DB_SUCCESS && flag != 0;
    return DB_SUCCESS;
}

int ClientProperties::getPhysicalNodes(std::vector<int>& nodeIds, DBtran* tran) const {
    SuiteQuery q("ClientProperties::getPhysicalNodes", Tran(tran));
    DBRows rows;
    if (q.Rows("SELECT PMClientId FROM APP_VMToPMMap WHERE VMClientId = ? ORDER BY PMClientId",
               {DBValue::Int(m_clientId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // Cleared only once the query has succeeded, so a database error leaves the caller's list
    // intact. On success the old contents are replaced, not appended to.
    nodeIds.clear();
    for (const auto& r : rows) {
        int64_t n = 0;
        if (r[0].toInt(&n))
            nodeIds.push_back(static_cast<int>(n));
    }
    return DB_SUCCESS;
}

int ClientProperties::getCurrentPhysicalNode(int& nodeId, DBtran* tran) const {
    return GetInt("ClientProperties::getCurrentPhysicalNode", kPropCurrentPhysicalNode, &nodeId,
                  tran);
}

int ClientProperties::getHavrelCurrentPhysicalNode(int& nodeId, DBtran* tran) const {
    // The temporary object is given m_tran too, so the choice between the passed and the stored
    // transaction works as it does for this client.
    return ClientProperties(2, m_tran).getCurrentPhysicalNode(nodeId, tran);
}

int ClientProperties::setBaselineInfo(int status, DBtran* tran) const {
    return SetClientProperty("ClientProperties::setBaselineInfo", m_clientId, kPropBaselineStatus,
                             std::to_string(status), Tran(tran));
}

int ClientProperties::getBaselineInfo(int& status, DBtran* tran) const {
    return GetInt("ClientProperties::getBaselineInfo", kPropBaselineStatus, &status, tran);
}

int ClientProperties::getVersionAndPatchInfo(std::string& text, DBtran* tran) const {
    return GetClientProperty("ClientProperties::getVersionAndPatchInfo", m_clientId,
                             kPropVersionAndPatchInfo, &text, Tran(tran));
}

int ClientProperties::getVersionInfo(std::string& text, DBtran* tran) const {
    return GetClientProperty("ClientProperties::getVersionInfo", m_clientId, kPropVersionInfo,
                             &text, Tran(tran));
}

int ClientProperties::setVersionInfo(const std::string& versionAndPatch, const std::string& version,
                                     DBtran* tran) const {
    const char* fn = "ClientProperties::setVersionInfo";
    // The two texts are separate rows written one after the other; the second is not tried when
    // the first fails.
    if (SetClientProperty(fn, m_clientId, kPropVersionAndPatchInfo, versionAndPatch, Tran(tran)) !=
        DB_SUCCESS) {
        return DB_ERROR;
    }
    return SetClientProperty(fn, m_clientId, kPropVersionInfo, version, Tran(tran));
}
