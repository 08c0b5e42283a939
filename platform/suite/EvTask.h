// The job manager's task object: creates scheduled jobs. A job is stored with its schedule
// pattern and job options (as message texts) and gets a job id. The jobs live in this process's
// job list until the database layer carries the job tables.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/suite/EvMessageEntities.h"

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
    // reason in `errorText` (a pattern or job options that are not a message, or do not encode).
    int createScheduleJob(int subTaskType, int taskOperationType, std::vector<long long>& jobIds,
                          std::string& errorText, int option,
                          const std::vector<EvMessageEntities>& entities,
                          const CNMessageBase& pattern, const CNMessageBase& jobOptions, int third,
                          int fourth, bool flag, int taskType, const std::string& firstText,
                          const std::string& secondText);

    // The jobs created in this process, oldest first.
    static std::vector<ScheduledJob> GetScheduledJobs();
};
