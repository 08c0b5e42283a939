// The sync status and flag of each remote cache within a sync-up job, as the sync-up of the
// remote caches and the poller of content-delivery downloads record and read them.
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "src/db/procedures/agents/PatchGetUAStatus.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

// Writes `status` and `flag` only when it returns PATCH_STATUS_OK; on every other result they keep
// the caller's values. Database codes come back as they are, cast to unsigned, while a fetch that
// succeeds without giving a row pointer becomes PATCH_STATUS_DB_ERROR, so a caller may meet codes
// of both kinds.
uint32_t CPatchDataManagerHV::GetRCSyncStatus(int jobId, int clientId, int& status, int& flag) {
    static const char* const kFn = "GetRCSyncStatus";
    PatchGetUAStatus statement(nullptr);
    statement.setValues(jobId, clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    // A missing entry is logged at level 2, apart from the errors, and DB_NODATA is passed on so
    // that the caller can tell it from a failed query.
    if (rc == platform::db::DB_NODATA) {
        m_sink.DebugLvl(kFn, 2, "DB entry for job Id [%d] and client Id [%d] does not exist", jobId,
                        clientId);
        return static_cast<uint32_t>(rc);
    }
    if (rc != platform::db::DB_SUCCESS) {
        m_sink.Debug(kFn, "Failed to get UA status in DB with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
        return static_cast<uint32_t>(rc);
    }
    const PatchGetUAStatus_t* row = statement.getDataPtr();
    if (row == nullptr) {
        m_sink.Debug(kFn, "Empty data retrieved.");
        return PATCH_STATUS_DB_ERROR;
    }
    status = row->oStatus;
    flag = row->oFlag;
    m_sink.DebugLvl(kFn, 8, "Status [%d] and flag [%d] retrieved for jobId [%d] and clientId [%d]",
                    status, flag, jobId, clientId);
    return PATCH_STATUS_OK;
}

uint32_t CPatchDataManagerHV::SetRCSyncStatus(int jobId, int clientId, int* status, int* flag) {
    static const char* const kFn = "SetRCSyncStatus";
    // A null pointer is sent as 0, which the statement cannot tell from a given 0: with `*status`
    // at 3 and `flag` null, it gets 3 and 0.
    const int newStatus = status != nullptr ? *status : 0;
    const int newFlag = flag != nullptr ? *flag : 0;
    PatchUpdateUAStatus statement(nullptr);
    statement.setValues(jobId, clientId, newStatus, newFlag);
    const int rc = getOneRow(&statement, false, -1, 0);
    // DB_NODATA is logged as success too, but it is still returned unchanged, so a caller has to
    // accept it beside DB_SUCCESS.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to set UA status in DB with error [%d:%s]", rc,
                     statement.getErrorStr(rc).c_str());
    } else {
        m_sink.DebugLvl(kFn, 8,
                        "Successfully set status [%d] and flag [%d] for jobId [%d] and clientId "
                        "[%d]",
                        newStatus, newFlag, jobId, clientId);
    }
    return static_cast<uint32_t>(rc);
}

}  // namespace nPatchDownload
