/*
 * Fetches the download configuration row for any caller that brings its own statement, and turns
 * the database's outcomes into patch statuses with a log line under the caller's name.
 */
#include "src/download/ConfigRow.h"

#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {
// The isolation the configuration row is read with: read uncommitted.
constexpr unsigned kReadUncommitted = 4;
}  // namespace

// The caller owns `statement` and reads the columns from it afterwards, which is valid only when
// PATCH_STATUS_OK is returned.
uint32_t ReadConfigRow(PatchGetConfig& statement, IPatchEvent& sink, const char* fn) {
    statement.setIsolationType(kReadUncommitted);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        sink.Debug(fn, "Empty data retrieved");
        return PATCH_STATUS_DB_ERROR;
    }
    if (rc != platform::db::DB_SUCCESS) {
        sink.Debug(fn, "Failed to %s with DB error [%d:%s]", "get download related configurations",
                   rc, statement.getErrorStr(rc).c_str());
        return PATCH_STATUS_DB_ERROR;
    }
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
