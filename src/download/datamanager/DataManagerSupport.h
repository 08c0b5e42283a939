// What the central server's patch data manager's files share: the central server's own client id,
// the isolation its reads run with, the job errors it raises, and the one-row read with the log
// lines every operation writes for a database failure and a missing row.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/table/DBtable.h"
#include "src/shared/records/JobEventIds.h"

namespace nPatchDownload {

class IPatchEvent;

namespace datamanager {

using platform::base::kCentralServerClientId;
inline constexpr unsigned kReadUncommitted = kIsolationReadUncommitted;

// Job errors (event message ids) with job status 2.
inline constexpr int kDownloadConfigJobError = upd::events::kEventDownloadConfigFailed;
inline constexpr int kServicePackQueryJobError = upd::events::kEventServicePackQueryFailed;
inline constexpr int kCUQueryJobError = upd::events::kEventCUQueryFailed;

// Runs `statement` for its one row (isolation type 4 when `uncommitted`). 0 with the row in the
// statement; otherwise 0x80000018 after "Failed to <action> with DB error [rc:text]" or, when
// there is no row, "Empty data retrieved", both logged on `sink` under `fn`.
uint32_t ReadOneRow(DBtable& statement, bool uncommitted, IPatchEvent& sink, const char* fn,
                    const std::string& action);

}  // namespace datamanager
}  // namespace nPatchDownload
