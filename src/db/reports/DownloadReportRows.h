// The rows of the download reports table (platform/dbcatalog/schema/DownloadReportTable.h): every
// statement names the columns from the table's descriptor, in its order; those on one report are
// the ones the schema upgrade tries on a table it takes over
// (platform/dbcatalog/schema/DownloadReportStatements.h). Each runs on the
// caller's transaction (nullptr: a pooled autocommit connection); false with the reason in `why`
// when the database fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/db/reports/DownloadReportRecord.h"

class DBtran;

namespace upd::db::reports {

bool ReadRecord(DBtran* tran, long long jobId, int clientId,
                std::optional<DownloadReportRecord>& record, std::string& why);
// The job's records by client id.
bool ReadJobRecords(DBtran* tran, long long jobId, std::vector<DownloadReportRecord>& records,
                    std::string& why);
// Inserts the record, or replaces the stored one of its job and client (`exists`).
bool WriteRecord(DBtran* tran, const DownloadReportRecord& record, bool exists, std::string& why);
// Deletes the record of the job and client; `removed` counts the rows gone.
bool DeleteRecord(DBtran* tran, long long jobId, int clientId, long long& removed,
                  std::string& why);
// Deletes every record of the job; `clients` are those it held, by id.
bool DeleteJobRecords(DBtran* tran, long long jobId, std::vector<int>& clients, std::string& why);
// The number of records the client keeps, over all jobs.
bool CountClientRecords(DBtran* tran, int clientId, long long& count, std::string& why);
// The client's records of downloads that have ended, the one whose last report is the oldest
// first; none when every download of the client is under way.
bool EndedRecordsOldestFirst(DBtran* tran, int clientId, std::vector<DownloadReportRecord>& records,
                             std::string& why);
// The number of registered remote caches (update agents).
bool CountRemoteCaches(DBtran* tran, long long& count, std::string& why);

}  // namespace upd::db::reports
