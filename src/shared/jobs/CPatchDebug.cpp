/*
 * Passes printf-style log calls to an event log and keeps one job error for other code to query.
 * The logging overloads differ only in which of level, function, job id and job function they
 * supply; each ends in Forward, which makes the single call into the log. The error is an id, a
 * status and a queue of details, written and copied out under one mutex. Failures while doing so
 * are logged rather than thrown.
 */
#include "src/shared/jobs/CPatchDebug.h"

#include <system_error>

namespace nPatchDownload {

CPatchDebug::CPatchDebug() = default;

CPatchDebug::CPatchDebug(const EvDebug& logger) : m_log(logger) {}

CPatchDebug::CPatchDebug(EvDebugFileInstance* instance, const char* logName, long jobId) {
    const int rc = m_log.initialize(instance, EvDebug::getLogId(logName), jobId, false, "");
    // A failed open does not stop construction: the job id is set directly and the failure is
    // reported through the same log object.
    if (rc != 0) {
        m_log.setJobId(jobId);
        m_log.Debug("CPatchDebug", "Failed to open log [%s], error [%d]",
                    logName != nullptr ? logName : "", rc);
    }
}

// Takes a va_list because a variadic function cannot hand its "..." on to another one.
void CPatchDebug::Forward(int level, const char* function, long jobId, const char* jobFunction,
                          const char* fmt, va_list args) {
    m_log.handleMsgEventDebug_NEW(level, function, 0, -1, jobId, jobFunction, fmt, args);
}

// Each logging operation passes its arguments on with the level, function, job id and job
// function of its row.
#define PATCH_DEBUG_FORWARD(level, function, jobId, jobFunction) \
    va_list args;                                                \
    va_start(args, fmt);                                         \
    Forward(level, function, jobId, jobFunction, fmt, args);     \
    va_end(args)

void CPatchDebug::debug(const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(0, nullptr, 0, nullptr);
}

void CPatchDebug::debugLvl(int level, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(level, nullptr, 0, nullptr);
}

void CPatchDebug::debugLvl(int level, long jobId, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(level, nullptr, jobId, nullptr);
}

// The name given here fills the job function slot and leaves the function slot null; Debug and
// DebugLvl do the reverse.
void CPatchDebug::DebugJob(const char* function, long jobId, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(0, nullptr, jobId, function);
}

void CPatchDebug::DebugJob(int level, const char* function, long jobId, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(level, nullptr, jobId, function);
}

void CPatchDebug::Debug(const char* function, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(0, function, 0, nullptr);
}

void CPatchDebug::DebugLvl(const char* function, int level, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(level, function, 0, nullptr);
}

void CPatchDebug::DebugLvl(const char* function, int level, long jobId, const char* fmt, ...) {
    PATCH_DEBUG_FORWARD(level, function, jobId, nullptr);
}

#undef PATCH_DEBUG_FORWARD

void CPatchDebug::SetSpecificError(int messageId, QDJobStatus status,
                                   std::queue<tErrorDetails>* details) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_errorDetails.empty()) {
            m_log.DebugLvl("SetSpecificError", 8,
                           "Override original error message Id [%d] with new one [%d]",
                           m_specificErrorId.load(), messageId);
            // Emptied even when no new details come: error 5 with two details, then error 7 with
            // null, leaves 7 and an empty queue.
            m_errorDetails = {};
        }
        m_specificErrorId.store(messageId);
        m_jobStatus = status;
        // The queue is copied, so the caller keeps its own. If the copy throws, the new id and
        // status already stand.
        if (details != nullptr)
            m_errorDetails = *details;
    } catch (const std::system_error& e) {
        m_log.Debug("SetSpecificError",
                    "Exception [%d:%s] caught when trying to acquire the lock for setting errors",
                    e.code().value(), e.what());
    } catch (const std::exception& e) {
        m_log.Debug("SetSpecificError", "Failed to record the job error [%d]: %s", messageId,
                    e.what());
    }
}

void CPatchDebug::GetErrorDetails(int& messageId, QDJobStatus& status,
                                  std::queue<tErrorDetails>& details) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copying leaves the stored error in place, so a second call returns it again. If the lock
        // fails, the caller's variables stay unchanged.
        messageId = m_specificErrorId.load();
        status = m_jobStatus;
        details = m_errorDetails;
    } catch (const std::system_error& e) {
        m_log.Debug("GetErrorDetails",
                    "Exception [%d:%s] caught when trying to acquire the lock for getting errors",
                    e.code().value(), e.what());
    } catch (const std::exception& e) {
        m_log.Debug("GetErrorDetails", "Failed to copy the job error: %s", e.what());
    }
}

bool CPatchDebug::IsSpecificErrorSet() {
    // Read without the mutex; id 0 means no error, so storing 0 reads as unset.
    return m_specificErrorId.load() != 0;
}

}  // namespace nPatchDownload
