/*
 * Maps download report records to table rows and back, and runs the statements that read, store,
 * count and delete them. The public functions build the SQL and its parameters, then go through
 * Records, Exec or Count, which run it on the caller's transaction and word the failure. Nothing
 * is kept between calls. Functions that issue two statements, or callers that read and then write,
 * depend on the transaction passed in to keep the steps consistent.
 */
#include "src/db/reports/DownloadReportRows.h"

#include "platform/db/DBStatus.h"
#include "platform/db/statement/DBValue.h"
#include "platform/dbcatalog/schema/DownloadReportStatements.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"
#include "platform/suite/SuiteQuery.h"

namespace upd::db::reports {
namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBRow;
using platform::db::DBRows;
using platform::db::DBValue;
using platform::db::schema::kDownloadReportsColumns;
using platform::suite::SuiteQuery;

namespace schema = platform::db::schema;

constexpr std::size_t kColumnCount = schema::kDownloadReportsColumnCount;
// Column positions are looked up by name at compile time, so RecordOf and ValuesOf follow the
// descriptor when its order changes. A column added there also needs a line in both functions, or
// its value is neither read nor filled in.
constexpr std::size_t kJob = schema::DownloadReportsColumn("jobId");
constexpr std::size_t kClient = schema::DownloadReportsColumn("clientId");
constexpr std::size_t kToDownload = schema::DownloadReportsColumn("filesToDownload");
constexpr std::size_t kDownloaded = schema::DownloadReportsColumn("filesDownloaded");
constexpr std::size_t kCountersSet = schema::DownloadReportsColumn("countersSet");
constexpr std::size_t kEnded = schema::DownloadReportsColumn("ended");
constexpr std::size_t kResult = schema::DownloadReportsColumn("resultCode");
constexpr std::size_t kReportedAt = schema::DownloadReportsColumn("reportedAt");

std::string Name(std::size_t column) {
    return kDownloadReportsColumns[column].name;
}
std::string Table() {
    return schema::kDownloadReportsTableName;
}

// A value that toInt leaves unset reads as 0, so it can't be told from a stored 0.
int64_t IntOf(const DBValue& value) {
    int64_t n = 0;
    value.toInt(&n);
    return n;
}

std::optional<DownloadReportRecord> RecordOf(const DBRow& row) {
    // The positions used below hold only for a row of full width.
    if (row.size() != kColumnCount)
        return std::nullopt;
    DownloadReportRecord record;
    record.jobId = IntOf(row[kJob]);
    record.clientId = static_cast<int>(IntOf(row[kClient]));
    record.toDownload = IntOf(row[kToDownload]);
    record.downloaded = IntOf(row[kDownloaded]);
    record.countersSet = IntOf(row[kCountersSet]);
    // Any value but 0 reads as ended, while ValuesOf writes exactly 1, the value
    // EndedRecordsOldestFirst selects on.
    record.ended = IntOf(row[kEnded]) != 0;
    record.resultCode = IntOf(row[kResult]);
    record.reportedAt = IntOf(row[kReportedAt]);
    return record;
}

std::vector<DBValue> ValuesOf(const DownloadReportRecord& record) {
    // Sized to the full column count first, so each value can be placed by position whatever the
    // order of the lines below.
    std::vector<DBValue> values(kColumnCount);
    values[kJob] = DBValue::Int(record.jobId);
    values[kClient] = DBValue::Int(record.clientId);
    values[kToDownload] = DBValue::Int(record.toDownload);
    values[kDownloaded] = DBValue::Int(record.downloaded);
    values[kCountersSet] = DBValue::Int(record.countersSet);
    values[kEnded] = DBValue::Int(record.ended ? 1 : 0);
    values[kResult] = DBValue::Int(record.resultCode);
    values[kReportedAt] = DBValue::Int(record.reportedAt);
    return values;
}

bool Records(DBtran* tran, const std::string& sql, const std::vector<DBValue>& params,
             std::vector<DownloadReportRecord>& records, std::string& why) {
    SuiteQuery query("DownloadReports", tran);
    DBRows rows;
    if (query.Rows(sql, params, &rows) != DB_SUCCESS) {
        why = "cannot read the download reports: " + query.error();
        return false;
    }
    // Cleared only once the query has succeeded: after a failure the caller's list is as it was.
    records.clear();
    // A row that RecordOf turns down is left out without failing the read, so the list may be
    // shorter than the result.
    for (const DBRow& row : rows)
        if (auto record = RecordOf(row))
            records.push_back(*record);
    return true;
}

// `what` completes the sentence "cannot ...: error", so callers pass a verb phrase. `affected` may
// be nullptr when the number of rows doesn't matter.
bool Exec(DBtran* tran, const std::string& sql, const std::vector<DBValue>& params,
          long long* affected, const char* what, std::string& why) {
    SuiteQuery query("DownloadReports", tran);
    if (query.Exec(sql, params, affected) == DB_SUCCESS)
        return true;
    why = std::string("cannot ") + what + ": " + query.error();
    return false;
}

bool Count(DBtran* tran, const std::string& sql, const std::vector<DBValue>& params,
           long long& count, std::string& why) {
    SuiteQuery query("DownloadReports", tran);
    // Read into a local because int64_t and long long may be different types, so their pointers
    // don't mix; `count` also stays untouched on failure.
    int64_t n = 0;
    if (query.Int(sql, params, &n) != DB_SUCCESS) {
        why = "cannot count: " + query.error();
        return false;
    }
    count = n;
    return true;
}

}  // namespace

bool ReadRecord(DBtran* tran, long long jobId, int clientId,
                std::optional<DownloadReportRecord>& record, std::string& why) {
    std::vector<DownloadReportRecord> records;
    if (!Records(tran, schema::SelectDownloadReportsSql() + schema::DownloadReportKeyWhere(),
                 {DBValue::Int(jobId), DBValue::Int(clientId)}, records, why))
        return false;
    // No row is a success with an empty record; false means only that the read failed. The reset
    // keeps a record from an earlier call from passing as found.
    record.reset();
    if (!records.empty())
        record = records.front();
    return true;
}

bool ReadJobRecords(DBtran* tran, long long jobId, std::vector<DownloadReportRecord>& records,
                    std::string& why) {
    return Records(tran,
                   schema::SelectDownloadReportsSql() + " WHERE " + Name(kJob) + " = ? ORDER BY " +
                       Name(kClient),
                   {DBValue::Int(jobId)}, records, why);
}

// `exists` picks the statement and isn't checked here, so the caller must know it from a
// ReadRecord in the same transaction. The affected rows aren't asked for, so true doesn't tell
// whether an update matched a row.
bool WriteRecord(DBtran* tran, const DownloadReportRecord& record, bool exists, std::string& why) {
    const std::vector<DBValue> values = ValuesOf(record);
    if (!exists)
        return Exec(tran, schema::InsertDownloadReportSql(), values, nullptr,
                    "store the download report", why);
    return Exec(tran, schema::UpdateDownloadReportSql(), schema::UpdateDownloadReportParams(values),
                nullptr, "store the download report", why);
}

bool DeleteRecord(DBtran* tran, long long jobId, int clientId, long long& removed,
                  std::string& why) {
    return Exec(tran, schema::DeleteDownloadReportSql(),
                {DBValue::Int(jobId), DBValue::Int(clientId)}, &removed,
                "remove the download report", why);
}

bool DeleteJobRecords(DBtran* tran, long long jobId, std::vector<int>& clients, std::string& why) {
    std::vector<DownloadReportRecord> records;
    // The clients are read before the delete, since afterwards their ids are gone. Without a
    // shared transaction, a record stored between the two statements would be deleted but not
    // listed.
    if (!ReadJobRecords(tran, jobId, records, why))
        return false;
    // Filled before the delete runs, so the list describes removed records only when the function
    // returns true.
    clients.clear();
    for (const auto& record : records) clients.push_back(record.clientId);
    return Exec(tran, "DELETE FROM " + Table() + " WHERE " + Name(kJob) + " = ?",
                {DBValue::Int(jobId)}, nullptr, "clear the download reports", why);
}

// Counts ended downloads and those under way alike.
bool CountClientRecords(DBtran* tran, int clientId, long long& count, std::string& why) {
    return Count(tran, "SELECT COUNT(*) FROM " + Table() + " WHERE " + Name(kClient) + " = ?",
                 {DBValue::Int(clientId)}, count, why);
}

bool EndedRecordsOldestFirst(DBtran* tran, int clientId, std::vector<DownloadReportRecord>& records,
                             std::string& why) {
    // The job id settles ties between equal times, which keeps the order fixed: job 7 at 100, job
    // 3 at 100 and job 9 at 90 come back as 9, 3, 7.
    return Records(tran,
                   schema::SelectDownloadReportsSql() + " WHERE " + Name(kClient) + " = ? AND " +
                       Name(kEnded) + " = 1 ORDER BY " + Name(kReportedAt) + ", " + Name(kJob),
                   {DBValue::Int(clientId)}, records, why);
}

bool CountRemoteCaches(DBtran* tran, long long& count, std::string& why) {
    // The procedure's rows for (0, 0): every remote cache configured, the central server's own
    // cache and de-configured ones left out.
    SuiteQuery query("DownloadReports", tran);
    DBRows rows;
    if (query.Procedure("GetPatchUpdateAgentInfo", {DBValue::Int(0), DBValue::Int(0)}, &rows) !=
        DB_SUCCESS) {
        why = "cannot count the remote caches: " + query.error();
        return false;
    }
    // The count is the number of rows returned and may be 0, so a caller that divides by it has to
    // guard against that.
    count = static_cast<long long>(rows.size());
    return true;
}

}  // namespace upd::db::reports
