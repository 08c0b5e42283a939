// The update-cache and package-cache status of remote caches (PatchUpdateAgentInfo): marking one
// remote cache, or all of them, valid or invalid. The central server's own row (client 2) is never
// touched here; its flags belong to the cache-to-database synchronisation. That row's agent id is
// whatever id the database gave it when the row was made (the first sync of the central cache
// makes it, often after the first remote cache was added), so it is looked up, never assumed.
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/version/SPVersion.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/hooks/RemoteCacheConfigHook.h"

namespace {

using platform::base::kCentralServerClientId;
// setPatchUAContent: mark the added packages of a remote cache invalid.
constexpr int kMarkAddedPackagesInvalid = 4;

// Whether the agent row `id` is the central server's own. A row that cannot be read is not taken
// for it: the update below is confined to remote caches in any case.
bool IsCentralAgentRow(int id) {
    PatchUpdateAgentInfo table(nullptr);
    table.setWhere("id = %d", id);
    int counter = 0;
    return getNextRow(&table, &counter, -1, 0) == platform::db::DB_SUCCESS &&
           table.getDataPtr()->clientId == kCentralServerClientId;
}

}  // namespace

bool CQDPatchesUpdateDBServer::SetUpdateAgentCacheStatus(int id, int status, int kind,
                                                         bool byClientId, bool addedPackages) {
    static const char* const kFunction = "[SetUpdateAgentCacheStatus]";
    const long job = static_cast<long>(m_jobId);
    const char* idKind = byClientId ? "Client " : "";
    const char* statusText = getCacheStatusStr(status);

    PatchUpdateAgentInfo table(nullptr);
    if (id == 0) {
        table.setWhere("clientId <> %d", kCentralServerClientId);
    } else if (byClientId) {
        if (id == kCentralServerClientId) {
            m_log.DebugLvl(kFunction, 0, job,
                           "HV ClientId is passed, This is applicable only for the remote caches.");
            return false;
        }
        table.setWhere("clientId = %d", id);
    } else {
        if (IsCentralAgentRow(id)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "HVId is passed, This is applicable only for the remote caches.");
            return false;
        }
        table.setWhere("id = %d AND clientId <> %d", id, kCentralServerClientId);
    }

    int rc = platform::db::DB_SUCCESS;
    switch (kind) {
        case SYNC_UPDATES:
            if (id == 0)
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the UpdateCache Status for all the updateAgents to [%s]",
                               statusText);
            else
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the UpdateCache status for the updateAgent %sID [%d] to "
                               "[%s] ",
                               idKind, id, statusText);
            rc = table.rowUpdate("InSyncWithHV = %d", status);
            break;
        case SYNC_PACKAGES:
            if (id == 0)
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the PackageCache Status for all the updateAgents to [%s]",
                               statusText);
            else
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the PackageCache status for the updateAgent %sID [%d] to "
                               "[%s] ",
                               idKind, id, statusText);
            rc = table.rowUpdate("PackageStatus = %d", status);
            break;
        case SYNC_UPDATES_AND_PACKAGES:
            if (id == 0)
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the Package and Update Cache Status for all the "
                               "updateAgents to [%s]",
                               statusText);
            else
                m_log.DebugLvl(kFunction, 1, job,
                               "Setting the Package and Update Cache status for the updateAgent "
                               "%sID [%d] to [%s] ",
                               idKind, id, statusText);
            rc = table.rowUpdate("InSyncWithHV = %d, PackageStatus = %d", status, status);
            break;
        default:
            break;
    }
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        const std::string error = table.getErrorStr(rc);
        if (kind == SYNC_UPDATES)
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to set [inSyncWithHV] flag for updateAgent %sID [%d] to [%s]. "
                           "Error[%d:%s]",
                           idKind, id, statusText, rc, error.c_str());
        else if (kind == SYNC_PACKAGES)
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to set [PackageStatus] flag for updateAgent %sID [%d] to [%s]. "
                           "Error[%d:%s]",
                           idKind, id, statusText, rc, error.c_str());
        else
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to set Package and Update Cache status for updateAgent %sID "
                           "[%d] to [%s]. Error[%d:%s]",
                           idKind, id, statusText, rc, error.c_str());
        return false;
    }

    // All remote caches out of step: what each was last recorded to hold goes with it, whichever
    // status was cleared; each cache's next sync-up records its contents again.
    if (id == 0 && status == 0) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Setting the the PatchMultiCache status for all the updateAgents to [%s]",
                       statusText);
        if (!DeleteMultiCacheInfo(0, _SPVersion(), 0)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to set PatchMultiCache status for all updateAgents to [%s].",
                           statusText);
            return false;
        }
    }

    if (addedPackages && byClientId && id > 0 && status == 0) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Setting PatchMultiCache status for the updateAgent client ID [%d] to "
                       "[Invalid] for which have added packages.",
                       id);
        // The working configuration of the remote cache, as its sync-up computes it (the
        // remote-cache code reaches it; without that code it counts as unreadable).
        EVGui::PatchUAContentConfigs configs;
        UpdatePatches::QDApplianceOSInfoList applianceOSes;
        const auto readConfig = upd::server::GetRemoteCacheConfigHook();
        if (readConfig == nullptr || !readConfig(*this, id, configs, applianceOSes)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to get the content configured for update agent [%d]", id);
            return false;
        }
        if (!setPatchUAContent(configs, kMarkAddedPackagesInvalid)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to Set PatchMultiCache status for the updateAgent client ID "
                           "[%d] to [Invalid] for which have added packages.",
                           id);
            return false;
        }
    }
    return true;
}
