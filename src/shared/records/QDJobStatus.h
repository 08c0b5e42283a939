// The job manager's status of a job, as the job event sink stores it with a job error. The sink
// only keeps and hands back the value; the job manager gives it its meaning.
#pragma once

#include <cstdint>

enum QDJobStatus : int32_t {
    QDJOBSTATUS_RUNNING = 1,  // the status of a sink that holds no job error
    QDJOBSTATUS_FAILED = 2,
    QDJOBSTATUS_COMPLETED_WITH_ERRORS = 3,
    QDJOBSTATUS_KILLED = 4,
};
