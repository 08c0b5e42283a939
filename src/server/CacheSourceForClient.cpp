// Which software cache serves a client: the update agent the client names itself, else the first
// acceptable agent of its client groups, else the central cache.
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/ComponentLookup.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/tables/APP_ClientGroupAssoc.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::GetCacheSourceForClient";

// What the choice needs of one agent row. The row's password is never revealed here.
struct AgentCandidate {
    int id = 0;
    int clientId = 0;
    int isEnabled = 0;
    int isDeleted = 0;
    int inSyncWithHV = 0;
    int packageStatus = 0;
};

// Release-12 clients cannot take their software from a release-13 cache; otherwise a cache serves
// every client whose release is not newer than its own.
bool ReleaseAccepts(int clientReleaseId, int cacheReleaseId) {
    if (cacheReleaseId < clientReleaseId)
        return false;
    return !(clientReleaseId == 12 && cacheReleaseId == 13);
}

}  // namespace

bool CQDPatchesUpdateDBServer::GetCacheSourceForClient(int clientId, int& agentId,
                                                       int& sourceClientId, int& inSync,
                                                       int& packageStatus, DBtran* tran) {
    const long job = static_cast<long>(m_jobId);
    const int domainId = static_cast<int>(QDPI_Havrel::getTrelloxId());
    agentId = 0;
    sourceClientId = domainId;
    inSync = 1;
    packageStatus = 0;

    int clientReleaseId = 0;
    if (QDClient(clientId, tran).getReleaseId(clientReleaseId, tran) != 0)
        m_log.DebugLvl(kFunction, 1, job, "Could not read the release of client [%d]", clientId);
    if (clientId == domainId)
        return true;

    // Reads one agent row by its id; false (logged) when it cannot be read.
    auto readAgent = [&](int id, DBtran* agentTran, AgentCandidate& agent) {
        GetPatchUpdateAgentInfo cursor(agentTran);
        cursor.setValues(id, 0);
        int counter = 0;
        const int rc = getNextRow(&cursor, &counter, -1, 0);
        if (rc != platform::db::DB_SUCCESS) {
            const std::string error =
                rc == platform::db::DB_NODATA ? std::string("no such row") : cursor.getErrorStr(rc);
            m_log.DebugLvl(kFunction, 0, job,
                           "Open Cursor for table PatchUpdateAGentInfo.Unable to retrieve info for "
                           "UAId=%d with error %s",
                           id, error.c_str());
            return false;
        }
        // The stored row as it is: the choice reads no password.
        const GetPatchUpdateAgentInfo_t* row = cursor.CDBCursor::getDataPtr();
        agent = {row->id,        row->clientId,     row->isEnabled,
                 row->isDeleted, row->inSyncWithHV, row->packageStatus};
        return true;
    };
    // Whether the agent's release and state let it serve the client.
    auto acceptable = [&](const AgentCandidate& agent) {
        int cacheReleaseId = 0;
        QDClient(agent.clientId, tran).getReleaseId(cacheReleaseId, tran);
        if (!ReleaseAccepts(clientReleaseId, cacheReleaseId)) {
            m_log.DebugLvl(kFunction, 2, job,
                           "Update agent [%d] (release %d) cannot serve client [%d] (release %d)",
                           agent.id, cacheReleaseId, clientId, clientReleaseId);
            return false;
        }
        return agent.isEnabled != 0 && agent.isDeleted == 0;
    };
    auto choose = [&](const AgentCandidate& agent) {
        agentId = agent.id;
        sourceClientId = agent.clientId;
        inSync = agent.inSyncWithHV;
        packageStatus = agent.packageStatus;
        // A pairing belongs to a job: without one there is nothing to record.
        if (m_jobId != 0 &&
            !m_jmManager.insertRemoteCacheClient(static_cast<long long>(m_jobId), domainId,
                                                 clientId, agent.clientId, nullptr)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Couldn't update remote cache id [%d] for client [%d] in job manager.",
                           agent.clientId, clientId);
        }
    };

    int directAgentId = 0;
    const int propertyRc =
        ClientProperties(clientId, tran).getUpdateCacheAgentId(directAgentId, tran);
    if (propertyRc == platform::db::DB_ERROR) {
        m_log.DebugLvl(kFunction, 0, job, "Unable to read the update-cache agent of client [%d]",
                       clientId);
        return false;
    }
    if (propertyRc == platform::db::DB_SUCCESS && directAgentId > 0) {
        AgentCandidate agent;
        if (!readAgent(directAgentId, tran, agent))
            return false;
        if (acceptable(agent))
            choose(agent);
        return true;
    }

    APP_ClientGroupAssoc groups(nullptr);
    groups.setWhere("clientId = %d", clientId);
    int counter = 0;
    while (getNextRow(&groups, &counter, -1, 0) == platform::db::DB_SUCCESS) {
        const int groupId = groups.getDataPtr()->clientGroupId;
        int groupAgentId = 0;
        if (ClientGroupUpdateAgent(static_cast<unsigned long>(groupId))
                    .getClientGroupUA(groupAgentId) != 0 ||
            groupAgentId <= 0)
            continue;
        AgentCandidate agent;
        if (!readAgent(groupAgentId, nullptr, agent))
            return false;
        if (!acceptable(agent))
            continue;
        choose(agent);
        return true;
    }
    return true;
}
