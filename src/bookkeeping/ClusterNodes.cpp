// The node questions of clustered clients, answered from the virtual-to-physical client map.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/tables/APP_VMToPMMap.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using platform::base::kCentralServerClientId;

// The other column of every row whose `column` equals `id`, in the table's order; stops at the
// first fetch without a row. The fetch status that ended the reading.
int ReadPairs(const char* where, int id, bool physicalColumn, std::vector<int>& out) {
    // The statement gets no transaction, so the rows are read on their own, outside any a caller
    // may hold. The ids are appended to whatever the vector already contains.
    APP_VMToPMMap statement(nullptr);
    statement.setWhere(where, id);
    int counter = 0;
    int rc;
    // Both the end of the rows and a read error leave the loop; only the returned status tells
    // them apart. Ids read before an error stay in the vector.
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const APP_VMToPMMap_t* row = statement.getDataPtr();
        out.push_back(physicalColumn ? row->PMClientId : row->VMClientId);
    }
    return rc;
}

}  // namespace

// The return value says whether the question could be answered, and isNode carries the answer. The
// central server's own id counts as a node and needs no database read.
bool CQDPatchesUpdateDBServer::isHVNode(uint64_t clientId, bool& isNode) {
    if (clientId == kCentralServerClientId) {
        isNode = true;
        return true;
    }
    isNode = false;
    // The first row that maps the client to the central server answers; reading stops there.
    APP_VMToPMMap statement(nullptr);
    statement.setWhere("PMClientId=%d", static_cast<int>(clientId));
    int counter = 0;
    int rc;
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        // A physical client can have several rows, so a row for another virtual client does not
        // settle the matter. With rows mapping client 7 first to 30 and then to the central
        // server, the second row sets isNode.
        if (statement.getDataPtr()->VMClientId == kCentralServerClientId) {
            isNode = true;
            break;
        }
    }
    // After the break the status is still DB_SUCCESS, and after the last row it is DB_NODATA. Both
    // are valid answers; any other status is a failed read.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_log.DebugLvl("CQDPatchesUpdateDBServer::isHVNode", 0, static_cast<long>(m_jobId),
                       "Error in getting list of installed packages for PM client [%lu]",
                       static_cast<unsigned long>(clientId));
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::isClusterPhysicalNode(uint64_t clientId, bool& isPhysicalNode,
                                                     uint64_t& virtualClientId) {
    return isClusterPhysicalNode(clientId, isPhysicalNode, virtualClientId, nullptr);
}

// Just the first matching row is read, so for a client in several clusters the table's order
// decides which virtual client is reported. virtualClientId is written only when a row is found,
// so callers must test isPhysicalNode before using it. Passing a transaction makes this read part
// of the caller's view.
bool CQDPatchesUpdateDBServer::isClusterPhysicalNode(uint64_t clientId, bool& isPhysicalNode,
                                                     uint64_t& virtualClientId, DBtran* tran) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::isClusterPhysicalNode";
    isPhysicalNode = false;
    APP_VMToPMMap statement(tran);
    statement.setWhere("PMClientId=%d", static_cast<int>(clientId));
    int counter = 0;
    const int rc = getNextRow(&statement, &counter, -1, 0);
    if (rc == platform::db::DB_SUCCESS) {
        virtualClientId = static_cast<uint64_t>(statement.getDataPtr()->VMClientId);
        isPhysicalNode = true;
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                       "[%lu] is a physical cluster node with virtual node [%lu]",
                       static_cast<unsigned long>(clientId),
                       static_cast<unsigned long>(virtualClientId));
        return true;
    }
    // Having no row is a proper answer: the result is true and isPhysicalNode stays false.
    if (rc != platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                       "Error in getting virtual client for PM client [%lu]",
                       static_cast<unsigned long>(clientId));
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::GetAllPhysicalNodesList(int clientId, std::vector<int>& clientIds) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetAllPhysicalNodesList";
    bool isVirtual = false;
    // This test comes before the list is cleared, so a failure leaves the caller's list as it was.
    if (ClientProperties(clientId).isVirtualClient(isVirtual) != 0) {
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId),
                       "Failed to determine if client [%d] is virtual or physical", clientId);
        return false;
    }
    clientIds.clear();
    // A virtual client yields its nodes alone, in table order, without its own id. If 20 is
    // virtual over 5 and 6, the list is 5, 6.
    if (isVirtual) {
        ReadPairs("VMClientId=%d", clientId, true, clientIds);
        return true;
    }
    // The client goes in first, so one outside any cluster still yields itself, and the duplicate
    // test below skips it when its cluster's rows name it again. For physical 5 under virtual 20
    // with nodes 5 and 6, the result is 5, 6.
    clientIds.push_back(clientId);
    std::vector<int> virtuals;
    ReadPairs("PMClientId=%d", clientId, false, virtuals);
    for (const int virtualId : virtuals) {
        std::vector<int> nodes;
        ReadPairs("VMClientId=%d", virtualId, true, nodes);
        for (const int node : nodes) {
            // Virtual clients can share nodes, so each id is added once, at its first appearance.
            if (std::find(clientIds.begin(), clientIds.end(), node) != clientIds.end())
                continue;
            clientIds.push_back(node);
            m_log.DebugLvl(kFunction, 2, static_cast<long>(m_jobId),
                           "[%d]: Assoc Physical Client [%d]", virtualId, node);
        }
    }
    return true;
}

// Ids are appended without clearing the list. The central server's id comes first, followed by its
// physical nodes when it is virtual.
bool CQDPatchesUpdateDBServer::GetAllHVClientIds(std::vector<int>& clientIds) {
    bool isVirtual = false;
    if (ClientProperties(kCentralServerClientId).isVirtualClient(isVirtual) != 0) {
        EvDebug().DebugLvl("CQDPatchesUpdateDBServer::GetAllHVClientIds", 0,
                           "Failed to determine if client [%d] is virtual or physical",
                           kCentralServerClientId);
        return false;
    }
    clientIds.push_back(kCentralServerClientId);
    if (isVirtual) {
        std::vector<int> nodes;
        ReadPairs("VMClientId=%d", kCentralServerClientId, true, nodes);
        for (const int node : nodes)
            if (node > 0)
                clientIds.push_back(node);
    }
    return true;
}

// The result is true even when the ids cannot be obtained; the only sign of that is that no entry
// is added. The order of the ids is kept, so the console text starts with the central server's own
// section.
bool CQDPatchesUpdateDBServer::GetHVNodesInfo(std::vector<NodeDetails>& nodes) {
    std::vector<int> ids;
    if (!GetAllHVClientIds(ids))
        ids.clear();
    for (const int id : ids) {
        if (id <= 0)
            continue;
        NodeDetails node;
        QDClient(id).getShortName(node.m_shortName);
        node.m_clientId = id;
        nodes.push_back(node);
    }
    return true;
}
