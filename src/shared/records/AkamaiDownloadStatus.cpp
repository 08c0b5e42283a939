/*
 * Keeps the progress of downloads in a database table, by job and client, and adds each new report
 * to what is already kept. Storing a report reads the kept row, merges in memory, makes room when
 * the row is new and writes the result, all inside one transaction that is rolled back if a step
 * fails. The check-only variant runs the same steps without a transaction or a write. A poll
 * removes a report once its download has ended, whereas the find and list functions leave the rows
 * in place.
 */
#include "src/shared/records/AkamaiDownloadStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/time/FXTime.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/dbcatalog/schema/DownloadReportTable.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/SuiteQuery.h"

namespace {

using platform::db::DB_SUCCESS;
using platform::db::DBRows;
using platform::db::DBValue;
using platform::suite::SuiteQuery;
using UpdatePatches::AkamaiDownloadResp;

// Bits of the countersSet column.
constexpr int64_t kToDownloadSet = 1;
constexpr int64_t kDownloadedSet = 2;

const std::string kTable = platform::db::schema::kDownloadReportsTableName;
// KeptOfRow reads these columns by position and the readers test for a row size of 6, so a change
// to the list must be made in those places too.
const std::string kColumns =
    "clientId, filesToDownload, filesDownloaded, countersSet, ended, resultCode";

// What is kept of one cache's reports in one job.
struct Kept {
    int clientId = 0;
    int64_t toDownload = 0;
    int64_t downloaded = 0;
    // Tells a count reported as 0 from one that was not reported: 3 means both counts were given,
    // 2 only the downloaded one.
    int64_t countersSet = 0;
    // Set once a report carries a result code; until then resultCode is a plain 0 that means
    // nothing.
    bool ended = false;
    int64_t resultCode = 0;
};

int64_t IntOf(const DBValue& value) {
    // The starting 0 is what the caller gets when toInt stores nothing.
    int64_t n = 0;
    value.toInt(&n);
    return n;
}

Kept KeptOfRow(const platform::db::DBRow& row) {
    Kept kept;
    kept.clientId = static_cast<int>(IntOf(row[0]));
    kept.toDownload = IntOf(row[1]);
    kept.downloaded = IntOf(row[2]);
    kept.countersSet = IntOf(row[3]);
    kept.ended = IntOf(row[4]) != 0;
    kept.resultCode = IntOf(row[5]);
    return kept;
}

// The message the poller's answer carries for a kept report.
AkamaiDownloadResp MessageOf(long long jobId, const Kept& kept) {
    AkamaiDownloadResp report;
    // A count that no report gave is left out of the message instead of being sent as 0.
    if ((kept.countersSet & kToDownloadSet) != 0)
        report.SetInt(AkamaiDownloadResp::kFilesToDownload, kept.toDownload);
    if ((kept.countersSet & kDownloadedSet) != 0)
        report.SetInt(AkamaiDownloadResp::kFilesDownloaded, kept.downloaded);
    // The presence of a result code is what marks a report as final, so a download under way must
    // not carry one.
    if (kept.ended)
        report.SetInt(AkamaiDownloadResp::kResultCode, kept.resultCode);
    report.SetInt(AkamaiDownloadResp::kUAClientId, kept.clientId);
    report.SetUInt64(AkamaiDownloadResp::kJobId, static_cast<uint64_t>(jobId));
    return report;
}

// Adds the count a report gives to the kept one; false with the reason when the count is below 0
// or the sum would pass the largest 64-bit number.
bool AddCount(const AkamaiDownloadResp& report, int position, const char* what, int64_t setBit,
              Kept& kept, int64_t& sum, std::string& why) {
    // A count the report leaves out is no error: the sum and its bit stay as they were.
    if (!report.isSet(position))
        return true;
    const int64_t count = report.GetIntOr(position, 0);
    if (count < 0) {
        why = std::string("the report gives a negative number of files ") + what + " [" +
              std::to_string(count) + "]";
        return false;
    }
    int64_t total = 0;
    // The sum goes to a separate variable, so on overflow the kept number is still intact for the
    // message and the caller.
    if (__builtin_add_overflow(sum, count, &total)) {
        why = std::string("the number of files ") + what + " would overflow: [" +
              std::to_string(count) + "] added to the [" + std::to_string(sum) + "] kept";
        return false;
    }
    sum = total;
    // The bit is set for a count of 0 as well, since the report did give it.
    kept.countersSet |= setBit;
    return true;
}

// The kept report merged with the new one: the counts the report gives add up, a result code
// replaces the kept one, except that a kept failure is never turned into a success (two reports
// of one download taken at once are merged here, inside the write's transaction).
bool Merge(const AkamaiDownloadResp& report, Kept& kept, std::string& why) {
    // The second count can fail after the first was already added. With 5 files to download kept,
    // a report of 3 more and -1 downloaded first makes 8, then fails, and the copy brings back 5.
    const Kept before = kept;
    if (!AddCount(report, AkamaiDownloadResp::kFilesToDownload, "to download", kToDownloadSet, kept,
                  kept.toDownload, why) ||
        !AddCount(report, AkamaiDownloadResp::kFilesDownloaded, "downloaded", kDownloadedSet, kept,
                  kept.downloaded, why)) {
        kept = before;
        return false;
    }
    if (report.isSet(AkamaiDownloadResp::kResultCode)) {
        const int64_t code = report.GetIntOr(AkamaiDownloadResp::kResultCode, 0);
        // A kept 7 stays 7 when a 0 arrives, but a kept 0 becomes 7 and a kept 7 becomes 9 when
        // those codes arrive.
        if (!(kept.ended && kept.resultCode != 0 && code == 0))
            kept.resultCode = code;
        // Nothing in the merge clears this again, so a late report with counts alone still adds up
        // but leaves the download ended.
        kept.ended = true;
    }
    return true;
}

// The number of reports kept at most: the setting when it is within 1 and the largest limit, else
// the default (a value outside the range is logged).
long long MaxReports(EvDebug& log) {
    long long value = 0;
    // Any result other than 1 takes the default without a log line; only a number that was read
    // but is out of range is logged.
    if (QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kMaxContentDeliveryReportsValue, &value) != 1)
        return kDefaultMaxDownloadReports;
    if (value >= 1 && value <= kMaxDownloadReportsLimit)
        return value;
    log.DebugLvl("SetAkamaiDownloadStatus", 1,
                 "The setting [%s/%s] = [%lld] is outside 1 to %lld; [%lld] reports are kept at "
                 "most",
                 platform::settings::kUpdateFlagsSection,
                 platform::settings::kMaxContentDeliveryReportsValue, value,
                 kMaxDownloadReportsLimit, kDefaultMaxDownloadReports);
    return kDefaultMaxDownloadReports;
}

// One change of the reports: a transaction in which no other writer of the table runs (SQLite's
// transaction takes the write lock; on PostgreSQL the table is locked against other writers, so a
// merge never works from a row another writer is changing). Rolled back unless committed.
class ReportsChange {
  public:
    explicit ReportsChange(const char* function) : m_query(function, &m_tran) {}

    bool Begin(std::string& why) {
        if (m_tran.startTran() != 0) {
            why = "cannot start a database transaction: " + m_tran.getLastError();
            return false;
        }
        // The lock must come before the first read and lasts until the transaction ends. Without
        // it two reports of 3 files could both read a kept 5 and both store 8, where 11 is right.
        // Plain reads by others go on meanwhile.
        if (m_tran.engine() == platform::db::DBEngine::PostgreSQL &&
            m_query.Exec("LOCK TABLE " + kTable + " IN EXCLUSIVE MODE", {}) != DB_SUCCESS) {
            why = "cannot lock the download reports: " + m_query.error();
            return false;
        }
        return true;
    }
    bool Commit(std::string& why) {
        if (m_tran.commitTran() != 0) {
            why = "cannot commit the download reports: " + m_tran.getLastError();
            return false;
        }
        return true;
    }
    SuiteQuery& query() { return m_query; }

  private:
    // Must stay declared before m_query, whose constructor is given its address: members are built
    // in this order and destroyed in reverse.
    DBtran m_tran;
    SuiteQuery m_query;
};

// The kept report of the key (none when there is none); false on a database failure.
bool ReadKept(SuiteQuery& query, long long jobId, int clientId, std::optional<Kept>& kept,
              std::string& why) {
    DBRows rows;
    if (query.Rows("SELECT " + kColumns + " FROM " + kTable + " WHERE jobId = ? AND clientId = ?",
                   {DBValue::Int(jobId), DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        why = "cannot read the download reports: " + query.error();
        return false;
    }
    // A missing row is a success with `kept` empty, so callers have to test both the return value
    // and `kept`.
    kept.reset();
    if (!rows.empty() && rows[0].size() == 6)
        kept = KeptOfRow(rows[0]);
    return true;
}

bool CountRows(SuiteQuery& query, int64_t& count, std::string& why) {
    // Counts the rows of all jobs, because the limit applies to the whole table and not to each
    // job.
    if (query.Int("SELECT COUNT(*) FROM " + kTable, {}, &count) != DB_SUCCESS) {
        why = "cannot count the download reports: " + query.error();
        return false;
    }
    return true;
}

// The job whose downloads have all ended and whose last report is the oldest; none when every job
// has a download under way.
bool OldestFinishedJob(SuiteQuery& query, std::optional<long long>& job, std::string& why) {
    DBRows rows;
    // MIN(ended) is 1 only if no row of the job is still 0. If job 5 has ended values 1 and 0 it
    // is passed over; if jobs 6 and 7 have all ended and their latest reports are from 200 and
    // 150, job 7 is chosen. Equal times go to the lower job id.
    if (query.Rows("SELECT jobId FROM " + kTable +
                       " GROUP BY jobId HAVING MIN(ended) = 1 ORDER BY MAX(reportedAt), jobId "
                       "LIMIT 1",
                   {}, &rows) != DB_SUCCESS) {
        why = "cannot read the download reports: " + query.error();
        return false;
    }
    job.reset();
    if (!rows.empty() && !rows[0].empty())
        job = IntOf(rows[0][0]);
    return true;
}

// Makes room for one more row within `limit`: drops the reports of the oldest finished jobs while
// the table is full (only when `drop`; else it only checks that it could). False with the reason
// when it cannot.
bool MakeRoom(EvDebug& log, SuiteQuery& query, long long limit, bool drop, std::string& why) {
    int64_t count = 0;
    if (!CountRows(query, count, why))
        return false;
    // Reaching the limit already counts as full, since one row is about to be added. With a limit
    // of 100 and 100 rows, dropping a job with 3 reports leaves 97 and ends the loop; a limit
    // lowered since then may take several rounds.
    while (count >= limit) {
        std::optional<long long> job;
        if (!OldestFinishedJob(query, job, why))
            return false;
        // Reports of a job with a download under way are not sacrificed, so the new report is
        // refused instead.
        if (!job) {
            why = "the central server keeps " + std::to_string(count) +
                  " download reports, its limit (setting " +
                  platform::settings::kUpdateFlagsSection + "/" +
                  platform::settings::kMaxContentDeliveryReportsValue +
                  "), and none of a job whose downloads have all ended";
            return false;
        }
        // A check deletes nothing, so the count would not fall and the loop has to end here.
        if (!drop)
            return true;
        long long dropped = 0;
        if (query.Exec("DELETE FROM " + kTable + " WHERE jobId = ?", {DBValue::Int(*job)},
                       &dropped) != DB_SUCCESS) {
            why = "cannot drop the download reports of job " + std::to_string(*job) + ": " +
                  query.error();
            return false;
        }
        log.DebugLvl("SetAkamaiDownloadStatus", 1,
                     "Dropped the [%lld] download report(s) of job [%lld], whose downloads have "
                     "all ended, to keep at most [%lld]",
                     dropped, *job, limit);
        // The number of rows really deleted is subtracted, which saves counting again; the
        // writer's transaction keeps other writers from changing the total meanwhile.
        count -= dropped;
    }
    return true;
}

bool WriteKept(SuiteQuery& query, long long jobId, bool exists, const Kept& kept,
               std::string& why) {
    // One list serves both statements because each names the changed columns first and jobId and
    // clientId last; reorder all three together. The current time is stored on every write, and
    // OldestFinishedJob sorts by it.
    const std::vector<DBValue> values = {DBValue::Int(kept.toDownload),
                                         DBValue::Int(kept.downloaded),
                                         DBValue::Int(kept.countersSet),
                                         DBValue::Int(kept.ended ? 1 : 0),
                                         DBValue::Int(kept.resultCode),
                                         DBValue::Int(FXTime::GetUnixTime()),
                                         DBValue::Int(jobId),
                                         DBValue::Int(kept.clientId)};
    const std::string sql =
        exists ? "UPDATE " + kTable +
                     " SET filesToDownload = ?, filesDownloaded = ?, countersSet = ?, ended = ?, "
                     "resultCode = ?, reportedAt = ? WHERE jobId = ? AND clientId = ?"
               : "INSERT INTO " + kTable +
                     " (filesToDownload, filesDownloaded, countersSet, ended, resultCode, "
                     "reportedAt, jobId, clientId) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    if (query.Exec(sql, values) != DB_SUCCESS) {
        why = "cannot store the download report: " + query.error();
        return false;
    }
    return true;
}

// The counts of a kept report for the log line.
std::string Counts(const Kept& kept) {
    return "files to download [" + std::to_string(kept.toDownload) + "], downloaded [" +
           std::to_string(kept.downloaded) + "], " +
           (kept.ended ? "ended with result [" + std::to_string(kept.resultCode) + "]"
                       : std::string("under way"));
}

// Merges the report into the key's kept one within `change` (checking only, without `write`);
// `isNew` tells whether the key had none.
bool MergeReport(EvDebug& log, SuiteQuery& query, long long jobId, int clientId,
                 const AkamaiDownloadResp& report, bool write, Kept& merged, bool& isNew,
                 std::string& why) {
    std::optional<Kept> kept;
    if (!ReadKept(query, jobId, clientId, kept, why))
        return false;
    isNew = !kept;
    // A key without a row starts from zeros with no bits set, so its first report is merged by the
    // same rules as later ones. The client id has to be filled in after that, as the fresh value
    // has 0.
    merged = kept.value_or(Kept{});
    merged.clientId = clientId;
    if (!Merge(report, merged, why))
        return false;
    // Only a new key needs room: a report for an existing row is accepted even when the table is
    // full. This comes after the merge, so a report with bad counts is refused before any other
    // job's rows are dropped.
    if (isNew && !MakeRoom(log, query, MaxReports(log), write, why))
        return false;
    // `isNew` decides between insert and update, which holds because the row was read within the
    // same transaction as this write.
    return !write || WriteKept(query, jobId, !isNew, merged, why);
}

}  // namespace

bool SetAkamaiDownloadStatus(long long jobId, int clientId, const AkamaiDownloadResp& report,
                             std::string& why) {
    static const char* const kFn = "SetAkamaiDownloadStatus";
    EvDebug log;
    ReportsChange change(kFn);
    Kept merged;
    bool isNew = false;
    // The chain stops at the first failure with its reason in `why`, and leaving before the commit
    // undoes rows MakeRoom has dropped. As an example, 10 to download and 4 downloaded, merged
    // with a report of 6 downloaded and result 0, is stored as 10 and 10, ended.
    if (!change.Begin(why) ||
        !MergeReport(log, change.query(), jobId, clientId, report, true, merged, isNew, why) ||
        !change.Commit(why)) {
        log.DebugLvl(kFn, 0, "The download report of client [%d] for job [%lld] is not kept: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    // Logged after the commit, so the line tells of a report that is really stored.
    if (isNew)
        log.DebugLvl(kFn, 2, "Appened client [%d], jobId[%lld] to cached baseline list. Kept: %s",
                     clientId, jobId, Counts(merged).c_str());
    else
        log.DebugLvl(kFn, 2, "Already existing client = [%d], jobId [%lld]. Kept: %s", clientId,
                     jobId, Counts(merged).c_str());
    return true;
}

bool SetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& report) {
    // The reason is dropped here, as the overload that returns it has already logged it.
    std::string why;
    return SetAkamaiDownloadStatus(jobId, clientId, static_cast<const AkamaiDownloadResp&>(report),
                                   why);
}

// Gives the answer for this moment only: no transaction is held, so another writer can fill the
// table before the report is stored, and the caller must still test the result of the real call.
bool CanSetAkamaiDownloadStatus(long long jobId, int clientId, const AkamaiDownloadResp& report,
                                std::string& why) {
    EvDebug log;
    SuiteQuery query("SetAkamaiDownloadStatus", nullptr);
    Kept merged;
    bool isNew = false;
    // With `write` false, MakeRoom only looks for a job it could drop and WriteKept is not
    // reached.
    return MergeReport(log, query, jobId, clientId, report, false, merged, isNew, why);
}

bool FindAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& out) {
    SuiteQuery query("GetAkamaiDownloadStatus", nullptr);
    std::optional<Kept> kept;
    std::string why;
    // A database failure and a missing report both give false, unlogged, and leave `out` alone. An
    // ended report stays in the table, unlike with GetAkamaiDownloadStatus.
    if (!ReadKept(query, jobId, clientId, kept, why) || !kept)
        return false;
    out = MessageOf(jobId, *kept);
    return true;
}

bool GetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& out) {
    static const char* const kFn = "GetAkamaiDownloadStatus";
    EvDebug log;
    // Read and removal share one transaction, so two pollers asking at once cannot both be given
    // the same final report.
    ReportsChange change(kFn);
    std::optional<Kept> kept;
    std::string why;
    if (!change.Begin(why) || !ReadKept(change.query(), jobId, clientId, kept, why)) {
        log.DebugLvl(kFn, 0, "Cannot read the download report of client [%d], jobId [%lld]: %s",
                     clientId, jobId, why.c_str());
        return false;
    }
    // Returning without a commit is enough here and for a download under way, since nothing was
    // changed.
    if (!kept) {
        log.DebugLvl(kFn, 10, "No status found for client = [%d], jobId [%lld]", clientId, jobId);
        return false;
    }
    // A final report (the download has ended) is handed out once.
    if (kept->ended &&
        (change.query().Exec("DELETE FROM " + kTable + " WHERE jobId = ? AND clientId = ?",
                             {DBValue::Int(jobId), DBValue::Int(clientId)}) != DB_SUCCESS ||
         !change.Commit(why))) {
        // An empty `why` means the DELETE failed, whose reason is in the query; a failed commit
        // fills `why` itself.
        log.DebugLvl(kFn, 0,
                     "Cannot remove the final download report of client [%d], jobId [%lld]: %s",
                     clientId, jobId, why.empty() ? change.query().error().c_str() : why.c_str());
        return false;
    }
    log.DebugLvl(kFn, 10, "Found downloadStatus for client = [%d], jobId [%lld]", clientId, jobId);
    // Filled only after the removal is committed, so a poll that returns false has not handed the
    // final report out.
    out = MessageOf(jobId, *kept);
    return true;
}

bool GetAkamaiDownloadStatusList(long long jobId, UpdatePatches::AkamaiDownloadStatusResp& out) {
    static const char* const kFn = "GetAkamaiDownloadStatusList";
    EvDebug log;
    SuiteQuery query(kFn, nullptr);
    DBRows rows;
    if (query.Rows("SELECT " + kColumns + " FROM " + kTable + " WHERE jobId = ? ORDER BY clientId",
                   {DBValue::Int(jobId)}, &rows) != DB_SUCCESS)
        return false;
    std::vector<AkamaiDownloadResp> reports;
    for (const auto& row : rows) {
        // The same guard as in ReadKept: KeptOfRow indexes six columns without checking.
        if (row.size() != 6)
            continue;
        const Kept kept = KeptOfRow(row);
        log.DebugLvl(kFn, 10, "Found downloadStatus for client = [%d], jobId [%lld]", kept.clientId,
                     jobId);
        reports.push_back(MessageOf(jobId, kept));
    }
    // With no reports the call still succeeds but leaves `out` untouched, so the caller should
    // pass in a fresh object.
    if (!reports.empty())
        out.SetObjectList(UpdatePatches::AkamaiDownloadStatusResp::kDownloadStatus, reports);
    return true;
}

bool ClearAkamaiDownloadStatus(long long jobId) {
    static const char* const kFn = "ClearAkamaiDownloadStatus";
    EvDebug log;
    ReportsChange change(kFn);
    DBRows rows;
    std::string why;
    // The client ids are read before the rows go, as the log lines below need them, and in the
    // same transaction, so the list matches what is deleted.
    if (!change.Begin(why) ||
        change.query().Rows("SELECT clientId FROM " + kTable + " WHERE jobId = ? ORDER BY clientId",
                            {DBValue::Int(jobId)}, &rows) != DB_SUCCESS ||
        change.query().Exec("DELETE FROM " + kTable + " WHERE jobId = ?", {DBValue::Int(jobId)}) !=
            DB_SUCCESS ||
        !change.Commit(why)) {
        log.DebugLvl(kFn, 0, "Cannot clear the download reports of job [%lld]: %s", jobId,
                     why.empty() ? change.query().error().c_str() : why.c_str());
        return false;
    }
    // Runs after the commit, so no client is logged as cleared when the deletion was rolled back.
    // A job without reports logs nothing and still gives true.
    for (const auto& row : rows)
        log.DebugLvl(kFn, 10, "Cleared downloadStatus for client = [%d], jobId [%lld]",
                     static_cast<int>(IntOf(row[0])), jobId);
    return true;
}

bool ClearAkamaiDownloadStatusOfClient(long long jobId, int clientId) {
    static const char* const kFn = "ClearAkamaiDownloadStatus";
    EvDebug log;
    SuiteQuery query(kFn, nullptr);
    long long cleared = 0;
    // A single DELETE takes effect whole or not at all, and nothing is read first, so no
    // ReportsChange is needed.
    if (query.Exec("DELETE FROM " + kTable + " WHERE jobId = ? AND clientId = ?",
                   {DBValue::Int(jobId), DBValue::Int(clientId)}, &cleared) != DB_SUCCESS)
        return false;
    // Clearing a report that does not exist is a success too; the count only decides whether a
    // line is logged.
    if (cleared != 0)
        log.DebugLvl(kFn, 10, "Cleared downloadStatus for client = [%d], jobId [%lld]", clientId,
                     jobId);
    return true;
}
