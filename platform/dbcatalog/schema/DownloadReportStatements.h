// The statements by which the download reports table (DownloadReportTable.h) is read and written
// one report at a time: the store of the reports (src/db/reports/DownloadReportRows.h) runs them,
// and the upgrade that takes over a table of that name tries them (DownloadReportsProbe.h), so
// that a table is taken over only when these very statements work on it. Every statement names
// the columns from the descriptor, in its order, and binds every value as a parameter. Defined
// here, inline, so that the store uses them without linking the catalogue.
#pragma once

#include <string>
#include <vector>

#include "platform/db/statement/DBValue.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"

namespace platform::db::schema {
namespace download_reports_detail {

inline constexpr std::size_t kJob = DownloadReportsColumn("jobId");
inline constexpr std::size_t kClient = DownloadReportsColumn("clientId");

inline bool IsKey(std::size_t column) {
    return column == kJob || column == kClient;
}

}  // namespace download_reports_detail

// "SELECT <every column> FROM UpdDownloadReports"; a where clause may follow.
inline std::string SelectDownloadReportsSql() {
    return "SELECT " + JoinColumnNames(kDownloadReportsColumns) + " FROM " +
           std::string(kDownloadReportsTableName);
}

// " WHERE jobId = ? AND clientId = ?": the job's and the client's values, in that order.
inline std::string DownloadReportKeyWhere() {
    return std::string(" WHERE ") + kDownloadReportsColumns[download_reports_detail::kJob].name +
           " = ? AND " + kDownloadReportsColumns[download_reports_detail::kClient].name + " = ?";
}

// Inserts one report: a value for every column, in the descriptor's order.
inline std::string InsertDownloadReportSql() {
    std::string marks;
    for (std::size_t i = 0; i < kDownloadReportsColumnCount; ++i) marks += i == 0 ? "?" : ", ?";
    return "INSERT INTO " + std::string(kDownloadReportsTableName) + " (" +
           JoinColumnNames(kDownloadReportsColumns) + ") VALUES (" + marks + ")";
}

// Replaces the report of a job and client: its parameters are UpdateDownloadReportParams(values).
inline std::string UpdateDownloadReportSql() {
    std::string set;
    for (std::size_t i = 0; i < kDownloadReportsColumnCount; ++i)
        if (!download_reports_detail::IsKey(i))
            set +=
                (set.empty() ? "" : ", ") + std::string(kDownloadReportsColumns[i].name) + " = ?";
    return "UPDATE " + std::string(kDownloadReportsTableName) + " SET " + set +
           DownloadReportKeyWhere();
}

// The parameters of UpdateDownloadReportSql for a row's values (one per column, in the
// descriptor's order): every column but the key, then the key's values for the where clause.
inline std::vector<DBValue> UpdateDownloadReportParams(const std::vector<DBValue>& values) {
    std::vector<DBValue> params;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!download_reports_detail::IsKey(i))
            params.push_back(values[i]);
    params.push_back(values[download_reports_detail::kJob]);
    params.push_back(values[download_reports_detail::kClient]);
    return params;
}

// Deletes the report of a job and client (DownloadReportKeyWhere's parameters).
inline std::string DeleteDownloadReportSql() {
    return "DELETE FROM " + std::string(kDownloadReportsTableName) + DownloadReportKeyWhere();
}

// PostgreSQL: locks the table against other writers until the transaction ends, so that a change
// of the reports never works from a row another writer is changing (SQLite's write lock does that
// by itself).
inline std::string LockDownloadReportsSql() {
    return "LOCK TABLE " + std::string(kDownloadReportsTableName) + " IN EXCLUSIVE MODE";
}

}  // namespace platform::db::schema
