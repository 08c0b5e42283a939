/*
 * Classifies a cache's sync status in a job and turns that state into a refusal text.
 * HandoverRefusal calls ReadHandover and maps its result, an empty text meaning that the report
 * may be taken. Neither function writes anything, so an answer holds only as of the read.
 */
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
    // No row, or one too short to hold both columns, counts as not handed over, not as a failure.
    if (rows.empty() || rows[0].size() < 2)
        return Handover::NotHanded;
    int64_t status = 0;
    int64_t flag = 0;
    rows[0][0].toInt(&status);
    rows[0][1].toInt(&flag);
    // The flag is tested before the status: flag 1 with status 0 is NotHanded, not Awaited.
    if (flag != kContentDeliveryFlag)
        return Handover::NotHanded;
    return status == 0 ? Handover::Awaited : Handover::OutcomeTaken;
}

std::string HandoverRefusal(DBtran* tran, long long jobId, int clientId) {
    std::string why;
    switch (ReadHandover(tran, jobId, clientId, why)) {
        case Handover::Awaited:
            return "";
        case Handover::NotHanded:
            return "job [" + std::to_string(jobId) + "] did not hand client [" +
                   std::to_string(clientId) + "] to the content delivery network";
        case Handover::OutcomeTaken:
            return "the outcome of client [" + std::to_string(clientId) + "] in job [" +
                   std::to_string(jobId) + "] is recorded already and the job's reports cleared";
        case Handover::Unreadable:
            break;
    }
    return why;
}

}  // namespace upd::db
