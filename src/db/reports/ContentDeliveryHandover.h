// Whether a sync-up job handed a remote cache to the content delivery network and still waits for
// its outcome: the cache's sync status in the job (PatchUASyncStatus, read through the procedure
// patchGetUAStatus) carries the content-delivery flag, written before the download request goes,
// and status 0 until the job's poller records the cache's outcome (in step or not), after which it
// clears the job's download reports. Only such a cache's reports for such a job are taken.
#pragma once

#include <string>

class DBtran;

namespace upd::db {

// The flag of a remote cache's sync status in a job that handed it to the content delivery
// network (1 is the classic sync).
inline constexpr int kContentDeliveryFlag = 2;

enum class Handover {
    Awaited,       // handed over; its outcome is not recorded yet
    NotHanded,     // the job has no sync status of the cache, or one of another kind of sync
    OutcomeTaken,  // handed over, but its outcome is recorded and the job's reports are cleared
    Unreadable,    // the database failed (`why` says how)
};

// The handover state of the cache in the job, read on `tran` (nullptr: a pooled connection).
Handover ReadHandover(DBtran* tran, long long jobId, int clientId, std::string& why);

// Why the job takes no report of the cache now, read as ReadHandover does; empty when it does.
std::string HandoverRefusal(DBtran* tran, long long jobId, int clientId);

}  // namespace upd::db
