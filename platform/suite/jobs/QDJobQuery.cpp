/*
 * Answers whether a job still runs by counting its rows in JMJobInfo, and leans towards yes when
 * the query fails.
 */
#include "platform/suite/jobs/QDJobQuery.h"

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;

int QDJobQuery::init(const char* serverName) {
    m_serverName = serverName ? serverName : "";
    return 0;
}

bool QDJobQuery::isJobRunning(long long jobId) {
    if (jobId <= 0)
        return false;
    platform::suite::SuiteQuery q("QDJobQuery::isJobRunning", nullptr);
    int64_t n = 0;
    const int rc =
        q.Int("SELECT count(*) FROM JMJobInfo WHERE jobId = ?", {DBValue::Int(jobId)}, &n);
    // Only DB_ERROR counts as running; a code that is neither this nor DB_SUCCESS ends below as
    // not running.
    if (rc == DB_ERROR) {
        EvDebug().Debug("QDJobQuery::isJobRunning",
                        "Cannot tell whether job [%lld] runs; taking it as running", jobId);
        return true;
    }
    return rc == DB_SUCCESS && n > 0;
}
