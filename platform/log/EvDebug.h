// A logger: writes printf-style lines "pid tid date time jobid function text" at a level to the
// log of its file instance. A logger bound to no instance writes to the calling thread's log
// instance (ThLvlEvDebugFileInstance) when the thread has one, else to the process's default log.
// Copies share the instance; the instance must outlive every logger bound to it.
// Formats are checked by the compiler: never pass a value as the format.
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>

#include "platform/base/Export.h"
#include "platform/log/LogError.h"

class EvDebugFileInstance;

class EvDebug {
  public:
    EvDebug() = default;  // bound to no instance
    EvDebug(const EvDebug& other);
    EvDebug& operator=(const EvDebug& other);
    UPD_EXPORT ~EvDebug();

    // Binds the logger to the instance and opens its log: the name of logId (see getLogId),
    // followed by "_" and the suffix when one is given. A null instance gives the logger an
    // instance of its own. `flag` is accepted for the callers' sake and has no effect here.
    // Returns 0 on success, else an errno value (EINVAL for an unusable name, ENOENT when no home
    // is set, or the reason the file could not be opened); the logger then stays as it was.
    int initialize(EvDebugFileInstance* inst, int logId, long jobId, bool flag, const char* suffix);
    // The identity of a log name; initialize turns it back into the name.
    static int getLogId(const char* name);
    bool IsInitialized() const;

    // Level 0 with the logger's job id.
    void Debug(const char* function, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    UPD_EXPORT void DebugLvl(const char* function, int level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void DebugLvl(const char* function, int level, long jobId, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    // The common entry of every line. A null function shows the job function; the two ints are
    // accepted for the callers' sake.
    void handleMsgEventDebug_NEW(int level, const char* function, int, int, long jobId,
                                 const char* jobFunction, const char* fmt, va_list args)
        __attribute__((format(printf, 8, 0)));

    // The threshold of the log this logger writes to: lines above it are not written.
    int GetDebugLevel() const;
    void setJobId(long jobId) { m_jobId.store(jobId, std::memory_order_relaxed); }
    long getJobId() const { return m_jobId.load(std::memory_order_relaxed); }
    // The instance lines go to at this moment; null for the process's default log.
    EvDebugFileInstance* GetFileInstance() const;

  private:
    void Write(int level, long jobId, const char* function, const char* fmt, va_list args)
        __attribute__((format(printf, 5, 0)));

    EvDebugFileInstance* m_inst = nullptr;
    std::shared_ptr<EvDebugFileInstance> m_owned;  // the instance made when none was given
    std::atomic<long> m_jobId{0};
};
