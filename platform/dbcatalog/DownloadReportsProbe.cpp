#include "platform/dbcatalog/DownloadReportsProbe.h"

#include <ctime>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/dbcatalog/schema/DownloadReportStatements.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"

namespace platform::dbcatalog {
namespace {

using db::DB_SUCCESS;
using db::DBRows;
using db::DBValue;
namespace schema = db::schema;

constexpr const char* kSavepoint = "upd_reports_probe";

// The tried report's key: a job's first report from the central server's client, a client every
// home holds (so a reference to the clients a table may carry is met too).
constexpr int64_t kJob = 1;
constexpr int64_t kClient = base::kCentralServerClientId;

// A report as the store writes it, in the descriptor's order: `ended` false for a download under
// way (10 files to download), true for its end (all 10 downloaded, result 0). Both reports of one
// try carry the same time: each is read back and compared with what was written.
std::vector<DBValue> ReportValues(bool ended, int64_t reportedAt) {
    std::vector<DBValue> values(schema::kDownloadReportsColumnCount);
    values[schema::DownloadReportsColumn("jobId")] = DBValue::Int(kJob);
    values[schema::DownloadReportsColumn("clientId")] = DBValue::Int(kClient);
    values[schema::DownloadReportsColumn("filesToDownload")] = DBValue::Int(10);
    values[schema::DownloadReportsColumn("filesDownloaded")] = DBValue::Int(ended ? 10 : 0);
    values[schema::DownloadReportsColumn("countersSet")] = DBValue::Int(ended ? 3 : 1);
    values[schema::DownloadReportsColumn("ended")] = DBValue::Int(ended ? 1 : 0);
    values[schema::DownloadReportsColumn("resultCode")] = DBValue::Int(0);
    values[schema::DownloadReportsColumn("reportedAt")] = DBValue::Int(reportedAt);
    return values;
}

std::vector<DBValue> Key() {
    return {DBValue::Int(kJob), DBValue::Int(kClient)};
}

// One statement of the store; false with `refusal` saying what it was for and why it failed.
bool Run(db::DBConnection& conn, const std::string& sql, const std::vector<DBValue>& params,
         const char* what, DBRows* rows, long long* affected, std::string& refusal) {
    std::string err;
    if (conn.Execute(sql, params, rows, &err, affected) == DB_SUCCESS)
        return true;
    refusal = std::string("a download report cannot be ") + what + " in it: " + err;
    return false;
}

// Whether the report of the tried key reads back as `values`.
bool ReadsBack(db::DBConnection& conn, const std::vector<DBValue>& values, const char* which,
               std::string& refusal) {
    DBRows rows;
    if (!Run(conn, schema::SelectDownloadReportsSql() + schema::DownloadReportKeyWhere(), Key(),
             "read", &rows, nullptr, refusal))
        return false;
    bool same = rows.size() == 1 && rows[0].size() == values.size();
    for (std::size_t i = 0; same && i < values.size(); ++i) {
        int64_t read = 0, written = 0;
        same = rows[0][i].toInt(&read) && values[i].toInt(&written) && read == written;
    }
    if (!same)
        refusal = std::string("the report of a download ") + which +
                  " written to it does not read back as written";
    return same;
}

// The store's work on one report, on the savepoint's side of the transaction.
std::string TryStatements(db::DBConnection& conn) {
    std::string refusal;
    long long removed = 0;
    const int64_t now = std::time(nullptr);
    const bool done =
        (conn.engine() != db::DBEngine::PostgreSQL ||
         Run(conn, schema::LockDownloadReportsSql(), {}, "locked", nullptr, nullptr, refusal)) &&
        // A row of the tried key found in the table goes only until the savepoint is undone.
        Run(conn, schema::DeleteDownloadReportSql(), Key(), "removed", nullptr, nullptr, refusal) &&
        Run(conn, schema::InsertDownloadReportSql(), ReportValues(false, now), "stored", nullptr,
            nullptr, refusal) &&
        ReadsBack(conn, ReportValues(false, now), "under way", refusal) &&
        Run(conn, schema::UpdateDownloadReportSql(),
            schema::UpdateDownloadReportParams(ReportValues(true, now)), "replaced", nullptr,
            nullptr, refusal) &&
        ReadsBack(conn, ReportValues(true, now), "that ended", refusal) &&
        Run(conn, schema::DeleteDownloadReportSql(), Key(), "removed", nullptr, &removed, refusal);
    if (done && removed != 1)
        refusal = "a download report written to it is not removed by its key";
    return refusal;
}

}  // namespace

std::string ProbeDownloadReports(db::DBConnection& conn) {
    std::string err;
    if (conn.Execute(std::string("SAVEPOINT ") + kSavepoint, {}, nullptr, &err) != DB_SUCCESS)
        return "cannot try a download report in it: " + err;
    const std::string refusal = TryStatements(conn);
    // What could not be undone must not be committed: the caller's transaction then fails whole.
    if (conn.Execute(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint, {}, nullptr, &err) !=
            DB_SUCCESS ||
        conn.Execute(std::string("RELEASE SAVEPOINT ") + kSavepoint, {}, nullptr, &err) !=
            DB_SUCCESS)
        return (refusal.empty() ? "" : refusal + "; ") + "cannot undo the tried report: " + err;
    return refusal;
}

}  // namespace platform::dbcatalog
