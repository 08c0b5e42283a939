// IPatchEvent: the job event sink through which the download engine's classes write their log
// lines and record the one job-level error of their work: an event message id of the suite
// (0x44xxxxxx), the job status that goes with it, and the message's arguments in order. The
// object that started the work reads the error back at the end and reports it to the job
// manager. Components keep only this interface's pointer; the sink outlives them.
#pragma once

#include <queue>

#include "src/shared/jobs/ErrorDetails.h"
#include "src/shared/records/QDJobStatus.h"

class EvDebug;

namespace nPatchDownload {

class IPatchEvent {
  public:
    virtual ~IPatchEvent() {}

    // Log lines at level 0 or the given level, with or without a job id and a function name.
    virtual void debug(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void debugLvl(int level, const char* fmt, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    virtual void debugLvl(int level, long jobId, const char* fmt, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    virtual void DebugJob(const char* function, long jobId, const char* fmt, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    virtual void DebugJob(int level, const char* function, long jobId, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void Debug(const char* function, const char* fmt, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    virtual void DebugLvl(const char* function, int level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    virtual void DebugLvl(const char* function, int level, long jobId, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;

    // The logger behind the sink, for platform routines that take one.
    virtual EvDebug* GetEvDebug() = 0;
    virtual void InfoEvent(int messageId, long jobId, int flags) = 0;
    virtual void MajorEvent(int messageId, long jobId, int flags) = 0;

    // Records the job error, replacing any earlier one. A null `details` records no arguments;
    // otherwise the sink keeps a copy of the queue.
    virtual void SetSpecificError(int messageId, QDJobStatus status,
                                  std::queue<tErrorDetails>* details) = 0;
    // Copies the recorded error out (id 0, status 1 and no arguments when none is set); the
    // recorded error stays.
    virtual void GetErrorDetails(int& messageId, QDJobStatus& status,
                                 std::queue<tErrorDetails>& details) = 0;
    virtual bool IsSpecificErrorSet() = 0;
};

}  // namespace nPatchDownload
