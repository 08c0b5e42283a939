// The update server's way into the sync-up driver: the in-sync state of one cache
// (ComputeStatusForUA). It lives with the driver because the update server itself does not depend
// on the remote-cache subsystem.
#include <string.h>

#include <string>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "src/server/QDPatchesUpdateDBServer.h"

bool CQDPatchesUpdateDBServer::ComputeStatusForUA(int agentClientId) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::ComputeStatusForUA";
    const long job = static_cast<long>(m_jobId);
    // The driver selects by agent row, the caller names the client that holds the cache.
    GetPatchUpdateAgentInfo_t row{};
    std::string dbError;
    const int rc = ReadAgentRowOfClient(agentClientId, row, dbError);
    ::explicit_bzero(row.passwd, sizeof row.passwd);
    if (rc == platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, job, "Client [%d] holds no software cache", agentClientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Open cursor for GetPatchUpdateAgentInfo for clientId=%d with error %s",
                       agentClientId, dbError.c_str());
        return false;
    }
    std::string failed, missingMedia;
    const bool result = SyncupUpdateAgents(row.id, failed, missingMedia, kSyncupNoJobId, false,
                                           SYNC_UPDATES, false, false, {}, nullptr, nullptr, true,
                                           nullptr, SyncUpCaller_Own, "", nullptr, nullptr);
    if (!result)
        m_log.DebugLvl(kFunction, 0, job, "Failed to get remote cache info for %s", failed.c_str());
    if (!missingMedia.empty())
        m_log.DebugLvl(kFunction, 0, job,
                       "%s is configured for syncing to Remote Cache but the media is missing in "
                       "Havrel cache.",
                       missingMedia.c_str());
    return result;
}
