// The job manager's task object: creates scheduled jobs. A job is stored in the database: its job
// row in "JMJobInfo" (operation type, sub-operation type, start time) and its schedule in
// "UpdJobSchedule" (the schedule pattern and job options as message texts, the task type and
// option, the entities and texts given). The database assigns the job id inside the transaction
// that stores the job, one creator at a time (the write lock on SQLite, an advisory lock on
// PostgreSQL): one above every job id of either table and of the remote caches' sync statuses
// (PatchUASyncStatus, kept per job after the job ended), so ids are unique across every process
// that uses the same database, never meet a job row the job manager wrote itself, and are never
// given again once a job has ended.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/suite/events/EvMessageEntities.h"

class CNMessageBase;

class EvTask {
  public:
    // The arguments are the job manager's own (callers pass 0, 0, no context, false).
    EvTask(int first, int second, void* context, bool flag);

    // One stored job.
    struct ScheduledJob {
        long long jobId = 0;
        int subTaskType = 0;
        int taskOperationType = 0;
        int taskType = 0;
        int option = 0;
        std::vector<EvMessageEntities> entities;
        std::string pattern;     // the schedule message, as XML text
        std::string jobOptions;  // the job options message, as XML text
        std::string firstText;
        std::string secondText;
    };

    // Creates a scheduled job; 0 with the new job id appended to `jobIds`, else non-zero with the
    // reason in `errorText` (a pattern or job options that are not a message, or do not encode;
    // a database that cannot store the job). Nothing is stored unless both rows are.
    int createScheduleJob(int subTaskType, int taskOperationType, std::vector<long long>& jobIds,
                          std::string& errorText, int option,
                          const std::vector<EvMessageEntities>& entities,
                          const CNMessageBase& pattern, const CNMessageBase& jobOptions, int third,
                          int fourth, bool flag, int taskType, const std::string& firstText,
                          const std::string& secondText);

    // Starts a job that runs now, outside any schedule (a sync-up an operator runs from the
    // host): numbered as createScheduleJob numbers its jobs, with a job row of the operation type
    // and no schedule row. 0 with the id in `jobId`, else non-zero with the reason in
    // `errorText`.
    UPD_EXPORT static int startRunningJob(int taskOperationType, long long& jobId,
                                          std::string& errorText);
    // Ends such a job: its job row goes, so that it no longer counts as running. False (logged)
    // when the database cannot remove it.
    UPD_EXPORT static bool endRunningJob(long long jobId);

    // The jobs stored in the database, oldest first; empty (logged) when it cannot answer. The
    // operation types come from the job's row while it exists (0 once the job manager removed it).
    static std::vector<ScheduledJob> GetScheduledJobs();
};
