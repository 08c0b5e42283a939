/*
 * Passes a stop request between processes through the mere existence of a file: RequestQuit
 * creates it, checkQuitFlag looks for it anew on each call, and ClearQuit removes it.
 */
#include "platform/suite/jobs/QDJobCtrlClient.h"

#include <system_error>

#include "platform/log/EvDebug.h"
#include "platform/suite/jobs/JobRunFiles.h"

int QDJobCtrlClient::checkQuitFlag() const {
    const auto file = platform::jobs::JobFile(m_jobId, ".quit");
    std::error_code ec;
    return !file.empty() && std::filesystem::exists(file, ec) ? 1 : 0;
}

bool QDJobCtrlClient::RequestQuit(long long jobId) {
    const bool ok = platform::jobs::WriteJobFile(platform::jobs::JobFile(jobId, ".quit"), "quit\n");
    EvDebug log;
    if (ok)
        log.DebugLvl("QDJobCtrlClient::RequestQuit", 1, jobId, "Job [%lld] asked to stop", jobId);
    else
        log.Debug("QDJobCtrlClient::RequestQuit", "Cannot ask job [%lld] to stop", jobId);
    return ok;
}

bool QDJobCtrlClient::ClearQuit(long long jobId) {
    const auto file = platform::jobs::JobFile(jobId, ".quit");
    std::error_code ec;
    if (file.empty())
        return false;
    // Removing a file that does not exist sets no error, so withdrawing a request that was not
    // made returns true.
    std::filesystem::remove(file, ec);
    return !ec;
}
