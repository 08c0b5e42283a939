/*
 * Keeps scheduled jobs in one list shared by the whole process. createScheduleJob encodes both
 * messages first, fills the job, and takes the list's mutex just to draw an id and append;
 * GetScheduledJobs copies the list under the same mutex. EvTask objects add no state of their own,
 * so a job created through one shows up whichever object made it.
 */
#include "platform/suite/EvTask.h"

#include "platform/log/EvDebug.h"
#include "platform/msg/CNMessageBase.h"
#include "platform/msg/XMLEncoder.h"

namespace {

struct JobList {
    std::mutex mutex;
    long long lastId = 0;
    std::vector<EvTask::ScheduledJob> jobs;
};

JobList& Jobs() {
    static JobList list;
    return list;
}

bool Encode(const CNMessageBase& message, const char* what, std::string& text,
            std::string& errorText) {
    // An invalid message is not passed to the serializer, whose 0 means success.
    if (!message.IsValid() || XMLEncoder::serialize(message, text, 0) != 0) {
        errorText = std::string("The ") + what + " is not a valid message";
        return false;
    }
    return true;
}

}  // namespace

EvTask::EvTask(int, int, void*, bool) {}

int EvTask::createScheduleJob(int subTaskType, int taskOperationType,
                              std::vector<long long>& jobIds, std::string& errorText, int option,
                              const std::vector<EvMessageEntities>& entities,
                              const CNMessageBase& pattern, const CNMessageBase& jobOptions, int,
                              int, bool, int taskType, const std::string& firstText,
                              const std::string& secondText) {
    EvDebug log;
    ScheduledJob job;
    // Encoding comes before the list is touched, so a failure stores nothing and uses up no id. If
    // both messages are bad, errorText names the pattern, as the second is not tried.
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
    {
        auto& list = Jobs();
        std::lock_guard<std::mutex> lock(list.mutex);
        // Drawing the id and appending under one lock keeps the list in id order. The first job
        // gets 1.
        job.jobId = ++list.lastId;
        list.jobs.push_back(job);
    }
    jobIds.push_back(job.jobId);
    log.DebugLvl("EvTask::createScheduleJob", 1, job.jobId,
                 "Created scheduled job [%lld] of operation type [%d]", job.jobId,
                 taskOperationType);
    return 0;
}

std::vector<EvTask::ScheduledJob> EvTask::GetScheduledJobs() {
    auto& list = Jobs();
    std::lock_guard<std::mutex> lock(list.mutex);
    // The copy is made before the lock is released, so the caller can walk it while other threads
    // add jobs.
    return list.jobs;
}
