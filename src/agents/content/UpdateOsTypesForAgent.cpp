// What a remote cache must hold: the releases and update operating systems of the clients it
// serves. The listing's rows follow ReleasesSupported; only their release ids and needed-OS lists
// are filled, and the callers pass the listing reset. A client whose release the central server
// no longer lists is left out with a log line; a binary set without a mapping counts as update OS
// id 0.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/suite/clients/ClientApplicationList.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/ComponentLookup.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/db/procedures/agents/GetClientsForUA.h"
#include "src/db/procedures/agents/GetUpdateOSTypesFromClientList.h"
#include "src/db/tables/APP_ComponentProp.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/records/CacheListing.h"

namespace {

// A bare-metal recovery server of this release or newer syncs all Windows updates, for the listed
// releases from this one on.
constexpr int kFirstReleaseSyncingAllWindows = 14;
// The Windows update OS ids (32-bit, Itanium, x64) and the ones a recovery server adds.
constexpr int kFirstWindowsOsId = 1;
constexpr int kLastWindowsOsId = 3;
constexpr int kAddedWindowsOsIds[] = {1, 3};
constexpr const char* kForUATag = "[GetUpdateOsTypesForUA]";
// ClientApplicationList's flags for the clients of a group.
constexpr int kGroupClientFlags = 4;

// The update OS id of a client's binary set for its release: the old ids up to release 14, the
// new ones above. An unmapped binary set gives 0.
int UpdateOsIdOf(EvDebug& log, int releaseId, int clientOsId, int binarySetId) {
    int osId = 0;
    bool isUnix = false;
    if (upd::db::UsesNewUpdateOsIds(releaseId))
        upd::db::GetOsIdFromSimOrBSId(log, clientOsId, osId, binarySetId, isUnix, 1);
    else
        upd::db::GetOldOsIdFromBSId(log, binarySetId, osId, isUnix);
    return osId;
}

// Adds the OS id to the release's row: the row takes the release id when it has none yet, and a
// row lists each OS id once, in the order met. False when the release has no row.
bool AddNeededOs(UpdatesAtCache& listing, int releaseId, int osId) {
    const int index = GetIndexForRelId(releaseId);
    if (index < 0 || index >= kReleaseCount)
        return false;
    UpdatesForVersion& row = listing.m_updatesForVersion[static_cast<size_t>(index)];
    if (row.m_releaseId == 0)
        row.m_releaseId = releaseId;
    if (std::find(row.m_needOSIds.begin(), row.m_needOSIds.end(), osId) == row.m_needOSIds.end())
        row.m_needOSIds.push_back(osId);
    return true;
}

std::string JoinIds(const std::list<int64_t>& ids) {
    std::string text;
    for (const int64_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// A bare-metal recovery server restores any Windows machine, so an agent that is one (release 14
// or newer, itself on Windows) syncs the 32-bit and x64 Windows updates of every release that has
// them.
void AddWindowsOsForRecoveryServer(CQDPatchesUpdateDBServer& server, EvDebug& log, long job,
                                   UpdatesAtCache& listing, int agentClientId) {
    const QDClient agent(agentClientId);
    int releaseId = 0;
    int agentOsId = 0;
    int binarySetId = 0;
    if (agent.getReleaseId(releaseId) != platform::db::DB_SUCCESS ||
        agent.getOperatingSystemId(agentOsId) != platform::db::DB_SUCCESS ||
        ClientProperties(agentClientId).getBinarySetID(binarySetId) == platform::db::DB_ERROR) {
        log.DebugLvl(kForUATag, 0, job,
                     "Failed to read the update agent's client [%d]; no Windows updates are "
                     "added for it",
                     agentClientId);
        return;
    }
    const int updateOsId = UpdateOsIdOf(log, releaseId, agentOsId, binarySetId);
    if (releaseId < kFirstReleaseSyncingAllWindows || updateOsId < kFirstWindowsOsId ||
        updateOsId > kLastWindowsOsId || !server.CheckIfKestrumServer(agentClientId))
        return;
    log.DebugLvl(kForUATag, 1, job,
                 "Client [id=%d] is Kestrum Server. So, sync all windows updates", agentClientId);
    for (UpdatesForVersion& row : listing.m_updatesForVersion) {
        if (row.m_releaseId < kFirstReleaseSyncingAllWindows)
            continue;
        for (const int osId : kAddedWindowsOsIds) {
            if (std::find(row.m_needOSIds.begin(), row.m_needOSIds.end(), osId) !=
                row.m_needOSIds.end())
                continue;
            row.m_needOSIds.push_back(osId);
            log.DebugLvl(kForUATag, 1, job,
                         "Added additional windows OS [id=%d] for which updates would be synced "
                         "for this Kestrum server",
                         osId);
        }
    }
}

// The clients that use the update agent, directly or through their client groups, ascending and
// each once. A database error ends the reading with what was read so far and is logged, so that a
// short list can be told from a true one; false then.
bool ReadClientsOfUpdateAgent(EvDebug& log, long job, int agentId, std::list<int64_t>& clients,
                              DBtran* tran) {
    static const char* const kFunction = "[GetClientsForUpdateAgent]";
    auto logError = [&](const char* what, const std::string& error) {
        log.DebugLvl(kFunction, 0, job, "Failed to read %s of update agent [%d]: %s", what, agentId,
                     error.c_str());
        return false;
    };
    bool complete = true;
    GetClientsForUA direct(tran);
    direct.setValues(agentId);
    int counter = 0;
    int rc = platform::db::DB_SUCCESS;
    while ((rc = getNextRow(&direct, &counter, -1, 0)) == platform::db::DB_SUCCESS)
        clients.push_back(direct.getDataPtr()->oclientId);
    if (rc != platform::db::DB_NODATA) {
        complete = logError("the clients", direct.getErrorStr(rc));
    } else {
        APP_ComponentProp groups(tran);
        groups.setWhere("componentType=%d AND propertyTypeId =%d AND longVal =%d",
                        ClientGroupUpdateAgent::kClientGroupComponent,
                        ClientGroupUpdateAgent::kUpdateAgentProperty, agentId);
        counter = 0;
        const int trelloxId = static_cast<int>(QDPI_Havrel::getTrelloxId());
        while ((rc = getNextRow(&groups, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
            const int groupId = groups.getDataPtr()->componentId;
            std::vector<int> ids;
            std::vector<std::string> names;
            const int listRc = ClientApplicationList::getClientList(ids, names, trelloxId, groupId,
                                                                    tran, kGroupClientFlags);
            clients.insert(clients.end(), ids.begin(), ids.end());
            if (listRc != platform::db::DB_SUCCESS) {
                complete =
                    logError("the clients of a client group",
                             "client group [" + std::to_string(groupId) + "] could not be listed");
                rc = platform::db::DB_NODATA;
                break;
            }
        }
        if (rc != platform::db::DB_NODATA)
            complete = logError("the client groups", groups.getErrorStr(rc));
    }
    clients.sort();
    clients.unique();
    return complete;
}

}  // namespace

void CQDPatchesUpdateDBServer::GetClientsForUpdateAgent(int agentId, std::list<int64_t>& clients,
                                                        DBtran* tran) {
    ReadClientsOfUpdateAgent(m_log, static_cast<long>(m_jobId), agentId, clients, tran);
}

bool CQDPatchesUpdateDBServer::GetUpdateOsTypesForUA(int agentId, UpdatesAtCache& listing,
                                                     int agentClientId,
                                                     bool syncAllWindowsUpdates) {
    static const char* const kFunction = kForUATag;
    const long job = static_cast<long>(m_jobId);

    std::list<int64_t> clients;
    const bool allClientsRead = ReadClientsOfUpdateAgent(m_log, job, agentId, clients, nullptr);
    m_log.DebugLvl(kFunction, 10, job, "UpdateAgent Client list: %s", JoinIds(clients).c_str());
    // Without all its clients the cache would be told to hold less than they need.
    if (!allClientsRead) {
        m_log.DebugLvl(kFunction, 0, job,
                       "The clients of update agent [%d] could not all be read; what its cache "
                       "must hold is not known",
                       agentId);
        return false;
    }

    for (const int64_t id : clients) {
        const QDClient client(static_cast<int>(id));
        std::string shortName;
        int releaseId = 0;
        int clientOsId = 0;
        if (client.getShortName(shortName) != platform::db::DB_SUCCESS ||
            client.getReleaseId(releaseId) != platform::db::DB_SUCCESS ||
            client.getOperatingSystemId(clientOsId) != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to read client [%lld]; ignoring it for cache operation",
                           static_cast<long long>(id));
            continue;
        }
        if (GetIndexForRelId(releaseId) < 0) {
            m_log.DebugLvl(kFunction, 1, job,
                           "[%s] release [%lu] is not supported in current HV release, ignoring it "
                           "for cache operation",
                           shortName.c_str(), static_cast<unsigned long>(releaseId));
            continue;
        }
        int binarySetId = 0;
        if (ClientProperties(static_cast<int>(id)).getBinarySetID(binarySetId) ==
            platform::db::DB_ERROR)
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to read the binary set of client [%s]; its update OS is unknown",
                           shortName.c_str());
        const int updateOsId = UpdateOsIdOf(m_log, releaseId, clientOsId, binarySetId);
        m_log.DebugLvl(kFunction, 10, job,
                       "[%s]\t[simosid : %d] [binary setId : %d] [releaseId : %lu] [updateOsId : "
                       "%d]",
                       shortName.c_str(), clientOsId, binarySetId,
                       static_cast<unsigned long>(releaseId), updateOsId);
        AddNeededOs(listing, releaseId, updateOsId);
    }

    if (syncAllWindowsUpdates && agentClientId > 0)
        AddWindowsOsForRecoveryServer(*this, m_log, job, listing, agentClientId);
    return true;
}

bool CQDPatchesUpdateDBServer::GetUpdateOsTypesFromClientList(std::string clientList,
                                                              UpdatesAtCache* listing) {
    static const char* const kFunction = "[GetUpdateOsTypesFromClientList]";
    const long job = static_cast<long>(m_jobId);
    if (listing == nullptr)
        return false;
    m_log.DebugLvl(kFunction, 10, job, "Update OS List:");

    GetUpdateOSTypesFromClientList rows(nullptr);
    rows.setValues(clientList.c_str());
    int counter = 0;
    int rc = platform::db::DB_SUCCESS;
    while ((rc = getNextRow(&rows, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const int releaseId = rows.getDataPtr()->oRelease;
        const int osId = rows.getDataPtr()->oOSType;
        if (GetIndexForRelId(releaseId) < 0) {
            m_log.DebugLvl(kFunction, 1, job,
                           "[%s] release [%d] is not supported in current HV release, ignoring it "
                           "for cache operation",
                           kFunction, releaseId);
            continue;
        }
        const char* osName = GetOSNameFromId(osId);
        m_log.DebugLvl(kFunction, 10, job,
                       "[updateOsId : %d]  [releaseId : %s] [updateOsname : %s]", osId,
                       std::to_string(releaseId).c_str(), osName != nullptr ? osName : "");
        AddNeededOs(*listing, releaseId, osId);
    }
    // Without the whole list the cache would be told to hold less than its clients need.
    if (rc != platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to read the update OS types of the clients [%s]: %s",
                       clientList.c_str(), rows.getErrorStr(rc).c_str());
        return false;
    }
    return true;
}
