#include "src/db/reports/ContentDeliveryHandover.h"

#include "platform/db/DBStatus.h"
#include "platform/db/statement/DBValue.h"
#include "platform/suite/SuiteQuery.h"

namespace upd::db {

Handover ReadHandover(DBtran* tran, long long jobId, int clientId, std::string& why) {
    using platform::db::DBValue;
    platform::suite::SuiteQuery query("ReadHandover", tran);
    platform::db::DBRows rows;
    if (query.Procedure("patchGetUAStatus", {DBValue::Int(jobId), DBValue::Int(clientId)}, &rows) !=
        platform::db::DB_SUCCESS) {
        why = "cannot read the sync status of client [" + std::to_string(clientId) + "] in job [" +
              std::to_string(jobId) + "]: " + query.error();
        return Handover::Unreadable;
    }
    if (rows.empty() || rows[0].size() < 2)
        return Handover::NotHanded;
    int64_t status = 0;
    int64_t flag = 0;
    rows[0][0].toInt(&status);
    rows[0][1].toInt(&flag);
    if (flag != kContentDeliveryFlag)
        return Handover::NotHanded;
    return status == 0 ? Handover::Awaited : Handover::OutcomeTaken;
}

}  // namespace upd::db
