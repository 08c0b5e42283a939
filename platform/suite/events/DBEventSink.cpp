/*
 * Turns a recorded event into a row of the events table when this process has a database to write
 * to. An event that is not meant for the table, or has no database to go to, is reported as
 * stored, so callers see false just for a write that was tried and failed.
 */
#include "platform/suite/events/DBEventSink.h"

#include <filesystem>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/events/EventTable.h"

namespace platform::suite {
namespace {

bool HasUsableDatabase() {
    if (platform::base::InstanceHome().empty())
        return false;
    db::DBConnectInfo info;
    std::string ignored;
    if (!db::ParseConnectionString(db::CurrentDBConnectionString(), &info, &ignored))
        return false;
    std::error_code ec;
    // PostgreSQL is accepted without trying to connect; for another engine the target must exist
    // as a file. The error_code overload keeps a file system error from throwing and makes it
    // count as "not there".
    return info.engine == db::DBEngine::PostgreSQL || std::filesystem::exists(info.target, ec);
}

}  // namespace

bool DBEventSink::Store(const EventRecord& event) {
    if (event.kind == EventRecord::CONSOLE_RESPONSE || !HasUsableDatabase())
        return true;  // the log line is the record
    std::string err;
    db::DBConnectionLease lease;
    if (lease.Acquire(&err) && InsertEventRow(*lease.get(), event, &err) == db::DB_SUCCESS)
        return true;
    EvDebug().Debug("DBEventSink::Store", "Cannot write event [0x%08lx] of job [%ld]. Error [%s]",
                    static_cast<unsigned long>(event.messageId), event.jobId, err.c_str());
    return false;
}

}  // namespace platform::suite
