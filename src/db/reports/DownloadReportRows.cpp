#include "src/db/reports/DownloadReportRows.h"

#include <string_view>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/statement/DBValue.h"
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

constexpr std::string_view kTable = platform::db::schema::kDownloadReportsTableName;
constexpr std::size_t kColumnCount = std::size(kDownloadReportsColumns);

// The position of a column in the descriptor; a name it lacks does not compile.
consteval std::size_t Column(std::string_view name) {
    for (std::size_t i = 0; i < kColumnCount; ++i)
        if (name == kDownloadReportsColumns[i].name)
            return i;
    throw "no such column in the download reports table";
}
constexpr std::size_t kJob = Column("jobId");
constexpr std::size_t kClient = Column("clientId");
constexpr std::size_t kToDownload = Column("filesToDownload");
constexpr std::size_t kDownloaded = Column("filesDownloaded");
constexpr std::size_t kCountersSet = Column("countersSet");
constexpr std::size_t kEnded = Column("ended");
constexpr std::size_t kResult = Column("resultCode");
constexpr std::size_t kReportedAt = Column("reportedAt");

std::string Name(std::size_t column) {
    return kDownloadReportsColumns[column].name;
}
std::string Table() {
    return std::string(kTable);
}

// "jobId, clientId, ..." in the descriptor's order.
std::string ColumnList() {
    return platform::db::JoinColumnNames(kDownloadReportsColumns);
}

std::string SelectFrom() {
    return "SELECT " + ColumnList() + " FROM " + Table();
}

int64_t IntOf(const DBValue& value) {
    int64_t n = 0;
    value.toInt(&n);
    return n;
}

std::optional<DownloadReportRecord> RecordOf(const DBRow& row) {
    if (row.size() != kColumnCount)
        return std::nullopt;
    DownloadReportRecord record;
    record.jobId = IntOf(row[kJob]);
    record.clientId = static_cast<int>(IntOf(row[kClient]));
    record.toDownload = IntOf(row[kToDownload]);
    record.downloaded = IntOf(row[kDownloaded]);
    record.countersSet = IntOf(row[kCountersSet]);
    record.ended = IntOf(row[kEnded]) != 0;
    record.resultCode = IntOf(row[kResult]);
    record.reportedAt = IntOf(row[kReportedAt]);
    return record;
}

std::vector<DBValue> ValuesOf(const DownloadReportRecord& record) {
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
    records.clear();
    for (const DBRow& row : rows)
        if (auto record = RecordOf(row))
            records.push_back(*record);
    return true;
}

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
    int64_t n = 0;
    if (query.Int(sql, params, &n) != DB_SUCCESS) {
        why = "cannot count: " + query.error();
        return false;
    }
    count = n;
    return true;
}

std::string KeyWhere() {
    return " WHERE " + Name(kJob) + " = ? AND " + Name(kClient) + " = ?";
}

}  // namespace

bool ReadRecord(DBtran* tran, long long jobId, int clientId,
                std::optional<DownloadReportRecord>& record, std::string& why) {
    std::vector<DownloadReportRecord> records;
    if (!Records(tran, SelectFrom() + KeyWhere(), {DBValue::Int(jobId), DBValue::Int(clientId)},
                 records, why))
        return false;
    record.reset();
    if (!records.empty())
        record = records.front();
    return true;
}

bool ReadJobRecords(DBtran* tran, long long jobId, std::vector<DownloadReportRecord>& records,
                    std::string& why) {
    return Records(tran, SelectFrom() + " WHERE " + Name(kJob) + " = ? ORDER BY " + Name(kClient),
                   {DBValue::Int(jobId)}, records, why);
}

bool WriteRecord(DBtran* tran, const DownloadReportRecord& record, bool exists, std::string& why) {
    std::vector<DBValue> values = ValuesOf(record);
    if (!exists) {
        std::string marks;
        for (std::size_t i = 0; i < kColumnCount; ++i) marks += i == 0 ? "?" : ", ?";
        return Exec(tran,
                    "INSERT INTO " + Table() + " (" + ColumnList() + ") VALUES (" + marks + ")",
                    values, nullptr, "store the download report", why);
    }
    // Every column but the key is set; the key's values go last, for the where clause.
    std::string set;
    std::vector<DBValue> params;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i == kJob || i == kClient)
            continue;
        set += (set.empty() ? "" : ", ") + Name(i) + " = ?";
        params.push_back(values[i]);
    }
    params.push_back(values[kJob]);
    params.push_back(values[kClient]);
    return Exec(tran, "UPDATE " + Table() + " SET " + set + KeyWhere(), params, nullptr,
                "store the download report", why);
}

bool DeleteRecord(DBtran* tran, long long jobId, int clientId, long long& removed,
                  std::string& why) {
    return Exec(tran, "DELETE FROM " + Table() + KeyWhere(),
                {DBValue::Int(jobId), DBValue::Int(clientId)}, &removed,
                "remove the download report", why);
}

bool DeleteJobRecords(DBtran* tran, long long jobId, std::vector<int>& clients, std::string& why) {
    std::vector<DownloadReportRecord> records;
    if (!ReadJobRecords(tran, jobId, records, why))
        return false;
    clients.clear();
    for (const auto& record : records) clients.push_back(record.clientId);
    return Exec(tran, "DELETE FROM " + Table() + " WHERE " + Name(kJob) + " = ?",
                {DBValue::Int(jobId)}, nullptr, "clear the download reports", why);
}

bool CountClientRecords(DBtran* tran, int clientId, long long& count, std::string& why) {
    return Count(tran, "SELECT COUNT(*) FROM " + Table() + " WHERE " + Name(kClient) + " = ?",
                 {DBValue::Int(clientId)}, count, why);
}

bool EndedRecordsOldestFirst(DBtran* tran, int clientId, std::vector<DownloadReportRecord>& records,
                             std::string& why) {
    return Records(tran,
                   SelectFrom() + " WHERE " + Name(kClient) + " = ? AND " + Name(kEnded) +
                       " = 1 ORDER BY " + Name(kReportedAt) + ", " + Name(kJob),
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
    count = static_cast<long long>(rows.size());
    return true;
}

}  // namespace upd::db::reports
