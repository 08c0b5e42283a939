/*
 * Creates, ends and lists jobs kept in the database. A scheduled job has two rows, its schedule in
 * UpdJobSchedule and its job row in JMJobInfo, while a job started at once has just the job row.
 * Both creating methods fill a ScheduledJob and go through StoreJob, which picks the id and
 * inserts the rows in one transaction. GetScheduledJobs puts the two rows together again, and
 * endRunningJob removes the job row alone.
 */
#include "platform/suite/jobs/EvTask.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/base/time/FXTime.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/suite/jobs/QDManageDBForJM.h"

using platform::db::DB_SUCCESS;
using platform::db::DBConnection;
using platform::db::DBRows;
using platform::db::DBValue;

namespace {

bool Encode(const CNMessageBase& message, const char* what, std::string& text,
            std::string& errorText) {
    // Serialising runs just for a valid message; either failure gives the same error text, with
    // `what` naming the message at fault.
    if (!message.IsValid() || XMLEncoder::serialize(message, text, 0) != 0) {
        errorText = std::string("The ") + what + " is not a valid message";
        return false;
    }
    return true;
}

// "a,b,c,d;a,b,c,d": one group of four values per entity record.
std::string EncodeEntities(const std::vector<EvMessageEntities>& entities) {
    std::string text;
    for (const auto& e : entities) {
        // Even an all-zero record writes "0,0,0,0", so an empty text marks the first group. Two
        // records give, for example, "1,0,0,0;2,0,0,0"; an empty list gives "".
        if (!text.empty())
            text += ';';
        text += std::to_string(e.m_entity[0]) + "," + std::to_string(e.m_entity[1]) + "," +
                std::to_string(e.m_entity[2]) + "," + std::to_string(e.m_entity[3]);
    }
    return text;
}

// Four comma-separated 32-bit numbers, nothing else; a number out of range fails the group.
bool ParseEntityGroup(const std::string& group, EvMessageEntities& e) {
    const char* p = group.data();
    const char* const end = p + group.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != ',')
                return false;
            ++p;
        }
        // from_chars skips no spaces and reports a value beyond 32 bits as an error. It may have
        // filled some of the four values before a later one fails, so the caller must drop the
        // record on false.
        const auto [next, ec] = std::from_chars(p, end, e.m_entity[i]);
        if (ec != std::errc())
            return false;
        p = next;
    }
    // Text left after the fourth number fails the group: "1,2,3,4" passes, "1,2,3,4,5" does not.
    // "1,2,3" has failed earlier, where the comma was expected.
    return p == end;
}

// Reads what EncodeEntities wrote; a group that is not four numbers is skipped.
std::vector<EvMessageEntities> DecodeEntities(const std::string& text) {
    std::vector<EvMessageEntities> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string group = text.substr(start, end - start);
        // A new record for each group keeps values of a half-read group out of the next one.
        // "1,0,0,0;x;2,0,0,0" gives two records.
        EvMessageEntities e;
        if (ParseEntityGroup(group, e))
            out.push_back(e);
        // Steps past the separator. After the last group this lies beyond the end of the text,
        // which ends the loop.
        start = end + 1;
    }
    return out;
}

int64_t IntOf(const DBValue& value) {
    // The zero stays when toInt does not convert the value, for instance for a column without a
    // number.
    int64_t n = 0;
    value.toInt(&n);
    return n;
}

// Serialises job creators on PostgreSQL for the rest of the transaction (SQLite's transactions
// hold the write lock already).
constexpr const char* kPgJobIdLock = "SELECT pg_advisory_xact_lock(815700212)";

// The next job id: one above the largest of the job tables and of the remote caches' sync
// statuses, which outlive the job row of a job that ran (so that no later job meets an ended
// job's statuses). Runs inside the storing transaction.
int NextJobId(DBConnection& conn, int64_t* jobId, std::string* err) {
    // The lock must be taken before the maximum is read. Otherwise two creators could read the
    // same maximum and both use the id after it. It lasts until the transaction ends, so the next
    // creator sees the committed rows.
    if (conn.engine() == platform::db::DBEngine::PostgreSQL &&
        conn.Execute(kPgJobIdLock, {}, nullptr, err) != DB_SUCCESS) {
        return platform::db::DB_ERROR;
    }
    DBRows rows;
    // coalesce turns the NULL maximum of an empty table into 0. Maxima of 7, 12 and 9 give id 13;
    // three empty tables give 1.
    if (conn.Execute("SELECT (SELECT coalesce(max(jobId), 0) FROM UpdJobSchedule), (SELECT "
                     "coalesce(max(jobId), 0) FROM JMJobInfo), (SELECT coalesce(max(jobId), 0) "
                     "FROM PatchUASyncStatus)",
                     {}, &rows, err) != DB_SUCCESS) {
        return platform::db::DB_ERROR;
    }
    if (rows.empty() || rows[0].size() != 3) {
        *err = "the database gave no largest job id";
        return platform::db::DB_ERROR;
    }
    *jobId = std::max({IntOf(rows[0][0]), IntOf(rows[0][1]), IntOf(rows[0][2])}) + 1;
    return DB_SUCCESS;
}

int InsertScheduleRow(DBConnection& conn, const EvTask::ScheduledJob& job, int64_t now,
                      std::string* err) {
    // The operation type and sub task type are not part of this row. They go into the job row,
    // from which GetScheduledJobs reads them back.
    return conn.Execute(
        "INSERT INTO UpdJobSchedule (jobId, taskType, taskOption, entities, pattern, "
        "jobOptions, firstText, secondText, createTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {DBValue::Int(job.jobId), DBValue::Int(job.taskType), DBValue::Int(job.option),
         DBValue::Text(EncodeEntities(job.entities)), DBValue::Text(job.pattern),
         DBValue::Text(job.jobOptions), DBValue::Text(job.firstText), DBValue::Text(job.secondText),
         DBValue::Int(now)},
        nullptr, err);
}

int InsertJobRow(DBConnection& conn, const EvTask::ScheduledJob& job, int trelloxId, int64_t now,
                 std::string* err) {
    // The start time and the last state change begin as the same moment.
    return conn.Execute(
        "INSERT INTO JMJobInfo (jobId, trelloxId, opType, subOpType, jobStartTime, "
        "lastStateChangeTime) VALUES (?, ?, ?, ?, ?, ?)",
        {DBValue::Int(job.jobId), DBValue::Int(trelloxId), DBValue::Int(job.taskOperationType),
         DBValue::Int(job.subTaskType), DBValue::Int(now), DBValue::Int(now)},
        nullptr, err);
}

// Numbers the job and stores its schedule row (when it has one) and its job row in one
// transaction.
int StoreJob(DBConnection& conn, EvTask::ScheduledJob& job, int trelloxId, bool scheduled,
             std::string* err) {
    // When Begin fails there is no transaction to undo, so this returns without the rollback
    // below.
    if (conn.Begin(err) != DB_SUCCESS)
        return platform::db::DB_ERROR;
    int64_t jobId = 0;
    // From here each step runs only while rc is still success, so the first failure skips the rest
    // and falls through to the single rollback.
    int rc = NextJobId(conn, &jobId, err);
    if (rc == DB_SUCCESS && jobId > INT32_MAX) {
        *err = "the job ids are used up";  // the job table keeps 32-bit ids
        rc = platform::db::DB_ERROR;
    }
    if (rc == DB_SUCCESS) {
        job.jobId = jobId;
        // Read once, so the schedule row's createTime and the job row's jobStartTime agree
        // exactly.
        const int64_t now = FXTime::GetUnixTime();
        if (scheduled)
            rc = InsertScheduleRow(conn, job, now, err);
        if (rc == DB_SUCCESS)
            rc = InsertJobRow(conn, job, trelloxId, now, err);
    }
    if (rc == DB_SUCCESS)
        rc = conn.Commit(err);
    if (rc != DB_SUCCESS) {
        // The id was set before the inserts. It is taken back because no row with it remains, and
        // a later job may be given the same number.
        job.jobId = 0;
        // The rollback reports into its own string so that err keeps the cause of the failure.
        std::string ignored;
        conn.Rollback(&ignored);
    }
    return rc;
}

}  // namespace

EvTask::EvTask(int, int, void*, bool) {}

// Both messages are turned into text before any database work, so a bad one returns 1 with nothing
// stored. A database failure returns 2, and success returns 0. The unnamed parameters have no
// effect.
int EvTask::createScheduleJob(int subTaskType, int taskOperationType,
                              std::vector<long long>& jobIds, std::string& errorText, int option,
                              const std::vector<EvMessageEntities>& entities,
                              const CNMessageBase& pattern, const CNMessageBase& jobOptions, int,
                              int, bool, int taskType, const std::string& firstText,
                              const std::string& secondText) {
    EvDebug log;
    ScheduledJob job;
    if (!Encode(pattern, "schedule pattern", job.pattern, errorText) ||
        !Encode(jobOptions, "job options", job.jobOptions, errorText)) {
        log.Debug("EvTask::createScheduleJob", "%s", errorText.c_str());
        return 1;
    }
    job.subTaskType = subTaskType;
    job.taskOperationType = taskOperationType;
    job.taskType = taskType;
    job.option = option;
    job.entities = entities;
    job.firstText = firstText;
    job.secondText = secondText;
    // Read before the transaction begins: the lookup uses a connection of its own.
    const int trelloxId = QDManageDBForJM().getDefaultTrelloxID();
    std::string err;
    platform::db::DBConnectionLease lease;
    // The lease is used only after Acquire succeeded; the short circuit keeps a failed one from
    // being dereferenced. Both failures leave their reason in err.
    if (!lease.Acquire(&err) || StoreJob(*lease.get(), job, trelloxId, true, &err) != DB_SUCCESS) {
        errorText = "The job could not be stored: " + err;
        log.Debug("EvTask::createScheduleJob", "%s", errorText.c_str());
        return 2;
    }
    // The new id is appended and the list is not cleared, so a caller can gather the ids of
    // several calls. On failure the list is unchanged.
    jobIds.push_back(job.jobId);
    log.DebugLvl("EvTask::createScheduleJob", 1, job.jobId,
                 "Created scheduled job [%lld] of operation type [%d]", job.jobId,
                 taskOperationType);
    return 0;
}

int EvTask::startRunningJob(int taskOperationType, long long& jobId, std::string& errorText) {
    EvDebug log;
    ScheduledJob job;
    job.taskOperationType = taskOperationType;
    const int trelloxId = QDManageDBForJM().getDefaultTrelloxID();
    std::string err;
    platform::db::DBConnectionLease lease;
    // Passing false leaves out the schedule row, so this job does not appear in GetScheduledJobs.
    // The id still comes from the same sequence as those of scheduled jobs.
    if (!lease.Acquire(&err) || StoreJob(*lease.get(), job, trelloxId, false, &err) != DB_SUCCESS) {
        errorText = "The job could not be stored: " + err;
        log.Debug("EvTask::startRunningJob", "%s", errorText.c_str());
        return 2;
    }
    // Assigned after the commit, so the caller's variable keeps its old value when storing fails.
    jobId = job.jobId;
    log.DebugLvl("EvTask::startRunningJob", 1, job.jobId,
                 "Started job [%lld] of operation type [%d]", job.jobId, taskOperationType);
    return 0;
}

// Deletes the job row and leaves a schedule row with the same id in place. False means a database
// failure, which is logged here because the caller gets no error text.
bool EvTask::endRunningJob(long long jobId) {
    std::string err;
    platform::db::DBConnectionLease lease;
    if (!lease.Acquire(&err) ||
        lease.get()->Execute("DELETE FROM JMJobInfo WHERE jobId = ?", {DBValue::Int(jobId)},
                             nullptr, &err) != DB_SUCCESS) {
        EvDebug().Debug("EvTask::endRunningJob", "Cannot end job [%lld]. Error [%s]", jobId,
                        err.c_str());
        return false;
    }
    return true;
}

// Returns the jobs in id order, with pattern and jobOptions still in their serialised form. A
// database failure is logged and gives an empty list, which the caller cannot tell from having no
// scheduled jobs.
std::vector<EvTask::ScheduledJob> EvTask::GetScheduledJobs() {
    std::vector<ScheduledJob> jobs;
    std::string err;
    platform::db::DBConnectionLease lease;
    DBRows rows;
    if (!lease.Acquire(&err) ||
        lease.get()->Execute(
            "SELECT s.jobId, (SELECT min(j.subOpType) FROM JMJobInfo j WHERE j.jobId = s.jobId), "
            "(SELECT min(j.opType) FROM JMJobInfo j WHERE j.jobId = s.jobId), s.taskType, "
            "s.taskOption, s.entities, s.pattern, s.jobOptions, s.firstText, s.secondText FROM "
            "UpdJobSchedule s ORDER BY s.jobId",
            {}, &rows, &err) != DB_SUCCESS) {
        EvDebug().Debug("EvTask::GetScheduledJobs", "Cannot read the scheduled jobs. Error [%s]",
                        err.c_str());
        return jobs;
    }
    for (const auto& r : rows) {
        // The indexes below rely on the ten columns of the SELECT in this order, so a row of
        // another width is skipped.
        if (r.size() != 10)
            continue;
        ScheduledJob job;
        job.jobId = IntOf(r[0]);
        job.subTaskType = static_cast<int>(IntOf(r[1]));
        job.taskOperationType = static_cast<int>(IntOf(r[2]));
        job.taskType = static_cast<int>(IntOf(r[3]));
        job.option = static_cast<int>(IntOf(r[4]));
        job.entities = DecodeEntities(r[5].toText());
        job.pattern = r[6].toText();
        job.jobOptions = r[7].toText();
        job.firstText = r[8].toText();
        job.secondText = r[9].toText();
        jobs.push_back(std::move(job));
    }
    return jobs;
}
