// A remote cache's sync status in a job, written as the sync-up driver and the poller of its
// content-delivery downloads write it (the procedure PatchUpdateUAStatus): handed to the content
// delivery network (status 0), then its outcome recorded.
#pragma once

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "src/db/procedures/agents/PatchUpdateUAStatus.h"
#include "src/db/reports/ContentDeliveryHandover.h"

namespace reportstest {

// 0x44000040, the event of a cache in step.
inline constexpr int kInSync = 0x44000040;

inline bool WriteSyncStatus(long long job, int client, int status, int flag) {
    PatchUpdateUAStatus statement(nullptr);
    statement.setValues(static_cast<int>(job), client, status, flag);
    const int rc = getOneRow(&statement, false, -1, 0);
    return rc == platform::db::DB_SUCCESS || rc == platform::db::DB_NODATA;
}

// The job hands the cache to the content delivery network.
inline bool HandOver(long long job, int client) {
    return WriteSyncStatus(job, client, 0, upd::db::kContentDeliveryFlag);
}

}  // namespace reportstest
