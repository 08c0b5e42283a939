/*
 * Runs a statement for a single row and reduces the database's answer to two statuses. The
 * database code itself reaches only the log, not the caller.
 */
#include "src/download/datamanager/DataManagerSupport.h"

#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/db/table/DBtable.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::datamanager {

uint32_t ReadOneRow(DBtable& statement, bool uncommitted, IPatchEvent& sink, const char* fn,
                    const std::string& action) {
    // Set before the read so that it applies to it; without the flag the statement keeps the
    // isolation it came with.
    if (uncommitted)
        statement.setIsolationType(kReadUncommitted);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        sink.Debug(fn, "Empty data retrieved");
        return PATCH_STATUS_DB_ERROR;
    }
    if (rc != platform::db::DB_SUCCESS) {
        sink.Debug(fn, "Failed to %s with DB error [%d:%s]", action.c_str(), rc,
                   statement.getErrorStr(rc).c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload::datamanager
