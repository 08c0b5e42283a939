// The download configuration of the central server and the sync status of each remote cache
// within a sync-up job.
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"

namespace platform::db::procedures {

// Gives one row of eleven columns whether or not a configuration is stored: the row with id 1 is
// passed on as read, otherwise defaults are put together in the same column order.
int PatchGetConfig(DBProcedureCall& call) {
    DBRows rows;
    if (Query(call,
              "SELECT DownloadProtocol, HVCacheDirectory, FTPSite, FTPUsername, FTPPassword, "
              "FTPUsePassive, HTTPSite, HTTPUseToken, ConfigURLPrefix, DownloadDelayDays, "
              "TrelloxID FROM PatchDownloadConfig WHERE id = 1",
              {}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (!rows.empty()) {
        call.rows.push_back(rows[0]);
        return DB_SUCCESS;
    }
    // Nothing configured yet: HTTPS into the software cache the installation was given.
    DBRows cache;
    if (Query(call, "SELECT value FROM VtGlobalParam WHERE name = 'Patch Directory'", {}, &cache) !=
        DB_SUCCESS) {
        return DB_ERROR;
    }
    const std::string folder = cache.empty() ? "" : TextOf(cache[0][0]);
    // Callers read these by position, so the order has to follow the SELECT above: the two 1s are
    // FTPUsePassive and HTTPUseToken, the two closing 0s DownloadDelayDays and TrelloxID. A column
    // added there needs a value here too.
    call.rows.push_back({DBValue::Text("HTTPS"), DBValue::Text(folder), DBValue::Text(""),
                         DBValue::Text(""), DBValue::Text(""), DBValue::Int(1), DBValue::Text(""),
                         DBValue::Int(1), DBValue::Text(""), DBValue::Int(0), DBValue::Int(0)});
    return DB_SUCCESS;
}

// Takes the job id, then the client id. A pair with no recorded status gives success with no row,
// so the caller has to tell "nothing recorded" from a status by the row count.
int PatchGetUAStatus(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 2, &in))
        return DB_ERROR;
    return Query(call,
                 "SELECT status, flag FROM PatchUASyncStatus WHERE jobId = ? AND clientId = ?",
                 {DBValue::Int(in[0]), DBValue::Int(in[1])}, &call.rows);
}

int PatchUpdateUAStatus(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 4, &in))
        return DB_ERROR;
    // The conflict clause needs a unique key over (jobId, clientId). A repeated report overwrites
    // status, flag and time in place, so no history of earlier states is kept.
    return Exec(call,
                "INSERT INTO PatchUASyncStatus (jobId, clientId, status, flag, modified) VALUES "
                "(?, ?, ?, ?, ?) ON CONFLICT (jobId, clientId) DO UPDATE SET status = "
                "excluded.status, flag = excluded.flag, modified = excluded.modified",
                {DBValue::Int(in[0]), DBValue::Int(in[1]), DBValue::Int(in[2]), DBValue::Int(in[3]),
                 DBValue::Int(NowSeconds())});
}

}  // namespace platform::db::procedures
