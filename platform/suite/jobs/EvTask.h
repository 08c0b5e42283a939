// The job manager's task object: creates scheduled jobs. A job is stored in the database: its job
// row in "JMJobInfo" (operation type, sub-operation type, start time) and its schedule in
// "UpdJobSchedule" (the schedule pattern and job options as message texts, the task type and
// option, the entities and texts given). The database assigns the job id inside the transaction
// that stores the job, one creator at a time (the write lock on SQLite, an advisory lock on
// PostgreSQL): one above every job id of either table, so ids are unique across every process
// that uses the same database and never meet a job row the job manager wrote itself.
#pragma once

#include <string>
#include <vector>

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

    // The jobs stored in the database, oldest first; empty (logged) when it cannot answer. The
    // operation types come from the job's row while it exists (0 once the job manager removed it).
    static std::vector<ScheduledJob> GetScheduledJobs();
};
