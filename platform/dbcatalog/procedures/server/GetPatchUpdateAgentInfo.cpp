/*
 * Lists software cache agents by picking one of four filters from which of the two inputs are 0,
 * then appending it to a fixed column list. The rows go straight into the call's result, and no
 * match leaves it empty.
 */
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/server/ServerProcedures.h"

namespace platform::db::procedures {
namespace {

constexpr const char* kSelect =
    "SELECT id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
    "inSyncWithHV, isDeleted, packageStatus, SWSharePath FROM PatchUpdateAgentInfo P WHERE ";

}  // namespace

int GetPatchUpdateAgentInfo(DBProcedureCall& call) {
    int64_t inUAId = 0;
    int64_t isClientId = 0;
    if (!InputInt(call, 0, &inUAId) || !InputInt(call, 1, &isClientId))
        return DB_ERROR;
    std::string where;
    // Filled in the same branch as the filter text, so the number of values stays equal to the
    // number of placeholders: none or one.
    std::vector<DBValue> params;
    if (inUAId == 0 && isClientId == 0) {
        where = "(P.isDeleted <> 1 AND P.clientId <> 2)";
    } else if (inUAId == 0) {
        where = "(P.isDeleted <> 1 AND P.clientId <> 2 AND P.clientId = ?)";
        params.push_back(DBValue::Int(isClientId));
    } else if (isClientId == 0) {
        where = "P.id = ?";
        params.push_back(DBValue::Int(inUAId));
    } else {
        where = "P.clientId = ?";
        params.push_back(DBValue::Int(inUAId));
    }
    const std::string sql = std::string(kSelect) + where + " ORDER BY P.id";
    return call.connection.Execute(sql, params, &call.rows, &call.error);
}

}  // namespace platform::db::procedures
