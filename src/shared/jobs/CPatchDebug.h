// CPatchDebug: the job event sink (IPatchEvent) over a platform logger. Every log call goes to
// the logger's common entry, so lines land where the logger's lines go, at its level filter. The
// one job error is kept behind a mutex: worker threads of the download engine may record it while
// the owner reads it.
#pragma once

#include <atomic>
#include <mutex>
#include <queue>

#include "platform/log/EvDebug.h"
#include "src/shared/jobs/IPatchEvent.h"

class EvDebugFileInstance;

namespace nPatchDownload {

class CPatchDebug : public IPatchEvent {
  public:
    // A logger bound to no log-file instance.
    CPatchDebug();
    // A copy of the caller's logger: lines go where the caller's own lines go.
    explicit CPatchDebug(const EvDebug& logger);
    // A logger opened on the instance for the named log and job ("AutoInstallServer" for the
    // update server). When the log cannot be opened the reason is logged and lines go to the
    // default log. The instance must outlive the sink.
    CPatchDebug(EvDebugFileInstance* instance, const char* logName, long jobId);
    ~CPatchDebug() override = default;
    CPatchDebug(const CPatchDebug&) = delete;
    CPatchDebug& operator=(const CPatchDebug&) = delete;

    void debug(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    void debugLvl(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void debugLvl(int level, long jobId, const char* fmt, ...) override
        __attribute__((format(printf, 4, 5)));
    void DebugJob(const char* function, long jobId, const char* fmt, ...) override
        __attribute__((format(printf, 4, 5)));
    void DebugJob(int level, const char* function, long jobId, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));
    void Debug(const char* function, const char* fmt, ...) override
        __attribute__((format(printf, 3, 4)));
    void DebugLvl(const char* function, int level, const char* fmt, ...) override
        __attribute__((format(printf, 4, 5)));
    void DebugLvl(const char* function, int level, long jobId, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));

    EvDebug* GetEvDebug() override { return &m_log; }
    // The platform's event operations; this sink raises no events.
    void InfoEvent(int, long, int) override {}
    void MajorEvent(int, long, int) override {}

    void SetSpecificError(int messageId, QDJobStatus status,
                          std::queue<tErrorDetails>* details) override;
    void GetErrorDetails(int& messageId, QDJobStatus& status,
                         std::queue<tErrorDetails>& details) override;
    bool IsSpecificErrorSet() override;

  private:
    void Forward(int level, const char* function, long jobId, const char* jobFunction,
                 const char* fmt, va_list args) __attribute__((format(printf, 6, 0)));

    EvDebug m_log;
    // Read without the mutex by IsSpecificErrorSet, hence atomic.
    std::atomic<int> m_specificErrorId{0};
    std::queue<tErrorDetails> m_errorDetails;
    QDJobStatus m_jobStatus = QDJOBSTATUS_RUNNING;
    std::mutex m_mutex;
};

}  // namespace nPatchDownload
