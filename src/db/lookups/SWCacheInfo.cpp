/*
 * Asks a stored procedure for the one row that describes a cache's level and converts it into a
 * FullVersion. The service pack and update pack parts are built separately and then joined.
 */
#include "src/db/lookups/SWCacheInfo.h"

#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"

bool GetSWCacheInfo(int clientId, int releaseId, int osId, FullVersion& version, int cacheLevel,
                    int64_t askingClientId) {
    static const char* const kFn = "[GetSWCacheInfo]";
    EvDebug log;
    std::string clientName;
    // The name is used only in the failure message below, so the lookup goes on without it.
    if (QDClient(clientId).getName(clientName) != 0)
        log.Debug(kFn, "Unable to get clientName for clientId [%d]", clientId);

    GetPatchMultiCacheInfo statement(nullptr);
    statement.setValues(clientId, releaseId, osId, cacheLevel, static_cast<int>(askingClientId));
    const int rc = getOneRow(&statement, true, -1, 0);
    // No row and a database error end the same way here: a log line and false.
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFn, 2,
                     "Unable to retrieve info From PatchMultiCache table for Client [%s] "
                     "Client_ID [%d],Release [%d],OS[%d]",
                     clientName.c_str(), clientId, releaseId, osId);
        return false;
    }
    const GetPatchMultiCacheInfo_t* row = statement.getDataPtr();
    const _UPVersion up(row->oUpdatePackNumber, 0, std::string(row->oFriendlyName));
    const _SPVersion sp(std::string(row->oHighestSP), std::string(), 0, row->oTransactionId, 0);
    // The only assignment to `version`, reached after a row was read, so callers keep their value
    // on failure.
    version = FullVersion(sp, up);
    return true;
}
